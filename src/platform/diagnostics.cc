/*
 * Sends diagnostic lines to standard error, with a priority in front when that stream is the
 * journal. The constructor settles the journal question once, so a later redirection of descriptor
 * 2 does not change it. The priority is chosen from the text after the program's prefix, yet the
 * prefix stays in the line written.
 */
#include "platform/diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/environment.h"
#include "platform/interrupted.h"

namespace kestrail {

namespace {

struct PriorityRule {
  std::string_view start;  // the line's beginning after "kestrail: "
  std::string_view priority;
};
constexpr std::array<PriorityRule, 6> kPriorityRules{{
    {"the run failed", "<3>"},
    {"error #", "<3>"},
    {"Cut-back of ", "<3>"},
    {"another run is still working", "<3>"},
    {"the run lock", "<3>"},
    {"the working directory is read-only", "<5>"},
}};

}  // namespace

std::string_view journalPriority(std::string_view text) {
  // The first rule whose start fits wins, case included: "error #3 before the run began" gives
  // "<3>".
  for (const PriorityRule& rule : kPriorityRules) {
    if (text.starts_with(rule.start)) return rule.priority;
  }
  return "<4>";
}

bool isJournalStream(int fd, std::string_view journalStream) {
  struct stat st {};
  if (journalStream.empty() || retryInterrupted([&] { return ::fstat(fd, &st); }) != 0) {
    return false;
  }
  // Compared as whole text: device 8 and inode 42 match "8:42" but not "8:420".
  return journalStream == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

StandardErrorDiagnostics::StandardErrorDiagnostics()
    : toJournal_(isJournalStream(STDERR_FILENO, environmentValue("JOURNAL_STREAM"))) {}

void StandardErrorDiagnostics::writeLine(std::string_view text) {
  std::string line;
  if (toJournal_) {
    std::string_view message = text;
    // Only the view is shortened; a line without the prefix is looked up as it stands.
    if (message.starts_with(kDiagnosticPrefix)) message.remove_prefix(kDiagnosticPrefix.size());
    line = journalPriority(message);
  }
  line += text;
  line += '\n';
  // One write for the whole line, so lines of processes that share the stream never mix. When
  // nobody reads standard error the run goes on regardless.
  writeWhole(STDERR_FILENO, line);
}

void writeDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  std::string line(kDiagnosticPrefix);
  line += text;
  diagnostics.writeLine(line);
}

}  // namespace kestrail
