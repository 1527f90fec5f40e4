/*
 * Implements text helpers with 1-based positions on top of std::string_view's 0-based ones.
 * findText and middlePart subtract 1 from the position, so both first raise an error for 0, which
 * would otherwise wrap to a huge offset. The cutting, trimming and case functions return new
 * strings, while withoutByteOrderMark returns a view into its argument and is valid only as long
 * as that text is.
 */
#include "platform/text.h"

#include <algorithm>

#include "platform/dos_error.h"

namespace kestrail {

std::size_t findText(std::string_view text, std::string_view pattern, std::size_t start) {
  if (start < 1) raiseError(kIllegalFunctionCall);
  // Stands before the empty-pattern test, so an empty pattern in an empty text gives 0 and not
  // `start`.
  if (text.empty() || start > text.size()) return 0;
  if (pattern.empty()) return start;
  std::size_t found = text.find(pattern, start - 1);
  return found == std::string_view::npos ? 0 : found + 1;
}

bool containsText(std::string_view text, std::string_view pattern) {
  return findText(text, pattern) > 0;
}

std::string leftPart(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, n));
}

std::string rightPart(std::string_view text, std::size_t n) {
  // Without this case size() - n would wrap below zero, as for "KE" with n = 4.
  if (n >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - n));
}

std::string middlePart(std::string_view text, std::size_t start, std::size_t n) {
  if (start < 1) raiseError(kIllegalFunctionCall);
  if (start > text.size()) return "";
  return std::string(text.substr(start - 1, n));
}

std::string trimLeadingBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first));
}

std::string trimTrailingBlanks(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return "";
  return std::string(text.substr(0, last + 1));
}

std::string trimBlanks(std::string_view text) {
  return trimLeadingBlanks(trimTrailingBlanks(text));
}

char upperCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {

char lowerCaseChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string upperCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upperCaseChar);
  return result;
}

std::string lowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lowerCaseChar);
  return result;
}

int compareTexts(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Plain char may be signed, and 80h would then sort below "z"; as unsigned bytes it is 128
    // against 122.
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The cast keeps codes from 80h up above the blank where char is signed.
bool isAboveBlank(char c) { return static_cast<unsigned char>(c) > 32; }

std::string_view withoutByteOrderMark(std::string_view firstLine) {
  if (firstLine.starts_with(kByteOrderMark)) firstLine.remove_prefix(kByteOrderMark.size());
  return firstLine;
}

}  // namespace kestrail
