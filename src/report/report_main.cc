// kestrail-report: what the activity log and the error log say about the batches answered.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_config.h"
#include "errors/error_log.h"
#include "errors/error_text_table.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "report/activity_report.h"
#include "report/line_source.h"
#include "report/report_text.h"
#include "report/setup_on_disk.h"
#include "run/startup.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kestrail-report [-C DIR] [--since DATE] [--html FILE]\n"
    "       kestrail-report --help | -h | --version\n"
    "\n"
    "Reports what kestrail answered in a working directory (the current one, or DIR):\n"
    "the requests per day, per kind and status, the most requested files, the names\n"
    "requested but not available, the busiest requesters, the held replies and the\n"
    "failed runs. It reads KESTRAIL.CFG, the activity log KESTRAIL.LOG in the home\n"
    "directory and ERROR.LOG, and writes nothing but the page of --html.\n"
    "\n"
    "  -C DIR         report on the working directory DIR\n"
    "  --since DATE   leave out the requests before DATE (YYYY-MM-DD or MM-DD-YYYY)\n"
    "  --html FILE    also write the report as one HTML page with charts to FILE\n"
    "  -h, --help     show this text and end\n"
    "  --version      show the version and end\n"
    "\n"
    "Exit status: 0 reported, 2 a file cannot be read or written, or a usage error.\n"
    "See kestrail-report(1).\n";

// Appended to the home directory as it stands, with no separator put between: "HOME\" gives
// "HOME\KESTRAIL.LOG".
constexpr std::string_view kActivityLogName = "KESTRAIL.LOG";

// Writes by length, because a string_view need not end in a null byte.
void write(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

// Returns the exit status so that a caller can report and leave in one statement. It is the same 2
// as for a file that cannot be read.
int usageError(const std::string& message) {
  write(stderr, "kestrail-report: " + message + "\n");
  write(stderr, "usage: kestrail-report [-C DIR] [--since DATE] [--html FILE]\n");
  return 2;
}

// An empty directory means the current one, and an unset `since` leaves out no entries.
struct Options {
  std::string directory;
  std::optional<kestrail::report::DayKey> since;
  std::string page;  // "" for none
};

// Reads the options; returns the exit status when the program ends here.
std::optional<int> readOptions(const std::vector<std::string>& arguments, Options& options) {
  // Arguments are handled in order: --help or --version ends the program as soon as it is reached,
  // a wrong argument before it is reported first, and a repeated option keeps its last value.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      write(stdout, kUsage);
      return 0;
    }
    if (argument == "--version") {
      // The banner comes from a default RunConfig, so the version can be shown where there is no
      // KESTRAIL.CFG.
      write(stdout, "kestrail-report (" + kestrail::RunConfig{}.bannerText + ")\n");
      return 0;
    }
    // Past this check the argument is one of the three options that take a value.
    if (argument != "-C" && argument != "--since" && argument != "--html") {
      return usageError(argument.starts_with("-") ? "unknown option " + argument
                                                  : "unexpected argument " + argument);
    }
    if (i + 1 == arguments.size()) return usageError(argument + " needs a value");
    // Moves the loop on as well, so the value is not read again as an option.
    const std::string& value = arguments[++i];
    if (argument == "-C") options.directory = value;
    if (argument == "--html") options.page = value;
    if (argument == "--since") {
      options.since = kestrail::report::parseDay(value);
      if (!options.since) return usageError("--since " + value + ": not a date (YYYY-MM-DD)");
    }
  }
  return std::nullopt;
}

// Counts the lines of `name` when it is there; false when it is not.
template <typename Read>
bool readLog(kestrail::FileSystem& files, const std::string& name, Read read) {
  // Tested before opening, so that a missing log becomes a flag in the report and not an error.
  if (!files.fileExists(name)) return false;
  kestrail::TextReader file(files, name);
  // Holds only a reference to `file`, so `read` has to use up the lines before the file is closed.
  kestrail::report::TextFileLines lines(file);
  read(lines);
  file.close();
  return true;
}

// The order matters: the settings give the home directory, that gives the path of the activity
// log, and the figures are taken once both logs are counted. A file failure leaves as a DosError,
// which main turns into a message and status 2.
int report(kestrail::FileSystem& files, kestrail::Diagnostics& diagnostics,
           const Options& options) {
  using namespace kestrail;
  RunConfig config;
  // KESTRAIL.CFG is read by the batch's own start-up code, so the home directory is the batch's.
  if (findFirstFile(files, kSetupFileName) != kSetupFileName) {
    // Gives the message "KESTRAIL.CFG: error 53 (File NOT found)" before any log is opened.
    raiseError(kFileNotFound, kSetupFileName);
  }
  readSettings(files, diagnostics, config);
  report::ReportSources sources;
  sources.activityLog = config.homeDir + std::string(kActivityLogName);
  sources.errorLog = std::string(kErrorLogName);
  // One object counts both logs, with the same first day for both.
  report::ActivityReport counts(options.since);
  sources.activityLogFound = readLog(files, sources.activityLog, [&](report::LineSource& lines) {
    counts.readActivityLog(lines);
  });
  sources.errorLogFound = readLog(files, sources.errorLog,
                                  [&](report::LineSource& lines) { counts.readErrorLog(lines); });
  // Gives the figures the set-up as it is now, which may differ from what it was when the requests
  // were answered.
  report::SetupOnDisk setup(files, config);
  const report::ReportFigures figures = counts.figures(setup);
  // Printed before the page is written, so a page that cannot be written still leaves the text on
  // standard output, with status 2.
  write(stdout, report::reportText(figures, sources));
  if (!options.page.empty()) {
    TextWriter page(files, options.page, WriteMode::create);
    page.writeText(report::reportPage(figures, sources));
    page.close();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // The range starts at argv + 1 to pass over the program name. A status is returned for help,
  // version and usage errors.
  if (std::optional<int> status = readOptions({argv + 1, argv + argc}, options)) return *status;
  // The page is named from where the program was started, before -C changes the directory.
  if (!options.page.empty() && !options.page.starts_with("/")) {
    // Started in /tmp, "page.html" becomes "/tmp/page.html", which still names the same place
    // after chdir.
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr)
      options.page = std::string(here) + "/" + options.page;
  }
  // A directory that cannot be entered is treated as a usage error, with the system's reason in
  // the message.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
    return usageError(options.directory + ": " + std::strerror(errno));
  }
  kestrail::RealDisk disk;
  kestrail::SystemClock clock;
  kestrail::FileSystem files(disk, clock);
  kestrail::StandardErrorDiagnostics diagnostics;
  try {
    return report(files, diagnostics, options);
  } catch (const kestrail::DosError& failure) {
    // An error without a file name still needs a subject in the message, and an error number
    // without a text is shown without brackets.
    const std::string file = failure.fileName().empty() ? "a file" : failure.fileName();
    const std::string text = kestrail::errorTextFor(failure.number());
    write(stderr, "kestrail-report: " + file + ": error " + std::to_string(failure.number()) +
                      (text.empty() ? "" : " (" + text + ")") + "\n");
    return 2;
  }
}
