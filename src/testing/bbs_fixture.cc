/*
 * Sets up a scratch BBS on disk, runs the real program in it and builds the exact text the tests
 * send and expect. The constructor writes the configuration and directories, tests add their
 * files, and ask then goes through requestMessage, run and launch before it reads MSGXCH.OUT. The
 * checks in launch and run are EXPECTs, so a failed one is recorded and the test carries on.
 */
#include "testing/bbs_fixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace kestrail::testing {

std::string BbsSettings::config() const {
  // The values are written without labels, so their order alone tells them apart.
  return crlfLines({bbsCall, replyFromCall, filesDir, homeDir, sizeLimit, splitSize});
}

Bbs::Bbs(BbsSettings settings) : settings_(std::move(settings)) {
  dir.write("KESTRAIL.CFG", settings_.config());
  if (!settings_.filesOnDisk.empty()) dir.makeDir(settings_.filesOnDisk);
  if (!settings_.homeOnDisk.empty()) dir.makeDir(settings_.homeOnDisk);
  if (!settings_.routes.empty()) dir.write("CARVELL.CFG", settings_.routes);
  if (!settings_.informationText.empty()) {
    // An empty homeOnDisk means the working directory, so the slash is left out too: HOME gives
    // HOME/KESTRAIL.REP, "" gives KESTRAIL.REP.
    const std::string home = settings_.homeOnDisk.empty() ? "" : settings_.homeOnDisk + "/";
    dir.write(home + "KESTRAIL.REP", settings_.informationText);
  }
}

void Bbs::put(const std::string& name, const std::string& bytes) const {
  dir.write(settings_.filesOnDisk + "/" + name, bytes);
}

std::string Bbs::log() const {
  const std::string home = settings_.homeOnDisk.empty() ? "" : settings_.homeOnDisk + "/";
  return dir.read(home + "KESTRAIL.LOG");
}

RunResult Bbs::launch(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) const {
  RunResult result = runKestrail(dir, args, env);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  return result;
}

void Bbs::run(const std::string& inbound, const std::vector<std::string>& args,
              const std::string& inboundName) const {
  dir.write(inboundName, inbound);
  launch(args);
  EXPECT_FALSE(dir.exists(inboundName));
  EXPECT_FALSE(dir.exists("ERROR.LOG")) << dir.read("ERROR.LOG");
}

std::string Bbs::ask(const Lines& subjects) const {
  std::string inbound;
  // All subjects go into one inbound file and one run, so the replies share one outbound file.
  for (const std::string& subject : subjects) inbound += requestMessage("N0CALL", subject);
  run(inbound);
  return dir.read("MSGXCH.OUT");
}

Lines joined(std::initializer_list<Lines> pieces) {
  Lines all;
  for (const Lines& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

std::string requestMessage(const std::string& from, const std::string& subject, const Lines& rest,
                           const std::string& bid) {
  return crlfLines(joined({{"SP MSGXCH < " + from + " " + bid, subject}, rest, {"/EX"}}));
}

std::string remoteRequest(const std::string& subject) {
  return requestMessage("N1REQ", subject, {"R:261221/1400 @:N1BBS.#REG", "", "hello"}, "$1");
}

std::string localRequest(const std::string& subject) {
  return requestMessage("N2LOC", subject, {"", "hello"}, "$2");
}

std::string logHeader(const std::string& bbsCall, const std::string& replyFromCall) {
  return crlfLines(
      {"SP " + bbsCall + " < " + replyFromCall, std::string("KESTRAIL log >") + kLogStamp, ""});
}

std::string logLine(const std::string& text) { return std::string(kLogStamp) + "  " + text; }

std::string logEntry(const std::string& text) { return crlfLines({logLine(text), kLogSeparator}); }

std::string requestEntry(const std::string& address, const std::string& subject,
                         const std::string& status) {
  return logEntry(address + " " + subject + " ** " + status + " **");
}

std::string errorReport(int number, const std::string& entryLine, const std::string& lastFile) {
  return crlfLines({"*** Kestrail *** Execution error # " + std::to_string(number), "", entryLine,
                    "Last file opened " + lastFile, kLogSeparator});
}

std::string consoleStartLine(const std::string& memory) {
  // With a six-digit memory figure the text is 51 characters, and 25 blanks make 76. The cut at 80
  // takes effect only for figures longer than ten digits.
  return ("SRV>:" + std::string(kBanner) + " processing begun, Mem = " + memory +
          std::string(25, ' '))
             .substr(0, 80) +
         "\n";
}

std::string consoleEndLine(const std::string& memory) {
  return ("SRV>:" + std::string(kBanner) + " processing ended, Mem = " + memory +
          std::string(28, ' '))
             .substr(0, 80) +
         "\n";
}

Lines trailer(const Lines& staticLines, const Lines& rotating) {
  // An empty KESTRAIL.TRL still takes up one line, which is why the default for staticLines is one
  // empty string and not an empty list.
  return joined({{""}, staticLines, rotating, {"", kBanner, "", "/EX"}});
}

std::string reply(const std::string& subject, const Lines& body, const Lines& tail) {
  return crlfLines(joined({{"SP N0CALL < N0SRV", "Re: MSGXCH > " + subject}, body, tail}));
}

std::string cell(const std::string& name, std::size_t length) {
  std::string text = name;
  // resize pads short text and also cuts long text, so a cell is 20 characters in any case.
  // TS4B.TXT with 900 bytes gets five blanks after the name and four after the length.
  text.resize(13, ' ');
  text += std::to_string(length);
  text.resize(20, ' ');
  return text;
}

}  // namespace kestrail::testing
