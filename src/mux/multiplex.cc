/*
 * Builds and takes apart the frames of the multiplex protocol, names the socket of an identifier
 * and judges who may answer on it. The directory check and the peer check share one owner rule, so
 * both accept the same users. Nothing here connects or transfers a frame, and no state is kept
 * between calls.
 */
#include "mux/multiplex.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/interrupted.h"

namespace kestrail {
namespace {

bool trustedOwner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

}  // namespace

DirectoryTrust checkDirectoryTrust(const std::string& directory) {
  struct stat st {};
  // Every failure of stat, not just an absent path, is reported as missing.
  if (retryInterrupted([&] { return ::stat(directory.c_str(), &st); }) != 0) {
    return DirectoryTrust::missing;
  }
  if (!S_ISDIR(st.st_mode)) return DirectoryTrust::notADirectory;
  if (!trustedOwner(st.st_uid)) return DirectoryTrust::foreignOwner;
  // Mode 0755 passes, while 0775 and 1777 do not: the sticky bit makes no difference here.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return DirectoryTrust::writableByOthers;
  return DirectoryTrust::trusted;
}

bool trustedPeer(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The call overwrites `size` with the length it filled in; any other length than a whole ucred
  // counts as untrusted.
  if (retryInterrupted([&] { return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size); }) !=
          0 ||
      size != sizeof peer) {
    return false;
  }
  return trustedOwner(peer.uid);
}

std::string multiplexDirectory() {
  std::string directory = environmentValue("KESTRAIL_MUX_DIR");
  if (directory.empty()) directory = "/tmp/kestrail-mux-" + std::to_string(::geteuid());
  return directory;
}

std::string multiplexSocketPath(std::string_view directory, std::uint8_t identifier) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path(directory);
  path += "/mux-";
  // Each half of the byte indexes one digit, so 0x0A gives "0A" and the name keeps its leading
  // zero.
  path += kHex[identifier >> 4];
  path += kHex[identifier & 0x0F];
  path += ".sock";
  return path;
}

std::string encodeRegisters(const Registers& r) {
  // The fields are named here but filled by position in decodeRegisters, so the struct, this list
  // and the decoder must keep one order.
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
    // Without the unsigned casts a byte such as 0x99 could be sign-extended and overwrite the high
    // half.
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
  // Runs from the last byte to the first: 10 01 00 00 gives 0x0110, which is 272.
  for (std::size_t i = 4; i-- > 0;) length = length << 8 | static_cast<unsigned char>(bytes[i]);
  return length;
}

std::string encodeCall(const Registers& registers, std::string_view request,
                       std::string_view replyBuffer) {
  std::string call(kMultiplexMagic);
  call += encodeRegisters(registers);
  // The length field has 32 bits, so a request or reply buffer must stay below 4 GiB.
  call += encodeLength(static_cast<std::uint32_t>(request.size()));
  call += request;
  call += encodeLength(static_cast<std::uint32_t>(replyBuffer.size()));
  call += replyBuffer;
  return call;
}

std::string encodeAnswer(const Registers& registers, std::string_view bytes) {
  std::string answer(kMultiplexMagic);
  answer += encodeRegisters(registers);
  // The size is not compared with the caller's reply buffer here; whoever builds the answer keeps
  // to that limit.
  answer += encodeLength(static_cast<std::uint32_t>(bytes.size()));
  answer += bytes;
  return answer;
}

}  // namespace kestrail
