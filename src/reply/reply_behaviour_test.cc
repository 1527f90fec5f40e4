// Whole batches through the real program: the information reply, the file request reply and the
// rotating trailer, with every file they leave compared byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/bbs_fixture.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::BbsSettings;
using testing::crlfLines;
using testing::joined;
using testing::kBanner;
using testing::kToRemote;
using testing::Lines;
using testing::logEntry;
using testing::logHeader;
using testing::remoteRequest;

// These lines follow the notice that a requested file is not available. The second one holds the
// base name and the call of the station, so a test with another base name spells them out, and its
// blank at the end is part of what is sent.
const Lines kInstructions = {"Did you request it properly ?",
                             "Send a (P) message to MSGXCH @ N0BBS Subject H ",
                             "for complete operating instructions."};

// The station's settings as a sysop may type them, in lower case, with the given split size.
BbsSettings lowerCaseSettings(const std::string& splitSize = "2000") {
  // The directories are given in lower case with a backslash, yet they must lead to the FILES and
  // HOME directories in which the tests place their files.
  return {.bbsCall = "n0bbs",
          .replyFromCall = "n0srv",
          .filesDir = "files\\",
          .homeDir = "home\\",
          .splitSize = splitSize};
}

// The information reply of several parts: the first part opens with the subject, each further
// part with the continuation frame, and the last ends with the bare trailer block.
Lines splitInformation(const std::vector<Lines>& parts) {
  Lines want = {kToRemote, "RE: MSGXCH > Information"};
  // An empty first entry stands for a part that holds its subject and nothing else, which is what
  // a first line longer than the split size produces.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      const std::string n = " " + std::to_string(i + 1);
      const std::string previous = " " + std::to_string(i);
      want.insert(want.end(),
                  {"", "Continued in Split #" + n, "/EX", kToRemote,
                   "Split #" + n + " > Information", "Continued from Split #" + previous, ""});
    }
    want.insert(want.end(), parts[i].begin(), parts[i].end());
  }
  // Here an empty line stands on both sides of the banner. The ending of a file reply has none
  // between the banner and "/EX", so the two cannot share one helper.
  want.insert(want.end(), {"", kBanner, "", "/EX"});
  return want;
}

TEST(ReplyBehaviourInformation, EveryInformationRequestGetsItsSubjectAndLoggedStatus) {
  struct Case {
    const char* subject;
    bool textPresent;
    const char* wantSubject;
    const char* wantLogged;
  } cases[] = {
      {"I", true, "RE: MSGXCH > Information", "I ** OK **"},
      {"info", true, "RE: MSGXCH > Information", "INFO ** OK **"},
      {"?", true, "RE: MSGXCH > Information", "? ** OK **"},
      {"h", true, "RE: MSGXCH > Information", "H ** OK **"},
      {"Help", true, "RE: MSGXCH > Information", "HELP ** OK **"},
      {"help me please", true, "RE: MSGXCH > Information", "HELP ME PLEASE ** OK **"},
      {"", true, "No request > Sent Information", " ** Blank Subject **"},
      {"   ", true, "No request > Sent Information", "    ** Blank Subject **"},
      {"", false, "File not found > Information", " ** NS **"},
      {"HELP", false, "File not found > Information", "HELP ** OK **"},
  };
  // A new station for each case keeps the outbound file and the log down to the one request.
  for (const Case& c : cases) {
    Bbs station(lowerCaseSettings());
    if (c.textPresent) station.dir.write("HOME/KESTRAIL.REP", crlfLines({"Send H for this text."}));
    station.dir.write("HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"}));
    station.run(remoteRequest(c.subject));

    // The static trailer is on disk in every case, but it belongs to the body only when the text
    // was found.
    const Lines body = c.textPresent
                           ? Lines{"Send H for this text.", "73 de N0BBS"}
                           : Lines{
                                 "The information file has not been provided by the sysop at "
                                 "this time"};
    EXPECT_EQ(station.dir.read("MSGXCH.OUT"),
              crlfLines(joined({{kToRemote, c.wantSubject}, body, {"", kBanner, "", "/EX"}})))
        << "'" << c.subject << "'";
    // The logged subject is in upper case and keeps its blanks: an empty subject leaves one blank
    // before the stars, one of three blanks leaves four. An empty subject is logged as Blank
    // Subject when the text was sent and as NS when it was missing, while HELP is logged as OK
    // either way.
    EXPECT_EQ(station.dir.read("HOME/KESTRAIL.LOG"),
              logHeader() + logEntry(std::string("N1REQ@N1BBS.#REG ") + c.wantLogged))
        << "'" << c.subject << "'";
  }
}

TEST(ReplyBehaviourInformation, TrailerBlockWithAndWithoutItsPieces) {
  // Null means that the file is not created at all, which is a different case from "", a file of
  // zero bytes.
  const char* kNoFile = nullptr;
  struct Case {
    const char* what;
    const char* text;      // KESTRAIL.REP, or none
    const char* trailer;   // KESTRAIL.TRL, or none
    const char* rotation;  // ROTATE.TRL, or none
    Lines want;
    // What the static trailer holds after the run: an existing one is unchanged, and an absent one
    // has been created empty.
    const char* wantTrailerAfter;
  } cases[] = {
      {"no static trailer, no rotation",
       "Info\r\n",
       kNoFile,
       kNoFile,
       {kToRemote, "RE: MSGXCH > Information", "Info", "", kBanner, "", "/EX"},
       ""},
      {"static trailer and rotating line",
       "Info\r\n",
       "73 de N0BBS\r\nGood DX\r\n",
       " 2     Rotate count\r\nNet tonight\r\n",
       {kToRemote, "RE: MSGXCH > Information", "Info", "73 de N0BBS", "Good DX", "", "Net tonight",
        kBanner, "", "/EX"},
       "73 de N0BBS\r\nGood DX\r\n"},
      {"static trailer without a final line end",
       "Info\r\n",
       "73",
       kNoFile,
       {kToRemote, "RE: MSGXCH > Information", "Info", "73", "", kBanner, "", "/EX"},
       "73"},
      {"empty first trailer line chosen",
       "Info\r\n",
       kNoFile,
       " 2     Rotate count\r\n\r\nLater\r\n",
       {kToRemote, "RE: MSGXCH > Information", "Info", "", "", kBanner, "", "/EX"},
       ""},
      {"information file of zero bytes",
       "",
       "73\r\n",
       kNoFile,
       {kToRemote, "RE: MSGXCH > Information", "73", "", kBanner, "", "/EX"},
       "73\r\n"},
      {"control bytes of the sysop's text are sent as they stand",
       "Tab\there\x01\r\n",
       kNoFile,
       kNoFile,
       {kToRemote, "RE: MSGXCH > Information", "Tab\there\x01", "", kBanner, "", "/EX"},
       ""},
      {"information file ends at a Ctrl-Z",
       "Info\r\n\x1AStale\r\n",
       kNoFile,
       kNoFile,
       {kToRemote, "RE: MSGXCH > Information", "Info", "", kBanner, "", "/EX"},
       ""},
      {"missing information file takes the rotating line but not the static trailer",
       kNoFile,
       "73\r\n",
       " 2     Rotate count\r\nNet tonight\r\n",
       {kToRemote, "File not found > Information",
        "The information file has not been provided by the sysop at this time", "", "Net tonight",
        kBanner, "", "/EX"},
       "73\r\n"},
  };
  // Three cases are close together. A static trailer of "73" without a line end still becomes a
  // whole line of the reply. An empty first trailer line adds a second empty line above the
  // banner, where no rotation gives one. A Ctrl-Z ends the information text, so "Stale" behind it
  // is not sent, while the tab and the byte 01 pass through unchanged.
  for (const Case& c : cases) {
    Bbs station(lowerCaseSettings());
    // The pointer is tested and not the content, so the case with "" does write a file of zero
    // bytes.
    if (c.text) station.dir.write("HOME/KESTRAIL.REP", c.text);
    if (c.trailer) station.dir.write("HOME/KESTRAIL.TRL", c.trailer);
    if (c.rotation) station.dir.write("HOME/ROTATE.TRL", c.rotation);
    station.run(remoteRequest("INFO"));
    EXPECT_EQ(station.dir.read("MSGXCH.OUT"), crlfLines(c.want)) << c.what;
    // The read below gives an empty string for an absent file too, so the creation of the trailer
    // has to be checked by itself.
    EXPECT_TRUE(station.dir.exists("HOME/KESTRAIL.TRL")) << c.what;
    EXPECT_EQ(station.dir.read("HOME/KESTRAIL.TRL"), c.wantTrailerAfter) << c.what;
  }
}

TEST(ReplyBehaviourInformation, WorkedExampleOfThirtyCharacterLinesHeldUnderTheSplitSize) {
  Bbs station(lowerCaseSettings("100"));
  // The entry turns the hold on but gives no number, so the size of 100 from the settings decides
  // the cuts and also names the held file 100.OUT.
  station.dir.write("CARVELL.CFG", crlfLines({"#REG hold"}));  // no split size: the default
  Lines text;
  for (char c = 'a'; c < 'a' + 8; ++c) text.push_back(std::string(30, c));
  station.dir.write("HOME/KESTRAIL.REP", crlfLines(text));
  station.dir.write("HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"}));
  station.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Net tonight"}));
  station.run(remoteRequest("H"));

  EXPECT_EQ(station.dir.read("100.OUT"), crlfLines({kToRemote,
                                                    "RE: MSGXCH > Information",
                                                    text[0],
                                                    text[1],
                                                    text[2],
                                                    "",
                                                    "Continued in Split # 2",
                                                    "/EX",
                                                    kToRemote,
                                                    "Split # 2 > Information",
                                                    "Continued from Split # 1",
                                                    "",
                                                    text[3],
                                                    text[4],
                                                    text[5],
                                                    text[6],
                                                    "",
                                                    "Continued in Split # 3",
                                                    "/EX",
                                                    kToRemote,
                                                    "Split # 3 > Information",
                                                    "Continued from Split # 2",
                                                    "",
                                                    text[7],
                                                    "73 de N0BBS",
                                                    "",
                                                    "Net tonight",
                                                    kBanner,
                                                    "",
                                                    "/EX"}));
  // The full listing shows that no MSGXCH.OUT stands beside the held file and that no inbound file
  // is left over.
  EXPECT_EQ(station.dir.list(), (Lines{"100.OUT", "CARVELL.CFG", "FILES", "HOME", "KESTRAIL.CFG"}));
}

TEST(ReplyBehaviourInformation, HeldNoticeOfAMissingTextAndTheFileReplyBesideIt) {
  Bbs station(lowerCaseSettings());
  // This time the entry has a size of its own, and 1500, not the station's 2000, gives the held
  // file its name.
  station.dir.write("CARVELL.CFG", crlfLines({"#REG 1500 HOLD"}));
  station.dir.write("FILES/NOTE.TXT", crlfLines({"note"}));
  station.run(remoteRequest("?") + remoteRequest("NOTE.TXT"));
  // The notice of a missing text is held in the same way as the text would be.
  EXPECT_EQ(station.dir.read("1500.OUT"),
            crlfLines({kToRemote, "File not found > Information",
                       "The information file has not been provided by the sysop at this time", "",
                       kBanner, "", "/EX"}));
  // The hold does not reach the file reply of the same batch and sender, which goes to the normal
  // outbound file.
  EXPECT_EQ(station.dir.read("MSGXCH.OUT"),
            crlfLines({kToRemote, "Located > NOTE.TXT", "Here is the file you requested", "note",
                       kBanner, "/EX"}));
}

TEST(ReplyBehaviourInformation, CutsOnlyWhenTheCountPassesTheSplitSize) {
  // The number in a name is the length of the string, and the letter is the character it repeats.
  // The two long ones have 101 characters, one more than the split size of 100 used with them.
  const std::string a50(50, 'a'), b50(50, 'b'), b51(51, 'b'), c60(60, 'c'), d40(40, 'd');
  const std::string a100(100, 'a'), long1(101, 'x'), long2(101, 'y');
  const std::string y48(48, 'y'), y49(49, 'y');
  struct Case {
    const char* what;
    // A string, because it goes into the settings as a sysop types it; that is how 100.5 gets
    // there.
    const char* splitSize;
    Lines text;
    // One entry for each part, in order. An empty first entry means that the first text line was
    // already too long for part 1.
    std::vector<Lines> wantParts;
  } cases[] = {
      {"exactly the split size", "100", {a50, b50}, {{a50, b50}}},
      {"one character over", "100", {a50, b51}, {{a50}, {b51}}},
      {"empty lines add nothing", "100", {a100, "", "", ""}, {{a100, "", "", ""}}},
      {"an empty line keeps the count", "100", {c60, d40, "", "e"}, {{c60, d40, ""}, {"e"}}},
      // A lone LF ends a line, as CR LF does, and is no character of the count.
      {"a lone line feed ends a line", "100", {a50, "y\n" + y48}, {{a50, "y", y48}}},
      {"a lone line feed is not counted", "100", {a50, "y\n" + y49}, {{a50, "y", y49}}},
      {"long first line leaves the first part empty",
       "100",
       {long1, a100, "e"},
       {{}, {long1, a100}, {"e"}}},
      {"long line after a cut opens its own part",
       "100",
       {a50, b51, long1},
       {{a50}, {b51}, {long1}}},
      {"two long lines", "100", {long1, long2}, {{}, {long1}, {long2}}},
      {"a fraction of the split size", "100.5", {a50, b50, "e", "f"}, {{a50, b50}, {"e", "f"}}},
      {"split size 0 cuts before every non-empty line",
       "0",
       {"a", "", "b"},
       {{}, {"a", ""}, {"b"}}},
  };
  // Some sums behind the cases: 50 + 51 = 101 passes 100 and cuts, while 50 + 1 + 49 = 100 fits
  // only because the lone line feed is not counted. With 100.5, the count of 100 stays and 101
  // cuts. With size 0, "a" is cut because 1 is more than 0, the empty line adds 0 and stays, and
  // "b" is cut again.
  for (const Case& c : cases) {
    Bbs station(lowerCaseSettings(c.splitSize));
    station.dir.write("HOME/KESTRAIL.REP", crlfLines(c.text));
    station.run(remoteRequest("I"));
    EXPECT_EQ(station.dir.read("MSGXCH.OUT"), crlfLines(splitInformation(c.wantParts))) << c.what;
  }
}

TEST(ReplyBehaviourInformation, PartNumbersGrowToTwoDigits) {
  Bbs station(lowerCaseSettings("100"));
  // At 101 characters against a size of 100, each of the ten lines opens a part of its own. Part 1
  // keeps only its subject, so there are eleven parts.
  const std::string line(101, 'z');
  station.dir.write("HOME/KESTRAIL.REP", crlfLines(Lines(10, line)));
  station.run(remoteRequest("I"));
  const std::string out = station.dir.read("MSGXCH.OUT");
  EXPECT_EQ(
      out,
      crlfLines(splitInformation(
          {{}, {line}, {line}, {line}, {line}, {line}, {line}, {line}, {line}, {line}, {line}})));
  // The expected text above is put together by a helper. These literal lines check the step from
  // one digit to two without it.
  EXPECT_NE(out.find(crlfLines({"", "Continued in Split # 10", "/EX", kToRemote,
                                "Split # 10 > Information", "Continued from Split # 9", ""})),
            std::string::npos);
  // This line stands at the head of part 11, the last one.
  EXPECT_NE(out.find("\r\nContinued from Split # 10\r\n"), std::string::npos);
}

TEST(ReplyBehaviourInformation, BaseNameOfTheCommandLineNamesTheServer) {
  Bbs station(lowerCaseSettings());
  station.dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
  // The option sets the base name to BBSX. The run then reads BBSX.IN and writes BBSX.OUT, and the
  // name also appears in the subject of the information reply and in the instructions for a
  // missing file.
  station.run(remoteRequest("HELP") + remoteRequest("NOSUCH.TXT"), {"/XBBSX"}, "BBSX.IN");
  EXPECT_EQ(
      station.dir.read("BBSX.OUT"),
      crlfLines({kToRemote, "RE: BBSX > Information", "Info", "", kBanner, "", "/EX", kToRemote,
                 "File not found > NOSUCH.TXT", "NOSUCH.TXT is not available",
                 "Did you request it properly ?", "Send a (P) message to BBSX @ N0BBS Subject H ",
                 "for complete operating instructions.", kBanner, "/EX"}));
  EXPECT_FALSE(station.dir.exists("MSGXCH.OUT"));
}

TEST(ReplyBehaviourInformation, SysopFilesInLowerCaseAreUsedWhereTheyLie) {
  Bbs station(lowerCaseSettings());
  station.dir.write("HOME/kestrail.rep", crlfLines({"Info"}));
  station.dir.write("HOME/kestrail.trl", crlfLines({"73"}));
  // The list has no counter line, so it must be converted before the first of the two requests can
  // take "Line A".
  station.dir.write("HOME/rotate.trl", crlfLines({"Line A", "Line B"}));
  station.run(remoteRequest("I") + remoteRequest("I"));
  EXPECT_EQ(station.dir.read("MSGXCH.OUT"),
            crlfLines({kToRemote, "RE: MSGXCH > Information", "Info", "73", "", "Line A", kBanner,
                       "", "/EX", kToRemote, "RE: MSGXCH > Information", "Info", "73", "", "Line B",
                       kBanner, "", "/EX"}));
  // The conversion gives the list the name it writes; the other files keep theirs.
  EXPECT_EQ(station.dir.list("HOME"),
            (Lines{"KESTRAIL.LOG", "ROTATE.TRL", "kestrail.rep", "kestrail.trl"}));
  EXPECT_EQ(station.dir.read("HOME/kestrail.trl"), crlfLines({"73"}));
  EXPECT_EQ(station.dir.read("HOME/ROTATE.TRL"),
            crlfLines({" 2     Rotate count", "Line A", "Line B"}));
}

TEST(ReplyBehaviourInformation, RepliesOverwriteTheEndMarkerOfTheOutboundFile) {
  Bbs station(lowerCaseSettings());
  station.dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
  // The byte 1A is Ctrl-Z, which ends a text file by DOS convention. The new reply has to start on
  // top of it, since a reader that stops there would not see a reply placed behind it.
  station.dir.write("MSGXCH.OUT", crlfLines({"SP OLD < N0SRV", "/EX"}) + "\x1A");
  station.run(remoteRequest("I"));
  EXPECT_EQ(station.dir.read("MSGXCH.OUT"),
            crlfLines({"SP OLD < N0SRV", "/EX", kToRemote, "RE: MSGXCH > Information", "Info", "",
                       kBanner, "", "/EX"}));
}

// A write that fails while a reply is written: the report names the file recorded last, and the
// reply file is cut back to its length before the request, so the request can be answered
// whole again. Writes are the write calls of the run from its start: the new activity log's
// header, the rotation's counter, the checkpoint the reply file joins, then the reply's text,
// which goes out whenever 64 KiB of it are buffered and when the message is closed. A large file
// (12000 lines) makes the reply go out while that file is read.
TEST(ReplyBehaviourFailure, FailedReplyIsCutBackAndNamesTheFileConcerned) {
  // A message from an earlier run. It must come through each failure unchanged, since a cut that
  // goes back too far would lose mail that is already waiting.
  const std::string old = crlfLines({"SP OLD < N0SRV", "/EX"});
  struct Case {
    const char* what;
    const char* subject;
    // Has the form call, number, error: "write:3:ENOSPC" makes the third write call of the run
    // fail as on a full disk.
    const char* failWrite;
    const char* largeFile;  // none, or the file made large
    std::string wantOut;
    const char* wantLastFile;  // none when the run does not fail
    // The rotating line of an information reply is taken before its file is opened, and cutting
    // the file back does not return it. The counter therefore stands at 3 after a failed reply,
    // unless the counter's own write was the one that failed.
    const char* wantCounter;
  } cases[] = {
      {"checkpoint of the information reply's file, before its command line", "INFO",
       "write:3:ENOSPC", nullptr, old, "MSGXCH.OUT", " 3     Rotate count"},
      {"second part of the information text", "INFO", "write:5:ENOSPC", "HOME/KESTRAIL.REP", old,
       "HOME\\KESTRAIL.REP", " 3     Rotate count"},
      // The reply goes out in one write at its end; a failing write names the file recorded
      // when its first bytes were produced, as if every line were written at once.
      {"information reply, written whole after its static trailer", "INFO", "write:4:ENOSPC",
       nullptr, old, "MSGXCH.OUT", " 3     Rotate count"},
      // The first file's message is in the outbound file when the second one's write fails.
      {"second requested file", "A.TXT B.TXT", "write:5:ENOSPC", "FILES/B.TXT", old, "FILES\\B.TXT",
       " 3     Rotate count"},
      // The bytes that fail were produced while A.TXT was sent: it is named, not the rotating
      // list recorded after it.
      {"file reply, written whole after its rotating line", "A.TXT", "write:4:ENOSPC", nullptr, old,
       "FILES\\A.TXT", " 3     Rotate count"},
      // The rotation's own failure is handled there: the line is sent, the counter stays.
      {"counter of the rotation", "INFO", "write:2:ENOSPC", nullptr,
       old + crlfLines({kToRemote, "RE: MSGXCH > Information", "i1", "i2", "73", "", "R1", kBanner,
                        "", "/EX"}),
       nullptr, " 2     Rotate count"},
  };
  Lines largeText;
  // The lines add up to about 370,000 bytes with their line ends, more than five buffers of 64
  // KiB, so the reply is written out several times before the end of the file is reached.
  for (int i = 1; i <= 12000; ++i)
    largeText.push_back("a line of the large file " + std::to_string(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs station(lowerCaseSettings());
    station.dir.write("FILES/A.TXT", crlfLines({"a"}));
    station.dir.write("FILES/B.TXT", crlfLines({"b1", "b2"}));
    station.dir.write("HOME/KESTRAIL.REP", crlfLines({"i1", "i2"}));
    station.dir.write("HOME/KESTRAIL.TRL", crlfLines({"73"}));
    station.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "R1", "R2"}));
    if (c.largeFile != nullptr) station.dir.write(c.largeFile, crlfLines(largeText));
    station.dir.write("MSGXCH.OUT", old);
    const std::string batch = remoteRequest(c.subject);
    // The inbound file is written by hand and its text kept, so that it can be compared with
    // MSGXCH.BAD after the failure.
    station.dir.write("MSGXCH.IN", batch);
    testing::RunResult result = station.launch({}, {{"KESTRAIL_TEST_FAULT", c.failWrite}});
    EXPECT_EQ(station.dir.read("MSGXCH.OUT"), c.wantOut) << c.what;
    // The trailer lines themselves must be unchanged as well, also when the write that fails is
    // the one for the counter.
    EXPECT_EQ(station.dir.read("HOME/ROTATE.TRL"), crlfLines({c.wantCounter, "R1", "R2"}))
        << c.what;
    // Null marks the case in which the run goes on to its normal end: the console shows the start
    // and end lines, and no error log is made.
    if (c.wantLastFile == nullptr) {
      EXPECT_EQ(result.out, testing::consoleStartLine() + testing::consoleEndLine()) << c.what;
      EXPECT_FALSE(station.dir.exists("ERROR.LOG")) << c.what;
      continue;
    }
    EXPECT_EQ(result.out, testing::consoleStartLine() + "Execution Error # 61  Disk full\n")
        << c.what;
    EXPECT_EQ(station.dir.read("ERROR.LOG"), testing::errorReport(61, "", c.wantLastFile))
        << c.what;
    // Only the header is there, because a request whose reply was cut back must not appear as
    // answered.
    EXPECT_EQ(station.dir.read("HOME/KESTRAIL.LOG"), logHeader()) << c.what;
    // The whole batch is kept under this name, including the request that failed.
    EXPECT_EQ(station.dir.read("MSGXCH.BAD"), batch) << c.what;
  }
}

// The endings of file request replies; ROTATE.TRL starts at "R1" of three lines, so the counter
// afterwards tells how many full endings took a rotating line.
TEST(ReplyBehaviourFile, EveryMessageEndingOfTheFileReply) {
  const Lines kFull = {"73 de N0BBS"};
  // The rotating line comes before the empty line here, while in the information reply it comes
  // after it. An ending of this kind uses up one line of the rotation.
  auto fullEnding = [&](const std::string& rotating) {
    return Lines{"73 de N0BBS", rotating, "", kBanner, "/EX"};
  };
  // The short ending has neither the static trailer nor a rotating line, so it leaves the counter
  // as it is.
  const Lines kShort = {kBanner, "/EX"};
  // Opening lines of a message that sends a file. With `from` given, the file was not requested
  // itself but named by that earlier file as its continuation.
  auto found = [](const std::string& name, const std::string& from = "") {
    return Lines{
        kToRemote, "Located > " + name,
        from.empty() ? "Here is the file you requested" : "This file is continued from " + from};
  };
  // Only the opening of the notice. What follows depends on the case: the three instruction lines
  // for a requested name, or a single empty line when a continuation is missing.
  auto missing = [](const std::string& name) {
    return Lines{kToRemote, "File not found > " + name, name + " is not available"};
  };
  // The contents try out how a continuation is recognised. The word may be in upper or lower case
  // and may stand before or after the name, as in PART1.TXT and PART2.TXT. In ODD.TXT the explicit
  // length of 3 keeps the NUL in the string, which would otherwise end after "x".
  const std::map<std::string, std::string> files = {
      {"NOTE.TXT", crlfLines({"note"})},
      {"A.TXT", crlfLines({"a"})},
      {"B.TXT", crlfLines({"b"})},
      {"EMPTY.TXT", ""},
      {"PART1.TXT", crlfLines({"one", "*** CONTINUED IN PART2.TXT ***"})},
      {"PART2.TXT", crlfLines({"two", "see PART3.TXT, continued"})},
      {"PART3.TXT", crlfLines({"three"})},
      {"TO9.TXT", crlfLines({"nine next", "continued: PART9.TXT"})},
      {"LATER.TXT", crlfLines({"to be continued"})},
      {"ALONE.TXT", crlfLines({"CONTINUED", "end"})},
      {"PAGE.TXT", crlfLines({"PAGE 2. CONTINUED ON PART3.TXT"})},
      {"SMALL.TXT", crlfLines({"continued in part2.txt"})},
      {"lower.txt", crlfLines({"in lower case"})},
      {"SELF.TXT", crlfLines({"me", "CONTINUED IN SELF.TXT"})},
      {"PING.TXT", crlfLines({"ping", "CONTINUED IN PONG.TXT"})},
      {"PONG.TXT", crlfLines({"pong", "CONTINUED IN PING.TXT"})},
      {"TWO.TXT", crlfLines({"CONTINUED IN PART3.TXT", "CONTINUED"})},
      {"LATE.TXT", crlfLines({"to be continued", "CONTINUED IN PART3.TXT"})},
      {"TAB.TXT", crlfLines({"CONTINUED\tPART2.TXT"})},  // the tab neither ends nor joins
      {"ODD.TXT", std::string("x\0y", 3) + "\r\nz\x1A"
                                           "rest\r\n"},  // a NUL, then a Ctrl-Z
  };
  // Eight names are requested but seven are answered: A8 gets no message at all. A1 to A6 have the
  // short ending, and A7, as the last message, has the full one.
  Lines eightMissing;
  for (const char* name : {"A1", "A2", "A3", "A4", "A5", "A6"}) {
    eightMissing = joined({eightMissing, missing(name), kInstructions, kShort});
  }
  eightMissing = joined({eightMissing, missing("A7"), kInstructions, fullEnding("R1")});
  // A line with the word CONTINUED is sent with one blank added at its end, which is why such
  // lines differ from the file contents above. SELF.TXT names itself and PONG.TXT names the file
  // it was reached from. Neither name is followed, so these requests come to an end.
  struct Case {
    const char* subject;
    Lines want;
    // The list has three lines and its counter starts at 2. One full ending leaves 3, two leave 4,
    // and three lead back to 2.
    const char* wantCounter;
  } cases[] = {
      {"NOTE.TXT", joined({found("NOTE.TXT"), {"note"}, fullEnding("R1")}), " 3     Rotate count"},
      {"EMPTY.TXT", joined({found("EMPTY.TXT"), fullEnding("R1")}), " 3     Rotate count"},
      {"lower.txt", joined({found("LOWER.TXT"), {"in lower case"}, fullEnding("R1")}),
       " 3     Rotate count"},
      {"NOSUCH.TXT", joined({missing("NOSUCH.TXT"), kInstructions, fullEnding("R1")}),
       " 3     Rotate count"},
      {"X.TXT Y.TXT",
       joined({missing("X.TXT"), kInstructions, kShort, missing("Y.TXT"), kInstructions,
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"A.TXT NOSUCH.TXT B.TXT",
       joined({found("A.TXT"),
               {"a"},
               fullEnding("R1"),
               missing("NOSUCH.TXT"),
               kInstructions,
               kShort,
               found("B.TXT"),
               {"b"},
               fullEnding("R2")}),
       " 4     Rotate count"},
      {"PART1.TXT",
       joined({found("PART1.TXT"),
               {"one", "*** CONTINUED IN PART2.TXT *** "},
               kShort,
               found("PART2.TXT", "PART1.TXT"),
               {"two", "see PART3.TXT, continued "},
               kShort,
               found("PART3.TXT", "PART2.TXT"),
               {"three"},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"TO9.TXT",
       joined({found("TO9.TXT"),
               {"nine next", "continued: PART9.TXT "},
               kShort,
               missing("PART9.TXT"),
               {""},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"TO9.TXT NOTE.TXT",
       joined({found("TO9.TXT"),
               {"nine next", "continued: PART9.TXT "},
               kShort,
               missing("PART9.TXT"),
               {""},
               kShort,
               found("NOTE.TXT"),
               {"note"},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"PART3.TXT TO9.TXT LATER.TXT X.TXT",
       joined({found("PART3.TXT"),
               {"three"},
               fullEnding("R1"),
               found("TO9.TXT"),
               {"nine next", "continued: PART9.TXT "},
               kShort,
               missing("PART9.TXT"),
               {""},
               kShort,
               found("LATER.TXT"),
               {"to be continued "},
               fullEnding("R2"),
               missing("X.TXT"),
               kInstructions,
               fullEnding("R3")}),
       " 2     Rotate count"},
      {"TO9.TXT NOTE.TXT X.TXT",
       joined({found("TO9.TXT"),
               {"nine next", "continued: PART9.TXT "},
               kShort,
               missing("PART9.TXT"),
               {""},
               kShort,
               found("NOTE.TXT"),
               {"note"},
               fullEnding("R1"),
               missing("X.TXT"),
               {""},
               fullEnding("R2")}),
       " 4     Rotate count"},
      {"ALONE.TXT", joined({found("ALONE.TXT"), {"CONTINUED ", "end"}, fullEnding("R1")}),
       " 3     Rotate count"},
      {"NOTE.TXT NOTE.TXT",
       joined({found("NOTE.TXT"),
               {"note"},
               fullEnding("R1"),
               found("NOTE.TXT"),
               {"note"},
               fullEnding("R2")}),
       " 4     Rotate count"},
      {"SELF.TXT", joined({found("SELF.TXT"), {"me", "CONTINUED IN SELF.TXT "}, fullEnding("R1")}),
       " 3     Rotate count"},
      {"PING.TXT",
       joined({found("PING.TXT"),
               {"ping", "CONTINUED IN PONG.TXT "},
               kShort,
               found("PONG.TXT", "PING.TXT"),
               {"pong", "CONTINUED IN PING.TXT "},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"TWO.TXT",
       joined({found("TWO.TXT"),
               {"CONTINUED IN PART3.TXT ", "CONTINUED "},
               kShort,
               found("PART3.TXT", "TWO.TXT"),
               {"three"},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"LATE.TXT",
       joined({found("LATE.TXT"),
               {"to be continued ", "CONTINUED IN PART3.TXT "},
               kShort,
               found("PART3.TXT", "LATE.TXT"),
               {"three"},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"TAB.TXT",
       joined({found("TAB.TXT"),
               {"CONTINUED\tPART2.TXT "},
               kShort,
               missing("CONTINUEDPART2.TXT"),
               {""},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"ODD.TXT", joined({found("ODD.TXT"), {"xy", "z"}, fullEnding("R1")}), " 3     Rotate count"},
      {"A1 A2 A3 A4 A5 A6 A7 A8", eightMissing, " 3     Rotate count"},
      {"PAGE.TXT",
       joined({found("PAGE.TXT"),
               {"PAGE 2. CONTINUED ON PART3.TXT "},
               kShort,
               missing("2."),
               {""},
               fullEnding("R1")}),
       " 3     Rotate count"},
      {"SMALL.TXT",
       joined({found("SMALL.TXT"),
               {"continued in part2.txt "},
               kShort,
               missing("2."),
               {""},
               fullEnding("R1")}),
       " 3     Rotate count"},
  };
  // Messages that are followed by a continuation end short, and so does a missing name with more
  // to come. A found file without a continuation ends in full even in the middle, as A.TXT does.
  // In TWO.TXT the later bare CONTINUED does not undo the name found before it. In PAGE.TXT the
  // first word with a dot, "2.", is taken as the name. SMALL.TXT leads to "2." as well, because
  // the small letters of "part2.txt" do not count.
  for (const Case& c : cases) {
    Bbs station(lowerCaseSettings());
    for (const auto& [name, content] : files) station.dir.write("FILES/" + name, content);
    station.dir.write("HOME/KESTRAIL.TRL", crlfLines(kFull));
    station.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "R1", "R2", "R3"}));
    // The notice for X.TXT depends on what came before. After TO9.TXT and NOTE.TXT it has the
    // empty line of a missing continuation; with LATER.TXT, which contains the word "continued",
    // just before it, the instructions are back.
    station.run(remoteRequest(c.subject));
    EXPECT_EQ(station.dir.read("MSGXCH.OUT"), crlfLines(c.want)) << c.subject;
    EXPECT_EQ(station.dir.read("HOME/ROTATE.TRL"), crlfLines({c.wantCounter, "R1", "R2", "R3"}))
        << c.subject;
    std::string logged = c.subject;  // the log holds the subject in upper case
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and a plain char may be negative.
    for (char& ch : logged) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The status is OK for missing files too; the log line does not tell which of the names were
    // found.
    EXPECT_EQ(station.dir.read("HOME/KESTRAIL.LOG"),
              logHeader() + logEntry("N1REQ@N1BBS.#REG " + logged + " ** OK **"))
        << c.subject;
  }
}

TEST(ReplyBehaviourFile, OnlyBareShortNamesOfTheFilesDirectoryAreFound) {
  struct Case {
    const char* requested;
    bool wantFound;
  } cases[] = {
      {"NOTE.TXT", true},      {"README", true},          {"*.TXT", false},
      {"NOTE.TX?", false},     {"NOTE.*", false},         {"..\\OTHER.TXT", false},
      {"../OTHER.TXT", false}, {"SUB\\INNER.TXT", false}, {"LONGFILENAME.TXT", false},
      {"README.", false},      {"SUBDIR", false},         {"NOTE", false},
      {".TXT", false},
  };
  // The refused names fail for different reasons: wildcards, a path, a name part of more than
  // eight characters, a dot with nothing behind it, a directory, a missing extension, and an
  // extension without a name.
  for (const Case& c : cases) {
    Bbs station(lowerCaseSettings());
    station.dir.write("FILES/NOTE.TXT", crlfLines({"sent"}));
    station.dir.write("FILES/README", crlfLines({"sent"}));
    // LONGFILE.TXT is what LONGFILENAME.TXT becomes when its name is cut to eight characters, so a
    // search that shortened the request would wrongly find it.
    station.dir.write("FILES/LONGFILE.TXT", crlfLines({"sent"}));
    station.dir.write("FILES/SUB/INNER.TXT", crlfLines({"sent"}));
    station.dir.makeDir("FILES/SUBDIR");
    // This file does exist one level above FILES, so the two requests with ".." are refused
    // because of their form and not because there is nothing to send.
    station.dir.write("OTHER.TXT", crlfLines({"sent"}));
    station.run(remoteRequest(c.requested));
    const std::string name = c.requested;
    // There is no rotating list here and the static trailer is empty, so even the last message
    // ends with just the banner and "/EX".
    const Lines want =
        c.wantFound ? Lines{kToRemote,
                            "Located > " + name,
                            "Here is the file you requested",
                            "sent",
                            kBanner,
                            "/EX"}
                    : joined({{kToRemote, "File not found > " + name, name + " is not available"},
                              kInstructions,
                              {kBanner, "/EX"}});
    EXPECT_EQ(station.dir.read("MSGXCH.OUT"), crlfLines(want)) << name;
    // A file reply creates the static trailer when it is absent, as the information reply does,
    // also when the requested file was not found.
    EXPECT_TRUE(station.dir.exists("HOME/KESTRAIL.TRL")) << name;
    EXPECT_EQ(station.dir.read("HOME/KESTRAIL.TRL"), "") << name;
  }
}

// The information reply's trailer line, across requests of one run and across runs.
class ReplyBehaviourRotation : public ::testing::Test {
 protected:
  // No static trailer is written, so the expected replies go straight from the text to the empty
  // line of the trailer block.
  void SetUp() override {
    station.dir.write("HOME/KESTRAIL.REP", crlfLines({"Info"}));
    station.dir.write("FILES/NOTE.TXT", crlfLines({"note"}));
  }
  // An empty argument means that no rotating line was taken. An empty line that was taken looks
  // different, with two empty lines above the banner, and has to be spelled out by the test.
  static Lines information(const std::string& rotating) {
    Lines want = {kToRemote, "RE: MSGXCH > Information", "Info", ""};
    if (!rotating.empty()) want.push_back(rotating);
    want.insert(want.end(), {kBanner, "", "/EX"});
    return want;
  }
  // Runs `count` information requests and returns what they appended.
  std::string runInformation(int count) {
    // Removing the outbound file leaves only the replies of this call to be read. The rotating
    // list stays, so one call goes on where the one before it stopped. An absent file is no error
    // for remove.
    std::filesystem::remove(station.dir.file("MSGXCH.OUT"));
    std::string inbound;
    for (int i = 0; i < count; ++i) inbound += remoteRequest("I");
    station.run(inbound);
    return station.dir.read("MSGXCH.OUT");
  }
  std::string list() const { return station.dir.read("HOME/ROTATE.TRL"); }
  // The test framework builds a new fixture for each test, so files last across the runs within a
  // test but not from one test to the next.
  Bbs station{lowerCaseSettings()};
};

TEST_F(ReplyBehaviourRotation, InformationAndFileRepliesShareTheRotation) {
  station.dir.write("HOME/ROTATE.TRL",
                    crlfLines({" 2     Rotate count", "First", "Second", "Third"}));
  // The counter goes 2, 3, 4, 2, 3. INFO takes "First", NOTE.TXT takes "Second", and X.TXT takes
  // nothing because of its short ending. Y.TXT takes "Third", and HELP starts again at "First".
  station.run(remoteRequest("INFO") + remoteRequest("NOTE.TXT") + remoteRequest("X.TXT Y.TXT") +
              remoteRequest("HELP"));
  EXPECT_EQ(station.dir.read("MSGXCH.OUT"),
            crlfLines(joined({information("First"),
                              {kToRemote, "Located > NOTE.TXT", "Here is the file you requested",
                               "note", "Second", "", kBanner, "/EX"},
                              {kToRemote, "File not found > X.TXT", "X.TXT is not available"},
                              kInstructions,
                              {kBanner, "/EX"},
                              {kToRemote, "File not found > Y.TXT", "Y.TXT is not available"},
                              kInstructions,
                              {"Third", "", kBanner, "/EX"},
                              information("First")})));
  EXPECT_EQ(list(), crlfLines({" 3     Rotate count", "First", "Second", "Third"}));
  // A separate run picks up at 3, which shows that the position is kept in the file and not only
  // in memory.
  EXPECT_EQ(runInformation(1), crlfLines(information("Second")));
  EXPECT_EQ(list(), crlfLines({" 4     Rotate count", "First", "Second", "Third"}));
}

TEST_F(ReplyBehaviourRotation, ListWithoutCounterIsConvertedByTheFirstRun) {
  station.dir.write("HOME/ROTATE.TRL", crlfLines({"Line A", "Line B"}));
  struct Step {
    const char* wantLine;
    const char* wantCounter;
  } steps[] = {
      {"Line A", " 3     Rotate count"},
      {"Line B", " 2     Rotate count"},
      {"Line A", " 3     Rotate count"},
  };
  // The first step converts the list and takes a line in the same run: the new counter line starts
  // at 2, "Line A" is taken, and 3 is what remains. The later steps find the counter in place.
  for (const Step& s : steps) {
    EXPECT_EQ(runInformation(1), crlfLines(information(s.wantLine)));
    EXPECT_EQ(list(), crlfLines({s.wantCounter, "Line A", "Line B"}));
    // The listing is checked after each step so that a temporary file left behind by the
    // conversion would be noticed.
    EXPECT_EQ(station.dir.list("HOME"),
              (Lines{"KESTRAIL.LOG", "KESTRAIL.REP", "KESTRAIL.TRL", "ROTATE.TRL"}));
  }
}

TEST_F(ReplyBehaviourRotation, CounterGrowsToTwoDigitsAndWrapsAcrossRuns) {
  Lines lines = {" 9     Rotate count"};
  for (int i = 2; i <= 11; ++i) lines.push_back("Line " + std::to_string(i));
  station.dir.write("HOME/ROTATE.TRL", crlfLines(lines));
  struct Step {
    const char* wantLine;
    const char* wantCounter;
  } steps[] = {
      {"Line 9", " 10    Rotate count"},
      {"Line 10", " 11    Rotate count"},
      {"Line 11", " 2     Rotate count"},
      {"Line 2", " 3     Rotate count"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(runInformation(1), crlfLines(information(s.wantLine)));
    lines[0] = s.wantCounter;
    EXPECT_EQ(list(), crlfLines(lines));
  }
}

TEST_F(ReplyBehaviourRotation, EmptyTrailerLinesRepeatTheLineBefore) {
  struct Case {
    const char* what;
    Lines list;
    // Its length is also the number of requests sent in the one run.
    std::vector<std::string> wantLines;
    const char* wantCounter;
  } cases[] = {
      {"an empty line in the middle and one at the end",
       {" 2     Rotate count", "A", "", "B", ""},
       {"A", "A", "B", "B", "A"},
       " 3     Rotate count"},
      {"a counter beyond the last line",
       {" 7     Rotate count", "A", "B"},
       {"B", "A"},
       " 3     Rotate count"},
      {"a single trailer line",
       {" 2     Rotate count", "Only"},
       {"Only", "Only"},
       " 2     Rotate count"},
      {"the value 1 means 2", {" 1     Rotate count", "A", "B"}, {"A"}, " 3     Rotate count"},
  };
  for (const Case& c : cases) {
    // The station is shared by the cases, so the list is written anew, together with its starting
    // counter.
    station.dir.write("HOME/ROTATE.TRL", crlfLines(c.list));
    Lines want;
    for (const std::string& line : c.wantLines) {
      const Lines one = information(line);
      want.insert(want.end(), one.begin(), one.end());
    }
    EXPECT_EQ(runInformation(static_cast<int>(c.wantLines.size())), crlfLines(want)) << c.what;
    Lines wantList = c.list;
    wantList[0] = c.wantCounter;
    EXPECT_EQ(list(), crlfLines(wantList)) << c.what;
  }
}

TEST_F(ReplyBehaviourRotation, EmptyFirstTrailerLineGivesEmptyLinesInBothReplies) {
  station.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "", "B"}));
  station.run(remoteRequest("NOTE.TXT") + remoteRequest("I") + remoteRequest("I"));
  EXPECT_EQ(station.dir.read("MSGXCH.OUT"),
            crlfLines(joined(
                {{kToRemote, "Located > NOTE.TXT", "Here is the file you requested", "note", "", "",
                  kBanner, "/EX"},
                 information("B"),
                 {kToRemote, "RE: MSGXCH > Information", "Info", "", "", kBanner, "", "/EX"}})));
  EXPECT_EQ(list(), crlfLines({" 3     Rotate count", "", "B"}));
}

TEST_F(ReplyBehaviourRotation, NothingToTakeLeavesTheListAsItIs) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"counter line only", " 2     Rotate count\r\n"},
  };
  for (const Case& c : cases) {
    station.dir.write("HOME/ROTATE.TRL", c.content);
    // Two requests make sure that the first one left nothing behind that the second could take.
    EXPECT_EQ(runInformation(2), crlfLines(joined({information(""), information("")}))) << c.what;
    // The comparison covers the whole content: the empty file must not gain a counter line, and
    // the lone counter must stay at 2.
    EXPECT_EQ(list(), c.content) << c.what;
  }
}

TEST_F(ReplyBehaviourRotation, ReadOnlyListsAreNeverChanged) {
  struct Case {
    const char* what;
    Lines list;
    const char* wantLine;
    // What ROTATE.TMP holds afterwards. Empty means that the file must not exist.
    std::string wantTemporary;
  } cases[] = {
      {"with counter line", {" 3     Rotate count", "A", "B", "C"}, "B", ""},
      {"without counter line",
       {"Line A", "Line B"},
       "",
       crlfLines({" 2     Rotate count", "Line A", "Line B"})},
  };
  for (const Case& c : cases) {
    // A temporary file from the case before would spoil the check below, so both files are removed
    // and each case starts from its own list.
    std::filesystem::remove(station.dir.file("HOME/ROTATE.TMP"));
    std::filesystem::remove(station.dir.file("HOME/ROTATE.TRL"));
    station.dir.write("HOME/ROTATE.TRL", crlfLines(c.list));
    ::chmod(station.dir.file("HOME/ROTATE.TRL").c_str(), 0444);
    // The counter cannot be moved on, so both replies carry the same line: "B" for counter 3. A
    // list without a counter cannot be converted in place, and its replies go out with no rotating
    // line at all.
    EXPECT_EQ(runInformation(2),
              crlfLines(joined({information(c.wantLine), information(c.wantLine)})))
        << c.what;
    // For the second list, ROTATE.TMP already exists when this further run starts, and the result
    // must still be the same.
    EXPECT_EQ(runInformation(1), crlfLines(information(c.wantLine))) << c.what;
    EXPECT_EQ(list(), crlfLines(c.list)) << c.what;
    EXPECT_EQ(station.dir.exists("HOME/ROTATE.TMP"), !c.wantTemporary.empty()) << c.what;
    // The list was converted as far as the temporary file, counter line included, and stays there
    // because the read-only original is not replaced.
    EXPECT_EQ(station.dir.read("HOME/ROTATE.TMP"), c.wantTemporary) << c.what;
    ::chmod(station.dir.file("HOME/ROTATE.TRL").c_str(), 0644);
  }
}

}  // namespace
}  // namespace kestrail
