#pragma once
// Numbers as the system renders and reads them.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrail {

// Sizes, limits, factors and flags read from configuration files are single-precision reals.
using Real = float;

// Sign position (blank or "-") followed by the digits: 42 -> " 42", -7 -> "-7".
std::string wholeNumberText(long long value);

// Single-precision rendering with at most 7 significant digits: 0.5 -> " .5",
// 12345678 -> " 1.234568E+07", 0.00000001 -> " 1E-08", 2000 -> " 2000".
std::string realNumberText(double value);

// Console print of a 16-bit integer item: sign position, digits, one blank: 53 -> " 53 ".
std::string consoleIntegerText(int value);

// Upper-case hexadecimal without leading zeros: 153 -> "99", 0 -> "0".
std::string hexText(std::uint32_t value);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
long long roundHalfEven(double value);

// The numeric value of a text: blanks, tabs, CR and LF are ignored inside a decimal number,
// optional sign, digits with "." and an exponent after E or D; "&H" (hexadecimal), "&O" or
// "&" (octal) give a signed 16-bit value. Reading stops at the first character that cannot
// continue the number; only the first 128 characters count; no number gives 0.
double numericValue(std::string_view text);

// Whether the text begins with a number by the rule of numericValue (so "0" and " -.5" do, and
// "abc", "", "+" and "&H" do not): what tells a setting of 0 from one that is no number.
bool beginsWithNumber(std::string_view text);

}  // namespace kestrail
