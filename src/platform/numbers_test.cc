/*
 * Checks the number conversions against tables of inputs and wanted results, with the input
 * streamed into the failure message. The rendering tests compare whole strings, so the sign
 * position and trailing blanks count too. The reading tests cover where a number stops as well as
 * its value, and they tie numericValue() to beginsWithNumber(): a text with a value other than 0
 * must be one that begins with a number. Limits that fit no table row, such as NaN or the
 * 128-character cut, have expectations of their own.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrail {
namespace {

TEST(PlatformNumbers, WholeNumberText) {
  struct Case {
    long long value;
    const char* want;
  };
  // The last two rows are the ends of the range; the lowest value has no positive counterpart in
  // long long, so its digits come out right only through an unsigned magnitude.
  const Case cases[] = {
      {42, " 42"},
      {-7, "-7"},
      {0, " 0"},
      {1000000, " 1000000"},
      {-32768, "-32768"},
      {std::numeric_limits<long long>::max(), " 9223372036854775807"},
      {std::numeric_limits<long long>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(wholeNumberText(c.value), c.want) << c.value;
}

TEST(PlatformNumbers, RealNumberText) {
  struct Case {
    double value;
    const char* want;
  };
  // Several rows depend on the nearest float, not on the decimal given. Near 100 floats lie about
  // 0.0000076 apart, so 99.999997 becomes 100 while 99.999996 becomes 99.9999924 and prints as
  // 99.99999. 9999999.5 becomes 10000000, whose exponent 7 calls for exponent notation. The
  // smallest rows have few bits left in a float, which is why 1e-40 comes back as 9.999946E-41.
  const Case cases[] = {
      {42, " 42"},
      {0.5, " .5"},
      {12345678, " 1.234568E+07"},
      {0.00000001, " 1E-08"},
      {2000, " 2000"},
      {0, " 0"},
      {-0.0, " 0"},
      {-0.25, "-.25"},
      {-7, "-7"},
      {1.5, " 1.5"},
      {123.456, " 123.456"},
      {1.0 / 3, " .3333333"},
      {2.0 / 3, " .6666667"},
      // 7 digits before the point stay fixed; 8 switch to exponent notation.
      {1234567, " 1234567"},
      {9999999, " 9999999"},
      {10000000, " 1E+07"},
      {-12345678, "-1.234568E+07"},
      // Rounding to 7 significant digits that carries into a new digit.
      {9999999.5, " 1E+07"},
      {99.999997, " 100"},
      {9.9999996, " 10"},
      {-999999.97, "-1000000"},
      {99.999996, " 99.99999"},
      {0.99999994, " .9999999"},
      {1234567.5, " 1234568"},
      // The last significant digit 7 places after the point stays fixed, 8 places does not.
      {0.0000001, " .0000001"},
      {0.00000012, " 1.2E-07"},
      {0.1234567, " .1234567"},
      {0.01234567, " 1.234567E-02"},
      {0.0123456, " .0123456"},
      {1.234567, " 1.234567"},
      {12.34567, " 12.34567"},
      {0.000015, " .000015"},
      {0.05, " .05"},
      {5e-8, " 5E-08"},
      {999999.94, " 999999.9"},
      {-0.00000001, "-1E-08"},
      // Single precision: the double argument counts only as the nearest float.
      {16777217, " 1.677722E+07"},
      {0.1, " .1"},
      {1e10, " 1E+10"},
      {3.4e38, " 3.4E+38"},
      {1e-40, " 9.999946E-41"},
      {1.5e-45, " 1.401298E-45"},
  };
  for (const Case& c : cases) EXPECT_EQ(realNumberText(c.value), c.want) << c.value;
}

TEST(PlatformNumbers, RealNumberTextOfValuesBeyondSinglePrecision) {
  struct Case {
    double value;
    const char* want;
  };
  // Values too large are held at the largest float with their sign, and NaN gives the positive
  // one. At the other end 1e-50 is below the smallest float and becomes 0.
  const Case cases[] = {
      {1e39, " 3.402823E+38"},
      {-1e300, "-3.402823E+38"},
      {std::numeric_limits<double>::infinity(), " 3.402823E+38"},
      {-std::numeric_limits<double>::infinity(), "-3.402823E+38"},
      {std::numeric_limits<double>::quiet_NaN(), " 3.402823E+38"},
      {1e-50, " 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(realNumberText(c.value), c.want) << c.value;
}

TEST(PlatformNumbers, ConsoleIntegerAndHexText) {
  EXPECT_EQ(consoleIntegerText(53), " 53 ");
  // The minus takes the place of the blank, so "-5 " is as wide as " 5 ".
  EXPECT_EQ(consoleIntegerText(-5), "-5 ");
  EXPECT_EQ(consoleIntegerText(0), " 0 ");
  struct Case {
    std::uint32_t value;
    const char* want;
  };
  // 0 must still give one digit, 0x9900 must keep its trailing zeros, and 0xFFFFFFFF fills all
  // eight digits.
  const Case cases[] = {
      {153, "99"}, {0, "0"}, {255, "FF"}, {0x9900, "9900"}, {0xFFFFFFFF, "FFFFFFFF"}, {10, "A"}};
  for (const Case& c : cases) EXPECT_EQ(hexText(c.value), c.want) << c.value;
}

TEST(PlatformNumbers, RoundHalfEven) {
  struct Case {
    double value;
    long long want;
  };
  // Halves come in pairs around an even and an odd whole part, with both signs, so plain rounding
  // up or away from zero would fail: 2.5 goes down and 3.5 up. 2.5000001 shows that only an exact
  // half looks at the neighbour.
  const Case cases[] = {
      {2.5, 2}, {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0},     {1.5, 2},     {2.4, 2},
      {2.6, 3}, {-2.6, -3}, {-0.4, 0},  {7, 7},     {152.5, 152}, {153.5, 154}, {2.5000001, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.want) << c.value;
  EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
  // Far beyond 2^63, where the result is held at the limit.
  EXPECT_EQ(roundHalfEven(1e30), std::numeric_limits<long long>::max());
}

TEST(PlatformNumbers, NumericValue) {
  struct Case {
    const char* text;
    double want;
  };
  // Blanks join digits, so "2000 3000" is one number, while a letter that fits nowhere ends it, as
  // in "2000 HOLD *2". After "&" blanks are not skipped: "&H 10" has no digit and gives 0.
  // "1E+1E2" stops at the second E and gives 10.
  const Case cases[] = {
      {"&H9900", -26368},
      {"1 500", 1500},
      {"2000 HOLD *2", 2000},
      {"2000 3000", 20003000},
      {"  -1.5E+2x", -150},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1D-2", 0.01},
      {".", 0},
      {"2e-2", 0.02},
      {"42", 42},
      {"+7", 7},
      {"- 5", -5},
      {"1 . 5", 1.5},
      {"+ .5", 0.5},
      {" - 1 2 . 5 E - 1", -1.25},
      {"5 D 2", 500},
      {"1,5", 1},
      {"\t1\r\n2", 12},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"--5", 0},
      {"5-3", 5},
      {"1E", 1},
      {"1E+", 1},
      {"1E 2", 100},
      {"1E+1E2", 10},
      // Leading zeros of the exponent do not count against its digits.
      {"1E0000005", 100000},
      {"1D-0000002", 0.01},
      {"&HFFFF", -1},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&O177777", -1},
      {"&h10", 16},
      {"&HFG", 15},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&", 0},
      {"&X1", 0},
      {"  &H10", 16},
      {"&H 10", 0},
      {"1E400", std::numeric_limits<double>::max()},
      {"1E-400", 0},
  };
  // Allows for the last bits of a double, as a value like 0.01 has no exact binary form.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(numericValue(c.text), c.want) << c.text;
}

TEST(PlatformNumbers, BeginsWithNumberTellsZeroFromNoNumber) {
  struct Case {
    const char* text;
    bool want;
  };
  // Only the first digit decides, so "1,500" and "1E" count although reading stops early. "&8"
  // does not, because 8 is no octal digit, and "+-5" has one sign too many.
  const Case cases[] = {
      {"0", true},        {"1500", true},  {" -.5", true},  {"+ .5", true},  {"- 5", true},
      {"\t1\r\n2", true}, {".5", true},    {"1E", true},    {"12abc", true}, {"&H9900", true},
      {"&hff", true},     {"&O17", true},  {"&17", true},   {"abc", false},  {"", false},
      {"   ", false},     {"+", false},    {"-", false},    {".", false},    {"+-5", false},
      {"E5", false},      {"&H", false},   {"&HG", false},  {"&8", false},   {"&O9", false},
      {"x1500", false},   {"$100", false}, {"1,500", true},
  };
  for (const Case& c : cases) {
    // PrintToString shows tabs and line ends in escaped form, which keeps the message readable.
    EXPECT_EQ(beginsWithNumber(c.text), c.want) << ::testing::PrintToString(c.text);
    // Every text with a value other than 0 begins with a number.
    if (numericValue(c.text) != 0) {
      // The reverse does not hold: "0" begins with a number and has the value 0.
      EXPECT_TRUE(beginsWithNumber(c.text)) << c.text;
    }
  }
  EXPECT_FALSE(beginsWithNumber(std::string(128, ' ') + "7"));  // beyond what is read
}

TEST(PlatformNumbers, NumericValueReadsOnlyTheFirst128Characters) {
  // With 127 blanks in front, "7" is the 128th character and counts. In the next two texts the
  // 129th is cut off: the 8 of "78", which leaves 7, and the 7 after one more blank, which leaves
  // no digit and gives 0.
  std::string blanks(127, ' ');
  EXPECT_EQ(numericValue(blanks + "7"), 7);
  EXPECT_EQ(numericValue(blanks + "78"), 7);
  EXPECT_EQ(numericValue(blanks + " 7"), 0);
}

}  // namespace
}  // namespace kestrail
