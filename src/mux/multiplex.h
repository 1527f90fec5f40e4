#pragma once
// The multiplex interrupt on Linux: one Unix-domain stream socket per multiplex identifier,
// "$KESTRAIL_MUX_DIR/mux-HH.sock", one connection per interrupt call.
//
// Call:   "KMX1", the ten registers as little-endian 16-bit words, a little-endian 32-bit
//         length and the request bytes (DS:SI), a 32-bit length and the reply buffer (ES:DI).
// Answer: "KMX1", the ten registers, a 32-bit length m (at most the reply buffer's length)
//         and m bytes that replace the start of the reply buffer.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrail {

// The register block of the interrupt, in wire order.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0;
};

inline constexpr std::string_view kMultiplexMagic = "KMX1";
inline constexpr std::size_t kRegistersWireSize = 20;
inline constexpr std::size_t kLengthWireSize = 4;
// Magic, registers and the first length: the fixed start of every call and answer.
inline constexpr std::size_t kFrameHeaderSize =
    kMultiplexMagic.size() + kRegistersWireSize + kLengthWireSize;
// The identifier the callsign service answers on unless told otherwise (SAMAPI, --id).
inline constexpr std::uint8_t kDefaultIdentifier = 0x99;

// The record a name query answers with: the callsign at offset 0, blank-padded to offset 70,
// then the first name ended by 00h and padded with 00h to 12 bytes.
inline constexpr std::size_t kNameOffset = 70;
inline constexpr std::size_t kNameFieldSize = 12;
inline constexpr std::size_t kRecordSize = kNameOffset + kNameFieldSize;  // 82

// KESTRAIL_MUX_DIR, or "/tmp/kestrail-mux-<effective uid>" when it is unset or empty.
std::string multiplexDirectory();

// `directory` + "/mux-HH.sock", HH the identifier as two upper-case hexadecimal digits.
std::string multiplexSocketPath(std::string_view directory, std::uint8_t identifier);

// The ten registers as 20 little-endian bytes, and back (`bytes` must hold at least 20).
std::string encodeRegisters(const Registers& registers);
Registers decodeRegisters(std::string_view bytes);

// Little-endian 32-bit length, and back (`bytes` must hold at least 4).
std::string encodeLength(std::uint32_t length);
std::uint32_t decodeLength(std::string_view bytes);

// Names come back into replies that go out on the air, so only a service of our own user or of
// root, in a directory nobody else can write, may answer.
enum class DirectoryTrust { trusted, missing, notADirectory, foreignOwner, writableByOthers };
DirectoryTrust checkDirectoryTrust(const std::string& directory);
// True when the peer of the connected socket runs as our own user or as root.
bool trustedPeer(int fd);

// A call frame: magic, registers, the request with its length, the reply buffer with its length.
std::string encodeCall(const Registers& registers, std::string_view request,
                       std::string_view replyBuffer);
// An answer frame: magic, registers, the bytes with their length.
std::string encodeAnswer(const Registers& registers, std::string_view bytes);

}  // namespace kestrail
