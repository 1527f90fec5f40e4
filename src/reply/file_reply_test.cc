/*
 * Checks file replies by putting files into a test directory, running sendFileReply on a request
 * and comparing what MSGXCH.OUT then holds with the expected lines. The scan of continuation lines
 * is tested on its own first. Replies are added to the end of the outbound file, and ask() sets
 * only the word slots it is given, so tests that loop over cases remove or rewrite that file, and
 * clear subjectWords where the number of words changes.
 */
#include "reply/file_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_journal.h"
#include "testing/bbs_fixture.h"
#include "testing/reply_test_support.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::kBanner;

// The first line of every message, so it also marks in the output where a message begins.
constexpr const char* kCommand = "SP N1REQ@N1BBS.#REG < N0SRV";

// Characters other than digits, capitals, points and blanks are dropped without ending a token. So
// "part2.txt" leaves "2.", a tab joins "IN" and "PART2.TXT" into one name, and brackets, hyphens,
// commas and a CR vanish.
TEST(ReplyContinuationScan, NamesTheFirstTokenWithAPoint) {
  struct Case {
    const char* line;  // as read; the scan gets it with its closing blank
    const char* want;
  } cases[] = {
      {"CONTINUED IN PART2.TXT", "PART2.TXT"},    {"*** CONTINUED IN PART2.TXT ***", "PART2.TXT"},
      {"see PART2.TXT, continued", "PART2.TXT"},  {"continued in part2.txt", "2."},
      {"PAGE 2. CONTINUED ON PART3.TXT", "2."},   {"CONTINUED", ""},
      {"TO BE CONTINUED NEXT WEEK", ""},          {"CONTINUED IN\tPART2.TXT", "INPART2.TXT"},
      {"CONTINUED IN (PART-2.TXT)", "PART2.TXT"}, {"CONTINUED IN PART2.TXT\r", "PART2.TXT"},
  };
  // The added blank is needed: only a blank ends a token, so a name at the very end of the line
  // would otherwise be lost.
  for (const Case& c : cases) {
    EXPECT_EQ(scanContinuationLine(std::string(c.line) + " "), c.want) << "'" << c.line << "'";
  }
}

// Runs requests against the fixture's directory and builds the expected message lines. The helpers
// leave out message endings, since these depend on the trailer files a test sets up and on the
// words that follow.
class ReplyFileTest : public testing::ReplyTestBase {
 protected:
  void ask(const std::vector<std::string>& words) {
    // Words go in from slot 1, where sendFileReply starts reading. Slots beyond the given words
    // keep their old content, so a shorter list after a longer one needs subjectWords cleared
    // first.
    for (std::size_t i = 0; i < words.size(); ++i) request.subjectWords[i + 1] = words[i];
    sendFileReply(files, config, request, journal);
  }
  std::string outbound() { return dir.read("MSGXCH.OUT"); }
  // The notice with its instructions, without the ending. It fits only a request whose sender is
  // not addressed by name and where no continuation file was named before; otherwise the "Sorry"
  // text is added or an empty line replaces the instructions.
  static std::vector<std::string> notFound(const std::string& name) {
    return {kCommand,
            "File not found > " + name,
            name + " is not available",
            "Did you request it properly ?",
            "Send a (P) message to MSGXCH @ N0BBS Subject H ",
            "for complete operating instructions."};
  }
  // Works on copies, so a test can write want = join({want, ...}) to extend a list by itself.
  static std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

// Fixes the order of the full ending: static trailer, rotating line with an empty line after it,
// trailer line, "/EX". The file's own empty line, indent and tab have to arrive unchanged.
TEST_F(ReplyFileTest, SendsAFileWholeWithTheFullEnding) {
  dir.write("FILES/README.TXT", "Line one\r\n\r\n  indented\tline\r\n");
  dir.write("HOME/KESTRAIL.TRL", "73 de N0BBS\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating A"}));
  request.holdReplies = true;  // file replies never go to the held file
  ask({"README.TXT"});
  EXPECT_EQ(
      outbound(),
      crlfLines({kCommand, "Located > README.TXT", "Here is the file you requested", "Line one", "",
                 "  indented\tline", "73 de N0BBS", "Rotating A", "", kBanner, "/EX"}));
  EXPECT_FALSE(dir.exists("2000.OUT"));
  EXPECT_EQ(request.status, LogStatus::ok);
  EXPECT_EQ(request.trailerLine, kBanner);
}

TEST_F(ReplyFileTest, ALongFileGoesOutByteForByteAndItsCommandLinesStillGetTheirBlank) {
  // Long enough to be copied from file to file, with the header at a place that lets it.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "plain line " + std::to_string(i) + " of the file\r\n";
  const std::string header =
      crlfLines({kCommand, "Located > LONG.TXT", "Here is the file you requested"});
  // The filler makes the file's text start at a multiple of 4096: the header lines take 81 bytes,
  // so 4015 bytes of filler put the first text byte at offset 4096.
  dir.write("MSGXCH.OUT", std::string(4096 - header.size() % 4096, 'x'));
  const std::string old = dir.read("MSGXCH.OUT");
  dir.write("HOME/KESTRAIL.TRL", "73\r\n");
  struct Case {
    const char* what;
    std::string lines;  // put after the 1000th line
    std::string sent;
  } cases[] = {
      {"plain lines only", "", ""},
      {"an end line", "/EX\r\n", " /EX\r\n"},
      {"an abort line in small letters", "/ab now\r\n", " /ab now\r\n"},
  };
  for (const Case& c : cases) {
    // The blank after the number makes the match exact. Numbering starts at 0, so 1000 lines lie
    // before the cut.
    const std::size_t cut = text.find("plain line 1000 ");
    dir.write("FILES/LONG.TXT", text.substr(0, cut) + c.lines + text.substr(cut));
    // Restores the filler, since the previous case's reply was added behind it and would move the
    // text off its place.
    dir.write("MSGXCH.OUT", old);
    ask({"LONG.TXT"});
    // An inserted "/EX" or "/ab" line gets a blank in front, so that it does not act as a command
    // in the middle of the message, while the plain text on both sides stays the same byte for
    // byte.
    EXPECT_EQ(outbound(), old + header + text.substr(0, cut) + c.sent + text.substr(cut) +
                              crlfLines({"73", kBanner, "/EX"}))
        << c.what;
  }
}

// The rotating line carries its own CR LF and writeLine adds another, hence the empty line. An
// empty trailer line is therefore still a non-empty string and gives two empty lines, whereas a
// list with only its counter gives nothing at all.
TEST_F(ReplyFileTest, RotatingLineOfTheFullEndingIsFollowedByAnEmptyLine) {
  struct Case {
    const char* what;
    std::string list;  // "" for no rotation file
    std::vector<std::string> wantBeforeBanner;
  } cases[] = {
      {"no rotation file", "", {}},
      {"a trailer line", crlfLines({" 2     Rotate count", "Rot"}), {"Rot", ""}},
      {"an empty first trailer line", crlfLines({" 2     Rotate count", "", "B"}), {"", ""}},
      {"a counter line only", crlfLines({" 2     Rotate count"}), {}},
  };
  dir.write("FILES/README.TXT", "Text\r\n");
  for (const Case& c : cases) {
    // Both files go before each case: the old reply would stand in front of the new one, and the
    // first case's lack of a rotation list has to hold whatever ran before.
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    std::filesystem::remove(dir.file("HOME/ROTATE.TRL"));
    if (!c.list.empty()) dir.write("HOME/ROTATE.TRL", c.list);
    ask({"README.TXT"});
    EXPECT_EQ(outbound(), crlfLines(join({{kCommand, "Located > README.TXT",
                                           "Here is the file you requested", "Text"},
                                          c.wantBeforeBanner,
                                          {kBanner, "/EX"}})))
        << c.what;
  }
}

// The greeting is written without a line end, so the next sentence follows the comma on the same
// line.
TEST_F(ReplyFileTest, GreetsByNameWithoutABlankAfterTheComma) {
  dir.write("FILES/README.TXT", "Text\r\n");
  request.senderName = "John";
  ask({"README.TXT"});
  EXPECT_EQ(outbound(),
            crlfLines({kCommand, "Located > README.TXT",
                       "Hello John,Here is the file you requested", "Text", kBanner, "/EX"}));
  EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), "");
}

// The two messages use different name checks. For a found file a single blank already counts as a
// name and gives "Hello  ,", while the notice ignores names made of blanks only and accepts "J".
TEST_F(ReplyFileTest, FoundFilesGreetAnyNameAndNoticesOnlyAStrictlyPresentOne) {
  struct Case {
    const char* name;
    const char* wantGreeting;  // the line after "Located > A.TXT"
    const char* wantNotice;    // the line after "File not found > X.TXT"
  } cases[] = {
      {"", "Here is the file you requested", "X.TXT is not available"},
      {" ", "Hello  ,Here is the file you requested", "X.TXT is not available"},
      {"  ", "Hello   ,Here is the file you requested", "X.TXT is not available"},
      {"J", "Hello J,Here is the file you requested", "Sorry, J X.TXT is not available"},
      {"John", "Hello John,Here is the file you requested", "Sorry, John X.TXT is not available"},
  };
  dir.write("FILES/A.TXT", "a\r\n");
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    request.senderName = c.name;
    ask({"A.TXT", "X.TXT"});
    EXPECT_EQ(outbound(),
              crlfLines({kCommand, "Located > A.TXT", c.wantGreeting, "a", kBanner, "/EX", kCommand,
                         "File not found > X.TXT", c.wantNotice, "Did you request it properly ?",
                         "Send a (P) message to MSGXCH @ N0BBS Subject H ",
                         "for complete operating instructions.", kBanner, "/EX"}))
        << "'" << c.name << "'";
  }
}

// The reply shows the name as it was requested, not as it is spelled on the disk.
TEST_F(ReplyFileTest, LowerCaseFileOnDiskIsFoundByTheUpperCaseName) {
  dir.write("FILES/readme.txt", "lower\r\n");
  ask({"README.TXT"});
  EXPECT_EQ(outbound(), crlfLines({kCommand, "Located > README.TXT",
                                   "Here is the file you requested", "lower", kBanner, "/EX"}));
}

TEST_F(ReplyFileTest, NamesThatAreNotBareShortNamesAreNeverFound) {
  // These files are what a careless look-up would hit: OTHER.TXT matches the wildcard and the name
  // with its closing point, LONGFILE.TXT is the long name cut to eight characters, and the second
  // OTHER.TXT lies one directory above FILES.
  dir.write("FILES/OTHER.TXT", "inside\r\n");
  dir.write("FILES/LONGFILE.TXT", "inside\r\n");
  dir.write("OTHER.TXT", "outside\r\n");
  dir.write("FILES/longfilename.txt", "long\r\n");
  ask({"*.TXT", "..\\OTHER.TXT", "../OTHER.TXT", "LONGFILENAME.TXT", "OTHER.TXT."});
  std::vector<std::string> want;
  // No trailer or rotation file exists here, so the short ending of the earlier notices and the
  // full ending of the last one look the same.
  for (const char* name : {"*.TXT", "..\\OTHER.TXT", "../OTHER.TXT", "LONGFILENAME.TXT"}) {
    want = join({want, notFound(name), {kBanner, "/EX"}});
  }
  want = join({want, notFound("OTHER.TXT."), {kBanner, "/EX"}});
  EXPECT_EQ(outbound(), crlfLines(want));
}

TEST_F(ReplyFileTest, ControlCharactersOfARequestedNameAreShownAsQuestionMarks) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the B
  // would otherwise become part of it.
  ask(
      {"A\x1A"
       "B.TXT\rX"});
  EXPECT_EQ(outbound(), crlfLines(join({notFound("A?B.TXT?X"), {kBanner, "/EX"}})));
}

// Another word follows A.TXT, so its notice gets the short ending; only the last notice takes the
// full one, and the rotating line appears once.
TEST_F(ReplyFileTest, TwoMissingNamesEndDifferently) {
  request.senderName = "John";
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating A"}));
  ask({"A.TXT", "B.TXT"});
  EXPECT_EQ(
      outbound(),
      crlfLines({kCommand, "File not found > A.TXT", "Sorry, John A.TXT is not available",
                 "Did you request it properly ?", "Send a (P) message to MSGXCH @ N0BBS Subject H ",
                 "for complete operating instructions.", kBanner, "/EX", kCommand,
                 "File not found > B.TXT", "Sorry, John B.TXT is not available",
                 "Did you request it properly ?", "Send a (P) message to MSGXCH @ N0BBS Subject H ",
                 "for complete operating instructions.", "Rotating A", "", kBanner, "/EX"}));
}

// PART1.TXT gets the short ending because its continuation follows, and PART2.TXT the full one.
// The whole chain thus takes a single rotating line, and "Rotating B" stays unused. The
// continuation line goes out with the blank that was appended for the scan.
TEST_F(ReplyFileTest, FollowsAContinuationChain) {
  dir.write("FILES/PART1.TXT", "First half\r\nCONTINUED IN PART2.TXT\r\n");
  dir.write("FILES/PART2.TXT", "Second half\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating A", "Rotating B"}));
  request.senderName = "John";
  ask({"PART1.TXT"});
  EXPECT_EQ(outbound(),
            crlfLines({kCommand, "Located > PART1.TXT", "Hello John,Here is the file you requested",
                       "First half", "CONTINUED IN PART2.TXT ", kBanner, "/EX", kCommand,
                       "Located > PART2.TXT", "Hello John,This file is continued from PART1.TXT",
                       "Second half", "Rotating A", "", kBanner, "/EX"}));
}

// The stars are skipped, so the blank after them ends an empty token and the scan goes on to
// PART2.TXT. The sender did not ask for that name, and an empty line takes the place of the
// request instructions.
TEST_F(ReplyFileTest, MissingContinuationGetsAnEmptyLineForTheInstructions) {
  dir.write("FILES/PART1.TXT", "First half\r\n*** CONTINUED IN PART2.TXT ***\r\n");
  ask({"PART1.TXT"});
  EXPECT_EQ(
      outbound(),
      crlfLines({kCommand, "Located > PART1.TXT", "Here is the file you requested", "First half",
                 "*** CONTINUED IN PART2.TXT *** ", kBanner, "/EX", kCommand,
                 "File not found > PART2.TXT", "PART2.TXT is not available", "", kBanner, "/EX"}));
}

// The scan stops at "2.", the first token with a point, and never reaches PART3.TXT. That file
// exists here so that sending it by mistake would show.
TEST_F(ReplyFileTest, APointInAnEarlierTokenNamesThatToken) {
  dir.write("FILES/PAGES.TXT", "PAGE 2. CONTINUED ON PART3.TXT\r\n");
  dir.write("FILES/PART3.TXT", "never sent\r\n");
  ask({"PAGES.TXT"});
  EXPECT_EQ(outbound(),
            crlfLines({kCommand, "Located > PAGES.TXT", "Here is the file you requested",
                       "PAGE 2. CONTINUED ON PART3.TXT ", kBanner, "/EX", kCommand,
                       "File not found > 2.", "2. is not available", "", kBanner, "/EX"}));
}

// The first line names nothing, so scanning goes on; after PART2.TXT is found, later lines are no
// longer scanned. All four still get the closing blank, since that depends only on the word
// CONTINUED.
TEST_F(ReplyFileTest, FirstContinuationLineThatNamesAFileWins) {
  dir.write("FILES/INTRO.TXT",
            "TO BE CONTINUED\r\nCONTINUED IN PART2.TXT\r\nCONTINUED\r\nCONTINUED IN PART9.TXT\r\n");
  dir.write("FILES/PART2.TXT", "two\r\n");
  ask({"INTRO.TXT"});
  EXPECT_EQ(outbound(),
            crlfLines({kCommand, "Located > INTRO.TXT", "Here is the file you requested",
                       "TO BE CONTINUED ", "CONTINUED IN PART2.TXT ", "CONTINUED ",
                       "CONTINUED IN PART9.TXT ", kBanner, "/EX", kCommand, "Located > PART2.TXT",
                       "This file is continued from INTRO.TXT", "two", kBanner, "/EX"}));
}

// The names already sent are kept for the whole request, so a chain also ends at a file sent for
// an earlier word. They are checked only for continuations: a name that stands twice in the
// subject is sent twice.
TEST_F(ReplyFileTest, ChainBackToAFileAlreadySentEndsThere) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> words;
    std::vector<std::string> wantSubjects;
  } cases[] = {
      {"a file naming itself",
       {{"SELF.TXT", "CONTINUED IN SELF.TXT"}},
       {"SELF.TXT"},
       {"Located > SELF.TXT"}},
      {"two files naming each other",
       {{"A.TXT", "CONTINUED IN B.TXT"}, {"B.TXT", "CONTINUED IN A.TXT"}},
       {"A.TXT"},
       {"Located > A.TXT", "Located > B.TXT"}},
      {"a chain back to an earlier requested file",
       {{"A.TXT", "plain"}, {"B.TXT", "CONTINUED IN A.TXT"}},
       {"A.TXT", "B.TXT"},
       {"Located > A.TXT", "Located > B.TXT"}},
      {"the same file requested twice is sent twice",
       {{"A.TXT", "plain"}},
       {"A.TXT", "A.TXT"},
       {"Located > A.TXT", "Located > A.TXT"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    // Written anew so that each case starts from the same counter. With "Rot" as the only trailer
    // line, counting that line counts the full endings.
    dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rot"}));
    for (const auto& [name, text] : c.files) dir.write("FILES/" + name, text + "\r\n");
    // Without this, the second word of one case would still be requested in a later case that has
    // only one.
    request.subjectWords = {};
    ask(c.words);
    std::vector<std::string> lines;
    std::string all = outbound();
    // Takes one line off the front of the text per round: the search starts at the beginning again
    // after each erase, and 2 is the length of the CR LF.
    for (std::size_t at = 0; (at = all.find("\r\n")) != std::string::npos; all.erase(0, at + 2)) {
      lines.push_back(all.substr(0, at));
    }
    std::vector<std::string> subjects;
    std::size_t fullEndings = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The line after the command line tells which file the message is about.
      if (lines[i] == kCommand) subjects.push_back(lines[i + 1]);
      if (lines[i] == "Rot") ++fullEndings;
    }
    EXPECT_EQ(subjects, c.wantSubjects) << c.what;
    // Each requested name's chain ends with one full ending, the last message included.
    EXPECT_EQ(fullEndings, c.words.size()) << c.what;
    EXPECT_EQ(lines.back(), "/EX") << c.what;
  }
}

// A file naming itself counts as naming no continuation. It therefore gets the full ending
// although another word follows, and the flag is cleared again, so the notice for GONE.TXT carries
// the instructions.
TEST_F(ReplyFileTest, RepeatedNameGetsTheFullEndingAndLaterNoticesTheInstructions) {
  dir.write("FILES/SELF.TXT", "CONTINUED IN SELF.TXT\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rot"}));
  ask({"SELF.TXT", "GONE.TXT"});
  EXPECT_EQ(outbound(),
            crlfLines(join({{kCommand, "Located > SELF.TXT", "Here is the file you requested",
                             "CONTINUED IN SELF.TXT ", "Rot", "", kBanner, "/EX"},
                            notFound("GONE.TXT"),
                            {"Rot", "", kBanner, "/EX"}})));
}

// The flag belongs to the request and not to a single word. PART2.TXT has no line to scan and
// leaves it set by PART1.TXT, so the notice for GONE.TXT has an empty line instead of the
// instructions.
TEST_F(ReplyFileTest, ContinuationFlagCarriesOverToTheNextRequestedName) {
  dir.write("FILES/PART1.TXT", "CONTINUED IN PART2.TXT\r\n");
  dir.write("FILES/PART2.TXT", "end\r\n");
  ask({"PART1.TXT", "GONE.TXT"});
  const std::string all = outbound();
  EXPECT_NE(all.find(crlfLines(
                {"File not found > GONE.TXT", "GONE.TXT is not available", "", kBanner, "/EX"})),
            std::string::npos)
      << all;
}

// Lines with the word in either case are scanned and get the closing blank, but neither holds a
// token with a point, so no file follows.
TEST_F(ReplyFileTest, ContinuationLineNamingNothingEndsTheFileNormally) {
  dir.write("FILES/NOTE.TXT", "CONTINUED\r\nto be continued next week\r\n");
  dir.write("HOME/KESTRAIL.TRL", "73 de N0BBS\r\n");
  dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rot"}));
  ask({"NOTE.TXT"});
  EXPECT_EQ(outbound(), crlfLines({kCommand, "Located > NOTE.TXT", "Here is the file you requested",
                                   "CONTINUED ", "to be continued next week ", "73 de N0BBS", "Rot",
                                   "", kBanner, "/EX"}));
  // The full ending reads the rotation list after the static trailer, which leaves it as the last
  // file recorded.
  EXPECT_EQ(journal.lastFileOpened(), "HOME\\ROTATE.TRL");
}

TEST_F(ReplyFileTest, ContinuationFlagIsSetByEveryScanAndKeptOtherwise) {
  struct Case {
    const char* what;
    std::vector<std::string> words;  // GONE.TXT, always last, is missing
    bool wantInstructions;
  } cases[] = {
      {"no continuation line before", {"PLAIN.TXT", "GONE.TXT"}, true},
      {"a chain before", {"PART1.TXT", "GONE.TXT"}, false},
      {"a file without continuation lines keeps the flag",
       {"PART1.TXT", "PLAIN.TXT", "GONE.TXT"},
       false},
      {"a continuation line naming nothing clears it", {"PART1.TXT", "NOTE.TXT", "GONE.TXT"}, true},
      {"a missing continuation keeps it", {"BROKEN.TXT", "GONE.TXT"}, false},
  };
  dir.write("FILES/PLAIN.TXT", "plain\r\n");
  dir.write("FILES/PART1.TXT", "CONTINUED IN PART2.TXT\r\n");
  dir.write("FILES/PART2.TXT", "end\r\n");
  dir.write("FILES/NOTE.TXT", "TO BE CONTINUED\r\n");
  dir.write("FILES/BROKEN.TXT", "CONTINUED IN LOST.TXT\r\n");
  for (const Case& c : cases) {
    std::filesystem::remove(dir.file("MSGXCH.OUT"));
    request.subjectWords = {};
    ask(c.words);
    // The first lines after the notice tell the two forms apart: the instructions, or an empty
    // line with the trailer line right behind it.
    const std::string wantAfterNotice = c.wantInstructions
                                            ? crlfLines({"Did you request it properly ?"})
                                            : crlfLines({"", kBanner});
    const std::string all = outbound();
    const std::string notice =
        crlfLines({"File not found > GONE.TXT", "GONE.TXT is not available"});
    const std::size_t at = all.find(notice);
    // Has to stop the test here, because npos plus the notice's length would wrap round and
    // compare some unrelated place.
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << all;
    EXPECT_EQ(all.substr(at + notice.size(), wantAfterNotice.size()), wantAfterNotice)
        << c.what << "\n"
        << all;
  }
}

TEST_F(ReplyFileTest, StopsAtTheFirstEmptyWordAndReopensBeforeEachLookUp) {
  dir.write("MSGXCH.OUT", "OLD\r\n");
  dir.write("FILES/A.TXT", "a\r\n");
  // Set directly and not through ask(), to leave slot 3 empty. The A.TXT in slot 4 must not be
  // sent, and B.TXT counts as the last word.
  request.subjectWords[1] = "A.TXT";
  request.subjectWords[2] = "B.TXT";
  request.subjectWords[4] = "A.TXT";
  sendFileReply(files, config, request, journal);
  // Starts with the old content, since replies go behind what the outbound file already holds.
  const std::string firstMessage =
      "OLD\r\n" + crlfLines({kCommand, "Located > A.TXT", "Here is the file you requested", "a",
                             kBanner, "/EX"});
  EXPECT_EQ(outbound(), firstMessage + crlfLines(join({notFound("B.TXT"), {kBanner, "/EX"}})));
  // A failure would cut the whole request back, to what the file held before it.
  journal.rollBack();
  EXPECT_EQ(outbound(), "OLD\r\n");
}

}  // namespace
}  // namespace kestrail
