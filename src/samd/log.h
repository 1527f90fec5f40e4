#pragma once
// The service's log: one line per event on standard error, each starting "samd: ".

#include <string_view>

namespace kestrail::samd {

// Writes "samd: " + text + a line end in one write, so that lines from two threads never mix.
void logLine(std::string_view text);

}  // namespace kestrail::samd
