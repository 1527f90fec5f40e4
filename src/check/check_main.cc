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
#include "check/reply_preview.h"
#include "core/run_config.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/overlay_disk.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kestrail-check [-C DIR] [--route ADDRESS]\n"
    "       kestrail-check [-C DIR] --request SUBJECT [--from CALL[@HOME.BBS]]\n"
    "       kestrail-check [-C DIR] --fbb [FBBCONF]\n"
    "       kestrail-check --help | -h | --version\n"
    "\n"
    "Reads a kestrail working directory (the current one, or DIR) with the batch's\n"
    "own code and shows how it is understood: the six settings of KESTRAIL.CFG, the\n"
    "rules of CARVELL.CFG with the limits they give, ROTATE.TRL, the home directory\n"
    "and the files kestrail can see. It warns, with the file, the line, what the\n"
    "batch will do and a remedy, about everything that makes the batch fail, hands\n"
    "out a file not meant for the air, or sends replies nobody meant. It writes no\n"
    "file.\n"
    "\n"
    "  -C DIR              check the working directory DIR\n"
    "  --route ADDRESS     show only the rule that decides for ADDRESS (CALL@HOMEBBS,\n"
    "                      or the bare callsign) and the limits it gives\n"
    "  --request SUBJECT   print exactly the messages the batch would append for a\n"
    "                      request with this subject, and change nothing\n"
    "  --from ADDRESS      the requester of --request (default N0CALL, a user of\n"
    "                      this BBS)\n"
    "  --fbb [FBBCONF]     check the hook-up to LinFBB instead, as FBB will use it:\n"
    "                      fbb.conf (FBBCONF, else $FBBCONF, else\n"
    "                      /etc/ax25/fbb/fbb.conf), the server line, sdir and the\n"
    "                      program there, the import file, forward.sys, bbs.sys and\n"
    "                      swapp.sys, and the routes of CARVELL.CFG\n"
    "  -h, --help          show this text and end\n"
    "  --version           show the version and end\n"
    "\n"
    "Exit status: 0 nothing is wrong, 1 warnings (with --request: the batch would\n"
    "fail), 2 a file cannot be read or a usage error. See kestrail-check(1) and\n"
    "kestrail-files(5).\n";

void write(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

int usageError(const std::string& message) {
  write(stderr, "kestrail-check: " + message + "\n");
  write(stderr,
        "usage: kestrail-check [-C DIR] [--route ADDRESS]\n"
        "       kestrail-check [-C DIR] --request SUBJECT [--from CALL[@HOME.BBS]]\n");
  return 2;
}

// How many messages `bytes` holds: the lines "/EX" that end them.
std::size_t messageCount(std::string_view bytes) {
  std::size_t count = bytes.starts_with("/EX\r\n") ? 1 : 0;
  for (std::size_t at = bytes.find("\r\n/EX\r\n"); at != std::string_view::npos;
       at = bytes.find("\r\n/EX\r\n", at + 1)) {
    ++count;
  }
  return count;
}

// --request: the replies on standard output, byte for byte; where they go and what the batch
// says on standard error.
int previewCommand(const kestrail::check::PreviewRequest& request) {
  using namespace kestrail;
  RealDisk disk;
  SystemClock clock;
  const check::ReplyPreview preview = check::previewReply(disk, clock, request);
  for (const OverlayDisk::Change& reply : preview.replies) write(stdout, reply.bytes);
  std::fflush(stdout);
  for (const OverlayDisk::Change& reply : preview.replies) {
    const std::size_t messages = messageCount(reply.bytes);
    write(stderr, "kestrail-check: the batch would append " + std::to_string(messages) +
                      (messages == 1 ? " message" : " messages") + " (" +
                      std::to_string(reply.bytes.size()) + " bytes) to " +
                      (reply.path == "MSGXCH.OUT" ? "the outbound file " : "the held reply file ") +
                      reply.path + "\n");
  }
  for (const std::string& line : preview.diagnostics) write(stderr, line + "\n");
  if (preview.result == BatchOutcome::noSetupFile) {
    write(stderr, "kestrail-check: KESTRAIL.CFG: cannot be read: error 53 (File NOT found)\n");
    return 2;
  }
  if (preview.result.failure) {
    const DosError& error = *preview.result.failure;
    write(stderr, "kestrail-check: the batch would fail: " +
                      check::unreadableText({error.fileName().empty() ? "a file" : error.fileName(),
                                             error.number()}) +
                      "; nothing was changed\n");
    return 1;
  }
  return 0;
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

// The command line as read: what to do, or the exit status when it is answered already.
struct Command {
  std::optional<int> status;
  std::string directory;
  std::optional<std::string> route;
  std::optional<std::string> subject;
  std::optional<std::string> from;
  bool fbb = false;
  std::string fbbConf;
};

Command readCommand(const std::vector<std::string>& arguments) {
  Command command;
  for (std::size_t i = 0; i < arguments.size() && !command.status; ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      write(stdout, kUsage);
      command.status = 0;
    } else if (argument == "--version") {
      write(stdout, "kestrail-check (" + kestrail::RunConfig{}.bannerText + ")\n");
      command.status = 0;
    } else if (argument == "--fbb") {
      command.fbb = true;
      if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
        command.fbbConf = arguments[++i];
      }
    } else if (argument == "-C" || argument == "--route" || argument == "--request" ||
               argument == "--from") {
      if (i + 1 == arguments.size()) {
        command.status = usageError(argument + " needs a value");
        break;
      }
      const std::string& value = arguments[++i];
      if (argument == "-C") command.directory = value;
      if (argument == "--route") command.route = value;
      if (argument == "--request") command.subject = value;
      if (argument == "--from") command.from = value;
    } else {
      command.status = usageError(argument.starts_with("-") ? "unknown option " + argument
                                                            : "unexpected argument " + argument);
    }
  }
  return command;
}

// The request of --request and --from; the exit status of a usage error when they are wrong.
std::optional<int> readRequest(const Command& command, kestrail::check::PreviewRequest& request) {
  if (!command.subject) {
    if (command.from) return usageError("--from goes with --request");
    return std::nullopt;
  }
  if (command.route) return usageError("--route and --request cannot go together");
  if (command.subject->find_first_of("\r\n") != std::string::npos) {
    return usageError("the subject of --request is one line");
  }
  request.subject = *command.subject;
  if (command.from && !kestrail::check::readPreviewAddress(*command.from, request)) {
    return usageError("--from needs CALL or CALL@HOME.BBS, without blanks");
  }
  return std::nullopt;
}

// The report of the working directory, or of one address's rule.
int checkCommand(const Command& command) {
  using namespace kestrail::check;
  kestrail::RealDisk disk;
  kestrail::SystemClock clock;
  kestrail::FileSystem files(disk, clock);
  kestrail::StandardErrorDiagnostics diagnostics;
  try {
    if (command.route) {
      write(stdout, routeReport(files, diagnostics, *command.route));
      return 0;
    }
    CheckReport report = command.fbb ? checkFbbHookup(files, fbbConfPath(command.fbbConf))
                                     : checkWorkingDirectory(files, diagnostics);
    if (!command.fbb) write(stdout, "Working directory " + workingDirectory() + "\n\n");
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

}  // namespace

int main(int argc, char** argv) {
  const Command command = readCommand(std::vector<std::string>(argv + 1, argv + argc));
  if (command.status) return *command.status;
  kestrail::check::PreviewRequest request;
  if (std::optional<int> status = readRequest(command, request)) return *status;
  if (!command.directory.empty() && ::chdir(command.directory.c_str()) != 0) {
    return usageError(command.directory + ": " + std::strerror(errno));
  }
  return command.subject ? previewCommand(request) : checkCommand(command);
}
