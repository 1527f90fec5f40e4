// Runs the real kestrail binary beside a real samd on a small invented callbook and compares
// its replies with those of the same batch run without the service: they differ exactly by the
// greetings and by the upper-cased callsigns.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "mux/multiplex.h"
#include "testing/bbs_fixture.h"
#include "testing/fake_mux_service.h"
#include "testing/samd_process.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::crlfLines;
using testing::FakeMuxService;
using testing::MuxCall;
using testing::MuxScript;
using testing::RunResult;
using testing::SamdProcess;
using testing::TestDir;

// The spellings are chosen for their greetings: "mary ann" comes back as "Mary Ann" and "O'Brien"
// as "O'brien", because the lookup lowers the whole name and raises only its first letter and
// letters after a blank. W1AW, which asks for the information text below, has no entry here.
const std::string kCallbook =
    "# invented callbook for the tests\n"
    "K9ABC   John\n"
    "N0XYZ   mary ann\n"
    "W7QRS   O'Brien\n"
    "K5LMN   Joe\n";

// The callsign goes into the request in the letter case given, which is what lets a test see
// whether the lookup raised it. Results are joined end to end to form one inbound file.
std::string message(const std::string& callsign, const std::string& subject) {
  return testing::requestMessage(callsign, subject,
                                 {"R:261221/1400Z @:N0BBS.#REG.ST.USA.NA #:1", "Please answer"});
}

// A BBS with an information text, one file and one index, and `inbound` waiting.
void prepare(const Bbs& bbs, const std::string& inbound) {
  // The first test asks for this file as "readme.txt" and its reply names it README.TXT. The index
  // below has a line for INDEX MODEM and none for INDEX ZZZZ.
  bbs.put("README.TXT", crlfLines({"Read me first.", "Second line."}));
  bbs.put("MODEMS.IDX", crlfLines({"MODEM1.TXT   A modem for 1200 baud"}));
  bbs.dir.write("MSGXCH.IN", inbound);
}

// Both boards of a comparison use these same settings, so a difference in their output comes from
// the callsign service alone.
const testing::BbsSettings kStation = {
    .sizeLimit = "32000",
    .splitSize = "5000",
    .informationText = crlfLines({"Kestrail answers requests.", "Send H for help."})};

// The line that opens a reply. Joined with the heading that follows it, it forms an anchor that
// picks out one reply of the batch.
std::string commandLine(const std::string& callsign) {
  return "SP " + callsign + "@N0BBS.#REG.ST.USA.NA < N0SRV\r\n";
}

// `text` with its one occurrence of `anchor` followed by `insert`.
std::string insertedAfter(const std::string& text, const std::string& anchor,
                          const std::string& insert) {
  // A missing anchor returns the text unchanged, so the test goes on and its final comparison also
  // fails. EXPECT is needed in place of ASSERT, which cannot be used in a function that returns a
  // value.
  std::size_t at = text.find(anchor);
  EXPECT_NE(at, std::string::npos) << "missing: " << anchor;
  if (at == std::string::npos) return text;
  // A second occurrence would make the place of the greeting ambiguous, so it fails the test
  // although the insertion still goes ahead at the first.
  EXPECT_EQ(text.find(anchor, at + 1), std::string::npos) << "twice: " << anchor;
  return std::string(text).insert(at + anchor.size(), insert);
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` cannot make the
  // loop run for ever.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Keeps the service's files in a directory apart from the boards. SetUp only names muxDir and does
// not create it; tests that run without samd make the directory themselves.
class CallsignEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    service.write("calls.txt", kCallbook);
    muxDir = service.file("mux");
  }
  // The directory given here must be the one passed to kestrail as KESTRAIL_MUX_DIR, or the two
  // processes would never meet.
  std::vector<std::string> samdArguments() const {
    return {"--dir", muxDir, service.file("calls.txt")};
  }

  TestDir service;  // the callbook, the socket directory and samd's log
  std::string muxDir;
};

TEST_F(CallsignEndToEnd, EveryReplyKindGreetsTheRequesterByName) {
  // K9ABC asks three times, but for different things, so callsign and heading together still
  // identify one reply. The first of the three is in lower case to show the change of case.
  const std::string inbound = message("k9abc", "INFO") + message("W1AW", "INFO") +
                              message("N0XYZ", "readme.txt") + message("K9ABC", "NOPE.TXT") +
                              message("W7QRS", "INDEX MODEM") + message("K5LMN", "INDEX ZZZZ") +
                              message("K9ABC", "W *.TXT");
  Bbs without(kStation), with(kStation);
  prepare(without, inbound);
  prepare(with, inbound);
  ASSERT_EQ(without.launch().exitStatus, 0);
  // 99h is the identifier the lookup uses when SAMAPI is not set, and neither run here is given
  // SAMAPI.
  SamdProcess samd(samdArguments(), service.file("samd.log"), multiplexSocketPath(muxDir, 0x99));
  ASSERT_EQ(with.launch({}, {{"KESTRAIL_MUX_DIR", muxDir}}).exitStatus, 0);
  EXPECT_EQ(samd.stop(), 0);

  const std::string hello = ", here is the information you requested\r\n\r\n";
  std::string out = without.dir.read("MSGXCH.OUT");
  ASSERT_NE(out, "");
  // Without the service the callsign keeps the letter case of the command line.
  ASSERT_NE(out.find(commandLine("k9abc")), std::string::npos);
  // The change of case comes before the insertions because the anchor for the first reply is
  // already written with K9ABC.
  std::string want = replacedAll(out, commandLine("k9abc"), commandLine("K9ABC"));
  want = insertedAfter(want, commandLine("K9ABC") + "RE: MSGXCH > Information\r\n",
                       "Hello John" + hello);
  // This greeting has no line end of its own: it stands directly before the text that already
  // follows the heading.
  want = insertedAfter(want, commandLine("N0XYZ") + "Located > README.TXT\r\n", "Hello Mary Ann,");
  want =
      insertedAfter(want, commandLine("K9ABC") + "File not found > NOPE.TXT\r\n", "Sorry, John ");
  want = insertedAfter(want, commandLine("W7QRS") + "Re: MSGXCH > INDEX MODEM\r\n",
                       "Hello O'brien" + hello);
  // "Hello Joe" has 9 characters, and five blanks bring it to 14, the width of a print zone. The
  // comma of the other greetings is absent here.
  want = insertedAfter(want, commandLine("K5LMN") + "Re: MSGXCH > INDEX ZZZZ\r\n",
                       "Hello Joe" + std::string(5, ' ') +  // to the next print zone
                           " here is the information you requested\r\n\r\n");
  want =
      insertedAfter(want, commandLine("K9ABC") + "Re: MSGXCH > W *.TXT\r\n", "Hello John" + hello);
  // Comparing the whole output also proves that W1AW gets no greeting, since nothing was inserted
  // for it.
  EXPECT_EQ(with.dir.read("MSGXCH.OUT"), want);

  // The activity log records the upper-cased address.
  std::string log = without.dir.read("HOME/KESTRAIL.LOG");
  // Without this check a log that lacked the lower-case address would make the replacement below
  // do nothing, and the comparison would prove nothing about case.
  ASSERT_NE(log.find("k9abc@N0BBS"), std::string::npos);
  EXPECT_EQ(with.dir.read("HOME/KESTRAIL.LOG"), replacedAll(log, "k9abc@N0BBS", "K9ABC@N0BBS"));
}

TEST_F(CallsignEndToEnd, AStoppedServiceDelaysTheBatchButDoesNotStopIt) {
  const std::string inbound = message("K9ABC", "readme.txt");
  Bbs without(kStation), with(kStation);
  prepare(without, inbound);
  prepare(with, inbound);
  ASSERT_EQ(without.launch().exitStatus, 0);
  SamdProcess samd(samdArguments(), service.file("samd.log"), multiplexSocketPath(muxDir, 0x99));
  // The kernel still accepts connections for a stopped process that listens, so the client
  // connects and then waits out its deadline, unlike with a missing socket, which fails at once.
  samd.signal(SIGSTOP);  // the socket stays, nobody answers
  auto start = std::chrono::steady_clock::now();
  RunResult result =
      with.launch({}, {{"KESTRAIL_MUX_DIR", muxDir}, {"KESTRAIL_TEST_MUX_DEADLINE_MS", "300"}});
  auto took = std::chrono::steady_clock::now() - start;
  // Woken before the test ends, because a stopped process does not act on an ordinary termination
  // signal until it is continued.
  samd.signal(SIGCONT);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_LT(took, std::chrono::seconds(6));
  // The request already carries an upper-case callsign, so the outputs must match with no
  // replacement.
  EXPECT_EQ(with.dir.read("MSGXCH.OUT"), without.dir.read("MSGXCH.OUT"));
  EXPECT_FALSE(with.dir.exists("MSGXCH.IN"));
  EXPECT_EQ(result.err,
            "kestrail: the callsign service did not answer within 0.3 seconds; replies of this "
            "run go out without names\n");
}

// `count` requests from upper-case callsigns, which a lookup leaves as they are.
std::string manyMessages(int count) {
  std::string inbound;
  // A count of 20 gives K9T0 to K9T19, all asking for the information text.
  for (int i = 0; i < count; ++i) inbound += message("K9T" + std::to_string(i), "INFO");
  return inbound;
}

TEST_F(CallsignEndToEnd, AServiceThatStopsAnsweringCostsOneDeadlinePerRun) {
  struct Case {
    const char* what;
    MuxScript script;
    std::size_t wantCalls;
  };
  // The low byte of AX is 0 in the installation check and 1 in the calls after it. Answering 9901h
  // to the check reports a service present; returning nothing leaves the later calls unanswered.
  MuxScript checkOnly = [](const MuxCall& call) -> std::optional<std::string> {
    if ((call.registers.ax & 0xFF) != 0) return std::nullopt;
    Registers answer = call.registers;
    answer.ax = 0x9901;
    return testing::muxAnswer(answer, "");
  };
  // A silent service sees just the check of the first message. The second one sees the check and
  // the 03h call; once that times out, the 04h query is no longer sent, which makes 2 calls for
  // all 20 messages.
  const Case cases[] = {
      {"silent", [](const MuxCall&) { return std::nullopt; }, 1},
      {"answering the installation check only", checkOnly, 2},
  };
  const std::string inbound = manyMessages(20);
  Bbs without(kStation);
  prepare(without, inbound);
  ASSERT_EQ(without.launch().exitStatus, 0);
  ::mkdir(muxDir.c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMuxService sam(muxDir, 0x99, c.script);
    Bbs with(kStation);
    prepare(with, inbound);
    auto start = std::chrono::steady_clock::now();
    RunResult result =
        with.launch({}, {{"KESTRAIL_MUX_DIR", muxDir}, {"KESTRAIL_TEST_MUX_DEADLINE_MS", "250"}});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitStatus, 0);
    // The lower bound shows that the run really waited for the service and did not skip it.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(2000));  // one deadline per message: 5 seconds
    EXPECT_EQ(sam.calls().size(), c.wantCalls);
    EXPECT_EQ(result.err,
              "kestrail: the callsign service did not answer within 0.25 seconds; replies of "
              "this run go out without names\n");
    EXPECT_EQ(with.dir.read("MSGXCH.OUT"), without.dir.read("MSGXCH.OUT"));
  }
}

TEST_F(CallsignEndToEnd, TellsOncePerRunWhatKeepsTheServiceFromAnswering) {
  const std::string withoutNames = "; replies go out without names\n";
  // May be null where no such user exists. The one case that dereferences it is marked needsRoot,
  // and the loop skips that case when the pointer is null.
  passwd* nobody = ::getpwnam("nobody");
  struct Case {
    const char* what;
    // Run inside the loop, after the directory has been made afresh, and not when the table is
    // built.
    std::function<void()> arrange;  // done on muxDir, a private empty directory at first
    std::map<std::string, std::string> env;
    std::string wantErr;
    bool needsRoot = false;
  };
  // SAMAPI is decimal and the socket name hexadecimal: 100 gives mux-64.sock and 153 gives
  // mux-99.sock. A missing socket and a missing directory lead to the same line, and only when
  // SAMAPI is set; a directory that fails its checks is reported even without it.
  const Case cases[] = {
      {"no service and no SAMAPI: the normal set-up without samd", [] {}, {}, ""},
      {"SAMAPI set but no socket",
       [] {},
       {{"SAMAPI", "100"}},
       "kestrail: SAMAPI is set, but no callsign service listens at " + muxDir + "/mux-64.sock" +
           withoutNames},
      {"SAMAPI set but no directory",
       [this] { ::rmdir(muxDir.c_str()); },
       {{"SAMAPI", "153"}},
       "kestrail: SAMAPI is set, but no callsign service listens at " + muxDir + "/mux-99.sock" +
           withoutNames},
      {"a directory writable by group",
       [this] { ::chmod(muxDir.c_str(), 0770); },
       {},
       "kestrail: the callsign service's directory " + muxDir +
           " is not trusted: it is writable by group or others" + withoutNames},
      {"a directory of another user",
       [&] { ::chown(muxDir.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)); },
       {{"SAMAPI", "153"}},
       "kestrail: the callsign service's directory " + muxDir +
           " is not trusted: it is not owned by you or root" + withoutNames,
       true},
      {"not a directory",
       [this] {
         ::rmdir(muxDir.c_str());
         service.write("mux", "");
       },
       {},
       "kestrail: the callsign service's directory " + muxDir + " is not trusted: it is not a " +
           "directory" + withoutNames},
  };
  // Three messages meet the same obstacle, so a line written per message would show up as three in
  // the comparison of the error output.
  const std::string inbound = manyMessages(3);
  Bbs without(kStation);
  prepare(without, inbound);
  ASSERT_EQ(without.launch().exitStatus, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && (::geteuid() != 0 || nobody == nullptr)) continue;
    ::unlink(muxDir.c_str());
    ::rmdir(muxDir.c_str());
    // The case before may have left a directory with another mode or owner, or a plain file. Of
    // the two removals above, the one that fits takes it away and the other fails without effect,
    // so mkdir must succeed here.
    ASSERT_EQ(::mkdir(muxDir.c_str(), 0700), 0);
    c.arrange();
    std::map<std::string, std::string> env = c.env;
    env["KESTRAIL_MUX_DIR"] = muxDir;
    Bbs with(kStation);
    prepare(with, inbound);
    RunResult result = with.launch({}, env);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, c.wantErr);
    EXPECT_EQ(with.dir.read("MSGXCH.OUT"), without.dir.read("MSGXCH.OUT"));
  }
}

// A service that cuts most answers short (as one overrun by a flood does) leaves most replies
// without names: the run says so in one line, however many requests failed. When only a few
// fail, nothing is said.
TEST_F(CallsignEndToEnd, SaysOncePerRunWhenMostNamesFailed) {
  struct Case {
    const char* what;
    int everyNth;  // every nth query is cut short; 1: all of them
    std::string wantErr;
  };
  const Case cases[] = {
      {"every query cut short", 1,
       "kestrail: the callsign service failed 30 of 30 name lookups; those replies went out "
       "without names\n"},
      {"a third of them", 3, ""},
  };
  const std::string inbound = manyMessages(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second case finds the directory left by the first, so EEXIST is accepted.
    ASSERT_EQ(::mkdir(muxDir.c_str(), 0700) == 0 || errno == EEXIST, true);
    int queries = 0;
    FakeMuxService sam(muxDir, 0x99, [&](const MuxCall& call) -> std::optional<std::string> {
      Registers answer = call.registers;
      if ((call.registers.ax & 0xFF) == 0) answer.ax = 0x9901;
      // The counter moves only for 04h queries, because the test before it must hold first. With
      // everyNth 3, queries 3, 6 and so on to 30 are cut short: 10 of 30, which is not more than
      // half, so nothing is said.
      if (call.request.starts_with("\x04") && ++queries % c.everyNth == 0) {
        // A short answer followed by a close is a malformed reply and not a timeout, so the client
        // does not give up and keeps asking for the later messages.
        return std::string("KMX1");  // and the connection closes
      }
      // An empty reply does not contain the callsign, so it yields no name, yet the lookup still
      // counts as answered.
      return testing::muxAnswer(answer, "");
    });
    Bbs with(kStation);
    prepare(with, inbound);
    RunResult result = with.launch({}, {{"KESTRAIL_MUX_DIR", muxDir}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, c.wantErr);
    // All 30 queries arrive in both cases, which shows that failures of this kind do not end the
    // lookups.
    EXPECT_EQ(queries, 30);
  }
}

}  // namespace
}  // namespace kestrail
