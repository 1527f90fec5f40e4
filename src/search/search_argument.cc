/*
 * Stateless helpers that build new strings from a request's words, leaving their inputs unchanged.
 */
#include "search/search_argument.h"

#include "platform/text.h"

namespace kestrail {

namespace {

bool startsAPattern(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '.' || c == '?';
}

}  // namespace

std::string cleanSearchArgument(std::string_view argument) {
  std::size_t first = 0;
  while (first < argument.size() && !startsAPattern(argument[first])) ++first;
  // With no accepted character, first equals size(), where substr yields an empty string instead
  // of throwing.
  return std::string(argument.substr(first));
}

std::string contentSearchText(const std::array<std::string, 10>& subjectWords) {
  std::string text;
  for (std::size_t slot = 3; slot <= 7; ++slot) {
    if (subjectWords[slot].empty()) continue;
    // Testing text, not slot, avoids stray blanks: "ONE", "", "THREE" gives "ONE THREE".
    if (!text.empty()) text += ' ';
    text += upperCase(subjectWords[slot]);
  }
  return text;
}

}  // namespace kestrail
