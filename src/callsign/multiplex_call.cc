#include "callsign/multiplex_call.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/socket_io.h"

namespace kestrail {
namespace {

using Clock = SocketClock;

// A transfer that failed before the deadline met a closed or broken connection, not silence.
// The waits give up once less than a whole millisecond is left, which counts as the deadline.
bool pastDeadline(Clock::time_point deadline) {
  return deadline - Clock::now() < std::chrono::milliseconds(1);
}

CallOutcome failedTransfer(Clock::time_point deadline) {
  return pastDeadline(deadline) ? CallOutcome::timedOut : CallOutcome::malformed;
}

bool connectWithin(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  // A full backlog (EAGAIN) is a busy service, not an absent one: the connection is tried
  // again, a little later each time, until the deadline.
  auto pause = std::chrono::microseconds(200);
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Interrupted before it was made, it is made again; one already under way is there.
    if (errno == EINTR) continue;
    if (errno == EISCONN) return true;
    if (errno != EAGAIN) {
      if (errno != EINPROGRESS && errno != EALREADY) return false;
      if (!waitForSocket(fd, POLLOUT, deadline)) return false;
      int error = 0;
      socklen_t size = sizeof error;
      return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    if (Clock::now() + pause >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

// Connects `socket` to the trusted service at `address`; `answered` when that worked.
CallOutcome connectToService(const sockaddr_un& address, Clock::time_point deadline,
                             SocketHandle& socket) {
  socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket.fd < 0) return CallOutcome::noSocket;
  if (!connectWithin(socket.fd, address, deadline)) {
    return pastDeadline(deadline) ? CallOutcome::timedOut : CallOutcome::noSocket;
  }
  if (!trustedPeer(socket.fd)) return CallOutcome::untrustedPeer;
  return CallOutcome::answered;
}

// Receives a whole answer frame that fits a reply buffer of `replyLength` bytes.
CallOutcome receiveAnswer(int fd, std::size_t replyLength, Clock::time_point deadline,
                          std::string& answer) {
  if (!receiveExactly(fd, kFrameHeaderSize, answer, deadline)) return failedTransfer(deadline);
  if (std::string_view(answer).substr(0, kMultiplexMagic.size()) != kMultiplexMagic) {
    return CallOutcome::malformed;
  }
  const std::uint32_t length =
      decodeLength(std::string_view(answer).substr(kFrameHeaderSize - kLengthWireSize));
  if (length > replyLength) return CallOutcome::malformed;
  if (!receiveExactly(fd, length, answer, deadline)) return failedTransfer(deadline);
  return CallOutcome::answered;
}

}  // namespace

CallOutcome multiplexInterrupt(Registers& registers, std::string_view request,
                               std::string& replyBuffer, std::chrono::milliseconds deadlineSpan,
                               DirectoryTrust* trust) {
  const Clock::time_point deadline = Clock::now() + deadlineSpan;
  const std::string directory = multiplexDirectory();
  const std::string path =
      multiplexSocketPath(directory, static_cast<std::uint8_t>(registers.ax >> 8));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return CallOutcome::noSocket;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const DirectoryTrust directoryTrust = checkDirectoryTrust(directory);
  if (trust != nullptr) *trust = directoryTrust;
  if (directoryTrust == DirectoryTrust::missing) return CallOutcome::noSocket;
  if (directoryTrust != DirectoryTrust::trusted) return CallOutcome::untrustedDirectory;

  SocketHandle socket;
  CallOutcome outcome = connectToService(address, deadline, socket);
  if (outcome != CallOutcome::answered) return outcome;
  // The frame of encodeCall in three pieces, the request sent from where it lies: it holds the
  // callsign, which can be very long.
  const std::string head = std::string(kMultiplexMagic) + encodeRegisters(registers) +
                           encodeLength(static_cast<std::uint32_t>(request.size()));
  const std::string tail =
      encodeLength(static_cast<std::uint32_t>(replyBuffer.size())) + replyBuffer;
  if (!sendAll(socket.fd, head, deadline) || !sendAll(socket.fd, request, deadline) ||
      !sendAll(socket.fd, tail, deadline)) {
    return failedTransfer(deadline);
  }
  std::string answer;
  outcome = receiveAnswer(socket.fd, replyBuffer.size(), deadline, answer);
  if (outcome != CallOutcome::answered) return outcome;
  const std::size_t length = answer.size() - kFrameHeaderSize;
  registers = decodeRegisters(std::string_view(answer).substr(kMultiplexMagic.size()));
  replyBuffer.replace(0, length, answer, kFrameHeaderSize, length);
  return CallOutcome::answered;
}

}  // namespace kestrail
