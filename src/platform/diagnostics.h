#pragma once
// Plain-words messages for the sysop on standard error, one line each, starting "kestrail: ".
// They say what is wrong with the set-up or why a run failed and what to do; the console lines
// of a run go to standard output and are not among them. The program's entry makes one
// StandardErrorDiagnostics and passes it by reference; tests pass one that records the lines.

#include <string>
#include <string_view>

namespace kestrail {

inline constexpr std::string_view kDiagnosticPrefix = "kestrail: ";

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // Writes one whole line (prefix included, no line feed).
  virtual void writeLine(std::string_view line) = 0;
};

// Writes each line with its line feed to standard error at once.
class StandardErrorDiagnostics final : public Diagnostics {
 public:
  void writeLine(std::string_view line) override;
};

// Writes "kestrail: " + text as one line.
void writeDiagnostic(Diagnostics& diagnostics, std::string_view text);

}  // namespace kestrail
