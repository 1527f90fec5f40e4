#pragma once
// The BBS the end-to-end tests run the real program in: a working directory in a fresh test
// directory with KESTRAIL.CFG, the files and home directories, the inbound messages the tests
// send, and the replies, log entries and console lines they expect back.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kestrail::testing {

using Lines = std::vector<std::string>;

// The last line of every reply.
inline constexpr const char* kBanner = "Kestrail V2.13A";
// The date and time of every test run (KESTRAIL_TEST_NOW) as the activity log writes them.
inline constexpr const char* kLogStamp = "12-21-2026 14:05:07";
// The line that closes each entry of the activity log and ERROR.LOG.
inline const std::string kLogSeparator(66, '-');

// The command lines of the replies to remoteRequest and localRequest.
inline constexpr const char* kToRemote = "SP N1REQ@N1BBS.#REG < N0SRV";
inline constexpr const char* kToLocal = "SP N2LOC < N0SRV";

// The settings of a BBS: the six lines of KESTRAIL.CFG, the route table, the information text,
// and where the two directories lie in the working directory ("" for none made).
struct BbsSettings {
  std::string bbsCall = "N0BBS";
  std::string replyFromCall = "N0SRV";
  std::string filesDir = "FILES\\";
  std::string homeDir = "HOME\\";
  std::string sizeLimit = "1500";
  std::string splitSize = "10000";
  std::string routes{};           // CARVELL.CFG; none when empty
  std::string informationText{};  // KESTRAIL.REP in the home directory; none when empty
  std::string filesOnDisk = "FILES";
  std::string homeOnDisk = "HOME";  // "" when the home directory is the working directory

  std::string config() const;  // the bytes of KESTRAIL.CFG
};

class Bbs {
 public:
  explicit Bbs(BbsSettings settings = {});

  // A file of the files directory.
  void put(const std::string& name, const std::string& bytes) const;
  // The activity log in the home directory; "" when there is none.
  std::string log() const;
  // Runs the program on the directory as it stands; expects it to end normally.
  RunResult launch(const std::vector<std::string>& args = {},
                   const std::map<std::string, std::string>& env = {}) const;
  // Runs one batch of `inbound` and expects it answered cleanly: the inbound file is gone and
  // there is no ERROR.LOG.
  void run(const std::string& inbound, const std::vector<std::string>& args = {},
           const std::string& inboundName = "MSGXCH.IN") const;
  // Runs one request from N0CALL (requestMessage) per subject; returns the outbound file.
  std::string ask(const Lines& subjects) const;
  std::string ask(const std::string& subject) const { return ask(Lines{subject}); }

  TestDir dir;

 private:
  BbsSettings settings_;
};

// The pieces one after another.
Lines joined(std::initializer_list<Lines> pieces);

// One inbound message to MSGXCH: "SP MSGXCH < <from> <bid>", the subject, `rest` (routing lines
// and text), "/EX".
std::string requestMessage(const std::string& from, const std::string& subject,
                           const Lines& rest = {"Hello"}, const std::string& bid = "$BID");
// From N1REQ, whose home BBS is N1BBS.#REG; answered with kToRemote.
std::string remoteRequest(const std::string& subject);
// From N2LOC, who has no home address; answered with kToLocal.
std::string localRequest(const std::string& subject);

// The three lines that open a new activity log.
std::string logHeader(const std::string& bbsCall = "N0BBS",
                      const std::string& replyFromCall = "N0SRV");
// An entry line as written: the stamp, two blanks, the text.
std::string logLine(const std::string& text);
// A whole entry: its line and the separator.
std::string logEntry(const std::string& text);
// The entry of one answered request.
std::string requestEntry(const std::string& address, const std::string& subject,
                         const std::string& status = "OK");
// ERROR.LOG's report of a run ended by error `number`; `entryLine` is the last entry logged
// (logLine), or "".
std::string errorReport(int number, const std::string& entryLine, const std::string& lastFile);

// The console lines that open and close a run.
std::string consoleStartLine(const std::string& memory = "245760");
std::string consoleEndLine(const std::string& memory = "245760");

// The trailer block of a search reply with the given KESTRAIL.TRL lines and rotating line.
Lines trailer(const Lines& staticLines = {""}, const Lines& rotating = {});
// One whole search reply to N0CALL without greeting; by default with an empty KESTRAIL.TRL and
// no rotating list.
std::string reply(const std::string& subject, const Lines& body, const Lines& tail = trailer());
// One listing cell: the name padded to 13 characters, the length, padded to 20.
std::string cell(const std::string& name, std::size_t length);

}  // namespace kestrail::testing
