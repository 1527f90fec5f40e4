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

// Writes each line with its line feed to standard error at once. When standard error is the
// systemd journal (JOURNAL_STREAM names it), each line starts with its priority for the
// journal (see journalPriority).
class StandardErrorDiagnostics final : public Diagnostics {
 public:
  StandardErrorDiagnostics();
  void writeLine(std::string_view line) override;

 private:
  bool toJournal_ = false;
};

// Writes "kestrail: " + text as one line.
void writeDiagnostic(Diagnostics& diagnostics, std::string_view text);

// The journal's priority prefix of a diagnostic (the text after "kestrail: "): "<3>" (error)
// for a line telling that a run failed or ended without doing its work ("the run failed...",
// "error #...", "Cut-back of...", "another run is still working...", "the run lock..."), "<5>"
// (notice) for the read-only working directory, and "<4>" (warning) for every other line,
// which tells of a set-up problem the run works around.
std::string_view journalPriority(std::string_view text);

// True when `fd` is the stream that `journalStream`, the JOURNAL_STREAM variable systemd sets
// ("DEVICE:INODE", decimal), names: then what is written there goes to the journal.
bool isJournalStream(int fd, std::string_view journalStream);

}  // namespace kestrail
