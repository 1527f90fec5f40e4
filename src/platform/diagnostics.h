#pragma once
// Plain-words messages for the sysop on standard error, one line each, starting "kestrail: ".
// They say what is wrong with the set-up or why a run failed and what to do; the console lines
// of a run go to standard output and are not among them.

#include <functional>
#include <string>
#include <string_view>

namespace kestrail {

inline constexpr std::string_view kDiagnosticPrefix = "kestrail: ";

// Writes "kestrail: " + text and a line feed to standard error at once. When standard error is
// the systemd journal, the line starts with its priority for the journal (see
// journalPriority).
void writeDiagnostic(std::string_view text);

// The journal's priority prefix of a diagnostic: "<3>" (error) for a line telling that a run
// failed or ended without doing its work ("the run failed...", "error #...", "Cut-back of...",
// "another run is still working..."), "<5>" (notice) for the read-only working directory, and
// "<4>" (warning) for every other line, which tells of a set-up problem the run works around.
std::string_view journalPriority(std::string_view text);

// True when `fd` is the stream that `journalStream`, the JOURNAL_STREAM variable systemd sets
// ("DEVICE:INODE", decimal), names: then what is written there goes to the journal.
bool isJournalStream(int fd, std::string_view journalStream);

// Test seam: diagnostics go to `sink` (the whole line, without its line feed) while one is set;
// an empty function sends them to standard error again.
void divertDiagnosticsForTesting(std::function<void(std::string_view)> sink);

}  // namespace kestrail
