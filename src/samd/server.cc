#include "samd/server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "platform/interrupted.h"
#include "platform/socket_io.h"
#include "samd/callbook.h"
#include "samd/clients.h"
#include "samd/log.h"
#include "samd/reload.h"

namespace kestrail::samd {
namespace {

// The kernel caps it at net.core.somaxconn; connections wait there only until the next round.
constexpr int kListenBacklog = 4096;
constexpr long kMaxClientDeadlineMs = 3600000;

std::string errorText() { return std::strerror(errno); }

std::string hexIdentifier(std::uint8_t identifier) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", identifier);
  return text;
}

// A whole decimal number from `low` to `high`; std::nullopt for anything else.
std::optional<long> decimalIn(const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

bool takesValue(const std::string& argument) {
  return argument == "--id" || argument == "--dir" || argument == "--client-deadline-ms";
}

// Applies one option that takes a value; the error text, or "".
std::string takeOption(const std::string& option, const std::string& value, SamdOptions& options) {
  if (option == "--dir") {
    if (value.empty()) return "--dir needs a directory";
    options.directory = value;
  } else if (option == "--id") {
    std::optional<long> identifier = decimalIn(value, 1, 255);
    if (!identifier) return "--id takes a decimal identifier from 1 to 255, not \"" + value + "\"";
    options.identifier = static_cast<std::uint8_t>(*identifier);
  } else {
    std::optional<long> ms = decimalIn(value, 1, kMaxClientDeadlineMs);
    if (!ms) return option + " takes milliseconds from 1 to 3600000, not \"" + value + "\"";
    options.clientDeadline = std::chrono::milliseconds(*ms);
  }
  return "";
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// SIGHUP, SIGTERM and SIGINT, blocked from here on and read from the descriptor returned (-1
// when that cannot be set up) in the main loop. No handler runs at an arbitrary point, and the
// reload thread, which inherits the mask, never takes one of them.
int takeSignalsInTurn() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, number);
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  ::signal(SIGPIPE, SIG_IGN);
  return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The directory must be private to this user, or clients will not trust the service.
bool prepareDirectory(const std::string& directory) {
  if (retryInterrupted([&] { return ::mkdir(directory.c_str(), 0700); }) == 0) {
    logLine("created " + directory);
  } else if (errno != EEXIST) {
    logLine(directory + ": " + errorText());
    return false;
  }
  struct stat st {};
  if (retryInterrupted([&] { return ::stat(directory.c_str(), &st); }) != 0 ||
      !S_ISDIR(st.st_mode)) {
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
  if (retryInterrupted([&] { return ::lstat(path.c_str(), &st); }) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    logLine(path + ": exists and is not a socket");
    return false;
  }
  SocketHandle probe;
  probe.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe.fd >= 0 && retryInterrupted([&] {
                         return ::connect(probe.fd, reinterpret_cast<const sockaddr*>(&address),
                                          sizeof address);
                       }) == 0) {
    logLine(path + ": another service is already listening");
    return false;
  }
  if (retryInterrupted([&] { return ::unlink(path.c_str()); }) != 0) {
    logLine(path + ": cannot remove the stale socket: " + errorText());
    return false;
  }
  logLine("removed stale socket " + path);
  return true;
}

// A listening socket at `path`, or -1 after logging why not. It is bound and listening under a
// private name first and then renamed into place, so a client never finds the name before the
// service can take its call.
int listenAt(const std::string& path) {
  const std::string boundPath = path + "." + std::to_string(::getpid());
  std::optional<sockaddr_un> bound = socketAddress(boundPath);
  if (!bound) {
    logLine(path + ": socket path too long");
    return -1;
  }
  SocketHandle listener;
  listener.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(boundPath.c_str());
  if (listener.fd < 0 ||
      ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&*bound), sizeof *bound) != 0) {
    logLine(path + ": " + errorText());
    return -1;
  }
  if (::listen(listener.fd, kListenBacklog) != 0 ||
      retryInterrupted([&] { return ::rename(boundPath.c_str(), path.c_str()); }) != 0) {
    logLine(path + ": " + errorText());
    ::unlink(boundPath.c_str());
    return -1;
  }
  return std::exchange(listener.fd, -1);
}

// Removes the socket only while it is still the one this service bound.
void removeOwnSocket(const std::string& path, const struct stat& own) {
  struct stat now {};
  if (retryInterrupted([&] { return ::lstat(path.c_str(), &now); }) == 0 &&
      now.st_ino == own.st_ino && now.st_dev == own.st_dev) {
    retryInterrupted([&] { return ::unlink(path.c_str()); });
  }
}

// The state of the service while it serves.
struct Service {
  Service(Disk& disk, const SamdOptions& givenOptions, int signalsFd, int listenerFd,
          Callbook loaded, std::size_t limit)
      : options(givenOptions),
        signals(signalsFd),
        listener(listenerFd),
        callbook(std::move(loaded)),
        clients(limit, givenOptions.clientDeadline),
        reload(disk) {}

  const SamdOptions& options;
  int signals;  // the signalfd of takeSignalsInTurn()
  int listener;
  Callbook callbook;  // the one in service
  Clients clients;
  CallbookReload reload;  // the next callbook, while it is being built
  bool reloadAgain = false;
  bool running = true;
};

// The entries of a round's poll set before those of the clients.
enum PollEntry : std::size_t { kSignalEntry, kReloadEntry, kListenerEntry, kClientEntries };

void tell(const Service& service, const char* state) {
  if (service.options.notify != nullptr) service.options.notify(state);
}

void startReload(Service& service) {
  if (service.reload.running()) {
    service.reloadAgain = true;
    logLine("reload asked for during a reload; another one follows it");
    return;
  }
  logLine("reloading");
  tell(service, "RELOADING=1");
  if (!service.reload.start(service.options.databases)) {
    logLine("cannot reload: " + errorText() + "; keeping the callbook loaded before");
    tell(service, "READY=1");
  }
}

void finishReload(Service& service) {
  if (std::optional<Callbook> fresh = service.reload.finish()) {
    service.callbook = std::move(*fresh);
    logLine("reloaded; the new callbook is in service");
  } else {
    logLine("reload failed; keeping the callbook loaded before");
  }
  if (std::exchange(service.reloadAgain, false)) {
    startReload(service);
  } else {
    tell(service, "READY=1");
  }
}

void takeSignals(Service& service) {
  signalfd_siginfo taken[4];
  ssize_t n = retryInterrupted([&] { return ::read(service.signals, taken, sizeof taken); });
  for (ssize_t i = 0; n > 0 && i < n / static_cast<ssize_t>(sizeof taken[0]); ++i) {
    if (taken[i].ssi_signo == SIGHUP) {
      startReload(service);
    } else {
      service.running = false;
    }
  }
}

// One round: waits for a signal, the end of a reload, new connections, client data or the next
// client deadline, and handles what came.
void serveRound(Service& service) {
  SocketClock::time_point now = SocketClock::now();
  std::vector<pollfd> watched{
      {service.signals, POLLIN, 0},
      {service.reload.doneFd(), POLLIN, 0},
      {service.clients.accepting(now) ? service.listener : -1, POLLIN, 0},
  };
  service.clients.watch(watched);
  if (::poll(watched.data(), watched.size(), service.clients.msUntilNextEvent(now)) < 0) {
    if (errno == EINTR) return;
    logLine("poll: " + errorText());
    service.running = false;
    return;
  }
  if (watched[kSignalEntry].revents & POLLIN) takeSignals(service);
  if (watched[kReloadEntry].revents & POLLIN) finishReload(service);
  if (!service.running) return;
  service.clients.serve(std::span(watched).subspan(kClientEntries), service.callbook,
                        service.options.identifier);
  now = SocketClock::now();
  service.clients.closeExpired(now);
  if (watched[kListenerEntry].revents & POLLIN)
    service.clients.acceptWaiting(service.listener, now, service.callbook,
                                  service.options.identifier);
}

void serveUntilEnd(Disk& disk, int signals, int listener, const SamdOptions& options,
                   Callbook callbook) {
  std::size_t limit = clientLimit();
  logLine("answering up to " + std::to_string(limit) + " clients at once");
  Service service(disk, options, signals, listener, std::move(callbook), limit);
  tell(service, "READY=1");
  while (service.running) serveRound(service);
  tell(service, "STOPPING=1");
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
    } else if (takesValue(argument)) {
      if (i + 1 == arguments.size()) return argument + " needs a value";
      std::string error = takeOption(argument, arguments[++i], options);
      if (!error.empty()) return error;
    } else {
      return "unknown option " + argument;
    }
  }
  if (options.databases.empty()) return "no callbook file given";
  return "";
}

int runSamd(const SamdOptions& options, Disk& disk) {
  // The default is the client's own, so both sides meet at the same socket.
  const std::string directory =
      options.directory.empty() ? multiplexDirectory() : options.directory;
  const std::string path = multiplexSocketPath(directory, options.identifier);
  std::optional<sockaddr_un> address = socketAddress(path);
  if (!address) {
    logLine(path + ": socket path too long");
    return 1;
  }
  SocketHandle signals;  // closes the signalfd as it closes a socket
  signals.fd = takeSignalsInTurn();
  if (signals.fd < 0) {
    logLine("cannot set up signals: " + errorText());
    return 1;
  }
  Callbook callbook;
  if (!loadCallbooks(disk, options.databases, callbook)) return 1;
  if (!prepareDirectory(directory) || !clearStaleSocket(path, *address)) return 1;
  SocketHandle listener;
  listener.fd = listenAt(path);
  if (listener.fd < 0) return 1;
  struct stat own {};
  retryInterrupted([&] { return ::stat(path.c_str(), &own); });
  logLine("serving identifier " + hexIdentifier(options.identifier) + "h on " + path);

  serveUntilEnd(disk, signals.fd, listener.fd, options, std::move(callbook));
  removeOwnSocket(path, own);
  logLine("ended");
  return 0;
}

}  // namespace kestrail::samd
