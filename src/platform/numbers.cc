/*
 * Converts numbers to text and text to numbers without keeping any state between calls. The
 * decimal renderings start with a sign position, and realNumberText() first narrows to single
 * precision, then takes the digits and exponent from snprintf and lays them out itself. Reading
 * goes through numericValue(), which gathers the characters of a number and converts them at the
 * end, or through prefixedValue() after a "&". beginsWithNumber() walks the same grammar only as
 * far as the first digit, so a change to one of the two readers has to be made in the other as
 * well.
 */
#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestrail {

std::string wholeNumberText(long long value) {
  // Work in unsigned so that the most negative value has a magnitude too.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  return (value < 0 ? "-" : " ") + std::to_string(magnitude);
}

std::string realNumberText(double value) {
  float single;
  // NaN is tested first because its comparison with the limit below is false, which would let it
  // through to the plain cast.
  if (std::isnan(value)) {
    single = std::numeric_limits<float>::max();
  } else if (std::fabs(value) > std::numeric_limits<float>::max()) {
    // Beyond single precision (infinite values too): the largest value of the right sign.
    single = std::copysign(std::numeric_limits<float>::max(), static_cast<float>(value));
  } else {
    // The cast rounds to the nearest float, so 16777217 goes on as 16777216.
    single = static_cast<float>(value);
    if (std::isinf(single)) single = std::copysign(std::numeric_limits<float>::max(), single);
  }
  // Takes in -0.0 and values too small for a float, such as 1e-50, which the cast has made 0.
  if (single == 0.0f) return " 0";
  std::string sign = single < 0 ? "-" : " ";
  // %.6e yields the correctly rounded 7 significant digits and the decimal exponent.
  char buffer[32];
  // The sign is already in `sign`, so only the magnitude is printed: 12345678 gives
  // "1.234568e+07".
  std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(std::fabs(single)));
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    // Keeping digits alone also drops the decimal mark, whichever one the locale uses.
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), buffer + std::char_traits<char>::length(buffer),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Trailing zeros are gone by now: 2000 was "2.000000e+03" and leaves the digit "2", count 1 and
  // exponent 3.
  int count = static_cast<int>(digits.size());

  // Fixed notation needs at most 7 digits before the point and the last digit at most 7 places
  // after it; count - 1 - exponent is that place. 0.0123456 has 6 digits and exponent -2, so 7 and
  // fixed; 0.01234567 has one digit more, so 8 and an exponent.
  bool fixed = exponent <= 6 && count - 1 - exponent <= 7;
  std::string body;
  if (fixed) {
    // No zero is written before the point: 0.05 has exponent -2 and gets one zero after it, ".05".
    if (exponent < 0) {
      body = "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (count <= exponent + 1) {
      body = digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
      // 123.456 has exponent 2, so three digits go before the point.
      const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
      body = digits.substr(0, wholeDigits) + "." + digits.substr(wholeDigits);
    }
  } else {
    body = digits.substr(0, 1);
    if (count > 1) body += "." + digits.substr(1);
    body += exponent < 0 ? "E-" : "E+";
    std::string exponentDigits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (exponentDigits.size() < 2) exponentDigits = "0" + exponentDigits;
    body += exponentDigits;
  }
  return sign + body;
}

std::string consoleIntegerText(int value) { return wholeNumberText(value) + " "; }

std::string hexText(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string result;
  // The body runs at least once, so 0 gives "0". Digits come lowest first and are therefore put in
  // at the front.
  do {
    result.insert(result.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return result;
}

long long roundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before the cast, which is undefined for a double out of range. 2^63
  // itself is a double but no long long, hence >=.
  constexpr double kLimit = 9.2233720368547748e18;  // 2^63
  if (value >= kLimit) return std::numeric_limits<long long>::max();
  if (value <= -kLimit) return std::numeric_limits<long long>::min();
  double floorValue = std::floor(value);
  double fraction = value - floorValue;
  long long result = static_cast<long long>(floorValue);
  // floor() rounds down for negative values too: -2.5 gives -3 and fraction 0.5, and as -3 is odd
  // the result is -2. The remainder of a negative odd number is -1, so it is compared with 0 and
  // not with 1.
  if (fraction > 0.5 || (fraction == 0.5 && (result % 2 != 0))) ++result;
  return result;
}

namespace {

bool isIgnoredInNumber(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The base after a "&": "H" gives 16, "O" or nothing 8; `i` moves past the letter.
unsigned prefixBase(std::string_view text, std::size_t& i) {
  // Any other letter is left in place and ends the digits at once, so "&X1" gives 0.
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    ++i;
    return 16;
  }
  if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) ++i;
  return 8;
}

// "&H..." and "&O..."/"&..." values: the digits' value taken as a signed 16-bit quantity.
double prefixedValue(std::string_view text, std::size_t i) {
  const unsigned base = prefixBase(text, i);
  unsigned value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    // Ends octal digits at an 8 or 9: "&18" gives 1.
    if (digit >= base) break;
    // The mask keeps the low 16 bits at each step, so long digit strings wrap instead of
    // overflowing: "&H12345" gives the value of 2345 hexadecimal, 9029.
    value = (value * base + digit) & 0xFFFFu;
  }
  // "&H9900" is 39168, and less 65536 that is -26368.
  return value >= 0x8000u ? static_cast<double>(static_cast<int>(value) - 0x10000)
                          : static_cast<double>(value);
}

}  // namespace

double numericValue(std::string_view text) {
  text = text.substr(0, 128);
  std::size_t i = 0;
  while (i < text.size() && isIgnoredInNumber(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return prefixedValue(text, i + 1);

  // Gather the number's characters without the ignored ones, then convert them in one go.
  std::string mantissa;
  bool negative = false;
  bool sawSign = false, sawDigit = false, sawPoint = false;
  int leadingDigits = 0;  // digits before the point, leading zeros left out
  std::string exponentDigits;
  bool exponentNegative = false;
  // An exponent may take one sign, and only in exponentStart. Ignored characters change no stage,
  // so "5 D 2" reads as 5D2.
  enum class Stage { digits, exponentStart, exponentSign, exponent } stage = Stage::digits;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (isIgnoredInNumber(c)) continue;
    if (stage == Stage::digits) {
      if ((c == '+' || c == '-') && !sawSign && !sawDigit && !sawPoint) {
        sawSign = true;
        negative = c == '-';
      } else if (c >= '0' && c <= '9') {
        sawDigit = true;
        if (!sawPoint && (leadingDigits > 0 || c != '0')) ++leadingDigits;
        mantissa += c;
      } else if (c == '.' && !sawPoint) {
        sawPoint = true;
        mantissa += c;
      } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        stage = Stage::exponentStart;
      } else {
        break;
      }
    } else if (stage == Stage::exponentStart && (c == '+' || c == '-')) {
      exponentNegative = c == '-';
      stage = Stage::exponentSign;
    } else if (c >= '0' && c <= '9') {
      stage = Stage::exponent;
      // Leading zeros add nothing; six digits lie far beyond any representable value.
      if ((!exponentDigits.empty() || c != '0') && exponentDigits.size() < 6) exponentDigits += c;
    } else {
      break;
    }
  }
  // Also covers "E5", whose digit went to the exponent, and keeps a mantissa of "." away from the
  // conversion.
  if (!sawDigit) return 0.0;
  // At most six digits were kept, so stoi cannot overflow; "1E" has none and counts as exponent 0.
  int exponent = exponentDigits.empty() ? 0 : std::stoi(exponentDigits);
  if (exponentNegative) exponent = -exponent;
  // The exponent is written anew with "e" because from_chars knows no "D".
  std::string number = mantissa + "e" + std::to_string(exponent);
  double value = 0.0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    bool allZero = mantissa.find_first_not_of("0.") == std::string::npos;
    // The error does not tell too large from too small, so the size is estimated: "1E400" gives 1
    // + 400 and the largest double, "1E-400" gives 1 - 400 and 0. Zeros after the point are not
    // counted, but 128 characters hold too few of them to turn the sign.
    value = (allZero || leadingDigits + exponent < 0) ? 0.0 : std::numeric_limits<double>::max();
  }
  return negative ? -value : value;
}

bool beginsWithNumber(std::string_view text) {
  text = text.substr(0, 128);
  std::size_t i = 0;
  auto skipIgnored = [&] {
    while (i < text.size() && isIgnoredInNumber(text[i])) ++i;
  };
  // Looks at one character without moving on, since a single valid digit settles the answer.
  auto isDigitBelow = [&](unsigned base) {
    if (i >= text.size()) return false;
    const char c = text[i];
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') < base;
    return base == 16 && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
  };
  skipIgnored();
  if (i < text.size() && text[i] == '&') {
    ++i;
    // No blanks are skipped after the prefix, just as in prefixedValue(), so "&H 10" is no number.
    const unsigned base = prefixBase(text, i);
    return isDigitBelow(base);
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
    skipIgnored();
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    skipIgnored();
  }
  return isDigitBelow(10);
}

}  // namespace kestrail
