#pragma once
// Text operations on byte strings. Positions count from 1; nothing depends on a locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrail {

// 1-based position of the first `pattern` in `text` at or after `start`, or 0. An empty text
// gives 0, a start beyond the text gives 0, an empty pattern gives `start`.
// A start below 1 raises error 5.
std::size_t findText(std::string_view text, std::string_view pattern, std::size_t start = 1);

// True when `pattern` occurs in `text` (findText > 0).
bool containsText(std::string_view text, std::string_view pattern);

// The first / last n characters (the whole text when it is shorter).
std::string leftPart(std::string_view text, std::size_t n);
std::string rightPart(std::string_view text, std::size_t n);
// From 1-based `start`, at most n characters; empty when start lies beyond the end.
// A start below 1 raises error 5.
std::string middlePart(std::string_view text, std::size_t start,
                       std::size_t n = std::string_view::npos);

// Trimming removes blanks (20h) only, never tabs or other control characters.
std::string trimLeadingBlanks(std::string_view text);
std::string trimTrailingBlanks(std::string_view text);
std::string trimBlanks(std::string_view text);

// Only a-z become upper case, only A-Z lower case; every other byte stays.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);
char upperCaseChar(char c);

// Byte-wise unsigned comparison; a prefix is smaller than the longer text. <0, 0 or >0.
int compareTexts(std::string_view a, std::string_view b);

// True when the byte's code is greater than that of the blank (32).
bool isAboveBlank(char c);

// Some editors start a text file with the UTF-8 byte-order mark; it is not part of the file's
// first line. `firstLine` without it, when it starts with it.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
std::string_view withoutByteOrderMark(std::string_view firstLine);

}  // namespace kestrail
