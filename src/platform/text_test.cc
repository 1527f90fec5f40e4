/*
 * Checks the text helpers mostly with tables of inputs and wanted results, chosen at the borders:
 * empty texts, positions at and just past the end, counts of 0 and bytes from 80h up. Raised
 * errors are turned into plain numbers by errorOf, so they can be compared like other results.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/dos_error.h"

namespace kestrail {
namespace {

// Runs `operation` and gives the number of the DosError it raises, or 0 when it raises none. The
// parameter is a plain function pointer, so only lambdas without captures can be passed.
int errorOf(void (*operation)()) {
  try {
    operation();
  } catch (const DosError& error) {
    return error.number();
  }
  return 0;
}

TEST(PlatformText, FindText) {
  struct Case {
    const char* text;
    const char* pattern;
    std::size_t start;
    std::size_t want;
  };
  const Case cases[] = {
      {"HELLO WORLD", "WORLD", 1, 7},
      {"HELLO WORLD", "O", 1, 5},
      {"HELLO WORLD", "O", 6, 8},
      {"HELLO WORLD", "O", 9, 0},
      {"HELLO WORLD", "world", 1, 0},
      {"HELLO", "HELLO!", 1, 0},
      {"", "A", 1, 0},
      {"", "", 1, 0},
      {"ABC", "", 1, 1},
      {"ABC", "", 3, 3},
      {"ABC", "", 4, 0},
      {"ABC", "C", 3, 3},
      {"ABC", "C", 4, 0},
      {"AAA", "AA", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findText(c.text, c.pattern, c.start), c.want)
        << c.text << " / " << c.pattern << " / " << c.start;
  }
  EXPECT_TRUE(containsText("TS4 FILES", "FILES"));
  // An empty pattern is not contained in an empty text, because findText gives 0 there.
  EXPECT_FALSE(containsText("", ""));
  EXPECT_EQ(errorOf([] { findText("ABC", "B", 0); }), 5);
}

TEST(PlatformText, Parts) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {leftPart("KESTRAIL", 3), "KES"},
      {leftPart("KE", 3), "KE"},
      {leftPart("KE", 0), ""},
      {rightPart("KESTRAIL", 4), "RAIL"},
      {rightPart("KE", 4), "KE"},
      {rightPart("KE", 0), ""},
      {middlePart("KESTRAIL", 3, 3), "STR"},
      {middlePart("KESTRAIL", 3), "STRAIL"},
      {middlePart("KESTRAIL", 8, 5), "L"},
      {middlePart("KESTRAIL", 9, 5), ""},
      {middlePart("", 1), ""},
      {middlePart("KESTRAIL", 2, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(errorOf([] { middlePart("ABC", 0); }), 5);
}

TEST(PlatformText, TrimmingRemovesBlanksOnly) {
  struct Case {
    std::string got;
    // A std::string and not a const char*, so that the NUL byte in the last case counts in the
    // comparison.
    std::string want;
  };
  const Case cases[] = {
      {trimBlanks("  A B  "), "A B"},
      {trimBlanks("\tA\t"), "\tA\t"},
      {trimBlanks(" \r\n "), "\r\n"},
      {trimBlanks("    "), ""},
      {trimLeadingBlanks("  A  "), "A  "},
      {trimTrailingBlanks("  A  "), "  A"},
      {trimTrailingBlanks(std::string("A\0 ", 3)), std::string("A\0", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PlatformText, CaseChangesTouchAsciiLettersOnly) {
  // The signs next to the letter ranges, such as ` and {, catch a range that is one too wide; the
  // bytes from 80h up must stay as they are.
  EXPECT_EQ(upperCase("abz AZ 09 {}`@ \xe4\xfc"), "ABZ AZ 09 {}`@ \xe4\xfc");
  EXPECT_EQ(lowerCase("ABZ az 09 [\\]@ \xc4\xdc"), "abz az 09 [\\]@ \xc4\xdc");
  EXPECT_EQ(upperCaseChar('q'), 'Q');
  EXPECT_EQ(upperCaseChar('\xe9'), '\xe9');
}

TEST(PlatformText, CompareTextsIsUnsignedAndCaseSensitive) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"ABC", "ABC", 0},   {"ABC", "ABD", -1}, {"ABC", "AB", 1},
      {"", "A", -1},       {"a", "B", 1},      {"\x80", "z", 1},
      {"\xff", "\x7f", 1}, {"", "", 0},        {"MSGXCH.IN", " ", 1},
  };
  for (const Case& c : cases) {
    // Only the sign is promised by compareTexts, so the result is reduced to -1, 0 or 1 before it
    // is compared.
    int got = compareTexts(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(PlatformText, IsAboveBlank) {
  EXPECT_TRUE(isAboveBlank('!'));
  // A0h is negative where char is signed, yet has to count as 160.
  EXPECT_TRUE(isAboveBlank('\xa0'));
  EXPECT_FALSE(isAboveBlank(' '));
  EXPECT_FALSE(isAboveBlank('\t'));
  EXPECT_FALSE(isAboveBlank('\0'));
}

}  // namespace
}  // namespace kestrail
