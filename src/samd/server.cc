#include "samd/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mux/multiplex.h"
#include "platform/socket_io.h"

namespace kestrail::samd {
namespace {

using Clock = SocketClock;

int signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int number) {
  int saved = errno;
  char byte = static_cast<char>(number);
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

void logLine(const std::string& text) { std::fprintf(stderr, "samd: %s\n", text.c_str()); }

std::string hexIdentifier(std::uint8_t identifier) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", identifier);
  return text;
}

// One call on one connection; a malformed or late call is dropped without an answer.
void serveConnection(int fd, const Callbook& callbook, std::uint8_t identifier,
                     std::chrono::milliseconds clientDeadline) {
  Clock::time_point deadline = Clock::now() + clientDeadline;
  std::string header;
  if (!receiveExactly(fd, kFrameHeaderSize, header, deadline)) return;
  if (std::string_view(header).substr(0, kMultiplexMagic.size()) != kMultiplexMagic) return;
  Registers registers = decodeRegisters(std::string_view(header).substr(kMultiplexMagic.size()));
  std::uint32_t requestLength =
      decodeLength(std::string_view(header).substr(kFrameHeaderSize - kLengthWireSize));
  if (requestLength > kMaxBufferLength) return;
  std::string request;
  if (!receiveExactly(fd, requestLength, request, deadline)) return;
  std::string lengthBytes;
  if (!receiveExactly(fd, kLengthWireSize, lengthBytes, deadline)) return;
  std::uint32_t replyLength = decodeLength(lengthBytes);
  if (replyLength > kMaxBufferLength) return;
  std::string replyBuffer;  // its current content means nothing to the service
  if (!receiveExactly(fd, replyLength, replyBuffer, deadline)) return;

  Answer answer = answerCall(callbook, identifier, registers, request, replyLength);
  sendAll(fd, encodeAnswer(answer.registers, answer.bytes), deadline);
}

bool installSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGHUP, SIGTERM, SIGINT}) {
    if (::sigaction(number, &action, nullptr) != 0) return false;
  }
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

// The directory must be private to this user, or clients will not trust the service.
bool prepareDirectory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0700) == 0) {
    logLine("created " + directory);
  } else if (errno != EEXIST) {
    logLine(directory + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    logLine(directory + ": not a directory");
    return false;
  }
  if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    logLine(directory +
            ": must belong to this user (or root) and not be writable by group or"
            " others");
    return false;
  }
  return true;
}

// Removes a socket left behind by a service that has gone; refuses to displace a live one.
bool clearStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    logLine(path + ": exists and is not a socket");
    return false;
  }
  SocketHandle probe;
  probe.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe.fd >= 0 &&
      ::connect(probe.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    logLine(path + ": another service is already listening");
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    logLine(path + ": cannot remove the stale socket: " + std::strerror(errno));
    return false;
  }
  logLine("removed stale socket " + path);
  return true;
}

}  // namespace

std::string parseSamdArguments(const std::vector<std::string>& arguments, SamdOptions& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
      options.databases.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      options.request = SamdRequest::help;
      return "";
    } else if (argument == "--version") {
      options.request = SamdRequest::version;
      return "";
    } else if (argument == "--id" || argument == "--dir") {
      if (i + 1 == arguments.size()) return argument + " needs a value";
      const std::string& value = arguments[++i];
      if (argument == "--dir") {
        if (value.empty()) return "--dir needs a directory";
        options.directory = value;
        continue;
      }
      char* end = nullptr;
      errno = 0;
      long identifier = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || identifier < 1 || identifier > 255) {
        return "--id takes a decimal identifier from 1 to 255, not \"" + value + "\"";
      }
      options.identifier = static_cast<std::uint8_t>(identifier);
    } else {
      return "unknown option " + argument;
    }
  }
  if (options.databases.empty()) return "no callbook file given";
  return "";
}

bool loadCallbooks(const std::vector<std::string>& databases, Callbook& callbook) {
  for (const std::string& path : databases) {
    LoadReport report = loadCallbookFile(path, callbook);
    if (!report.error.empty()) {
      logLine(path + ": " + report.error);
      return false;
    }
    logLine("loaded " + std::to_string(report.entries) + " calls from " + path + " (" +
            formatName(report.format) + "), " + std::to_string(report.skipped) +
            " lines passed over");
  }
  logLine(std::to_string(callbook.size()) + " distinct calls");
  return true;
}

int runSamd(const SamdOptions& options) {
  // The default is the client's own, so both sides meet at the same socket.
  std::string directory = options.directory.empty() ? multiplexDirectory() : options.directory;
  std::string path = multiplexSocketPath(directory, options.identifier);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    logLine(path + ": socket path too long");
    return 1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  if (!installSignals()) {
    logLine(std::string("cannot set up signals: ") + std::strerror(errno));
    return 1;
  }
  Callbook callbook;
  if (!loadCallbooks(options.databases, callbook)) return 1;
  if (!prepareDirectory(directory) || !clearStaleSocket(path, address)) return 1;

  // The socket is bound and listening under a private name first and then renamed into place,
  // so a client never finds the name before the service can take its call.
  const std::string boundPath = path + "." + std::to_string(::getpid());
  sockaddr_un boundAddress{};
  boundAddress.sun_family = AF_UNIX;
  if (boundPath.size() >= sizeof boundAddress.sun_path) {
    logLine(path + ": socket path too long");
    return 1;
  }
  std::memcpy(boundAddress.sun_path, boundPath.c_str(), boundPath.size() + 1);
  SocketHandle listener;
  listener.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(boundPath.c_str());
  if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&boundAddress),
                                sizeof boundAddress) != 0) {
    logLine(path + ": " + std::strerror(errno));
    return 1;
  }
  if (::listen(listener.fd, 64) != 0 || ::rename(boundPath.c_str(), path.c_str()) != 0) {
    logLine(path + ": " + std::strerror(errno));
    ::unlink(boundPath.c_str());
    return 1;
  }
  struct stat own {};
  ::stat(path.c_str(), &own);
  logLine("serving identifier " + hexIdentifier(options.identifier) + "h on " + path);

  bool running = true;
  while (running) {
    pollfd watched[2] = {{listener.fd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logLine(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (watched[1].revents & POLLIN) {
      char numbers[16];
      ssize_t n = ::read(signalPipe[0], numbers, sizeof numbers);
      for (ssize_t i = 0; i < n; ++i) {
        if (numbers[i] == SIGHUP) {
          logLine("reloading");
          Callbook fresh;
          if (loadCallbooks(options.databases, fresh)) {
            callbook = std::move(fresh);
          } else {
            logLine("reload failed; keeping the callbook loaded before");
          }
        } else {
          running = false;
        }
      }
    }
    if (running && (watched[0].revents & POLLIN)) {
      SocketHandle client;
      client.fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client.fd >= 0)
        serveConnection(client.fd, callbook, options.identifier, options.clientDeadline);
    }
  }

  // Remove the socket only while it is still the one this service bound.
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_ino == own.st_ino && now.st_dev == own.st_dev) {
    ::unlink(path.c_str());
  }
  logLine("ended");
  return 0;
}

}  // namespace kestrail::samd
