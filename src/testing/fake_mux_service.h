#pragma once
// Test support: a scripted multiplex service on a thread of the test, listening on
// mux-HH.sock in a test's own directory. It records every call and answers with whatever
// bytes the script returns, so tests can also send malformed answers or none at all.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mux/multiplex.h"

namespace kestrail::testing {

struct MuxCall {
  Registers registers;
  std::string request;
  std::string replyBuffer;
};

// The raw answer bytes for a call, or std::nullopt to keep the connection open unanswered.
using MuxScript = std::function<std::optional<std::string>(const MuxCall&)>;

// A well-formed answer frame.
inline std::string muxAnswer(const Registers& registers, std::string_view bytes) {
  std::string frame(kMultiplexMagic);
  frame += encodeRegisters(registers);
  frame += encodeLength(static_cast<std::uint32_t>(bytes.size()));
  frame += bytes;
  return frame;
}

// Reads a whole call from a blocking socket; std::nullopt when the stream ends early.
inline std::optional<MuxCall> readMuxCall(int fd) {
  auto readExactly = [fd](std::size_t count) -> std::optional<std::string> {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::recv(fd, bytes.data() + done, count - done, 0);
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  };
  std::optional<std::string> header = readExactly(kFrameHeaderSize);
  if (!header || header->substr(0, kMultiplexMagic.size()) != kMultiplexMagic) return std::nullopt;
  MuxCall call;
  call.registers = decodeRegisters(std::string_view(*header).substr(kMultiplexMagic.size()));
  std::optional<std::string> request = readExactly(
      decodeLength(std::string_view(*header).substr(kFrameHeaderSize - kLengthWireSize)));
  if (!request) return std::nullopt;
  call.request = *request;
  std::optional<std::string> length = readExactly(kLengthWireSize);
  if (!length) return std::nullopt;
  std::optional<std::string> reply = readExactly(decodeLength(*length));
  if (!reply) return std::nullopt;
  call.replyBuffer = *reply;
  return call;
}

// Binds the socket of `identifier` in `directory` (not yet listening); -1 on failure.
inline int bindMuxSocket(const std::string& directory, std::uint8_t identifier) {
  std::string path = multiplexSocketPath(directory, identifier);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class FakeMuxService {
 public:
  FakeMuxService(const std::string& directory, std::uint8_t identifier, MuxScript script)
      : script_(std::move(script)), path_(multiplexSocketPath(directory, identifier)) {
    listener_ = bindMuxSocket(directory, identifier);
    if (listener_ >= 0) ::listen(listener_, 8);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeMuxService() {
    char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(stop_[1], &byte, 1);
    thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (listener_ >= 0) ::unlink(path_.c_str());
  }
  FakeMuxService(const FakeMuxService&) = delete;
  FakeMuxService& operator=(const FakeMuxService&) = delete;

  bool listening() const { return listener_ >= 0; }
  std::vector<MuxCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Waits for `fd` or the stop signal; false when stopping.
  bool waitFor(int fd) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(watched, 2, -1) > 0 && (watched[1].revents & POLLIN) == 0;
  }

  void serve() {
    while (listener_ >= 0 && waitFor(listener_)) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::optional<MuxCall> call = readMuxCall(client);
      if (call) {
        {
          std::lock_guard lock(mutex_);
          calls_.push_back(*call);
        }
        std::optional<std::string> answer = script_(*call);
        if (answer) {
          ::send(client, answer->data(), answer->size(), MSG_NOSIGNAL);
        } else {
          waitFor(client);  // hold the caller until it gives up
        }
      }
      ::close(client);
    }
  }

  MuxScript script_;
  std::string path_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<MuxCall> calls_;
  std::thread thread_;
};

}  // namespace kestrail::testing
