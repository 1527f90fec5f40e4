#pragma once
// Deadline-bound transfers on a non-blocking stream socket, shared by the multiplex client and
// the callsign service so that neither side can be held up by a slow or stuck peer.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrail {

using SocketClock = std::chrono::steady_clock;

// Closes the descriptor on every way out of a call.
struct SocketHandle {
  int fd = -1;
  SocketHandle() = default;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle();
};

// True when `events` (POLLIN, POLLOUT) arrive on `fd` before `deadline`.
bool waitForSocket(int fd, short events, SocketClock::time_point deadline);

// Sends all of `bytes`, or fails at an error or the deadline.
bool sendAll(int fd, std::string_view bytes, SocketClock::time_point deadline);

// Appends exactly `count` bytes to `out`, or fails at the end of the stream or the deadline.
bool receiveExactly(int fd, std::size_t count, std::string& out, SocketClock::time_point deadline);

}  // namespace kestrail
