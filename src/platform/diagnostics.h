#pragma once
// Plain-words messages for the sysop on standard error, one line each, starting "kestrail: ".
// They say what is wrong with the set-up or why a run failed and what to do; the console lines
// of a run go to standard output and are not among them.

#include <functional>
#include <string>
#include <string_view>

namespace kestrail {

inline constexpr std::string_view kDiagnosticPrefix = "kestrail: ";

// Writes "kestrail: " + text and a line feed to standard error at once.
void writeDiagnostic(std::string_view text);

// Test seam: diagnostics go to `sink` (the whole line, without its line feed) while one is set;
// an empty function sends them to standard error again.
void divertDiagnosticsForTesting(std::function<void(std::string_view)> sink);

}  // namespace kestrail
