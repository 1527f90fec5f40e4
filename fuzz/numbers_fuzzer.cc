// Number rendering and reading on arbitrary bytes and on every float bit pattern.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/numbers.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkRealRendering(float value) {
  std::string text = kestrail::realNumberText(value);
  // Sign, 7 digits, point, "E", exponent sign and two digits at the very most.
  check(text.size() >= 2 && text.size() <= 14);
  check(text[0] == ' ' || text[0] == '-');
  if (!std::isfinite(value)) return;
  double back = kestrail::numericValue(text);
  // Seven significant digits: the text is within half a unit of the seventh digit.
  double magnitude = std::fabs(static_cast<double>(value));
  check(std::fabs(back - static_cast<double>(value)) <= magnitude * 5.1e-7);
  // Reading the text and rendering it again gives the same text.
  check(kestrail::realNumberText(static_cast<float>(back)) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = kestrail::numericValue(text);
  check(!std::isnan(value));
  (void)kestrail::realNumberText(value);
  (void)kestrail::roundHalfEven(value);
  (void)kestrail::wholeNumberText(kestrail::roundHalfEven(value));

  if (size >= 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data, sizeof bits);
    float single;
    std::memcpy(&single, &bits, sizeof single);
    checkRealRendering(single);
    std::string hex = kestrail::hexText(bits);
    check(!hex.empty() && hex.size() <= 8);
    check(std::strtoul(hex.c_str(), nullptr, 16) == bits);
    (void)kestrail::roundHalfEven(single);
  }
  if (size >= 8) {
    double wide;
    std::memcpy(&wide, data, sizeof wide);
    (void)kestrail::realNumberText(wide);
    long long rounded = kestrail::roundHalfEven(wide);
    std::string whole = kestrail::wholeNumberText(rounded);
    check(whole.size() >= 2 && whole.size() <= 20);
    long long integer;
    std::memcpy(&integer, data, sizeof integer);
    whole = kestrail::wholeNumberText(integer);
    check(whole.size() >= 2 && whole.size() <= 20);
  }
  return 0;
}
