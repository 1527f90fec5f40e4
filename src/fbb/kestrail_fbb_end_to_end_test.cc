// Runs the real kestrail-fbb binary as FBB runs it: in Kestrail's working directory, with the
// path of a server file FBB wrote, appending to an import file of FBB's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "core/run_journal.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::runProgram;
using testing::RunResult;
using testing::TestDir;
using Names = std::vector<std::string>;

// The requests here ask for help only: the files directory is the working directory, which
// exists, so the run has nothing to warn of.
const std::string kSetup = crlfLines({"N0BBS", "KSTRL", " ", " ", "1500", "2000"});
// SetUp writes these lines to KESTRAIL.REP, and informationReply expects them back in the middle
// of the reply.
const std::vector<std::string> kInformationText = {"Kestrail answers requests.",
                                                   "Send H for help."};

// FBB's server file for a HELP request: FBB's lines end in LF, the stored body in CR LF.
const std::string kServerFile =
    "SP MSGXCH < N0CALL\n"
    "HELP\n"
    "R:261223/1200Z @:HOMEBB.#REG.ST.USA.NA #:1 [Town] $:5001_N0CALL\r\n"
    "\r\n"
    "please send help\r\n"
    "\n"
    "/EX\n";
// The same message in the exchange form.
const std::string kExchangeForm = crlfLines({
    "SP MSGXCH < N0CALL $5001_N0CALL",
    "HELP",
    "R:261223/1200Z @:HOMEBB.#REG.ST.USA.NA #:1 [Town] $:5001_N0CALL",
    "",
    "please send help",
    "",
    "/EX",
});

// The whole reply to the HELP request, byte for byte. The address joins the sender's callsign to
// the home address in the R: line of the message, and `mailbox` is the name the request was sent
// to. Tests get K1ABC's reply by replacing the six characters at offset 3, just after "SP ".
std::string informationReply(const std::string& mailbox = "MSGXCH") {
  std::vector<std::string> lines = {"SP N0CALL@HOMEBB.#REG.ST.USA.NA < KSTRL",
                                    "RE: " + mailbox + " > Information"};
  lines.insert(lines.end(), kInformationText.begin(), kInformationText.end());
  lines.insert(lines.end(), {"", "Kestrail V2.13A", "", "/EX"});
  return crlfLines(lines);
}

// Stands in the import file before a run starts. Tests compare it byte for byte, so a run that
// overwrites or cuts too much of the file is noticed.
const std::string kAnotherImport = crlfLines({"SP N0SYS < N0BBS", "waiting import", "", "/EX"});

// Says whether run() passes --import or leaves it out, so that the program has to find the import
// file through fbbgetconf.
enum class ImportFile { given, askedOfFbb };

// Each test gets its own pair of directories, one for Kestrail and one for FBB, and starts the
// real program as a separate process in the first. The tests judge it by exit status, standard
// error and the files left in both. Tests that loop over cases either make a further working
// directory per case or remove what the last case left, as leftovers change what the next run
// does.
class FbbAdapterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.write("KESTRAIL.CFG", kSetup);
    work_.write("KESTRAIL.REP", crlfLines(kInformationText));
    fbb_.write("l_serv01.in", kServerFile);
  }

  // kestrail-fbb [--import <fbb>/mail.in] --lock-wait 0.3 <fbb>/l_serv01.in
  RunResult run(const std::map<std::string, std::string>& env = {},
                ImportFile import = ImportFile::given) {
    std::vector<std::string> args;
    if (import == ImportFile::given) args = {"--import", importFile()};
    args.insert(args.end(), {"--lock-wait", "0.3", fbb_.file("l_serv01.in")});
    std::map<std::string, std::string> full = {{"PATH", "/usr/bin:/bin"},
                                               {"KESTRAIL_TEST_NOW", "2026-12-23 14:05:07"},
                                               {"KESTRAIL_MUX_DIR", work_.file(".no-mux")}};
    // Entries of `env` replace the defaults of the same name and add the rest, so a test can
    // inject a fault and keep the fixed clock.
    for (const auto& [key, value] : env) full[key] = value;
    return runProgram(KESTRAIL_FBB_BINARY, args, work_.path(), full);
  }

  std::string importFile() const { return fbb_.file("mail.in"); }
  std::string kept(const std::string& why) const {
    return "kestrail-fbb: request N0CALL $5001_N0CALL not answered, FBB keeps it: " + why + "\n";
  }
  // The same for a request that waits in the spool.
  static std::string spooled(const std::string& why, const std::string& name = "FBB00001.REQ") {
    // The default name fits a test that begins with an empty spool, where the first request gets
    // number 1.
    return "kestrail-fbb: request N0CALL $5001_N0CALL not answered, FBB keeps it: " + why +
           "; it waits in the spool as " + name + " and is answered by the next run that can\n";
  }
  // A second request, from K1ABC, in FBB's server file l_serv02.in.
  std::string secondRequest() {
    std::string serverFile = kServerFile;
    // The counts 8 and 11 are the lengths of the text taken out, "< N0CALL" and "5001_N0CALL"; the
    // shorter text put in moves the rest up. The message number stands only in the R: line, from
    // which the program takes it.
    serverFile.replace(serverFile.find("< N0CALL"), 8, "< K1ABC");
    serverFile.replace(serverFile.find("5001_N0CALL"), 11, "6001_K1ABC");
    fbb_.write("l_serv02.in", serverFile);
    return fbb_.file("l_serv02.in");
  }
  // Like run() with the import file given, but for a server file the caller names, and with no way
  // to change the environment.
  RunResult runOn(const std::string& serverFile) {
    return runProgram(KESTRAIL_FBB_BINARY,
                      {"--import", importFile(), "--lock-wait", "0.3", serverFile}, work_.path(),
                      {{"PATH", "/usr/bin:/bin"},
                       {"KESTRAIL_TEST_NOW", "2026-12-23 14:05:07"},
                       {"KESTRAIL_MUX_DIR", work_.file(".no-mux")}});
  }

  TestDir work_;  // Kestrail's working directory and FBB's server directory
  TestDir fbb_;   // FBB's data directory, with its import file
};

// The plain case from start to end: the reply goes behind what already waits for import, and FBB's
// server file is left as it was.
TEST_F(FbbAdapterEndToEnd, TheReplyIsAppendedToFbbsImportFile) {
  fbb_.write("mail.in", kAnotherImport);
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "kestrail-fbb: request N0CALL $5001_N0CALL answered: " +
                            std::to_string(informationReply().size()) +
                            " bytes of replies appended to " + importFile() + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(fbb_.read("mail.in"), kAnotherImport + informationReply());
  EXPECT_EQ(fbb_.list(), (Names{"l_serv01.in", "mail.in"}));  // the lock is gone again
  EXPECT_EQ(fbb_.read("l_serv01.in"), kServerFile);
  // No spool file, work record, claimed batch or outbound file is left, so the next run finds
  // nothing to go on with.
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
  EXPECT_NE(work_.read("KESTRAIL.LOG").find("N0CALL@HOMEBB.#REG.ST.USA.NA HELP ** OK **"),
            std::string::npos);
}

TEST_F(FbbAdapterEndToEnd, ControlBytesFromTheAirNeverReachTheReport) {
  std::string serverFile = kServerFile;
  // Puts an escape byte into the message number. It has to come out as "?" in the report, while
  // the printable "[2J" after it may stay, as without the escape byte it does nothing to a
  // terminal.
  serverFile.replace(serverFile.find("$:5001_N0CALL"), 13, "$:50\x1b[2J01");
  fbb_.write("l_serv01.in", serverFile);
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 0);
  // 47 characters reach just to the end of "answered"; the byte count and path after it are
  // checked elsewhere.
  EXPECT_EQ(result.err.substr(0, 47), "kestrail-fbb: request N0CALL $50?[2J01 answered");
}

TEST_F(FbbAdapterEndToEnd, TheServerNameIsTheMailboxNamedInReplies) {
  std::string serverFile = kServerFile;
  // "SP MSGXCH" is nine characters. The server name is given in lower case and is expected in
  // upper case in the reply.
  serverFile.replace(0, 9, "SP reqsrv");
  fbb_.write("l_serv01.in", serverFile);
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(fbb_.read("mail.in"), informationReply("REQSRV"));
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
}

// The batch succeeds here and only the import is held up, so the finished replies, the spooled
// request and the work record must all stay for the next run to pick up.
TEST_F(FbbAdapterEndToEnd, WhileTheLockStaysTheRequestWaitsInTheSpoolForTheNextRun) {
  fbb_.write("mail.in", kAnotherImport);
  fbb_.write("mail.lck", "");
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 10);
  // The 0.3 seconds of --lock-wait are reported as 300 ms.
  EXPECT_EQ(result.err,
            spooled(fbb_.file("mail.lck") +
                    " stayed for 300 ms; the replies wait in MSGXCH.OUT for the next run"));
  EXPECT_EQ(fbb_.read("mail.in"), kAnotherImport);
  EXPECT_TRUE(fbb_.exists("mail.lck"));  // somebody else's lock is never removed
  EXPECT_EQ(work_.read("MSGXCH.OUT"), informationReply());
  EXPECT_EQ(work_.read("FBB00001.REQ"), kExchangeForm);
  EXPECT_TRUE(work_.exists("FBBWORK.REC"));

  // The next request answers the waiting one first, from its replies already made (the
  // activity log holds one entry for it), then its own.
  std::remove(fbb_.file("mail.lck").c_str());
  RunResult next = runOn(secondRequest());
  std::string secondReply = informationReply();
  // K1ABC is one character shorter than N0CALL, so the two replies differ in size and the report
  // must give each its own count.
  secondReply.replace(3, 6, "K1ABC");
  EXPECT_EQ(next.exitStatus, 0);
  EXPECT_EQ(next.err,
            "kestrail-fbb: request N0CALL $5001_N0CALL (from the spool, FBB00001.REQ) answered: " +
                std::to_string(informationReply().size()) + " bytes of replies appended to " +
                importFile() + "\nkestrail-fbb: request K1ABC $6001_K1ABC answered: " +
                std::to_string(secondReply.size()) + " bytes of replies appended to " +
                importFile() + "\n");
  EXPECT_EQ(fbb_.read("mail.in"), kAnotherImport + informationReply() + secondReply);
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
  std::string log = work_.read("KESTRAIL.LOG");
  // Equal first and last positions mean no second entry: the waiting request was not put through a
  // batch again.
  EXPECT_EQ(log.find("N0CALL@HOMEBB"), log.rfind("N0CALL@HOMEBB"));
}

TEST_F(FbbAdapterEndToEnd, AFailedBatchIsKeptAndImportsNothing) {
  // Writes: 1 for the spooled request, 1 for the batch file, 1 for the work record, then the
  // batch's: 1 for the log header, 1 for the journal, 1 for the reply, 1 for the journal, then
  // 1 for the log entry. A request counts as answered only with its log entry, so a failing
  // entry takes its reply back too.
  struct Case {
    // `seam` is the environment variable that brings about the failure and `value` what it is set
    // to.
    std::string seam, value;
    std::string failure;
    // What MSGXCH.OLD should hold afterwards; an empty text also drops the words about it from the
    // expected report.
    std::string repliesAside;
  };
  const std::string diskFull = "Execution Error # 61  Disk full";
  // By the count above, write 4 is the log header, write 6 the reply and write 8 the log entry.
  // The last case fails for want of memory instead of disk space.
  const Case cases[] = {
      {"KESTRAIL_TEST_FAULT", "write:4:ENOSPC", diskFull, ""},
      {"KESTRAIL_TEST_FAULT", "write:6:ENOSPC", diskFull, ""},
      {"KESTRAIL_TEST_FAULT", "write:8:ENOSPC", diskFull, ""},
      {"KESTRAIL_TEST_FREE_MEMORY", "5000", "Insufficient memory available, aborting", ""},
  };
  for (const Case& c : cases) {
    TestDir work;
    work.write("KESTRAIL.CFG", kSetup);
    work.write("KESTRAIL.REP", crlfLines(kInformationText));
    RunResult result =
        runProgram(KESTRAIL_FBB_BINARY, {"--import", importFile(), fbb_.file("l_serv01.in")},
                   work.path(), {{"KESTRAIL_MUX_DIR", work.file(".no-mux")}, {c.seam, c.value}});

    EXPECT_EQ(result.exitStatus, 10) << c.value;
    EXPECT_EQ(
        result.err,
        spooled(c.failure + "; the request is kept as MSGXCH.BAD" +
                std::string(c.repliesAside.empty() ? "" : "; its replies wait in MSGXCH.OLD")))
        << c.value;
    // The batch file and the spooled request hold the same text, one kept aside under .BAD and the
    // other still waiting for an answer.
    EXPECT_EQ(work.read("MSGXCH.BAD"), kExchangeForm) << c.value;
    EXPECT_EQ(work.read("FBB00001.REQ"), kExchangeForm) << c.value;
    // With the record gone, a later run does not take the failed batch for one it has to go on
    // with.
    EXPECT_FALSE(work.exists("FBBWORK.REC")) << c.value;
    EXPECT_EQ(work.read("MSGXCH.OLD"), c.repliesAside) << c.value;
    EXPECT_FALSE(work.exists("MSGXCH.OUT")) << c.value;
    EXPECT_FALSE(fbb_.exists("mail.in")) << c.value;
  }
}

// A failed batch that cannot be kept as MSGXCH.BAD stays claimed, with its journal and its
// replies as they were: the next run goes on with it and answers the request once.
TEST_F(FbbAdapterEndToEnd, AFailedBatchLeftInPlaceIsAnsweredByTheNextRun) {
  // The sixth rename is the claimed batch's to MSGXCH.BAD (before it: the spooled request, the
  // work record, the claim, the log's first entry and the journal).
  RunResult failed = run({{"KESTRAIL_TEST_FAULT", "write:6:ENOSPC,rename:6:EIO"}});
  EXPECT_EQ(failed.exitStatus, 10);
  EXPECT_EQ(failed.err, spooled("Execution Error # 61  Disk full"));
  // The report names no MSGXCH.BAD, since the rename to it failed. The claimed file and its
  // journal stay together, because the next run needs both to resume.
  EXPECT_EQ(work_.read("MSGXCH.WRK"), kExchangeForm);
  EXPECT_TRUE(work_.exists("MSGXCH.JNL"));
  EXPECT_FALSE(work_.exists("MSGXCH.BAD"));
  EXPECT_FALSE(work_.exists("MSGXCH.OLD"));
  EXPECT_FALSE(fbb_.exists("mail.in"));

  RunResult next = run();
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(fbb_.read("mail.in"), informationReply());
  // ERROR.LOG is the one file more than after a run without trouble; everything that belonged to
  // the request is gone.
  EXPECT_EQ(work_.list(),
            (Names{"ERROR.LOG", "KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
  std::string log = work_.read("KESTRAIL.LOG");
  // Needed beside the next check, which would also hold if the entry were missing and both
  // searches gave npos.
  EXPECT_NE(log.find("N0CALL@HOMEBB"), std::string::npos);
  EXPECT_EQ(log.find("N0CALL@HOMEBB"), log.rfind("N0CALL@HOMEBB"));
}

// No work record says whose replies these are or whether FBB has had them. Importing them could
// send them twice, so they are put aside, and the report says so.
TEST_F(FbbAdapterEndToEnd, WhatAnEarlierRunLeftInTheOutboundFileIsSetAsideNotImported) {
  const std::string older = crlfLines({"SP K1ABC < KSTRL", "set aside before", "/EX"});
  const std::string left = crlfLines({"SP N0CALL < KSTRL", "maybe imported already", "/EX"});
  work_.write("MSGXCH.OLD", older);
  work_.write("MSGXCH.OUT", left);
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "kestrail-fbb: request N0CALL $5001_N0CALL answered: " +
                            std::to_string(informationReply().size()) +
                            " bytes of replies appended to " + importFile() +
                            "; MSGXCH.OUT of an earlier run was moved to MSGXCH.OLD, not "
                            "imported\n");
  EXPECT_EQ(fbb_.read("mail.in"), informationReply());
  // The text is added to what MSGXCH.OLD held before, not written over it.
  EXPECT_EQ(work_.read("MSGXCH.OLD"), older + left);
  EXPECT_FALSE(work_.exists("MSGXCH.OUT"));
}

TEST_F(FbbAdapterEndToEnd, ABatchWaitingInTheWorkingDirectoryIsLeftAlone) {
  // FBB's file-forward writes the batch file in lower case.
  const std::string batch = kExchangeForm;
  work_.write("msgxch.in", batch);
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 10);
  // The file is found although its name is in lower case, and the report gives the name in upper
  // case.
  EXPECT_EQ(result.err, spooled("MSGXCH.IN waits in the working directory: a batch for kestrail, "
                                "which must be answered first"));
  EXPECT_EQ(work_.read("msgxch.in"), batch);
  // Neither a log nor a work record appears, so no batch was begun; the request was merely
  // spooled.
  EXPECT_EQ(work_.list(), (Names{"FBB00001.REQ", "KESTRAIL.CFG", "KESTRAIL.REP", "msgxch.in"}));
  EXPECT_FALSE(fbb_.exists("mail.in"));
}

TEST_F(FbbAdapterEndToEnd, TheEmptyBatchFileFbbLeavesEveryCycleIsNoBatch) {
  // The counterpart of the test before: the same name with no bytes in it must not hold a request
  // up.
  work_.write("msgxch.in", "");
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(fbb_.read("mail.in"), informationReply());
  EXPECT_FALSE(work_.exists("msgxch.in"));  // it would be taken for the batch's inbound file
}

TEST_F(FbbAdapterEndToEnd, WithoutKestrailCfgTheRequestWaitsUntilItIsBack) {
  // SetUp has written the file, so it is taken away again before the run.
  std::remove(work_.file("KESTRAIL.CFG").c_str());
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 10);
  EXPECT_EQ(result.err, spooled("the working directory holds no KESTRAIL.CFG"));
  // The request is spooled although nothing can be answered, which lets a later run make up for
  // it.
  EXPECT_EQ(work_.list(), (Names{"FBB00001.REQ", "KESTRAIL.REP"}));
  EXPECT_FALSE(fbb_.exists("mail.in"));

  // Still missing: the next request waits behind it.
  RunResult second = runOn(secondRequest());
  EXPECT_EQ(second.exitStatus, 10);
  // Two reports come from one run, first for the request in the spool and then for the new one.
  // The new one is not tried once the older has failed, which keeps the answers in the order of
  // arrival.
  EXPECT_EQ(second.err,
            "kestrail-fbb: request N0CALL $5001_N0CALL (from the spool, FBB00001.REQ) not "
            "answered: the working directory holds no KESTRAIL.CFG\nkestrail-fbb: request K1ABC "
            "$6001_K1ABC not answered, FBB keeps it: FBB00001.REQ, spooled before it, could not be "
            "answered: the working directory holds no KESTRAIL.CFG; it waits in the spool as "
            "FBB00002.REQ and is answered by the next run that can\n");

  work_.write("KESTRAIL.CFG", kSetup);
  RunResult third = run();  // FBB's own request again: it is spooled once only
  EXPECT_EQ(third.exitStatus, 0);
  std::string secondReply = informationReply();
  secondReply.replace(3, 6, "K1ABC");
  // N0CALL's reply comes first, as FBB00001.REQ is older than FBB00002.REQ. Had the repeated
  // request been spooled again, a third reply would follow.
  EXPECT_EQ(fbb_.read("mail.in"), informationReply() + secondReply);
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
}

TEST_F(FbbAdapterEndToEnd, AFilesDirectoryThatWouldMakeEveryAnswerWrongKeepsTheRequest) {
  work_.write("KESTRAIL.CFG", crlfLines({"N0BBS", "KSTRL", "files/", " ", "1500", "2000"}));
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 10);
  EXPECT_EQ(
      result.err,
      spooled(
          "the files directory FILES/ (line 3 of KESTRAIL.CFG) does not exist, so every request "
          "would be answered \"not available\""));
  EXPECT_FALSE(fbb_.exists("mail.in"));
}

// What a run killed on its way (kill -9) leaves, made here as it lies on the disk, and what
// the next run makes of it: every request answered once, whole.
TEST_F(FbbAdapterEndToEnd, ARunKilledInItsBatchIsAnsweredOnAndItsTornReplyCutAway) {
  Checkpoint inBatch;  // nothing answered yet: the outbound file was empty
  // The journal vouches for none of the outbound file, so the 60 bytes of reply found there in the
  // second case are a torn piece to be cut off before the request is answered again.
  inBatch.files = {{"MSGXCH.OUT", 0}};
  Checkpoint ended;  // the batch answered its request and said so before it went
  ended.done = true;
  // The journal of a finished batch: the position is the length of the whole batch text, and the
  // outbound file counts as good for the full length of the reply.
  ended.nextMessage = static_cast<std::int64_t>(kExchangeForm.size());
  ended.files = {{"MSGXCH.OUT", static_cast<std::int64_t>(informationReply().size())}};
  struct Case {
    std::string when;
    std::map<std::string, std::string> left;  // besides the spooled request and the record
    bool answeredAgain;                       // the batch answers the request (again)
  };
  // The cases follow the life of a batch: not yet claimed, claimed with a torn reply, finished
  // with its journal left, and finished with the replies alone. In the first two the request still
  // has to be answered; in the last two the replies only have to be imported.
  const Case cases[] = {
      {"before its batch began", {{"MSGXCH", kExchangeForm}}, true},
      {"in its batch",
       {{"MSGXCH.WRK", kExchangeForm},
        {"MSGXCH.JNL", encodeCheckpoint(inBatch)},
        {"MSGXCH.OUT", informationReply().substr(0, 60)}},
       true},
      {"after its batch, before its journal went",
       {{"MSGXCH.JNL", encodeCheckpoint(ended)}, {"MSGXCH.OUT", informationReply()}},
       false},
      {"after its batch, before the import", {{"MSGXCH.OUT", informationReply()}}, false},
  };
  for (const Case& c : cases) {
    TestDir work;
    work.write("KESTRAIL.CFG", kSetup);
    work.write("KESTRAIL.REP", crlfLines(kInformationText));
    work.write("FBB00001.REQ", kExchangeForm);
    // A record with no second line means that no import had begun, so the import file needs no
    // cutting back.
    work.write("FBBWORK.REC", "ENTRY FBB00001.REQ MSGXCH\r\nEND\r\n");
    for (const auto& [name, bytes] : c.left) work.write(name, bytes);
    // The import file lies in the directory all the cases share, unlike the working directory, so
    // the replies of the case before must go.
    std::remove(importFile().c_str());

    RunResult result = runProgram(KESTRAIL_FBB_BINARY,
                                  {"--import", importFile(), "--bbs", "N0BBS", secondRequest()},
                                  work.path(), {{"KESTRAIL_MUX_DIR", work.file(".no-mux")}});
    std::string secondReply = informationReply();
    secondReply.replace(3, 6, "K1ABC");
    EXPECT_EQ(result.exitStatus, 0) << c.when;
    EXPECT_EQ(fbb_.read("mail.in"), informationReply() + secondReply) << c.when;
    EXPECT_EQ(work.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}))
        << c.when;
    // 81 characters reach to the end of "answered" in the first report line.
    EXPECT_EQ(result.err.substr(0, 81),
              "kestrail-fbb: request N0CALL $5001_N0CALL (from the spool, FBB00001.REQ) answered")
        << c.when;
    const std::string log = work.read("KESTRAIL.LOG");
    // The test puts no log there beforehand, so an entry for N0CALL shows that this run's batch
    // answered it, and its absence that the replies found were used as they were.
    EXPECT_EQ(log.find("N0CALL@HOMEBB") != std::string::npos, c.answeredAgain) << c.when;
    EXPECT_EQ(log.find("N0CALL@HOMEBB"), log.rfind("N0CALL@HOMEBB")) << c.when;
  }
}

// A batch of kestrail's own, claimed as MSGXCH.WRK by a run that did not end, is no request of
// kestrail-fbb's: it waits for kestrail, and the request waits in the spool.
TEST_F(FbbAdapterEndToEnd, ABatchKestrailLeftClaimedIsLeftAlone) {
  // Another sender and number than the request has, and no work record beside it, so nothing ties
  // this batch to kestrail-fbb.
  const std::string batch = crlfLines({"SP MSGXCH < K1ABC $7001_K1ABC", "HELP", "", "/EX"});
  work_.write("MSGXCH.WRK", batch);
  RunResult result = run();

  EXPECT_EQ(result.exitStatus, 10);
  EXPECT_EQ(result.err, spooled("MSGXCH.WRK waits in the working directory: a batch a run of "
                                "kestrail did not finish, which must be answered first"));
  EXPECT_EQ(work_.read("MSGXCH.WRK"), batch);
  // The claimed batch is neither renamed nor resumed, and no log shows a batch having run.
  EXPECT_EQ(work_.list(), (Names{"FBB00001.REQ", "KESTRAIL.CFG", "KESTRAIL.REP", "MSGXCH.WRK"}));
  EXPECT_FALSE(fbb_.exists("mail.in"));
}

TEST_F(FbbAdapterEndToEnd, APartOfAReplyAppendedByAKilledRunIsCutAwayAndImportedWhole) {
  // The killed run held the lock (its process is gone) and had appended part of its reply.
  const std::string lengthBefore = std::to_string(kAnotherImport.size());
  work_.write("FBB00001.REQ", kExchangeForm);
  work_.write("MSGXCH.OUT", informationReply());
  work_.write("FBBWORK.REC", "ENTRY FBB00001.REQ MSGXCH\r\nAPPENDING " + lengthBefore + " " +
                                 importFile() + "\r\nEND\r\n");
  // Forty bytes of the reply follow the older text. The record gives the length of that older
  // text, so cutting back to it removes the forty bytes and nothing else.
  fbb_.write("mail.in", kAnotherImport + informationReply().substr(0, 40));
  // Linux gives out no process number above 4194304, so no running process can be the owner of
  // this lock.
  fbb_.write("mail.lck", "kestrail-fbb 99999999\n");

  RunResult result = runOn(secondRequest());
  std::string secondReply = informationReply();
  secondReply.replace(3, 6, "K1ABC");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(fbb_.read("mail.in"), kAnotherImport + informationReply() + secondReply);
  // The left lock is gone too; had it stayed, FBB could not go on with its import file.
  EXPECT_EQ(fbb_.list(), (Names{"l_serv01.in", "l_serv02.in", "mail.in"}));
  EXPECT_NE(result.err.find("; the part of a reply a killed run had appended to " + importFile() +
                            " was cut away\n"),
            std::string::npos);
  EXPECT_FALSE(work_.exists("FBBWORK.REC"));
}

TEST_F(FbbAdapterEndToEnd, RepliesAKilledRunHadImportedWholeAreNotImportedAgain) {
  work_.write("FBB00001.REQ", kExchangeForm);
  work_.write("MSGXCH.OUT", informationReply());
  // Length 0 says that the import file was empty before. The word APPENDED matters more: the same
  // leftovers with APPENDING would have the replies imported again.
  work_.write("FBBWORK.REC",
              "ENTRY FBB00001.REQ MSGXCH\r\nAPPENDED 0 " + importFile() + "\r\nEND\r\n");
  fbb_.write("mail.in", informationReply());

  RunResult result = runOn(secondRequest());
  std::string secondReply = informationReply();
  secondReply.replace(3, 6, "K1ABC");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(fbb_.read("mail.in"), informationReply() + secondReply);
  // Compares the first report line only, newline included; the second is about K1ABC's own
  // request.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
            "kestrail-fbb: request N0CALL $5001_N0CALL (from the spool, FBB00001.REQ) answered: "
            "its replies had been imported by a run that was stopped after\n");
  // The outbound file and the spooled request of the finished import are cleared away as well, or
  // a later run would come upon them again.
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
}

TEST_F(FbbAdapterEndToEnd, ALockOfAnotherProgramIsNeverTakenForALeftOne) {
  // Process 1 is running on a live system, and getpid() is this test, which waits for the program;
  // both locks therefore have an owner that is alive. The empty one names nobody.
  for (const std::string& lock : {std::string(""), std::string("kestrail-fbb 1\n"),
                                  "kestrail-fbb " + std::to_string(getpid()) + "\n"}) {
    fbb_.write("mail.lck", lock);  // empty (FBB's own), or a kestrail-fbb that still runs
    RunResult result = run();
    EXPECT_EQ(result.exitStatus, 10) << lock;
    EXPECT_EQ(fbb_.read("mail.lck"), lock);
    // Each round leaves its request, record and replies behind, and the next would go on from them
    // instead of starting afresh.
    std::remove(work_.file("FBB00001.REQ").c_str());
    std::remove(work_.file("FBBWORK.REC").c_str());
    std::remove(work_.file("MSGXCH.OUT").c_str());
  }
}

TEST_F(FbbAdapterEndToEnd, AHeldReplyStaysInItsHeldFile) {
  // The entry fits the sender's home address, and its number gives the name of the held file,
  // 1000.OUT.
  work_.write("CARVELL.CFG", "HOMEBB. 1000 HOLD\r\n");
  RunResult result = run();

  // A held reply counts as an answer: the status is 0, although nothing was handed to FBB.
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "kestrail-fbb: request N0CALL $5001_N0CALL answered: the reply is held "
            "in 1000.OUT\n");
  EXPECT_EQ(work_.read("1000.OUT"), informationReply());
  EXPECT_FALSE(work_.exists("MSGXCH.OUT"));
  // With nothing to append, the import file is not even created.
  EXPECT_FALSE(fbb_.exists("mail.in"));
}

TEST_F(FbbAdapterEndToEnd, ServerFilesItCannotUseAreKept) {
  struct Case {
    std::string content;  // "" for a missing server file
    std::string why;
  };
  const Case cases[] = {
      {"", "cannot read the server file " + fbb_.file("l_serv01.in")},
      {"HELP\nSP MSGXCH < N0CALL\n", fbb_.file("l_serv01.in") +
                                         " is no FBB server file: its first line is no command "
                                         "line \"SP <server> < <callsign>\""},
  };
  for (const Case& c : cases) {
    std::remove(fbb_.file("l_serv01.in").c_str());
    if (!c.content.empty()) fbb_.write("l_serv01.in", c.content);
    RunResult result = run();
    EXPECT_EQ(result.exitStatus, 10);
    // The report names no sender or number, since neither could be read.
    EXPECT_EQ(result.err, "kestrail-fbb: request not answered, FBB keeps it: " + c.why + "\n");
    // No FBB00001.REQ: without a readable request there is nothing to spool, so FBB's own copy is
    // the only one.
    EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.REP"}));
  }
}

TEST_F(FbbAdapterEndToEnd, TheImportFileIsAskedOfFbbgetconf) {
  struct Case {
    std::string fbbgetconf;  // the script's body
    int exitStatus;
    std::string err;
  };
  const Case cases[] = {
      {"[ \"$1 $2\" = \"callsign import\" ] && echo N0BBS && echo " + importFile() + "\n", 0,
       "kestrail-fbb: request N0CALL $5001_N0CALL answered: " +
           std::to_string(informationReply().size()) + " bytes of replies appended to " +
           importFile() + "\n"},
      {"echo 'Cannot open fbb configuration file'; exit 1\n", 10,
       "kestrail-fbb: FBB's import file is unknown: \"fbbgetconf import\" gave nothing; give "
       "--import FILE\n"},
  };
  for (const Case& c : cases) {
    TestDir bin;
    bin.write("fbbgetconf", "#!/bin/sh\n" + c.fbbgetconf);
    chmod(bin.file("fbbgetconf").c_str(), 0755);
    std::remove(importFile().c_str());
    // The test's directory comes first in PATH, so its fbbgetconf is found ahead of an installed
    // one.
    RunResult result = run({{"PATH", bin.path() + ":/usr/bin:/bin"}}, ImportFile::askedOfFbb);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(fbb_.read("mail.in"), c.exitStatus == 0 ? informationReply() : "");
  }
}

TEST_F(FbbAdapterEndToEnd, HelpAndVersionAnswerBeforeAnythingElse) {
  // A server file is named as well, yet --help wins: the listings at the end show that it was
  // neither spooled nor answered.
  RunResult help =
      runProgram(KESTRAIL_FBB_BINARY, {"--help", fbb_.file("l_serv01.in")}, work_.path(), {});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.substr(0, 19), "Usage: kestrail-fbb");
  RunResult version = runProgram(KESTRAIL_FBB_BINARY, {"--version"}, work_.path(), {});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "kestrail-fbb (Kestrail V2.13A)\n");
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.REP"}));
  EXPECT_EQ(fbb_.list(), (Names{"l_serv01.in"}));
}

TEST_F(FbbAdapterEndToEnd, BadArgumentsGetTheUsage) {
  const std::string usage =
      "kestrail-fbb: usage: kestrail-fbb [--import FILE] [--bbs ADDRESS] [--lock-wait SECONDS] "
      "SERVERFILE\n";
  // No server file, an option without its value, an unknown option, and two server files.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--import"}, {"--quiet", "x"}, {"a", "b"}}) {
    RunResult result = runProgram(KESTRAIL_FBB_BINARY, args, work_.path(), {});
    // Even a wrong call ends with 10, the status used throughout for a request that FBB is to
    // keep.
    EXPECT_EQ(result.exitStatus, 10);
    EXPECT_EQ(result.err, usage);
  }
  EXPECT_EQ(work_.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.REP"}));
}

}  // namespace
}  // namespace kestrail
