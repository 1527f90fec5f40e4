#pragma once
// Sixteen bytes handled as one value, for the scans that test many bytes at a time. GCC and
// Clang compile the operations on it to the machine's vector instructions (SSE2 on x86-64, NEON
// on ARM), or to plain code where there are none.

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrail::bytes16 {

using Bytes16 = unsigned char __attribute__((vector_size(16)));
// The result of comparing two Bytes16: a lane is all ones where the comparison holds.
using Mask16 = signed char __attribute__((vector_size(16)));
inline constexpr std::size_t kLanes = 16;

inline Bytes16 load(const char* at) {
  Bytes16 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

inline Bytes16 splat(unsigned char c) {
  Bytes16 v;
  std::memset(&v, c, sizeof v);
  return v;
}

inline bool anyLane(Mask16 v) {
#if defined(__SSE2__)
  using Chars16 = char __attribute__((vector_size(16)));
  return __builtin_ia32_pmovmskb128(std::bit_cast<Chars16>(v)) != 0;  // one instruction
#else
  std::uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return (halves[0] | halves[1]) != 0;
#endif
}

// The first set lane for which `accept(lane)` holds, lowest lane first, or kLanes.
template <typename Accept>
std::size_t firstAcceptedLane(Mask16 v, Accept accept) {
  std::uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::uint64_t bits = halves[half]; bits != 0;) {
      const int zeros = std::endian::native == std::endian::little ? std::countr_zero(bits)
                                                                   : std::countl_zero(bits);
      const std::size_t byte = static_cast<std::size_t>(zeros) / 8;
      const std::size_t lane = half * 8 + byte;
      if (accept(lane)) return lane;
      const unsigned shift = std::endian::native == std::endian::little
                                 ? static_cast<unsigned>(byte * 8)
                                 : static_cast<unsigned>(56 - byte * 8);
      bits &= ~(std::uint64_t{0xFF} << shift);
    }
  }
  return kLanes;
}

}  // namespace kestrail::bytes16
