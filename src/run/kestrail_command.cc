// kestrail's command line: the information options, the batch and the exit status.

#include "run/kestrail_command.h"

#include <cstdio>
#include <memory>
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
    "KESTRAIL_FAILURE_STATUS=N (1 to 255) asks for N after a failed run.\n"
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

// A BBS never passes these words, so they are answered before anything else and every other
// command tail keeps its meaning. Returns true when one was answered.
bool answeredInformationOption(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string& first = arguments.front();
  if (first == "--help" || first == "-h") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return true;
  }
  if (first == "--version") {
    std::printf("%s\n", RunConfig{}.bannerText.c_str());
    return true;
  }
  return false;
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
  if (answeredInformationOption(arguments)) return 0;
  std::unique_ptr<Console> console = makeHostConsole();
  const BatchOutcome outcome = runBatch(files, *console, diagnostics, commandTail(arguments), options);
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
