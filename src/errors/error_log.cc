/*
 * Builds the lines of an entry and appends them, or a single later line, to ERROR.LOG. Each append
 * opens and closes the log itself, so no call depends on an earlier one.
 */
#include "errors/error_log.h"

#include "core/request_message.h"
#include "core/separator_line.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace kestrail {

std::vector<std::string> errorLogEntry(int errorNumber, std::string_view logLine,
                                       std::string_view lastFileOpened) {
  std::vector<std::string> lines;
  // No blank after "#": wholeNumberText brings its own, so 53 gives "# 53".
  lines.push_back("*** Kestrail *** Execution error #" + wholeNumberText(errorNumber));
  lines.push_back("");
  // Written even when empty, so an entry has at least four lines.
  lines.push_back(std::string(logLine));
  // A requested file's name holds a word of a stranger's subject.
  if (!lastFileOpened.empty()) lines.push_back("Last file opened " + outputSafe(lastFileOpened));
  lines.push_back(std::string(kSeparatorLine));
  return lines;
}

void appendErrorLogEntry(FileSystem& files, int errorNumber, std::string_view logLine,
                         std::string_view lastFileOpened) {
  TextWriter log(files, kErrorLogName, WriteMode::append);
  for (const std::string& line : errorLogEntry(errorNumber, logLine, lastFileOpened)) {
    log.writeLine(line);
  }
  log.close();
}

// ErrorHandler calls this after the entry, so the line lands below the separator.
void appendErrorLogLine(FileSystem& files, std::string_view line) {
  TextWriter log(files, kErrorLogName, WriteMode::append);
  log.writeLine(line);
  log.close();
}

}  // namespace kestrail
