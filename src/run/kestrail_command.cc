// kestrail's command line: the information options, the batch and the exit status.

#include "run/kestrail_command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_config.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "run/startup.h"

namespace kestrail {

namespace {

constexpr std::string_view kUsage =
    "Usage: kestrail [/XNAME]\n"
    "       kestrail --help | -h | --version\n"
    "\n"
    "Answers one batch of requests from a packet-radio BBS. Run it in the working\n"
    "directory that holds KESTRAIL.CFG: it reads the inbound exchange file NAME.IN\n"
    "(or NAME), appends the replies to NAME.OUT, logs every request in KESTRAIL.LOG\n"
    "and deletes the batch. Without an inbound file it ends at once and writes\n"
    "nothing. The exit status is 0, also after a failed run, unless\n"
    "KESTRAIL_FAILURE_STATUS=N (1 to 255) asks for N after a failed run; 2 for a\n"
    "first argument that begins with \"-\" and is none of the options below,\n"
    "which touches no file.\n"
    "\n"
    "NAME is MSGXCH unless the arguments hold a \"/\": the character after it is\n"
    "skipped and the rest is NAME, so \"kestrail /XMAILBOX\" answers MAILBOX.IN.\n"
    "\n"
    "  -h, --help   show this text and end; no file is read or written\n"
    "  --version    show the version and end; no file is read or written\n"
    "\n"
    "Environment: KESTRAIL_MUX_DIR, the callsign service's socket directory;\n"
    "SAMAPI, its identifier (default 153).\n"
    "Check a set-up with kestrail-check. See kestrail(1) and kestrail-files(5).\n";

constexpr std::string_view kUsageLines =
    "usage: kestrail [/XNAME]\n"
    "       kestrail --help | -h | --version\n";

// A BBS passes only "/" tails, never a first word that begins with "-": such a word is one of
// the options, answered before anything else, or a usage error. Either way no file is touched,
// not even a waiting batch. Returns the exit status when the program ends here.
std::optional<int> answeredOption(const std::vector<std::string>& arguments) {
  if (arguments.empty() || !arguments.front().starts_with("-")) return std::nullopt;
  const std::string& first = arguments.front();
  if (first == "--help" || first == "-h") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("%s\n", RunConfig{}.bannerText.c_str());
    return 0;
  }
  const std::string message = "kestrail: unknown option " + first + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fwrite(kUsageLines.data(), 1, kUsageLines.size(), stderr);
  return 2;
}

// KESTRAIL_FAILURE_STATUS, a whole number from 1 to 255, is the exit status of a failed run
// (kestrail@.service sets it, so systemd sees the failure); unset or anything else means 0.
int failureStatus() {
  const std::string text = environmentValue("KESTRAIL_FAILURE_STATUS");
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const int status = std::stoi(text);
  return status <= 255 ? status : 0;
}

}  // namespace

int runKestrailCommand(const std::vector<std::string>& arguments, FileSystem& files,
                       Diagnostics& diagnostics, const BatchOptions& options) {
  if (std::optional<int> status = answeredOption(arguments)) return *status;
  std::unique_ptr<Console> console = makeHostConsole();
  const BatchOutcome outcome =
      runBatch(files, *console, diagnostics, commandTail(arguments), options);
  switch (outcome) {
    case BatchOutcome::keptAsBad:
    case BatchOutcome::leftInPlace:
    case BatchOutcome::untouched:
      return failureStatus();
    default:
      return 0;
  }
}

}  // namespace kestrail
