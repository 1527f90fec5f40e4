#pragma once
// The rotating trailer: one line of the sysop's ROTATE.TRL list per reply, in turn.

#include <string>
#include <string_view>

#include "core/run_config.h"
#include "core/run_journal.h"

namespace kestrail {

// The next line of homeDir + "ROTATE.TRL" with CR LF appended, or "" when there is none.
// Handles every failure of its own.
std::string takeRotatingLine(FileSystem& files, const RunConfig& config, RunJournal& journal);

// True when the list's first line is its counter line: a number that is not 0, and either the
// words "Rotate count" or nothing after the number but blanks (or the start of those words,
// where a short line cut them off). Anything else is a trailer line.
bool isRotateCounterLine(std::string_view firstLine);

// The number of the line the next call sends, from a counter line (the counter line being
// line 1): its numeric value, 1 meaning 2.
double nextRotatingLineNumber(std::string_view counterLine);

// homeDir + "ROTATE.TRL".
std::string rotatingTrailerName(const RunConfig& config);
// homeDir + "ROTATE.TMP": the work file through which the list is rewritten.
std::string rotatingTrailerWorkName(const RunConfig& config);

}  // namespace kestrail
