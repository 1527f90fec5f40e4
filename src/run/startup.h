#pragma once
// Start-up: the command tail, the exchange-file names, KESTRAIL.CFG, the start line, the
// activity log and the memory test.

#include <string>
#include <string_view>
#include <vector>

#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace kestrail {

inline constexpr std::string_view kSetupFileName = "KESTRAIL.CFG";
inline constexpr std::string_view kNoSetupFileMessage =
    "*** Kestrail ERROR *** Can't find setup file, have you edited Kestrail.cfg ? ";
inline constexpr std::string_view kLowMemoryMessage = " Insufficient memory available, aborting ";
inline constexpr long long kLeastFreeMemory = 10000;

// The program's arguments joined with single blanks, leading blanks removed, upper-cased.
std::string commandTail(const std::vector<std::string>& arguments);

struct ExchangeNames {
  std::string baseName;
  std::string outboundName;
  std::string inboundName;
};

// The names from the command tail: after its first "/", one character is skipped and the rest
// is the base name; without a "/", MSGXCH.
ExchangeNames exchangeNamesFrom(std::string_view commandTail);

// Conversions of the KESTRAIL.CFG lines.
std::string textSetting(std::string_view line);    // upper case, blanks trimmed
Real fileSizeLimitSetting(std::string_view line);  // 0 gives 1500, then at least 500
Real splitSizeSetting(std::string_view line);      // the value as it stands

// Saves the cursor (row 24 is saved as 25 so that the status lines stay visible).
void saveCursor(RunConfig& config, Console& console);

// Settles the exchange-file names, falling back to the base name without ".IN" when no
// baseName + ".IN" exists.
void settleExchangeNames(FileSystem& files, RunConfig& config, std::string_view commandTail);

inline constexpr int kSettingCount = 6;

// One setting line of KESTRAIL.CFG as it stands, with its line number (counting from 1).
struct SettingLine {
  long long lineNumber = 0;
  std::string text;
};

// Reads KESTRAIL.CFG of the current directory one setting at a time: each setting is the next
// line that is not empty (a line of blanks is a setting).
class SettingsReader {
 public:
  explicit SettingsReader(FileSystem& files);  // opens KESTRAIL.CFG; 53 when it is missing
  // The next setting line; raises 62 when the file ends first.
  SettingLine next();
  void close();

 private:
  TextReader file_;
  long long lineNumber_ = 0;
};

// Stores setting `number` (1 to 6) of `line` in `config`, converted as that setting is.
void applySetting(RunConfig& config, int number, std::string_view line);

// Reads the six settings of KESTRAIL.CFG; a file with fewer than six non-empty lines raises 62,
// naming the file and how many settings it holds. A fifth or sixth setting that is no number
// keeps its default and is warned of on standard error.
void readSettings(FileSystem& files, Diagnostics& diagnostics, RunConfig& config);

// Warns on standard error, one line each, of a files or home directory setting that names no
// directory whose files can be found (missing, not a directory, unreadable, no closing "/").
void warnOfDirectorySettings(FileSystem& files, Diagnostics& diagnostics, const RunConfig& config);

// True when KESTRAIL.CFG is there; else the console is told (bell and message).
bool setupFileFound(FileSystem& files, Console& console);

enum class StartOutcome { ready, noSetupFile, lowMemory };

// The start-up steps after the inbound file was found: settings, start line, the activity log
// made sure of, and the memory test (whose abort is logged here).
StartOutcome startRun(FileSystem& files, Diagnostics& diagnostics, RunConfig& config,
                      RequestMessage& request, RunJournal& journal, Console& console);

}  // namespace kestrail
