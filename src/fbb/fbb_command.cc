// kestrail-fbb's command line: what FBB passes, answered over the given files.

#include "fbb/fbb_command.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_config.h"
#include "fbb/fbb_adapter.h"
#include "fbb/fbb_stop_signals.h"
#include "platform/numbers.h"

namespace kestrail::fbb {

namespace {

// Sent to standard error through finish, which puts "kestrail-fbb: " before it and adds the
// newline, so the text has no line end of its own.
constexpr std::string_view kUsage =
    "usage: kestrail-fbb [--import FILE] [--bbs ADDRESS] [--lock-wait SECONDS] SERVERFILE";

// Written to standard output as it stands, so unlike kUsage it carries all its line ends itself.
constexpr std::string_view kHelp =
    "Usage: kestrail-fbb [--import FILE] [--bbs ADDRESS] [--lock-wait SECONDS] SERVERFILE\n"
    "       kestrail-fbb --help | -h | --version\n"
    "\n"
    "LinFBB's per-message server for Kestrail (fbb.conf: server = MSGXCH kestrail-fbb ...).\n"
    "FBB runs it in Kestrail's working directory with the server file it wrote\n"
    "(<data>/l_servNN.in). It spools the request (FBB?????.REQ), answers the requests\n"
    "spooled by earlier runs and then this one as kestrail would, with the working\n"
    "directory's KESTRAIL.CFG, appends the replies to FBB's import file under FBB's lock\n"
    "(mail.lck) and ends with one line on standard error (a line before it for each\n"
    "spooled request answered). Exit status 0: answered, FBB marks the request done;\n"
    "10: not answered now, FBB keeps it and the spool answers it with the next request\n"
    "that comes. SIGTERM, SIGINT and SIGHUP let the step under way finish first.\n"
    "\n"
    "A message written on the BBS itself is answered to FBB's own address (ADDRESS),\n"
    "as FBB's batch export gives it. FBB keeps only the first 60 characters of a\n"
    "subject: request words after them never reach Kestrail.\n"
    "\n"
    "  --import FILE         FBB's import file (default: \"fbbgetconf import\")\n"
    "  --bbs ADDRESS         FBB's own address, e.g. N0BBS.#REG.ST.USA.NA (default:\n"
    "                        \"fbbgetconf callsign\")\n"
    "  --lock-wait SECONDS   how long to wait for FBB's lock (default 2)\n"
    "  -h, --help            show this text and end; no file is read or written\n"
    "  --version             show the version and end\n"
    "\n"
    "See kestrail-fbb(1) and docs/fbb.md.\n";

// A field stays empty when fbbgetconf failed or gave a blank line for it.
struct FbbSettings {
  std::optional<std::string> callsign;
  std::optional<std::string> import;
};

// Takes one line off the front of `output` and trims CR, blanks and tabs at its end. A blank line
// gives nullopt but is still used up, so the next setting keeps its place: "\n/x/mail.in\n" gives
// nullopt first, then "/x/mail.in".
std::optional<std::string> settingLine(std::string_view& output) {
  std::size_t end = output.find('\n');
  std::string_view line = output.substr(0, end);
  // Without an LF the rest is the last line. npos + 1 would wrap to 0 and remove nothing, and the
  // next call would return the same line again.
  output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// FBB's own address and import file as its configuration tool reports them (it reads $FBBCONF,
// else /etc/ax25/fbb/fbb.conf), one line each.
FbbSettings fbbSettings() {
  FbbSettings settings;
  // The order of the names here fixes the order of the two settingLine calls below. popen starts a
  // shell, so a tool that is not installed shows as a nonzero status from pclose, not as a null
  // pipe.
  std::FILE* pipe = ::popen("fbbgetconf callsign import 2>/dev/null", "r");
  if (pipe == nullptr) return settings;
  std::string output;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Output of a run that failed is dropped whole, even if it holds a usable line.
  if (::pclose(pipe) != 0) return settings;
  std::string_view rest = output;
  settings.callsign = settingLine(rest);
  settings.import = settingLine(rest);
  return settings;
}

// Returns the status unchanged, so that a caller can report and return in one statement.
int finish(int exitStatus, const std::string& reason) {
  std::fprintf(stderr, "kestrail-fbb: %s\n", reason.c_str());
  return exitStatus;
}

// The lines for earlier requests go first, which leaves the line for the present request as the
// last one.
int finish(const AdapterOutcome& outcome) {
  for (const std::string& line : outcome.earlier) {
    std::fprintf(stderr, "kestrail-fbb: %s\n", line.c_str());
  }
  return finish(outcome.exitStatus, outcome.reason);
}

// --help and --version as the first argument; the exit status when one was given.
std::optional<int> answeredAtOnce(int argc, char** argv) {
  // Only the first argument is looked at: in "--import F --help" the last word reaches
  // readArguments, which refuses it.
  if (argc < 2) return std::nullopt;
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("kestrail-fbb (%s)\n", RunConfig{}.bannerText.c_str());
    return 0;
  }
  return std::nullopt;
}

// The two optionals tell "not given" from "given but empty": `--bbs ""` counts as given, so FBB is
// not asked for the address.
struct Arguments {
  AdapterSettings settings;
  std::optional<std::string> importFile;
  std::optional<std::string> bbsAddress;
};

// The options and the server file; false for a usage error.
bool readArguments(int argc, char** argv, Arguments& arguments) {
  AdapterSettings& settings = arguments.settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // An option that stands last has no value, fails this test and ends as a usage error below.
    // Otherwise the next word is taken as the value whatever it looks like, and a repeated option
    // overwrites the earlier one.
    if ((argument == "--import" || argument == "--bbs" || argument == "--lock-wait") &&
        i + 1 < argc) {
      std::string value = argv[++i];
      if (argument == "--import") {
        arguments.importFile = value;
      } else if (argument == "--bbs") {
        arguments.bbsAddress = value;
      } else {
        // Multiplied before the cast, so that a part of a second survives: 0.5 becomes 500 ms,
        // where casting first would give 0.
        settings.lockPatience =
            std::chrono::milliseconds(static_cast<long long>(numericValue(value) * 1000));
      }
    } else if (settings.serverFile.empty() && !argument.starts_with("--")) {
      settings.serverFile = argument;
    } else {
      // An unknown "--" option, an option without its value, or a second server file.
      return false;
    }
  }
  return !settings.serverFile.empty();
}

}  // namespace

// Each failure found here, before the server file is answered, returns kExitKept, so FBB keeps the
// request. The adapter's outcome decides the status after that.
int runFbbCommand(int argc, char** argv, FileSystem& files, Diagnostics& diagnostics,
                  const BatchOptions& options) {
  // Only the exit status matters to FBB; a closed standard error must not change it.
  std::signal(SIGPIPE, SIG_IGN);
  // Must come before readArguments, which would take "-h" for the server file because it does not
  // start with "--".
  if (std::optional<int> status = answeredAtOnce(argc, argv)) return *status;

  Arguments arguments;
  if (!readArguments(argc, argv, arguments)) return finish(kExitKept, std::string(kUsage));
  // fbbgetconf runs only when one of the two is missing, and a value from the command line wins
  // over its answer.
  if (!arguments.importFile || !arguments.bbsAddress) {
    FbbSettings fbb = fbbSettings();
    if (!arguments.importFile) arguments.importFile = fbb.import;
    if (!arguments.bbsAddress) arguments.bbsAddress = fbb.callsign;
  }
  // Only the import file is indispensable, as the replies have nowhere to go without it.
  if (!arguments.importFile) {
    return finish(kExitKept,
                  "FBB's import file is unknown: \"fbbgetconf import\" gave nothing; give "
                  "--import FILE");
  }
  // A reference into `arguments`, so the server file and lock wait that readArguments stored are
  // already in it.
  AdapterSettings& settings = arguments.settings;
  settings.importFile = *arguments.importFile;
  // An unknown address is no error: convertServerFile adds no routing line when it is given an
  // empty one.
  settings.bbsAddress = arguments.bbsAddress.value_or("");
  // From here on a stop signal lets the step under way finish (see fbb_stop_signals.h).
  holdBackStopSignals();
  return finish(answerServerFile(files, diagnostics, settings, options));
}

}  // namespace kestrail::fbb
