// kestrail-fbb's command line: what FBB passes, answered over the given files.

#include "fbb/fbb_command.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_config.h"
#include "fbb/fbb_adapter.h"
#include "platform/numbers.h"

namespace kestrail::fbb {

namespace {

constexpr std::string_view kUsage =
    "usage: kestrail-fbb [--import FILE] [--lock-wait SECONDS] SERVERFILE";

constexpr std::string_view kHelp =
    "Usage: kestrail-fbb [--import FILE] [--lock-wait SECONDS] SERVERFILE\n"
    "       kestrail-fbb --help | -h | --version\n"
    "\n"
    "LinFBB's per-message server for Kestrail (fbb.conf: server = MSGXCH kestrail-fbb ...).\n"
    "FBB runs it in Kestrail's working directory with the server file it wrote\n"
    "(<data>/l_servNN.in). It answers that request as kestrail would, with the working\n"
    "directory's KESTRAIL.CFG, appends the replies to FBB's import file under FBB's lock\n"
    "(mail.lck) and ends with one line on standard error. Exit status 0: answered, FBB\n"
    "marks the request done; 10: not answered, FBB keeps it.\n"
    "\n"
    "  --import FILE         FBB's import file (default: what \"fbbgetconf import\" says)\n"
    "  --lock-wait SECONDS   how long to wait for FBB's lock (default 30)\n"
    "  -h, --help            show this text and end; no file is read or written\n"
    "  --version             show the version and end\n"
    "\n"
    "See docs/fbb.md.\n";

// FBB's import file as its own configuration tool reports it.
std::optional<std::string> fbbImportFile() {
  std::FILE* pipe = ::popen("fbbgetconf import 2>/dev/null", "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r' ||
                             output.back() == ' ' || output.back() == '\t')) {
    output.pop_back();
  }
  if (output.empty()) return std::nullopt;
  return output;
}

int finish(int exitStatus, const std::string& reason) {
  std::fprintf(stderr, "kestrail-fbb: %s\n", reason.c_str());
  return exitStatus;
}

}  // namespace

int runFbbCommand(int argc, char** argv, FileSystem& files, Diagnostics& diagnostics,
                  const BatchOptions& options) {
  // Only the exit status matters to FBB; a closed standard error must not change it.
  std::signal(SIGPIPE, SIG_IGN);

  if (argc > 1) {
    std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      return 0;
    }
    if (first == "--version") {
      std::printf("kestrail-fbb (%s)\n", RunConfig{}.bannerText.c_str());
      return 0;
    }
  }

  AdapterSettings settings;
  std::optional<std::string> importFile;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if ((argument == "--import" || argument == "--lock-wait") && i + 1 < argc) {
      std::string value = argv[++i];
      if (argument == "--import") {
        importFile = value;
      } else {
        settings.lockPatience =
            std::chrono::milliseconds(static_cast<long long>(numericValue(value) * 1000));
      }
    } else if (settings.serverFile.empty() && !argument.starts_with("--")) {
      settings.serverFile = argument;
    } else {
      return finish(kExitKept, std::string(kUsage));
    }
  }
  if (settings.serverFile.empty()) return finish(kExitKept, std::string(kUsage));
  if (!importFile) importFile = fbbImportFile();
  if (!importFile) {
    return finish(kExitKept,
                  "FBB's import file is unknown: \"fbbgetconf import\" gave nothing; give "
                  "--import FILE");
  }
  settings.importFile = *importFile;
  AdapterOutcome outcome = answerServerFile(files, diagnostics, settings, options);
  return finish(outcome.exitStatus, outcome.reason);
}

}  // namespace kestrail::fbb
