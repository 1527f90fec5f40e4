#pragma once
// kestrail-check: reads a working directory's set-up with the batch's own code and describes
// how the batch understands it, with a warning for everything that silently changes what the
// batch does.

#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/files.h"

namespace kestrail::check {

// One warning: where (the file as the sysop names it and its line, 0 for none), what the batch
// will do, and the remedy.
struct Warning {
  std::string file;
  long long line = 0;
  std::string text;
  std::string remedy;
};

struct CheckReport {
  std::string description;  // lines ended by "\n"
  std::vector<Warning> warnings;
};

// A file that is there (or must be) and cannot be read: the checker's exit status 2.
struct UnreadableFile {
  std::string file;
  int errorNumber = 0;
};

// Checks the set-up of the current directory. Throws UnreadableFile when a file cannot be
// read, KESTRAIL.CFG missing included.
CheckReport checkWorkingDirectory(FileSystem& files, Diagnostics& diagnostics);

// The rule that decides for `address` and the limits the batch would set from it, as lines.
// Throws UnreadableFile as checkWorkingDirectory does, also for a KESTRAIL.CFG of fewer than
// six settings.
std::string routeReport(FileSystem& files, Diagnostics& diagnostics, std::string_view address);

// "FILE:LINE: warning: TEXT" ("FILE: warning: TEXT" for line 0) and "  fix: REMEDY", each
// ended by "\n".
std::string warningText(const Warning& warning);

// A text with its control bytes made visible: a tab as <TAB>, others as <1Bh>.
std::string visibleText(std::string_view text);

// "NAME: cannot be read: error N (TEXT)" without a line end.
std::string unreadableText(const UnreadableFile& failure);

}  // namespace kestrail::check
