#pragma once
// The rules that turn the words of a catalogue request into what the search uses.

#include <array>
#include <string>
#include <string_view>

namespace kestrail {

// Drops characters from the front until the argument is empty or begins with 0-9, A-Z, "." or
// "?"; what follows the first accepted character stays as it is ("*MODEM" -> "MODEM").
std::string cleanSearchArgument(std::string_view argument);

// Subject words 3 to 7 that are not empty, upper-cased, joined by single blanks: the text a
// content-filtered listing looks for.
std::string contentSearchText(const std::array<std::string, 10>& subjectWords);

}  // namespace kestrail
