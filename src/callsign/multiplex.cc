/*
 * Carries one register-block call to a local service over a Unix-domain stream socket and copies
 * its answer back. multiplexInterrupt derives the socket path from the high byte of AX, checks the
 * directory's owner and mode before connecting and the peer's user before sending, then writes one
 * frame and reads one. The encode and decode helpers fix the byte order by shifts, independent of
 * the host's. One deadline, taken at entry, covers connecting, sending and both receives. The
 * caller's registers and buffer are assigned after the last step that can fail.
 */
#include "callsign/multiplex.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "callsign/socket_io.h"
#include "platform/environment.h"

namespace kestrail {
namespace {

using Clock = SocketClock;

bool trustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// Names come back into replies that go out on the air, so only a service of our own user or
// of root, in a directory nobody else can write, may answer.
bool trustedDirectory(const std::string& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && trustedOwner(st.st_uid) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedPeer(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, so the check rests on nothing the service itself sends.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  return trustedOwner(peer.uid);
}

bool connectWithin(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;  // EAGAIN: backlog full, not serving
  if (!waitForSocket(fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // Writable means just that the attempt has ended; SO_ERROR tells how, so a failed connection
  // shows up here.
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

std::string multiplexDirectory() {
  std::string directory = environmentValue("KESTRAIL_MUX_DIR");
  if (directory.empty()) directory = "/tmp/kestrail-mux-" + std::to_string(::geteuid());
  return directory;
}

std::string multiplexSocketPath(std::string_view directory, std::uint8_t identifier) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path(directory);
  path += "/mux-";
  path += kHex[identifier >> 4];
  path += kHex[identifier & 0x0F];
  path += ".sock";
  return path;
}

std::string encodeRegisters(const Registers& r) {
  const std::uint16_t words[] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.flags, r.ds, r.es};
  std::string bytes;
  for (std::uint16_t w : words) {
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  }
  return bytes;
}

Registers decodeRegisters(std::string_view bytes) {
  auto word = [&](std::size_t i) {
    // Without unsigned char a byte of 80h or more could be sign-extended: 99h 01h must give 0199h,
    // not FF99h.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  return Registers{word(0), word(1), word(2), word(3), word(4),
                   word(5), word(6), word(7), word(8), word(9)};
}

std::string encodeLength(std::uint32_t length) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((length >> shift) & 0xFF);
  return bytes;
}

std::uint32_t decodeLength(std::string_view bytes) {
  std::uint32_t length = 0;
  // Starts at the highest byte and moves the earlier ones up each round: 58h 02h 00h 00h gives 0,
  // 0, 2, then 258h = 600.
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[i]);
  return length;
}

void multiplexInterrupt(Registers& registers, std::string_view request, std::string& replyBuffer) {
  Clock::time_point deadline = Clock::now() + kMultiplexDeadline;
  std::string directory = multiplexDirectory();
  std::string path = multiplexSocketPath(directory, static_cast<std::uint8_t>(registers.ax >> 8));

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return;  // no such socket can exist
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!trustedDirectory(directory)) return;

  SocketHandle socket;
  socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket.fd < 0) return;
  if (!connectWithin(socket.fd, address, deadline) || !trustedPeer(socket.fd)) return;

  std::string call(kMultiplexMagic);
  call += encodeRegisters(registers);
  call += encodeLength(static_cast<std::uint32_t>(request.size()));
  call += request;
  call += encodeLength(static_cast<std::uint32_t>(replyBuffer.size()));
  call += replyBuffer;
  if (!sendAll(socket.fd, call, deadline)) return;

  std::string answer;
  if (!receiveExactly(socket.fd, kFrameHeaderSize, answer, deadline)) return;
  if (std::string_view(answer).substr(0, kMultiplexMagic.size()) != kMultiplexMagic) return;
  std::uint32_t length =
      decodeLength(std::string_view(answer).substr(kFrameHeaderSize - kLengthWireSize));
  // Tested before the payload is awaited, so an oversized length ends the call at once and the
  // replacement below stays inside the buffer.
  if (length > replyBuffer.size()) return;
  if (!receiveExactly(socket.fd, length, answer, deadline)) return;

  registers = decodeRegisters(std::string_view(answer).substr(kMultiplexMagic.size()));
  // The second receive appended to the header, so the payload starts at kFrameHeaderSize. As many
  // bytes go in as come out: 82 bytes into a buffer of 600 leave its last 518 and its size
  // unchanged.
  replyBuffer.replace(0, length, answer, kFrameHeaderSize, length);
}

}  // namespace kestrail
