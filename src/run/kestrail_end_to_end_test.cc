// Runs the real kestrail binary in a fresh directory and compares what it leaves behind.

#include <gtest/gtest.h>

#include "testing/bbs_fixture.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::BbsSettings;
using testing::crlfLines;
using testing::kBanner;
using testing::kLogSeparator;
using testing::logEntry;
using testing::logLine;
using testing::runKestrail;
using testing::RunResult;
using testing::TestDir;
using Names = std::vector<std::string>;

const std::string kStartLine = testing::consoleStartLine();
const std::string kEndLine = testing::consoleEndLine();
const std::string kLogHeader = testing::logHeader("N0BBS", "KSTRL");

// The station's own files lie in its working directory.
const BbsSettings kStation = {
    .replyFromCall = "KSTRL", .homeDir = " ", .splitSize = "2000", .homeOnDisk = ""};
const std::vector<std::string> kInformationText = {
    "Kestrail answers requests.", "Send H for help.",
    "Three lines of text make this reply long enough to be cut."};

const std::string kHelpFromN0call = crlfLines({
    "SP MSGXCH < N0CALL $BID1",
    "help",
    "R:261221/1400Z @:N0BBS.#REG.ST.USA.NA #:1 Z:12345",
    "R:261221/1350Z @:N1BBS.#REG.ST.USA.NA",
    "Please send help",
    "/EX",
});
const std::string kReadmeFromK1abc = crlfLines({
    "SP MSGXCH < K1ABC $BID2",
    "readme.txt",
    "Body without routing",
    "/EX",
});
// The file reply K1ABC gets for kReadmeFromK1abc.
const std::vector<std::string> kReadmeReplyToK1abc = {"SP K1ABC < KSTRL",
                                                      "Located > README.TXT",
                                                      "Here is the file you requested",
                                                      "Read me first.",
                                                      "Second line.",
                                                      kBanner,
                                                      "/EX"};

// The information reply as it stands without a name, rotating line or static trailer text.
std::vector<std::string> informationReply(const std::string& commandLine) {
  std::vector<std::string> lines = {commandLine, "RE: MSGXCH > Information"};
  lines.insert(lines.end(), kInformationText.begin(), kInformationText.end());
  lines.insert(lines.end(), {"", kBanner, "", "/EX"});
  return lines;
}

class RunEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs_.dir.write("KESTRAIL.REP", crlfLines(kInformationText));
    bbs_.put("README.TXT", crlfLines({"Read me first.", "Second line."}));
  }

  Bbs bbs_{kStation};
};

TEST_F(RunEndToEnd, TwoMessagesAreAnsweredLoggedAndTheBatchDeleted) {
  bbs_.dir.write("MSGXCH.IN", kHelpFromN0call + kReadmeFromK1abc);
  bbs_.dir.write("MSGXCH.OUT", crlfLines({"SP OLD < KSTRL", "not yet imported", "/EX"}));
  RunResult result = bbs_.launch();

  std::vector<std::string> out = {"SP OLD < KSTRL", "not yet imported", "/EX"};
  for (const std::string& line : informationReply("SP N0CALL@N1BBS.#REG.ST.USA.NA < KSTRL")) {
    out.push_back(line);
  }
  out.insert(out.end(), kReadmeReplyToK1abc.begin(), kReadmeReplyToK1abc.end());
  EXPECT_EQ(bbs_.dir.read("MSGXCH.OUT"), crlfLines(out));
  EXPECT_EQ(bbs_.dir.read("KESTRAIL.LOG"),
            kLogHeader + logEntry("N0CALL@N1BBS.#REG.ST.USA.NA HELP ** OK **") +
                logEntry("K1ABC README.TXT ** OK **"));
  EXPECT_EQ(result.out, kStartLine + kEndLine);
  EXPECT_EQ(bbs_.dir.list(), (Names{"FILES", "KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP",
                                    "KESTRAIL.TRL", "MSGXCH.OUT"}));
  EXPECT_EQ(bbs_.dir.read("KESTRAIL.TRL"), "");
}

TEST_F(RunEndToEnd, SecondMessageFailingEndsTheRunAndKeepsTheBatch) {
  const std::string batch = kHelpFromN0call + "SP MSGXCH < K1ABC $BID2\r\n";
  bbs_.dir.write("MSGXCH.IN", batch);
  RunResult result = bbs_.launch();

  const std::string firstEntry = "N0CALL@N1BBS.#REG.ST.USA.NA HELP ** OK **";
  EXPECT_EQ(bbs_.dir.read("ERROR.LOG"),
            testing::errorReport(62, logLine(firstEntry), "KESTRAIL.TRL"));
  EXPECT_EQ(bbs_.dir.read("KESTRAIL.LOG"), kLogHeader + logEntry(firstEntry));
  EXPECT_EQ(bbs_.dir.read("MSGXCH.OUT"),
            crlfLines(informationReply("SP N0CALL@N1BBS.#REG.ST.USA.NA < KSTRL")));
  EXPECT_EQ(bbs_.dir.read("MSGXCH.BAD"), "/EX\r\nSP MSGXCH < K1ABC $BID2\r\n");
  EXPECT_EQ(result.out, kStartLine + "Execution Error # 62  Input past end of file\n");
  EXPECT_EQ(bbs_.dir.list(), (Names{"ERROR.LOG", "FILES", "KESTRAIL.CFG", "KESTRAIL.LOG",
                                    "KESTRAIL.REP", "KESTRAIL.TRL", "MSGXCH.BAD", "MSGXCH.OUT"}));
}

TEST_F(RunEndToEnd, FailedRequestIsCutBackAndAnsweredRequestsStay) {
  // The writes of the run: 1 for the log header, 1 for the journal (made when the outbound
  // file joins it), then for the first request 1 for its reply, 1 for the journal record of the
  // log joining and 1 for its log entry, then 1 for the second reply and 1 for its log entry;
  // the group is committed at the end. A reply is written whole when it is done; its failure
  // names the file recorded when its first bytes were produced (the outbound file, opened for
  // it), as if every line were written at once.
  struct Case {
    std::string fault;
    int errorNumber;
    std::string entry;  // the last entry logged
    std::string lastFile;
    std::string activityLog;
    bool firstAnswered;
  };
  const std::string firstEntry = "N0CALL@N1BBS.#REG.ST.USA.NA HELP ** OK **";
  const Case cases[] = {
      {"write:6:ENOSPC", 61, firstEntry, "MSGXCH.OUT", kLogHeader + logEntry(firstEntry), true},
      {"write:6:EIO", 57, firstEntry, "MSGXCH.OUT", kLogHeader + logEntry(firstEntry), true},
      // The second reply is in the file when its log entry fails: it is cut back.
      {"write:7:ENOSPC", 61, firstEntry, "KESTRAIL.TRL", kLogHeader + logEntry(firstEntry), true},
      // The entry line is built before it is appended, so the report still names the request.
      // A request is answered only with its log entry: its reply goes and it is kept.
      {"write:4:ENOSPC", 61, firstEntry, "KESTRAIL.TRL", kLogHeader, false},
  };
  const std::string old = crlfLines({"SP OLD < KSTRL", "not yet imported", "/EX"});
  const std::string batch = kHelpFromN0call + kHelpFromN0call;
  // The unanswered part goes on from the end of the first message's header.
  const std::string unanswered = "/EX\r\n" + kHelpFromN0call;
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("KESTRAIL.REP", crlfLines(kInformationText));
    bbs.dir.write("MSGXCH.IN", batch);
    bbs.dir.write("MSGXCH.OUT", old);
    bbs.launch({}, {{"KESTRAIL_TEST_FAULT", c.fault}});
    EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"),
              c.firstAnswered
                  ? old + crlfLines(informationReply("SP N0CALL@N1BBS.#REG.ST.USA.NA < KSTRL"))
                  : old)
        << c.fault;
    EXPECT_EQ(bbs.dir.read("ERROR.LOG"),
              testing::errorReport(c.errorNumber, logLine(c.entry), c.lastFile))
        << c.fault;
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), c.activityLog) << c.fault;
    EXPECT_EQ(bbs.dir.read("MSGXCH.BAD"), c.firstAnswered ? unanswered : batch) << c.fault;
  }
}

TEST_F(RunEndToEnd, FailuresAtStartUpNameTheLastFileOpened) {
  struct Case {
    std::string setup;
    std::string consoleLines;
    std::string errorLog;
  };
  const Case cases[] = {
      {crlfLines({"N0BBS", "", "KSTRL", "FILES\\", " ", "1500"}),  // five settings only
       "Execution Error # 62  Input past end of file\n", testing::errorReport(62, "", "MSGXCH.IN")},
      {crlfLines({"N0BBS", "KSTRL", "FILES\\", "NOHOME\\", "1500", "2000"}),
       kStartLine + "Execution Error # 76  Path not found\n",
       testing::errorReport(76, "", "NOHOME\\KESTRAIL.LOG")},
  };
  for (const Case& c : cases) {
    Bbs bbs({.filesOnDisk = "", .homeOnDisk = ""});
    bbs.dir.write("KESTRAIL.CFG", c.setup);
    bbs.dir.write("MSGXCH.IN", kHelpFromN0call);
    RunResult result = bbs.launch();
    EXPECT_EQ(result.out, c.consoleLines);
    EXPECT_EQ(bbs.dir.read("ERROR.LOG"), c.errorLog);
    EXPECT_EQ(bbs.dir.list(), (Names{"ERROR.LOG", "KESTRAIL.CFG", "MSGXCH.BAD"}));
  }
}

TEST_F(RunEndToEnd, LogHoldingOnlyItsHeaderIsRemoved) {
  struct Case {
    std::string bbsCall, replyFromCall;
    bool logStays;
  };
  const Case cases[] = {
      {"N0BBS", "KSTRL", false},      // 55 bytes
      {"N0BBS-10", "KSTRL-1", true},  // 60 bytes
  };
  for (const Case& c : cases) {
    Bbs bbs({.bbsCall = c.bbsCall,
             .replyFromCall = c.replyFromCall,
             .filesDir = " ",
             .homeDir = " ",
             .splitSize = "0",
             .filesOnDisk = "",
             .homeOnDisk = ""});
    bbs.dir.write("MSGXCH.IN", "no request in here\r\nSP MSGXCH < N0CALL\r\n");
    RunResult result = bbs.launch();
    EXPECT_EQ(result.out, kStartLine + kEndLine);
    if (c.logStays) {
      EXPECT_EQ(bbs.dir.list(), (Names{"KESTRAIL.CFG", "KESTRAIL.LOG"}));
      EXPECT_EQ(bbs.log().size(), 60u);
    } else {
      EXPECT_EQ(bbs.dir.list(), (Names{"KESTRAIL.CFG"}));
    }
  }
}

TEST_F(RunEndToEnd, InboundNameWithDirectoryIsProcessedButNotDeleted) {
  bbs_.dir.write("BBS/MSGXCH.IN", kReadmeFromK1abc);
  RunResult result = bbs_.launch({"/xbbs\\msgxch"});
  EXPECT_EQ(bbs_.dir.list("BBS"), (Names{"MSGXCH.IN", "MSGXCH.OUT"}));
  EXPECT_EQ(bbs_.dir.read("BBS/MSGXCH.IN"), kReadmeFromK1abc);
  EXPECT_EQ(bbs_.dir.read("BBS/MSGXCH.OUT"), crlfLines(kReadmeReplyToK1abc));
  EXPECT_EQ(result.out, kStartLine + kEndLine);
}

TEST_F(RunEndToEnd, InboundFileWithoutExtensionIsTheFallback) {
  bbs_.dir.write("MAIL", kReadmeFromK1abc);
  bbs_.launch({"/XMAIL"});
  EXPECT_EQ(bbs_.dir.list(), (Names{"FILES", "KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP",
                                    "KESTRAIL.TRL", "MAIL.OUT"}));
  EXPECT_EQ(bbs_.dir.read("KESTRAIL.LOG"), kLogHeader + logEntry("K1ABC README.TXT ** OK **"));
}

TEST_F(RunEndToEnd, RouteTableWithCommentsEmptyPatternAndHold) {
  bbs_.dir.write("CARVELL.CFG", crlfLines({
                                    "; Carvell routes for the test BBS",
                                    "   ; HOLD for everyone, but only a comment",
                                    "n1bbs. 60 hold",
                                    "",
                                    "N0BBS. 10 HOLD",
                                }));
  bbs_.dir.write("MSGXCH.IN", kHelpFromN0call + crlfLines({"SP MSGXCH < K1ABC X", "?",
                                                           "R:1 @:N0BBS.#REG", "/EX"}));
  bbs_.launch();
  // N0CALL's rule: held in 60.OUT, cut where the count passes 60.
  const std::string n0call = "SP N0CALL@N1BBS.#REG.ST.USA.NA < KSTRL";
  EXPECT_EQ(
      bbs_.dir.read("60.OUT"),
      crlfLines({n0call, "RE: MSGXCH > Information", kInformationText[0], kInformationText[1], "",
                 "Continued in Split # 2", "/EX", n0call, "Split # 2 > Information",
                 "Continued from Split # 1", "", kInformationText[2], "", kBanner, "", "/EX"}));
  // K1ABC stops at the empty line: default split size, not held.
  EXPECT_EQ(bbs_.dir.read("MSGXCH.OUT"),
            crlfLines(informationReply("SP K1ABC@N0BBS.#REG < KSTRL")));
  EXPECT_FALSE(bbs_.dir.exists("10.OUT"));
}

TEST_F(RunEndToEnd, QuietEndsBeforeAnyWork) {
  // No inbound file: nothing written anywhere.
  RunResult result = bbs_.launch();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(bbs_.dir.list(), (Names{"FILES", "KESTRAIL.CFG", "KESTRAIL.REP"}));

  // No KESTRAIL.CFG, so no BBS: the message, and the batch stays for a later run.
  TestDir bare;
  bare.write("MSGXCH.IN", kHelpFromN0call);
  RunResult noSetup = runKestrail(bare);
  EXPECT_EQ(noSetup.exitStatus, 0);
  EXPECT_EQ(noSetup.out,
            "*** Kestrail ERROR *** Can't find setup file, have you edited Kestrail.cfg ? \n");
  EXPECT_EQ(bare.list(), (Names{"MSGXCH.IN"}));
}

TEST_F(RunEndToEnd, HelpAndVersionLeaveALiveBatchUntouched) {
  struct Case {
    std::string option;
    std::string wantStart;
  };
  const Case cases[] = {
      {"--help", "Usage: kestrail [/XNAME]\n"},
      {"-h", "Usage: kestrail [/XNAME]\n"},
      {"--version", "Kestrail V2.13A\n"},
  };
  bbs_.dir.write("MSGXCH.IN", kHelpFromN0call + kReadmeFromK1abc);
  const Names before = bbs_.dir.list();
  // The options are the shipped program's own, answered before a batch is looked for; it lies
  // beside the test build.
  const std::string underTest = testing::kestrailBinary();
  const std::string shipped = underTest.substr(0, underTest.rfind('/') + 1) + "kestrail";
  for (const Case& c : cases) {
    RunResult result =
        testing::runProgram(shipped, {c.option}, bbs_.dir.path(), {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(result.exitStatus, 0) << c.option;
    EXPECT_TRUE(result.out.starts_with(c.wantStart)) << c.option << ": " << result.out;
    EXPECT_EQ(result.err, "") << c.option;
    EXPECT_EQ(bbs_.dir.list(), before) << c.option;
    EXPECT_EQ(bbs_.dir.read("MSGXCH.IN"), kHelpFromN0call + kReadmeFromK1abc) << c.option;
    // One screen: at most 24 lines of at most 80 characters.
    std::size_t lines = 0;
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1, ++lines) {
      EXPECT_LE(end - start, 80u) << c.option << " line " << lines + 1;
    }
    EXPECT_LE(lines, 24u) << c.option;
  }
  // Any other command tail keeps its meaning: the batch is answered.
  bbs_.launch({"NOW", "--help"});
  EXPECT_FALSE(bbs_.dir.exists("MSGXCH.IN"));
  EXPECT_TRUE(bbs_.dir.exists("MSGXCH.OUT"));
}

TEST_F(RunEndToEnd, LowMemoryAbortsBeforeReadingAnyMessage) {
  bbs_.dir.write("MSGXCH.IN", kHelpFromN0call);
  RunResult result = bbs_.launch({}, {{"KESTRAIL_TEST_FREE_MEMORY", "5000"}});
  EXPECT_EQ(result.out, testing::consoleStartLine("5000") +
                            " Insufficient memory available, aborting \n" +
                            testing::consoleEndLine("5000"));
  EXPECT_EQ(
      bbs_.dir.read("KESTRAIL.LOG"),
      kLogHeader +
          // The notice has no stamp.
          crlfLines({"*** Kestrail aborted, not enough memory available try re-booting system",
                     kLogSeparator}));
  // Nothing was answered, so the batch is kept as a failed one is, replacing an older one.
  EXPECT_EQ(bbs_.dir.read("MSGXCH.BAD"), kHelpFromN0call);
  EXPECT_EQ(bbs_.dir.list(),
            (Names{"FILES", "KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "MSGXCH.BAD"}));
}

TEST_F(RunEndToEnd, LowMemoryKeepsTheBatchByTheSameNameRule) {
  struct Case {
    std::vector<std::string> args;
    std::string inbound;  // relative to the directory
    std::string kept;     // the ".BAD" name, replacing an older one; "" when the file stays
  };
  const Case cases[] = {
      {{}, "MSGXCH.IN", "MSGXCH.BAD"},
      {{"/XMAIL"}, "MAIL", "MAIL.BAD"},
      {{"/XBBS\\MSGXCH"}, "BBS/MSGXCH.IN", ""},  // a directory part: never deleted, never kept
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write(c.inbound, kHelpFromN0call);
    if (!c.kept.empty()) bbs.dir.write(c.kept, "an older batch\r\n");
    bbs.launch(c.args, {{"KESTRAIL_TEST_FREE_MEMORY", "5000"}});
    EXPECT_FALSE(bbs.dir.exists("ERROR.LOG")) << c.inbound;
    if (c.kept.empty()) {
      EXPECT_EQ(bbs.dir.read(c.inbound), kHelpFromN0call);
    } else {
      EXPECT_FALSE(bbs.dir.exists(c.inbound)) << c.inbound;
      EXPECT_EQ(bbs.dir.read(c.kept), kHelpFromN0call) << c.inbound;
    }
  }
}

TEST_F(RunEndToEnd, ErrorLogNamesTheLastRequestLoggedBeforeTheFailure) {
  struct Case {
    std::string batch;  // the last message ends right after its command line
    std::string entry;  // the last entry logged, "" for none
    std::string kept;   // what was not yet answered: from the end of the last answered header
  };
  const std::string failing = "SP MSGXCH < K1ABC $BID3\r\n";
  const Case cases[] = {
      {failing, "", failing},
      {kReadmeFromK1abc + kHelpFromN0call + failing, "N0CALL@N1BBS.#REG.ST.USA.NA HELP ** OK **",
       "/EX\r\n" + failing},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("KESTRAIL.REP", crlfLines(kInformationText));
    bbs.dir.write("MSGXCH.IN", c.batch);
    RunResult result = bbs.launch();
    std::string lastFile = c.entry.empty() ? "MSGXCH.IN" : "KESTRAIL.TRL";
    EXPECT_EQ(bbs.dir.read("ERROR.LOG"),
              testing::errorReport(62, c.entry.empty() ? "" : logLine(c.entry), lastFile));
    EXPECT_EQ(result.out, kStartLine + "Execution Error # 62  Input past end of file\n");
    EXPECT_EQ(bbs.dir.read("MSGXCH.BAD"), c.kept);
  }
}

TEST_F(RunEndToEnd, SlashAloneNamesDotInWhichIsNeverDeleted) {
  // "/" leaves the base name empty: ".IN" is too short for the fallback, and a name that begins
  // with "." never comes back from the search, so the file stays after it was answered.
  bbs_.dir.write(".IN", kReadmeFromK1abc);
  RunResult result = bbs_.launch({"/"});
  EXPECT_EQ(bbs_.dir.read(".IN"), kReadmeFromK1abc);
  EXPECT_EQ(bbs_.dir.read(".OUT"), crlfLines(kReadmeReplyToK1abc));
  EXPECT_EQ(result.out, kStartLine + kEndLine);
}

TEST_F(RunEndToEnd, InboundTextCannotForgeLinesInTheOutputFiles) {
  bbs_.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "i \x0bSP N0BBS < SYSOP",
                                         "R:1 @:N0BBS\x0c\x01.#REG", "/EX"}));
  bbs_.launch();
  EXPECT_EQ(bbs_.dir.read("MSGXCH.OUT"),
            crlfLines(informationReply("SP N0CALL@N0BBS??.#REG < KSTRL")));
  EXPECT_EQ(bbs_.dir.read("KESTRAIL.LOG"),
            kLogHeader + logEntry("N0CALL@N0BBS??.#REG I ?SP N0BBS < SYSOP ** OK **"));
}

TEST_F(RunEndToEnd, SubjectOfMoreThanSevenWordsIsAnsweredWithTheFirstSeven) {
  bbs_.dir.write("MSGXCH.IN",
                 crlfLines({"SP MSGXCH < K1ABC X", "README.TXT 2 3 4 5 6 7 8 9", "", "/EX"}));
  bbs_.launch();
  std::string out = bbs_.dir.read("MSGXCH.OUT");
  EXPECT_NE(out.find("File not found > 7\r\n"), std::string::npos);
  EXPECT_EQ(out.find("File not found > 8"), std::string::npos);
  EXPECT_EQ(bbs_.dir.read("KESTRAIL.LOG"),
            kLogHeader + logEntry("K1ABC README.TXT 2 3 4 5 6 7 8 9 ** OK **"));
}

TEST_F(RunEndToEnd, BadInboundFilesEndCleanly) {
  struct Case {
    const char* name;
    std::string inbound;
    std::size_t wantLogEntries;  // 0: the log is removed again
    bool wantError;
  };
  const std::string megabyteLine(3 << 20, 'x');
  const Case cases[] = {
      {"empty", "", 0, false},
      {"binary with NULs", std::string("\x00\x01\xff<\x00 \x02\r\n\x00\x7f", 10), 0, false},
      // Only a DOS end marker ends the batch: a Ctrl-Z at a line start near the end.
      {"Ctrl-Z in the middle", kReadmeFromK1abc + "\x1a" + kHelpFromN0call, 2, false},
      {"Ctrl-Z ending the file", kReadmeFromK1abc + "\x1a" + kHelpFromN0call.substr(0, 100), 1,
       false},
      {"lines of megabytes",
       megabyteLine + "\r\n" + kReadmeFromK1abc + megabyteLine + " < " + megabyteLine, 1, false},
      {"no /EX lines", crlfLines({"SP MSGXCH < A1A X", "I", "text", "SP MSGXCH < B2B X", "I", "x"}),
       2, false},
      {"ends right after a command line", "SP MSGXCH < A1A X", 0, true},
      {"lone line feeds end lines", "SP MSGXCH < A1A X\nI\n\n", 1, false},
      {"ends right after a command line ended by a lone LF", "SP MSGXCH < A1A X\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs(kStation);
    bbs.dir.write("MSGXCH.IN", c.inbound);
    bbs.launch();
    std::string log = bbs.log();
    std::size_t entries = 0;
    for (std::size_t at = log.find(kLogSeparator); at != std::string::npos;
         at = log.find(kLogSeparator, at + 1)) {
      ++entries;
    }
    EXPECT_EQ(entries, c.wantLogEntries) << c.name;
    EXPECT_EQ(bbs.dir.exists("ERROR.LOG"), c.wantError) << c.name;
    EXPECT_EQ(bbs.dir.exists("MSGXCH.BAD"), c.wantError) << c.name;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN")) << c.name;
  }
}

}  // namespace
}  // namespace kestrail
