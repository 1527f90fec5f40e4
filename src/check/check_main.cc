// kestrail-check: shows how kestrail reads a working directory and warns of its traps.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/config_check.h"
#include "check/fbb_files.h"
#include "check/fbb_hookup_check.h"
#include "core/run_config.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kestrail-check [-C DIR] [--route ADDRESS]\n"
    "       kestrail-check [-C DIR] --fbb [FBBCONF]\n"
    "       kestrail-check --help | -h | --version\n"
    "\n"
    "Reads a kestrail working directory (the current one, or DIR) with the batch's\n"
    "own code and shows how it is understood: the six settings of KESTRAIL.CFG, the\n"
    "rules of CARVELL.CFG with the limits they give, ROTATE.TRL, the home directory\n"
    "and the files kestrail can see. It warns, with the file, the line and a remedy,\n"
    "about everything that silently changes what the batch does. It writes no file.\n"
    "\n"
    "  -C DIR            check the working directory DIR\n"
    "  --route ADDRESS   show only the rule that decides for ADDRESS (CALL@HOMEBBS,\n"
    "                    or the bare callsign) and the limits it gives\n"
    "  --fbb [FBBCONF]   check the hook-up to LinFBB instead, as FBB will use it:\n"
    "                    fbb.conf (FBBCONF, else $FBBCONF, else /etc/ax25/fbb/fbb.conf),\n"
    "                    the server line, sdir and the program there, the import file,\n"
    "                    forward.sys, bbs.sys and swapp.sys, and the routes of CARVELL.CFG\n"
    "  -h, --help        show this text and end\n"
    "  --version         show the version and end\n"
    "\n"
    "Exit status: 0 nothing is wrong, 1 warnings, 2 a file cannot be read or a usage\n"
    "error. See kestrail-check(1) and kestrail-files(5).\n";

void write(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

int usageError(const std::string& message) {
  write(stderr, "kestrail-check: " + message + "\n");
  write(stderr, "usage: kestrail-check [-C DIR] [--route ADDRESS]\n");
  return 2;
}

// The working directory's absolute path, as the report names it.
std::string workingDirectory() {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

struct Options {
  std::string directory;
  std::string address;
  bool route = false;
  bool fbb = false;
  std::string fbbConf;
};

// Reads the arguments into `options`; an exit status when the program ends here.
std::optional<int> readArguments(const std::vector<std::string>& arguments, Options& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      write(stdout, kUsage);
      return 0;
    }
    if (argument == "--version") {
      write(stdout, "kestrail-check (" + kestrail::RunConfig{}.bannerText + ")\n");
      return 0;
    }
    if (argument == "--fbb") {
      options.fbb = true;
      if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
        options.fbbConf = arguments[++i];
      }
      continue;
    }
    if (argument == "-C" || argument == "--route") {
      if (i + 1 == arguments.size()) return usageError(argument + " needs a value");
      (argument == "-C" ? options.directory : options.address) = arguments[++i];
      if (argument == "--route") options.route = true;
      continue;
    }
    return usageError(argument.starts_with("-") ? "unknown option " + argument
                                                : "unexpected argument " + argument);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrail::check;
  Options options;
  if (std::optional<int> status = readArguments({argv + 1, argv + argc}, options)) return *status;
  const std::string& directory = options.directory;
  const bool fbb = options.fbb;
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
    return usageError(directory + ": " + std::strerror(errno));
  }
  kestrail::RealDisk disk;
  kestrail::SystemClock clock;
  kestrail::FileSystem files(disk, clock);
  kestrail::StandardErrorDiagnostics diagnostics;

  try {
    if (options.route) {
      write(stdout, routeReport(files, diagnostics, options.address));
      return 0;
    }
    CheckReport report = fbb ? checkFbbHookup(files, fbbConfPath(options.fbbConf))
                             : checkWorkingDirectory(files, diagnostics);
    if (!fbb) write(stdout, "Working directory " + workingDirectory() + "\n\n");
    write(stdout, report.description);
    write(stdout, "\n");
    if (report.warnings.empty()) {
      write(stdout, "No warnings.\n");
      return 0;
    }
    write(stdout, std::to_string(report.warnings.size()) +
                      (report.warnings.size() == 1 ? " warning:\n" : " warnings:\n"));
    for (const Warning& warning : report.warnings) write(stdout, warningText(warning));
    return 1;
  } catch (const UnreadableFile& failure) {
    write(stderr, "kestrail-check: " + unreadableText(failure) + "\n");
    return 2;
  } catch (const kestrail::DosError& error) {
    const std::string file = error.fileName().empty() ? "a file" : error.fileName();
    write(stderr, "kestrail-check: " + unreadableText({file, error.number()}) + "\n");
    return 2;
  }
}
