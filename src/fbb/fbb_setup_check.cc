/*
 * Looks for what in the working directory would spoil every answer before a request is taken on.
 * setupProblem first wants the setup file itself, then reads its settings in order, applies the
 * third to a fresh RunConfig and has the resulting directory prefix examined. Whatever is wrong
 * comes back as the tail of a sentence for the report, and std::nullopt means that nothing stands
 * in the way.
 */
#include "fbb/fbb_setup_check.h"

#include "core/run_config.h"
#include "platform/directory_check.h"
#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "run/startup.h"

namespace kestrail::fbb {

namespace {

constexpr int kFilesDirectorySetting = 3;

std::string problemText(DirectoryProblem problem) {
  switch (problem) {
    case DirectoryProblem::missing:
      return "does not exist";
    case DirectoryProblem::notDirectory:
      return "is no directory";
    case DirectoryProblem::unreadable:
      return "cannot be listed";
    case DirectoryProblem::noSeparator:
      return "does not end in \"/\"";
    case DirectoryProblem::none:
      break;
  }
  return "";
}

}  // namespace

std::optional<std::string> setupProblem(FileSystem& files) {
  if (findFirstFile(files, kSetupFileName) != kSetupFileName) {
    return "the working directory holds no " + std::string(kSetupFileName);
  }
  RunConfig config;
  SettingLine line;
  try {
    SettingsReader settings(files);
    // Settings can only be had in sequence, so the first two are read and overwritten; `line` ends
    // up holding the third.
    for (int number = 1; number <= kFilesDirectorySetting; ++number) line = settings.next();
    settings.close();
  } catch (const DosError&) {
    // An exception from next() skips settings.close().
    files.closeAllFiles();
    return std::nullopt;  // the batch reports it
  }
  applySetting(config, kFilesDirectorySetting, line.text);
  DirectoryProblem problem = directoryPrefixProblem(files, config.filesDir);
  if (problem == DirectoryProblem::none) return std::nullopt;
  return "the files directory " + directoryPrefixHostPath(files, config.filesDir) + " (line " +
         std::to_string(line.lineNumber) + " of " + std::string(kSetupFileName) + ") " +
         problemText(problem) + ", so every request would be answered \"not available\"";
}

}  // namespace kestrail::fbb
