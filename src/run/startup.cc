/*
 * Prepares a run: derives the exchange file names from the command line, reads the six settings of
 * KESTRAIL.CFG into the RunConfig and sees that the activity log exists. startRun works in a fixed
 * order: reset the request, find and read the settings, warn about directories, create the log,
 * check the free memory. Later steps use the config that earlier ones fill. A setting that is no
 * number or a directory that cannot be used is reported and the run goes on, but too few settings
 * end it with a DosError.
 */
#include "run/startup.h"

#include "core/request_message.h"
#include "platform/diagnostics.h"
#include "platform/directory_check.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/text.h"
#include "run/activity_log.h"

namespace kestrail {

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += " ";
    joined += arguments[i];
  }
  return upperCase(trimLeadingBlanks(joined));
}

ExchangeNames exchangeNamesFrom(std::string_view commandTail) {
  std::size_t slash = findText(commandTail, "/");
  if (slash == 0) return {"MSGXCH", "MSGXCH.OUT", "MSGXCH.IN"};
  // The character after the slash is skipped: in "/FMAIL" the slash is at 1, so the name starts at
  // 3 and is "MAIL", giving MAIL.OUT and MAIL.IN.
  std::string baseName = middlePart(commandTail, slash + 2);
  return {baseName, baseName + ".OUT", baseName + ".IN"};
}

std::string textSetting(std::string_view line) { return upperCase(trimBlanks(line)); }

Real fileSizeLimitSetting(std::string_view line) {
  Real limit = static_cast<Real>(numericValue(textSetting(line)));
  // 0, which text without a number also gives, is replaced before the minimum applies, or it would
  // become 500 instead of 1500. A 200 becomes 500. The upper bound is not set here but in
  // routeLimits.
  if (limit == 0) limit = 1500;
  if (limit < 500) limit = 500;
  return limit;
}

// No default stands in for 0 here: text without a number gives a split size of 0.
Real splitSizeSetting(std::string_view line) {
  return static_cast<Real>(numericValue(textSetting(line)));
}

void saveCursor(RunConfig& config, Console& console) {
  config.savedCursorColumn = console.cursorColumn();
  config.savedCursorRow = console.cursorRow();
  if (config.savedCursorRow == 24) config.savedCursorRow = 25;
}

void settleExchangeNames(FileSystem& files, RunConfig& config, std::string_view commandTail) {
  ExchangeNames names = exchangeNamesFrom(commandTail);
  config.baseName = names.baseName;
  config.outboundName = names.outboundName;
  config.inboundName = names.inboundName;
  // ".IN" alone has 3 characters, so an empty base name skips the search. Otherwise, when
  // MSGXCH.IN is not found, the input is taken from MSGXCH, the base name itself.
  if (config.inboundName.size() > 3 && findFirstFile(files, config.inboundName).empty()) {
    config.inboundName = config.baseName;
  }
}

SettingsReader::SettingsReader(FileSystem& files) : file_(files, kSetupFileName) {}

SettingLine SettingsReader::next() {
  SettingLine setting;
  // Empty lines are passed over but still counted, so lineNumber is the place in the file. A line
  // of blanks is not empty and counts as a setting. The mark is removed inside the loop, so a
  // first line holding nothing else is passed over too.
  while (setting.text.empty()) {
    setting.text = file_.readLine();
    setting.lineNumber = ++lineNumber_;
    // A file saved with a byte-order mark: the mark is no part of the first setting.
    if (setting.lineNumber == 1) setting.text = std::string(withoutByteOrderMark(setting.text));
  }
  return setting;
}

void SettingsReader::close() { file_.close(); }

// The number is the setting's place among the non-empty lines, so putting a new one in the middle
// would shift the meaning of existing files. Other numbers change nothing.
void applySetting(RunConfig& config, int number, std::string_view line) {
  switch (number) {
    case 1:
      config.bbsCall = textSetting(line);
      break;
    case 2:
      config.replyFromCall = textSetting(line);
      break;
    case 3:
      config.filesDir = textSetting(line);
      break;
    case 4:
      config.homeDir = textSetting(line);
      break;
    case 5:
      config.defaultFileSizeLimit = fileSizeLimitSetting(line);
      break;
    case 6:
      config.defaultSplitSize = splitSizeSetting(line);
      break;
  }
}

namespace {

// The error of a KESTRAIL.CFG that ends before its six settings, with how many it holds.
DosError settingsMissing(const DosError& error, int found) {
  return DosError(error.number(), error.fileName(),
                  "it holds " + std::to_string(found) +
                      " of the six settings it needs, one per line (empty lines are skipped): "
                      "add the missing ones");
}

// A fifth or sixth setting that is no number leaves its default in force: said, not hidden.
void warnUnlessNumber(Diagnostics& diagnostics, std::string_view line, std::string_view which,
                      std::string_view effect) {
  if (beginsWithNumber(line)) return;
  writeDiagnostic(diagnostics, std::string(kSetupFileName) + ": the " + std::string(which) +
                                   " is \"" + outputSafe(trimBlanks(line)) +
                                   "\", not a number, so " + std::string(effect) +
                                   ": write it as a number of bytes");
}

}  // namespace

void readSettings(FileSystem& files, Diagnostics& diagnostics, RunConfig& config) {
  SettingsReader setup(files);
  // The raw lines are kept for the warnings, because in the converted values "ABC" and "0" look
  // the same.
  std::string sizeLimitLine;
  std::string splitSizeLine;
  for (int number = 1; number <= kSettingCount; ++number) {
    std::string line;
    try {
      line = setup.next().text;
    } catch (const DosError& error) {
      // Only the end of the file is reworded; another error goes on unchanged. If the fourth
      // setting is missing, number is 4 and 3 were found.
      if (error.number() != kInputPastEnd) throw;
      throw settingsMissing(error, number - 1);
    }
    applySetting(config, number, line);
    if (number == 5) sizeLimitLine = line;
    if (number == 6) splitSizeLine = line;
  }
  setup.close();
  warnUnlessNumber(
      diagnostics, sizeLimitLine, "fifth setting, the file size limit,",
      "the limit is " + trimBlanks(realNumberText(config.defaultFileSizeLimit)) + " bytes");
  warnUnlessNumber(diagnostics, splitSizeLine, "sixth setting, the split size,",
                   "the split size is 0, which cuts a reply before every line wherever "
                   "CARVELL.CFG sets no split size");
}

namespace {

std::string_view directoryProblemText(DirectoryProblem problem) {
  switch (problem) {
    case DirectoryProblem::none:
      break;
    case DirectoryProblem::missing:
      return "does not exist: create it or correct the setting";
    case DirectoryProblem::notDirectory:
      return "is not a directory: correct the setting";
    case DirectoryProblem::unreadable:
      return "cannot be read by this user: give the user read and search rights on it";
    case DirectoryProblem::noSeparator:
      return "does not end with \\ or /, so file names are joined to its last part: end it "
             "with /";
  }
  return "";
}

void warnOfDirectory(FileSystem& files, Diagnostics& diagnostics, std::string_view prefix,
                     std::string_view which, std::string_view effect) {
  const DirectoryProblem problem = directoryPrefixProblem(files, prefix);
  if (problem == DirectoryProblem::none) return;
  // An empty setting is shown in words, since empty quotes would not tell the user which directory
  // was checked.
  const std::string shown = prefix.empty() ? std::string("(empty: the working directory)")
                                           : "\"" + outputSafe(prefix) + "\"";
  writeDiagnostic(diagnostics, std::string(kSetupFileName) + ": the " + std::string(which) + " " +
                                   shown + " " + std::string(directoryProblemText(problem)) +
                                   "; until then " + std::string(effect));
}

}  // namespace

void warnOfDirectorySettings(FileSystem& files, Diagnostics& diagnostics, const RunConfig& config) {
  warnOfDirectory(files, diagnostics, config.filesDir, "files directory (third setting)",
                  "every file request is answered \"not available\" and listings find nothing");
  warnOfDirectory(files, diagnostics, config.homeDir, "home directory (fourth setting)",
                  "the information text and the trailers are not found and the activity log "
                  "cannot be kept");
}

namespace {

// Creates the activity log with its header when it is missing.
void ensureActivityLog(FileSystem& files, RunConfig& config, RunJournal& journal) {
  // The name is derived from the config, so the settings must be read before this. logPath is set
  // before createLog gets the same config.
  config.logPath = activityLogName(config);
  if (!files.fileExists(journal.opening(config.logPath))) createLog(files, config);
}

}  // namespace

bool setupFileFound(FileSystem& files, Console& console) {
  // The name found must equal kSetupFileName exactly; another spelling counts as missing.
  if (findFirstFile(files, kSetupFileName) == kSetupFileName) return true;
  console.bell();
  console.writeLine(kNoSetupFileMessage);
  return false;
}

StartOutcome startRun(FileSystem& files, Diagnostics& diagnostics, RunConfig& config,
                      RequestMessage& request, RunJournal& journal, Console& console) {
  // These fields are reset before the first return, so they hold nothing from earlier even when
  // the setup file is missing. The caller must have set bannerText by now.
  request.trailerLine = config.bannerText;
  request.subjectWords.fill("");
  request.status = LogStatus::ok;
  files.closeAllFiles();

  // Without settings logPath has not been set, so this outcome is told on the console and not
  // logged.
  if (!setupFileFound(files, console)) return StartOutcome::noSetupFile;
  readSettings(files, diagnostics, config);
  warnOfDirectorySettings(files, diagnostics, config);

  console.moveCursor(24, 1);
  console.writeText(startLine(config.bannerText, freeMemory(files.disk())));

  ensureActivityLog(files, config, journal);

  // Checked after ensureActivityLog, so that the log has been set up before the low-memory entry
  // is appended to it.
  if (freeMemory(files.disk()) < kLeastFreeMemory) {
    console.bell();
    console.writeLine(kLowMemoryMessage);
    files.closeAllFiles();
    request.logLine = std::string(kLowMemoryLogLine);
    appendLogEntry(files, config, request.logLine, journal);
    return StartOutcome::lowMemory;
  }
  return StartOutcome::ready;
}

}  // namespace kestrail
