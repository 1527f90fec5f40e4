#pragma once
// The multiplex interrupt on Linux: one Unix-domain stream socket per multiplex identifier,
// "$KESTRAIL_MUX_DIR/mux-HH.sock", one connection per interrupt call.
//
// Call:   "KMX1", the ten registers as little-endian 16-bit words, a little-endian 32-bit
//         length and the request bytes (DS:SI), a 32-bit length and the reply buffer (ES:DI).
// Answer: "KMX1", the ten registers, a 32-bit length m (at most the reply buffer's length)
//         and m bytes that replace the start of the reply buffer.

#include <chrono>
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
// The whole answer must arrive within this time, or the call counts as unanswered.
inline constexpr std::chrono::milliseconds kMultiplexDeadline{2000};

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

// Raises the multiplex interrupt for identifier AH: the service behind the identifier's socket
// gets the registers, `request` and `replyBuffer`, and its answer updates `registers` and the
// start of `replyBuffer`. When no trusted service answers completely in time (no socket,
// refused, wrong owner, malformed or oversized answer, deadline passed), both stay as they were.
void multiplexInterrupt(Registers& registers, std::string_view request, std::string& replyBuffer);

}  // namespace kestrail
