// Whole batch runs of the real kestrail binary, seen only through what it leaves behind: the
// exchange files, the held files, the activity log, ERROR.LOG and the console lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "testing/bbs_fixture.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::BbsSettings;
using testing::consoleEndLine;
using testing::consoleStartLine;
using testing::crlfLines;
using testing::errorReport;
using testing::joined;
using testing::kBanner;
using testing::Lines;
using testing::logEntry;
using testing::logLine;
using testing::requestEntry;
using testing::RunResult;
using Names = std::vector<std::string>;

// 21 characters long, which matters to infoReply: a split size below 21 divides the reply.
const std::string kInfoLine = "Send I for this text.";
// kStation leaves the BBS callsign to the fixture's default, so this header holds for tests that
// do not change either callsign.
const std::string kHeader = testing::logHeader("N0BBS", "KSTRL");
// The station's own files lie in its working directory; its information text is one line.
const BbsSettings kStation = {.replyFromCall = "KSTRL",
                              .homeDir = " ",
                              .splitSize = "2000",
                              .informationText = crlfLines({kInfoLine}),
                              .homeOnDisk = ""};

// MSGXCH is the base name of the exchange files; a run started with another name needs its own
// subject line.
const std::string kInfoSubject = "RE: MSGXCH > Information";

// The information reply for a one-line KESTRAIL.REP, no name, no rotating or static trailer.
Lines infoReply(const std::string& commandLine, const std::string& subjectLine = kInfoSubject,
                double splitSize = 2000) {
  // A reply is a personal message: the command line, the subject, the text, and "/EX" to close it.
  Lines lines = {commandLine, subjectLine};
  // The information text is one line, so comparing its length is enough. With split size 2000
  // nothing is split; with 0 or -5 the 21 characters are already too many, and the whole line
  // moves to the second message.
  if (static_cast<double>(kInfoLine.size()) > splitSize) {
    // The first message is closed with its own "/EX", and the second repeats the command line so
    // that it reaches the same requester.
    lines.insert(lines.end(), {"", "Continued in Split # 2", "/EX", commandLine,
                               "Split # 2 > Information", "Continued from Split # 1", ""});
  }
  // These lines close the reply in both forms, whether they stand in the first message or in the
  // second.
  lines.insert(lines.end(), {kInfoLine, "", kBanner, "", "/EX"});
  return lines;
}

// The base name is what follows the "/" after one skipped character, in upper case: "/xmail" gives
// MAIL, and "/MAIL" gives AIL because its M is the one skipped. Text before the "/" does not
// count. The reply goes to the base name plus ".OUT".
TEST(RunBatchStartUp, CommandTailNamesTheExchangeFiles) {
  struct Case {
    std::vector<std::string> args;
    Names inbound;        // files written before the run
    std::string base;     // the mailbox named in the reply
    // Includes an inbound file that the run is expected to leave alone, such as MSGXCH beside
    // MSGXCH.IN.
    Names wantLeft;       // exchange files after the run
    std::string outName;  // where the reply goes
  };
  const Case cases[] = {
      {{}, {"MSGXCH.IN"}, "MSGXCH", {"MSGXCH.OUT"}, "MSGXCH.OUT"},
      {{"/xmail"}, {"MAIL.IN"}, "MAIL", {"MAIL.OUT"}, "MAIL.OUT"},
      {{"/MAIL"}, {"AIL.IN"}, "AIL", {"AIL.OUT"}, "AIL.OUT"},
      {{"abc/xmail"}, {"MAIL.IN"}, "MAIL", {"MAIL.OUT"}, "MAIL.OUT"},
      // Arguments are joined by single blanks: the blank after "/" is the skipped character.
      {{"/", "mail"}, {"MAIL.IN"}, "MAIL", {"MAIL.OUT"}, "MAIL.OUT"},
      {{"x", "/ymail"}, {"MAIL.IN"}, "MAIL", {"MAIL.OUT"}, "MAIL.OUT"},
      // The search ignores letter case; the file found by it is deleted.
      {{"/xmail"}, {"mail.in"}, "MAIL", {"MAIL.OUT"}, "MAIL.OUT"},
      // Both present: the ".IN" file is the batch, the other one is left alone.
      {{}, {"MSGXCH.IN", "MSGXCH"}, "MSGXCH", {"MSGXCH", "MSGXCH.OUT"}, "MSGXCH.OUT"},
      {{}, {"MSGXCH"}, "MSGXCH", {"MSGXCH.OUT"}, "MSGXCH.OUT"},
      // "/X" leaves the base name empty: ".IN" is read, never deleted.
      {{"/x"}, {".IN"}, "", {".IN", ".OUT"}, ".OUT"},
  };
  const std::string batch = crlfLines({"SP MSGXCH < N0CALL X", "I", "/EX"});
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    // Where two inbound files are present both get the same batch, so the single log entry checked
    // below shows that one of them was answered and not both.
    for (const std::string& name : c.inbound) bbs.dir.write(name, batch);
    RunResult result = bbs.launch(c.args);
    const std::string where = c.args.empty() ? "no args" : c.args.back();
    EXPECT_EQ(result.out, consoleStartLine() + consoleEndLine()) << where;
    EXPECT_EQ(bbs.dir.read(c.outName),
              crlfLines(infoReply("SP N0CALL < KSTRL", "RE: " + c.base + " > Information")))
        << where;
    // The log and KESTRAIL.TRL are made by the run itself; the next test lists a directory without
    // them.
    Names want = {"FILES", "KESTRAIL.CFG", "KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"};
    want.insert(want.end(), c.wantLeft.begin(), c.wantLeft.end());
    // The directory list is compared in order, so the names added at the end have to be sorted in
    // among the fixed ones.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(bbs.dir.list(), want) << where;
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + requestEntry("N0CALL", "I")) << where;
  }
}

// When no batch is found the run must leave no trace: no console line, no log, no trailer file,
// and the file that was present untouched.
TEST(RunBatchStartUp, NoBatchUnderTheSettledNameEndsSilently) {
  struct Case {
    std::vector<std::string> args;
    std::string present;  // a file that is not the batch by the naming rule
  };
  const Case cases[] = {
      {{}, "MSGXCH.INN"},
      {{"/xmail"}, "MSGXCH.IN"},
      // "/X MAIL" gives the base name " MAIL"; no file of that name is seen.
      {{"/x", "mail"}, "MAIL.IN"},
      {{"/"}, "MSGXCH.IN"},
      // The search for "MSGXCH.BAD.IN" cuts the extension to "BAD" and finds MSGXCH.BAD, so
      // there is no fallback, and no file "MSGXCH.BAD.IN" can be opened.
      {{"/XMSGXCH.BAD"}, "MSGXCH.BAD"},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write(c.present, "SP MSGXCH < N0CALL X\r\nI\r\n");
    RunResult result = bbs.launch(c.args);
    EXPECT_EQ(result.out, "") << c.present;
    // The list is written in sorted order by hand, which works because the present file begins
    // with M in each case and so comes after KESTRAIL.REP.
    EXPECT_EQ(bbs.dir.list(), (Names{"FILES", "KESTRAIL.CFG", "KESTRAIL.REP", c.present}))
        << c.present;
  }
}

// Settings are read by position, so one line more or less moves the ones after it. The log header
// shows the two callsigns, the reply shows the second of them, and the held file's name shows the
// split size.
TEST(RunBatchStartUp, SettingsReachTheLogHeaderTheRepliesAndTheHeldFiles) {
  struct Case {
    const char* name;
    std::string setup;
    std::string logHeaderLine;
    std::string commandLine;
    std::string heldName;  // CARVELL.CFG holds everyone: the default split size names the file
    double splitSize;
  };
  // The order is BBS callsign, reply callsign, files directory, home directory, size limit, split
  // size. An empty line is skipped, but a line of blanks counts as a setting. In the second case
  // the comment takes the first place, so N0BBS becomes the reply callsign and KSTRL the files
  // directory, while 2000 is still the sixth setting.
  const Case cases[] = {
      {"trimmed and upper-cased, empty lines skipped",
       "\r\n\r\n  n0bbs  \r\nkstrl-1 \r\nfiles\\\r\n\r\n   \r\n1500\r\n1800\r\n",
       "SP N0BBS < KSTRL-1", "SP N0CALL < KSTRL-1", "1800.OUT", 1800},
      {"a comment is a setting", "; my bbs\r\nN0BBS\r\nKSTRL\r\n \r\n1500\r\n2000\r\n",
       "SP ; MY BBS < N0BBS", "SP N0CALL < N0BBS", "2000.OUT", 2000},
      {"blanks inside the split size", "N0BBS\r\nKSTRL\r\nF\\\r\n \r\n1500\r\n1 500\r\n",
       "SP N0BBS < KSTRL", "SP N0CALL < KSTRL", "1500.OUT", 1500},
      {"split size of blanks is 0", "N0BBS\r\nKSTRL\r\nF\\\r\n \r\n1500\r\n   \r\nrest\r\n",
       "SP N0BBS < KSTRL", "SP N0CALL < KSTRL", "0.OUT", 0},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("KESTRAIL.CFG", c.setup);
    // The sender has no routing line and so counts as LOCAL. The rule gives no number, which
    // leaves the split size of KESTRAIL.CFG to name the file.
    bbs.dir.write("CARVELL.CFG", "LOCAL HOLD\r\n");
    bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "I", "/EX"}));
    bbs.launch();
    // The date and time are the fixed ones the fixture gives the program, so the header can be
    // compared byte for byte.
    const std::string header =
        crlfLines({c.logHeaderLine, "KESTRAIL log >12-21-2026 14:05:07", ""});
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), header + requestEntry("N0CALL", "I")) << c.name;
    // For the split size 0 the expected reply comes in two messages, both in the one held file.
    EXPECT_EQ(bbs.dir.read(c.heldName),
              crlfLines(infoReply(c.commandLine, kInfoSubject, c.splitSize)))
        << c.name;
    // A held reply goes to its held file instead of the outbound file, not to both.
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.OUT")) << c.name;
  }
}

// Log, information text and trailer belong to the home directory, while the exchange files stay in
// the working directory. The files directory named in the settings is not on the disk, and an
// information request is answered without it.
TEST(RunBatchStartUp, HomeDirectoryHoldsTheProgramsOwnFiles) {
  Bbs bbs({.replyFromCall = "KSTRL",
           .filesDir = "files/",
           .homeDir = "home/",
           .splitSize = "2000",
           .informationText = crlfLines({kInfoLine}),
           .filesOnDisk = "",
           .homeOnDisk = "home"});
  // The set-up file's name in lower case.
  std::filesystem::rename(bbs.dir.file("KESTRAIL.CFG"), bbs.dir.file("kestrail.cfg"));
  // The batch is put in the working directory on purpose: a program that looked for it in the home
  // directory would find nothing.
  bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "I", "/EX"}));
  bbs.launch();
  EXPECT_EQ(bbs.dir.read("home/KESTRAIL.LOG"), kHeader + requestEntry("N0CALL", "I"));
  EXPECT_EQ(bbs.dir.list("home"), (Names{"KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL"}));
  // No log or trailer may appear here as well, and the set-up file keeps its lower-case name.
  EXPECT_EQ(bbs.dir.list(), (Names{"MSGXCH.OUT", "home", "kestrail.cfg"}));
}

// 10000 is the lowest amount that still answers a batch; at 9999 the run prints its start line,
// the refusal and its end line.
TEST(RunBatchStartUp, FreeMemoryInTheConsoleLinesAndItsLimit) {
  struct Case {
    std::string memory;
    std::string out;
    bool answered;
  };
  // With twelve digits the text is 57 characters long. Its 25 or 28 trailing blanks would make 82
  // or 85, so the cut to 80 leaves 23 in both lines.
  const Case cases[] = {
      {"10000", consoleStartLine("10000") + consoleEndLine("10000"), true},
      {"9999",
       consoleStartLine("9999") + " Insufficient memory available, aborting \n" +
           consoleEndLine("9999"),
       false},
      // Longer lines are cut to 80 characters; both keep 23 of their blanks.
      {"123456789012",
       "SRV>:Kestrail V2.13A processing begun, Mem = 123456789012" + std::string(23, ' ') +
           "\nSRV>:Kestrail V2.13A processing ended, Mem = 123456789012" + std::string(23, ' ') +
           "\n",
       true},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "I", "/EX"}));
    RunResult result = bbs.launch({}, {{"KESTRAIL_TEST_FREE_MEMORY", c.memory}});
    EXPECT_EQ(result.out, c.out) << c.memory;
    EXPECT_EQ(bbs.dir.exists("MSGXCH.OUT"), c.answered) << c.memory;
    // A batch refused for lack of memory is kept under the ".BAD" name, so its requests are not
    // lost.
    EXPECT_EQ(bbs.dir.exists("MSGXCH.BAD"), !c.answered) << c.memory;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN")) << c.memory;
  }
}

// A request starts at a line with "<", one skipped character, a callsign and a blank after it; the
// next line is its subject. The lines after that are walked for the routing line that completes
// the sender's address.
TEST(RunBatchReader, HeaderOfEachShapeOfMessage) {
  struct Request {
    std::string address, subject;
  };
  struct Case {
    const char* name;
    Lines inbound;
    // In the order of the batch; a message that is not recognised as a request does not appear
    // here.
    std::vector<Request> want;
  };
  // Two traces. "SP MSGXCH < N0CALL" has no blank after the callsign and "<  K1ABC X" has a blank
  // where the callsign should begin, so only W1AW is answered. With R:3, R:2 and R:1 the address
  // comes from the last of them, @N0BBS.#REG.ST.USA.NA. The line with a NUL is built with an
  // explicit length, since a plain literal would end at that byte.
  const Case cases[] = {
      {"text after the callsign", {"SP MSGXCH < N0CALL $BID", "i", "/EX"}, {{"N0CALL", "I"}}},
      {"the character after < is skipped", {"SP MSGXCH <N0CALL X", "?", "/EX"}, {{"0CALL", "?"}}},
      {"lines that are not command lines",
       {"SP MSGXCH < N0CALL", "i", "SP MSGXCH <  K1ABC X", "i", "SP MSGXCH < W1AW Y", "help",
        "/EX"},
       {{"W1AW", "HELP"}}},
      {"callsign case kept, subject upper-cased with its blanks",
       {"SP MSGXCH < n0call x", "  help  ", "", "/EX"},
       {{"n0call", "  HELP  "}}},
      {"three routing lines, then text",
       {"SP MSGXCH < N0CALL X", "I", "R:3 @:N2BBS.#A", "R:2 @:N1BBS.#B",
        "R:1 @:N0BBS.#REG.ST.USA.NA #:1 Z:1", "Hello", "/EX"},
       {{"N0CALL@N0BBS.#REG.ST.USA.NA", "I"}}},
      {"routing lines ended by an indented /ex",
       {"SP MSGXCH < N0CALL X", "I", "R:2 @:N1BBS.#B", "R:1 @:N0BBS.#REG", "  /ex", "R:0 @:X"},
       {{"N0CALL@N0BBS.#REG", "I"}}},
      {"the colon is removed once",
       {"SP MSGXCH < N0CALL X", "I", "R:1 @::X", "/EX"},
       {{"N0CALL@:X", "I"}}},
      {"nothing after @: leaves the address ending in @",
       {"SP MSGXCH < N0CALL X", "I", "R:1 @: Z:5", "/EX"},
       {{"N0CALL@", "I"}}},
      {"a text line with @ followed by text",
       {"SP MSGXCH < N0CALL X", "I", "Please reply to N0CALL@N0BBS.#REG", "thanks", "/EX"},
       {{"N0CALL@N0BBS.#REG", "I"}}},
      {"first text line without @, routing lines later",
       {"SP MSGXCH < N0CALL X", "I", "Hi there", "R:1 @:N0BBS", "/EX"},
       {{"N0CALL", "I"}}},
      {"empty, blank and tab lines are passed over",
       {"SP MSGXCH < N0CALL X", "I", "", "   ", " \tR:9 @:SKIPPED", "R:1 @:N0BBS", "/EX"},
       {{"N0CALL@N0BBS", "I"}}},
      {"file ends during the walk",
       {"SP MSGXCH < N0CALL X", "I", "R:2 @:N1BBS", "R:1 @:N0BBS"},
       {{"N0CALL@N1BBS", "I"}}},
      {"lower-case r: ends the walk",
       {"SP MSGXCH < N0CALL X", "I", "R:2 @:N1BBS", "r:1 @:N0BBS", "/EX"},
       {{"N0CALL@N1BBS", "I"}}},
      {"the subject line is never examined as a command line",
       {"SP MSGXCH < N0CALL X", "I < K1ABC Y", "/EX"},
       {{"N0CALL", "I < K1ABC Y"}}},
      {"a routing line with < is consumed by the walk",
       {"SP MSGXCH < N0CALL X", "I", "R:2 @:N1BBS", "R:1 @:N0BBS < K1ABC X", "help", "/EX"},
       {{"N0CALL@N0BBS", "I"}}},
      {"the line that ends the walk is consumed",
       {"SP MSGXCH < N0CALL X", "I", "R:1 @:N0BBS", "Hi < K1ABC X", "help", "/EX"},
       {{"N0CALL@N0BBS", "I"}}},
      {"the first text line is consumed",
       {"SP MSGXCH < N0CALL X", "I", "see A < K1ABC now", "help", "/EX"},
       {{"N0CALL", "I"}}},
      {"NUL bytes are dropped",
       {std::string("SP MSGXCH < N0\0CALL X", 22), "I\0", "/EX"},
       {{"N0CALL", "I"}}},
      {"a < line inside a body starts a new request",
       {"SP MSGXCH < N0CALL X", "I", "Hi", "see A < K1ABC now", "help", "more text", "/EX"},
       {{"N0CALL", "I"}, {"K1ABC", "HELP"}}},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("MSGXCH.IN", crlfLines(c.inbound));
    RunResult result = bbs.launch();
    Lines out;
    std::string log = kHeader;
    // The subjects in this table all ask for the information text, so one reply form serves them
    // and only the address differs. Replies and log entries both follow the order of the requests.
    for (const Request& r : c.want) {
      Lines reply = infoReply("SP " + r.address + " < KSTRL");
      out.insert(out.end(), reply.begin(), reply.end());
      log += requestEntry(r.address, r.subject);
    }
    EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), crlfLines(out)) << c.name;
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), log) << c.name;
    EXPECT_EQ(result.out, consoleStartLine() + consoleEndLine()) << c.name;
    // The batch counts as done even where it held lines that were no request.
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN")) << c.name;
  }
}

// Shows through the reply's place and its splitting which rule of CARVELL.CFG was used. In these
// cases LOCAL takes addresses without a period, a pattern ending in a period also matches in the
// middle of an address, and a later rule is used when the earlier ones do not match.
TEST(RunBatchRoutes, RulesChooseTheHeldFileBySplitSize) {
  struct Case {
    std::string rules;
    std::string routing;   // the requester's routing line, "" for none
    std::string address;   // as the reply command line shows it
    std::string heldName;  // "" when the reply goes to MSGXCH.OUT
    // The size the reply is expected to be split by, which is not always the number in the rule: a
    // matching rule without a usable number falls back to the 2000 of kStation.
    double splitSize;
  };
  // The digits of "2000 3000" are joined to 20003000, which still names a file, while the nine
  // digits of 123456789 do not, so that reply goes to the outbound file although the rule says
  // HOLD. 1500.5 names its file by the whole part. "HOLD 3000" falls back to 2000, because the
  // number stands after the word. HOLDEN. holds replies because its name contains HOLD.
  const Case cases[] = {
      {"LOCAL 1000 HOLD", "", "N0CALL", "1000.OUT", 1000},
      {"LOCAL 1000 HOLD", "R:1 @:N0BBS", "N0CALL@N0BBS", "1000.OUT", 1000},
      {"LOCAL 800 HOLD", "R:1 @: ", "N0CALL@", "800.OUT", 800},
      {"LOCAL 1000 HOLD", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "", 2000},
      {"LOCAL 1000 HOLD\r\nN0BBS. 3000 HOLD", "R:1 @:N0BBS.#REG.ST.USA.NA",
       "N0CALL@N0BBS.#REG.ST.USA.NA", "3000.OUT", 3000},
      {"#REG.ST 2500 HOLD\r\n#REG.ST.USA.NA 2600 HOLD", "R:1 @:N0BBS.#REG.ST.USA.NA",
       "N0CALL@N0BBS.#REG.ST.USA.NA", "2600.OUT", 2600},
      {"ST. 2100 HOLD", "R:1 @:N0BBS.#REG.ST.USA.NA", "N0CALL@N0BBS.#REG.ST.USA.NA", "2100.OUT",
       2100},
      {"n0bbs. 3000 hold", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "3000.OUT", 3000},
      // A lower-case address is met only by patterns without letters.
      {"N0BBS. 3000 HOLD\r\n#44 900 HOLD", "R:1 @:n0bbs.#44", "N0CALL@n0bbs.#44", "900.OUT", 900},
      {"ALL 600 HOLD", "", "N0CALL", "600.OUT", 600},
      {"; comment 1000 HOLD *4\r\n   ; 900 HOLD\r\nN0BBS. 3000", "R:1 @:N0BBS.#REG",
       "N0CALL@N0BBS.#REG", "", 3000},
      // An indented rule has the empty pattern: it matches, and its split size is 0.
      {"  K1ABC. 3000 HOLD\r\nN0CALL 500 HOLD", "", "N0CALL", "2000.OUT", 2000},
      {"\r\nN0CALL 500 HOLD", "", "N0CALL", "", 2000},
      {"N0BBS.HOLD\r\nN0CALL 500", "", "N0CALL", "2000.OUT", 2000},
      {"HOLDEN. 700", "R:1 @:HOLDEN.#R", "N0CALL@HOLDEN.#R", "700.OUT", 700},
      {"N0BBS. HOLD 3000", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "2000.OUT", 2000},
      {"N0BBS. 2000 3000 HOLD", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "20003000.OUT", 20003000},
      {"N0BBS. 1500.5 HOLD", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "1500.OUT", 1500.5},
      {"N0BBS. -5 HOLD", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "-5.OUT", -5},
      {"N0BBS. 123456789 HOLD", "R:1 @:N0BBS.#REG", "N0CALL@N0BBS.#REG", "", 123456789},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("CARVELL.CFG", c.rules + "\r\n");
    Lines inbound = {"SP MSGXCH < N0CALL X", "I"};
    // The routing line must follow the subject directly, where the walk for the address begins;
    // without it the address stays the bare callsign.
    if (!c.routing.empty()) inbound.push_back(c.routing);
    inbound.push_back("/EX");
    bbs.dir.write("MSGXCH.IN", crlfLines(inbound));
    bbs.launch();
    const std::string target = c.heldName.empty() ? "MSGXCH.OUT" : c.heldName;
    // Of the sizes in this table only -5 is below the 21 characters of the information line, so
    // that is the one reply expected in two messages.
    EXPECT_EQ(bbs.dir.read(target),
              crlfLines(infoReply("SP " + c.address + " < KSTRL", kInfoSubject, c.splitSize)))
        << c.rules;
    Names want = {"CARVELL.CFG",  "FILES",        "KESTRAIL.CFG", "KESTRAIL.LOG",
                  "KESTRAIL.REP", "KESTRAIL.TRL", target};
    std::sort(want.begin(), want.end());
    // Comparing the whole directory also shows that no second copy of the reply was written under
    // another name.
    EXPECT_EQ(bbs.dir.list(), want) << c.rules;
  }
}

// The limit is not printed by itself, so the test asks for a listing that leaves one file out and
// reads the limit from the note about it.
TEST(RunBatchRoutes, FileSizeLimitShownByAListingOfAnOversizeFile) {
  struct Case {
    std::string limitSetting;
    std::string rules;  // "" for no CARVELL.CFG
    // Keeps the leading blank with which the program writes a number that is not negative.
    std::string limit;  // as the listing's note renders it
  };
  // The limit is kept between 500 and 32000, and a setting of 0, of blanks or without a number
  // gives 1500. A rule's factor is applied before these bounds: 1500 * 50 = 75000 becomes 32000,
  // and 1500 * 0.1 = 150 becomes 500. A factor of 0 or one that is no number changes nothing, but
  // a negative one ends at 500.
  const Case cases[] = {
      {"1500", "", " 1500"},
      {"0", "", " 1500"},
      {"ABC", "", " 1500"},
      {"   ", "", " 1500"},
      {"300", "", " 500"},
      {"1 200", "", " 1200"},
      {"40000", "", " 32000"},
      {"1500", "N0BBS. 3000 *3", " 4500"},
      {"1500", "N0BBS. 3000 *1.5", " 2250"},
      {"1500", "N0BBS. 3000 *50", " 32000"},
      {"1500", "N0BBS. 3000 *0.1", " 500"},
      {"1500", "N0BBS. 3000 *-2", " 500"},
      {"1500", "N0BBS. 3000 *0", " 1500"},
      {"1500", "N0BBS. 3000 *X", " 1500"},
      {"1500", "; all *4\r\nN1BBS. 3000 *2", " 1500"},
      {"1000", "#REG 3000 * 2", " 2000"},
  };
  for (const Case& c : cases) {
    BbsSettings settings = kStation;
    settings.sizeLimit = c.limitSetting;
    Bbs bbs(settings);
    if (!c.rules.empty()) bbs.dir.write("CARVELL.CFG", c.rules + "\r\n");
    // 40000 bytes is above the highest limit the program allows, so the file is left out and the
    // note appears in every case.
    bbs.dir.write("FILES/BIG.TXT", std::string(40000, 'x'));
    // The routing line gives the sender the address that the N0BBS. and #REG rules match; the
    // N1BBS. rule must not.
    bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "w big*.*", "R:1 @:N0BBS.#REG"}));
    bbs.launch();
    const std::string out = bbs.dir.read("MSGXCH.OUT");
    // Looked for between line ends, so " 1500" cannot pass as the beginning of a longer number.
    EXPECT_NE(out.find("\r\nNote, 1 files were not included which were over your filesize limit "
                       "of " +
                       c.limit + "\r\n"),
              std::string::npos)
        << c.limitSetting << " / " << c.rules << "\n"
        << out;
    // Leaving out an oversize file is no failure: the request is logged with the usual status.
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + requestEntry("N0CALL@N0BBS.#REG", "W BIG*.*"))
        << c.limitSetting << " / " << c.rules;
  }
}

// The first sender is held by a rule and the second matches none. If the first choice were carried
// over, the second reply would land in 3000.OUT as well.
TEST(RunBatchRoutes, EachRequestIsRoutedAfresh) {
  Bbs bbs(kStation);
  bbs.dir.write("CARVELL.CFG", "N0BBS. 3000 HOLD\r\n");
  bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "I", "R:1 @:N0BBS.#REG", "/EX",
                                        "SP MSGXCH < K1ABC X", "I", "R:1 @:K1BBS.#REG", "/EX"}));
  bbs.launch();
  EXPECT_EQ(bbs.dir.read("3000.OUT"), crlfLines(infoReply("SP N0CALL@N0BBS.#REG < KSTRL")));
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), crlfLines(infoReply("SP K1ABC@K1BBS.#REG < KSTRL")));
  // The log takes both requests in batch order, wherever their replies went.
  EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + requestEntry("N0CALL@N0BBS.#REG", "I") +
                                              requestEntry("K1ABC@K1BBS.#REG", "I"));
}

// Both the reply and the logged status depend on the first word of the subject and on what follows
// it. A near miss matters as much as a hit: "HELP ME" is a request for information, "HELPME" is
// the name of a file.
TEST(RunBatchDispatch, ClassificationChoosesTheReplyAndTheLoggedStatus) {
  // Listing cells of 20 characters: the name padded to 13, then the length.
  const std::string kThreeCells =
      std::string("A.TXT        14     ") + "B.TXT        15     " + "README.TXT   16     ";
  struct Case {
    std::string subjectLine;  // as sent
    std::string subject;      // as logged
    // "None found " and "Search too broad " end in a blank that the log keeps, so it belongs to
    // the expected text.
    std::string status;
    std::string replyLine;  // a line the chosen reply holds
  };
  // The word after the pattern is searched for in the files by W but not by L or WHAT: RADIO
  // leaves B.TXT alone with W, while L and WHAT list all three .TXT files.
  const Case cases[] = {
      {"", "", "Blank Subject", "No request > Sent Information"},
      {"   ", "   ", "Blank Subject", "No request > Sent Information"},
      {"i", "I", "OK", "RE: MSGXCH > Information"},
      {"Info", "INFO", "OK", "RE: MSGXCH > Information"},
      {"?", "?", "OK", "RE: MSGXCH > Information"},
      {"h", "H", "OK", "RE: MSGXCH > Information"},
      {"Help me", "HELP ME", "OK", "RE: MSGXCH > Information"},
      {"helpme", "HELPME", "OK", "File not found > HELPME"},
      {"readme.txt", "README.TXT", "OK", "Located > README.TXT"},
      {"index packet", "INDEX PACKET", "OK", "for { PACKET } found the following "},
      {"INDEX PACKET RADIO", "INDEX PACKET RADIO", "None found ",
       "No files were found that matched your search criteria of INDEX PACKET RADIO"},
      {"w ?*.txt radio", "W ?*.TXT RADIO", "OK", "B.TXT        15     "},
      {"L ?*.TXT RADIO", "L ?*.TXT RADIO", "OK", kThreeCells},
      {"WHAT ?*.TXT RADIO", "WHAT ?*.TXT RADIO", "OK", kThreeCells},
      {"LIST a.*", "LIST A.*", "OK", "A.TXT        14     "},
      {"W", "W", "Search too broad ",
       "The complete directory may not be produced for packet reply as it is too large"},
      {"  w   *.zip  ", "  W   *.ZIP  ", "None found ",
       "No files were found that matched your search criteria of   W   *.ZIP  "},
      // A leading tab joins the first two words into one file name.
      {"\tHELP I", "\tHELP I", "OK", "File not found > \tHELPI"},
  };
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    // The contents fix the lengths in the expected cells: 14 characters and a line end make 16 for
    // README.TXT, 14 for A.TXT and 15 for B.TXT. Among the .TXT files only B.TXT holds the word
    // radio, in lower case, so the search must ignore case.
    bbs.dir.write("FILES/README.TXT", "Read me first.\r\n");
    bbs.dir.write("FILES/A.TXT", "nothing here\r\n");
    bbs.dir.write("FILES/B.TXT", "radio amateur\r\n");
    bbs.dir.write("FILES/PACKET.IDX", "PACKET radio notes\r\n");
    bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", c.subjectLine, "/EX"}));
    bbs.launch();
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + requestEntry("N0CALL", c.subject, c.status))
        << c.subjectLine;
    const std::string out = bbs.dir.read("MSGXCH.OUT");
    // A search backwards from position 0 can only match at the very start, so this checks that the
    // reply begins with its command line.
    EXPECT_EQ(out.rfind("SP N0CALL < KSTRL\r\n", 0), 0u) << c.subjectLine;
    // The line ends on both sides make this a whole line of the reply, not a part of one.
    EXPECT_NE(out.find("\r\n" + c.replyLine + "\r\n"), std::string::npos) << c.subjectLine << "\n"
                                                                          << out;
  }
}

// "Blank Subject" is logged when the information text was sent for an empty subject. Here there is
// no text to send, so the status stays "NS" and the requester is told that the file is missing.
TEST(RunBatchDispatch, BlankSubjectWithoutInformationFileStaysNs) {
  BbsSettings withoutText = kStation;
  withoutText.informationText = "";
  Bbs bbs(withoutText);
  bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "", "/EX"}));
  bbs.launch();
  EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + requestEntry("N0CALL", "", "NS"));
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"),
            crlfLines({"SP N0CALL < KSTRL", "File not found > Information",
                       "The information file has not been provided by the sysop at this time", "",
                       kBanner, "", "/EX"}));
}

// A log of under 60 bytes is taken to hold nothing but its header and is removed at the end of the
// run. The header is 45 bytes plus the two callsigns, so 14 characters make 59 and 15 make 60:
// with long callsigns an empty log stays.
TEST(RunBatchLog, LogGrowsAcrossRunsAndIsRemovedOnlyBelow60Bytes) {
  struct Case {
    const char* name;
    std::string bbsCall, replyFromCall;
    std::string logBefore;  // "" when there is none
    std::string inbound;
    std::string logAfter;  // "" when the run leaves none
  };
  // The second line looks like a command line but has nothing after the callsign, so the batch
  // holds no request at all.
  const std::string noRequest = "no request\r\nSP MSGXCH < N0CALL\r\n";
  const std::string help = crlfLines({"SP MSGXCH < N0CALL X", "help", "/EX"});
  // Its date differs from the run's own, so a header written anew would show in the comparison.
  const std::string oldHeader =
      crlfLines({"SP N0BBS < KSTRL", "KESTRAIL log >01-02-2025 03:04:05", ""});
  const Case cases[] = {
      {"14 callsign characters: 59 bytes, removed", "N0BBS-1", "KSTRL-1", "", noRequest, ""},
      {"15 characters: 60 bytes, kept", "N0BBS-10", "KSTRL-1", "", noRequest,
       crlfLines({"SP N0BBS-10 < KSTRL-1", "KESTRAIL log >12-21-2026 14:05:07", ""})},
      {"an older header-only log is removed too", "N0BBS", "KSTRL", oldHeader, noRequest, ""},
      {"an older log gets the entry, no new header", "N0BBS", "KSTRL", oldHeader, help,
       oldHeader + requestEntry("N0CALL", "HELP")},
      {"an older log with entries is kept by an empty run", "N0BBS", "KSTRL",
       oldHeader + requestEntry("K1ABC", "I"), noRequest, oldHeader + requestEntry("K1ABC", "I")},
      {"a Ctrl-Z at its end is written over", "N0BBS", "KSTRL",
       oldHeader + requestEntry("K1ABC", "I") + "\x1a", help,
       oldHeader + requestEntry("K1ABC", "I") + requestEntry("N0CALL", "HELP")},
  };
  for (const Case& c : cases) {
    BbsSettings settings = kStation;
    settings.bbsCall = c.bbsCall;
    settings.replyFromCall = c.replyFromCall;
    Bbs bbs(settings);
    // Writing "" would leave an empty log on the disk, which is a different case from having none.
    if (!c.logBefore.empty()) bbs.dir.write("KESTRAIL.LOG", c.logBefore);
    bbs.dir.write("MSGXCH.IN", c.inbound);
    RunResult result = bbs.launch();
    EXPECT_EQ(result.out, consoleStartLine() + consoleEndLine()) << c.name;
    // Checked apart from the contents, because an absent log also reads as "" here and an empty
    // leftover would otherwise pass.
    EXPECT_EQ(bbs.dir.exists("KESTRAIL.LOG"), !c.logAfter.empty()) << c.name;
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), c.logAfter) << c.name;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN")) << c.name;
  }
}

// Both the log and the outbound file are extended by a later run: one header with two entries, and
// two replies one after the other. The blanks around "info" are kept in the log.
TEST(RunBatchLog, SecondRunAppendsToTheFirstRunsLog) {
  Bbs bbs(kStation);
  bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL X", "help", "/EX"}));
  bbs.launch();
  bbs.dir.write("MSGXCH.IN", crlfLines({"SP MSGXCH < K1ABC X", "  info ", "/EX"}));
  bbs.launch();
  EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"),
            kHeader + requestEntry("N0CALL", "HELP") + requestEntry("K1ABC", "  INFO "));
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"),
            crlfLines(joined({infoReply("SP N0CALL < KSTRL"), infoReply("SP K1ABC < KSTRL")})));
}

// When a reply cannot be written the run stops at that request: the outbound file goes back to
// what it held before, the request gets no log entry, and the batch is kept for the sysop.
TEST(RunBatchErrors, UnwritableReplyFilesEndTheRunThroughTheHandler) {
  struct Case {
    const char* name;
    std::string subjectLine;
    std::string readOnly;
    std::string lastFile;  // in ERROR.LOG
  };
  const Case cases[] = {
      {"read-only outbound file, information reply", "I", "MSGXCH.OUT", "MSGXCH.OUT"},
      // The file request does not record its reply file: the report names the inbound file,
      // the last one recorded.
      {"read-only outbound file, file request", "README.TXT", "MSGXCH.OUT", "MSGXCH.IN"},
      // The command line already written is cut away again.
      {"read-only static trailer", "I", "KESTRAIL.TRL", "KESTRAIL.TRL"},
  };
  // A reply of an earlier run, so the outbound file has contents that a wrong cut would damage.
  const std::string earlier = crlfLines(infoReply("SP K1ABC < KSTRL"));
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write("FILES/README.TXT", "Read me first.\r\n");
    // Two requests, of which the first fails. The second must not be answered after it and must be
    // in the kept batch.
    const std::string batch = crlfLines({"SP MSGXCH < N0CALL X", c.subjectLine, "/EX"}) +
                              crlfLines({"SP MSGXCH < W1AW X", "I", "/EX"});
    bbs.dir.write("MSGXCH.IN", batch);
    bbs.dir.write("MSGXCH.OUT", earlier);
    // The trailer must exist before its mode can be changed; in the other cases it simply lies
    // there, empty and writable.
    bbs.dir.write("KESTRAIL.TRL", "");
    chmod(bbs.dir.file(c.readOnly).c_str(), 0444);
    RunResult result = bbs.launch();
    // The error line stands in place of the end line, which a failed run does not reach.
    EXPECT_EQ(result.out, consoleStartLine() + "Execution Error # 75  Path/File access error\n")
        << c.name;
    // The log line is empty because the run had not answered any request when it failed.
    EXPECT_EQ(bbs.dir.read("ERROR.LOG"), errorReport(75, "", c.lastFile)) << c.name;
    EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), earlier) << c.name;
    // After a failure the log is kept, although it holds only its header.
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader) << c.name;
    // Nothing was answered, so the kept batch is the whole of what came in.
    EXPECT_EQ(bbs.dir.read("MSGXCH.BAD"), batch) << c.name;
    EXPECT_EQ(bbs.dir.list(), (Names{"ERROR.LOG", "FILES", "KESTRAIL.CFG", "KESTRAIL.LOG",
                                     "KESTRAIL.REP", "KESTRAIL.TRL", "MSGXCH.BAD", "MSGXCH.OUT"}))
        << c.name;
  }
}

// The first request is answered, the second fails on its held file and the third is never reached,
// so the test can tell what is kept from before a failure and what is kept for later.
TEST(RunBatchErrors, HeldFileThatIsADirectoryFailsAfterEarlierRequestsWereLogged) {
  Bbs bbs(kStation);
  // The first and third senders have an address with a period and are not LOCAL; the second has
  // the bare callsign and is the one sent to 1000.OUT.
  bbs.dir.write("CARVELL.CFG", "LOCAL 1000 HOLD\r\n\r\n");
  // A directory under the held file's name can be seen but not opened for writing, which brings
  // about the error.
  bbs.dir.makeDir("1000.OUT");
  const std::string batch = crlfLines({"SP MSGXCH < K1ABC X", "readme.txt", "R:1 @:K1BBS.#R", "/EX",
                                       "SP MSGXCH < N0CALL X", "help", "/EX", "SP MSGXCH < W1AW X",
                                       "I", "R:1 @:W1BBS.#R", "/EX"});
  bbs.dir.write("MSGXCH.IN", batch);
  // The older kept batch is replaced, not added to.
  bbs.dir.write("MSGXCH.BAD", "an older batch\r\n");
  // Ctrl-Z marks the end of a text file, so the new report is written over it and the junk behind
  // it is gone.
  bbs.dir.write("ERROR.LOG", "earlier entry\r\n\x1aold junk");
  RunResult result = bbs.launch();
  const std::string firstEntry = "K1ABC@K1BBS.#R README.TXT ** OK **";
  EXPECT_EQ(result.out, consoleStartLine() + "Execution Error # 75  Path/File access error\n");
  // The report names the request answered last, the one before the failure, and the held file that
  // could not be opened.
  EXPECT_EQ(bbs.dir.read("ERROR.LOG"),
            "earlier entry\r\n" + errorReport(75, logLine(firstEntry), "1000.OUT"));
  // The failed request has no entry, so the log agrees with the replies that were really written.
  EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + logEntry(firstEntry));
  // The answered first request is not kept.
  EXPECT_EQ(bbs.dir.read("MSGXCH.BAD"),
            crlfLines({"SP MSGXCH < N0CALL X", "help", "/EX", "SP MSGXCH < W1AW X", "I",
                       "R:1 @:W1BBS.#R", "/EX"}));
  // The file request before it is complete.
  const std::string out = bbs.dir.read("MSGXCH.OUT");
  // The requested file does not exist, yet its entry says OK: telling the sender so is an answer
  // too.
  EXPECT_EQ(out.rfind("SP K1ABC@K1BBS.#R < KSTRL\r\nFile not found > README.TXT\r\n", 0), 0u);
  // With its "/EX" in last place the outbound file holds nothing of the request that failed after
  // it.
  EXPECT_EQ(out.substr(out.size() - 5), "/EX\r\n");
  EXPECT_EQ(bbs.dir.list(),
            (Names{"1000.OUT", "CARVELL.CFG", "ERROR.LOG", "FILES", "KESTRAIL.CFG", "KESTRAIL.LOG",
                   "KESTRAIL.REP", "KESTRAIL.TRL", "MSGXCH.BAD", "MSGXCH.OUT"}));
}

TEST(RunBatchErrors, FailedBatchIsKeptByTheNamingRule) {
  struct Case {
    std::vector<std::string> args;
    std::string inbound;  // relative to the directory
    std::string kept;     // where the batch is afterwards
    std::string lastFile;
  };
  // A plain name is kept with the ending ".BAD", also when the batch had no ending, as MAIL
  // becomes MAIL.BAD. With a directory in the base name the batch stays where it is, under its own
  // name.
  const Case cases[] = {
      {{}, "MSGXCH.IN", "MSGXCH.BAD", "MSGXCH.IN"},
      {{"/xmail"}, "MAIL", "MAIL.BAD", "MAIL"},
      {{"/xbbs\\msgxch"}, "BBS/MSGXCH.IN", "BBS/MSGXCH.IN", "BBS\\MSGXCH.IN"},
  };
  // The subject's control byte reaches ERROR.LOG only as "?".
  const std::string batch =
      crlfLines({"SP MSGXCH < N0CALL X", "help \x01x", "/EX", "SP MSGXCH < K1ABC X"});
  // The second message ends after its command line, so reading its subject runs past the end of
  // the file. That comes after the first request is answered, which is why each case has a reply
  // and a log entry before the error.
  for (const Case& c : cases) {
    Bbs bbs(kStation);
    bbs.dir.write(c.inbound, batch);
    RunResult result = bbs.launch(c.args);
    EXPECT_EQ(result.out, consoleStartLine() + "Execution Error # 62  Input past end of file\n")
        << c.inbound;
    const std::string entry = "N0CALL HELP ?X ** OK **";
    // KESTRAIL.TRL is the last file the first reply recorded; reading on in the batch does not
    // record a new one.
    EXPECT_EQ(bbs.dir.read("ERROR.LOG"), errorReport(62, logLine(entry), "KESTRAIL.TRL"))
        << c.inbound;
    EXPECT_EQ(bbs.dir.read("KESTRAIL.LOG"), kHeader + logEntry(entry)) << c.inbound;
    // A kept batch holds only the unanswered message; one left in place stays whole.
    EXPECT_EQ(bbs.dir.read(c.kept), c.kept == c.inbound ? batch : "SP MSGXCH < K1ABC X\r\n")
        << c.inbound;
    // A batch that was moved must not be left under its old name as well; for the one left in
    // place this check would contradict the case.
    if (c.kept != c.inbound) {
      EXPECT_FALSE(bbs.dir.exists(c.inbound)) << c.inbound;
    }
  }
}

// The log is created in the home directory, so its removal has to look there too. No request was
// answered, and no trailer file was made either.
TEST(RunBatchLog, HeaderOnlyLogInTheHomeDirectoryIsRemoved) {
  Bbs bbs({.replyFromCall = "KSTRL",
           .filesDir = "files/",
           .homeDir = "home/",
           .splitSize = "2000",
           .filesOnDisk = "",
           .homeOnDisk = "home"});
  bbs.dir.write("MSGXCH.IN", "nothing to answer\r\n");
  RunResult result = bbs.launch();
  EXPECT_EQ(result.out, consoleStartLine() + consoleEndLine());
  EXPECT_EQ(bbs.dir.list("home"), Names{});
  EXPECT_EQ(bbs.dir.list(), (Names{"KESTRAIL.CFG", "home"}));
}

// Here the work succeeds and the clean-up fails: the request is answered and logged, and the error
// comes when the batch should be deleted.
TEST(RunBatchErrors, InboundFileThatCannotBeDeletedFailsAtTheEndOfTheRun) {
  Bbs bbs(kStation);
  const std::string batch = crlfLines({"SP MSGXCH < N0CALL X", "help", "/EX"});
  bbs.dir.write("MSGXCH.IN", batch);
  // On Linux a file's own mode does not keep it from being deleted, since that is decided by the
  // directory, so the refusal expected here is the program's respect for a read-only file.
  chmod(bbs.dir.file("MSGXCH.IN").c_str(), 0444);
  RunResult result = bbs.launch();
  // The end line is already out; the handler's own attempt to keep the batch fails as well.
  EXPECT_EQ(result.out, consoleStartLine() + consoleEndLine() +
                            "Execution Error # 75  Path/File access error\n");
  // The answered request and the log are the last things recorded before the deletion, so the
  // report names them and not the inbound file.
  EXPECT_EQ(bbs.dir.read("ERROR.LOG"),
            errorReport(75, logLine("N0CALL HELP ** OK **"), "KESTRAIL.LOG"));
  // A failure this late takes nothing back: the finished reply stays in the outbound file.
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), crlfLines(infoReply("SP N0CALL < KSTRL")));
  // The batch is still whole under its own name, because moving it to MSGXCH.BAD was refused as
  // well.
  EXPECT_EQ(bbs.dir.read("MSGXCH.IN"), batch);
  EXPECT_FALSE(bbs.dir.exists("MSGXCH.BAD"));
}

}  // namespace
}  // namespace kestrail
