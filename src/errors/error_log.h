#pragma once
// ErrorLog: ERROR.LOG in the current directory, one entry per failed run.

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrail {

inline constexpr std::string_view kErrorLogName = "ERROR.LOG";

// The lines of one entry: the error number, an empty line, the last activity-log line and,
// when a file was recorded, "Last file opened " + its name (made safe like every inbound text),
// then the 66-hyphen separator.
std::vector<std::string> errorLogEntry(int errorNumber, std::string_view logLine,
                                       std::string_view lastFileOpened);

// Appends the entry to ERROR.LOG (created when missing) and closes it again.
void appendErrorLogEntry(FileSystem& files, int errorNumber, std::string_view logLine,
                         std::string_view lastFileOpened);

// Appends one line to ERROR.LOG (after the entry it belongs to).
void appendErrorLogLine(FileSystem& files, std::string_view line);

}  // namespace kestrail
