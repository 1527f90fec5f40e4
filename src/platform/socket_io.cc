/*
 * Moves bytes over a socket without blocking in send or recv; when the socket is not ready, the
 * transfer loops wait in poll until one deadline shared by the whole transfer.
 */
#include "platform/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kestrail {

SocketHandle::~SocketHandle() {
  if (fd >= 0) ::close(fd);
}

// The time left is worked out again after each interruption; less than 1 ms counts as none. An
// error or hang-up also returns true, and the next send or recv then reports it.
bool waitForSocket(int fd, short events, SocketClock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, std::string_view bytes, SocketClock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!waitForSocket(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Never asks for more than is still due, so later bytes stay in the socket. On failure `out` keeps
// what had arrived; a recv of 0, the peer's close, is a failure.
bool receiveExactly(int fd, std::size_t count, std::string& out, SocketClock::time_point deadline) {
  char chunk[4096];
  while (count > 0) {
    std::size_t want = count < sizeof chunk ? count : sizeof chunk;
    ssize_t n = ::recv(fd, chunk, want, MSG_DONTWAIT);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!waitForSocket(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace kestrail
