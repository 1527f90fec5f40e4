#include "reply/rotating_trailer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/run_journal.h"
#include "testing/reply_test_support.h"

namespace kestrail {
namespace {

using testing::crlfLines;

class ReplyRotatingTest : public testing::ReplyTestBase {
 protected:
  // Gives the raw bytes with their CR LF, so a changed line end or a shifted line fails a
  // comparison just as a changed text does.
  std::string list() { return dir.read("HOME/ROTATE.TRL"); }
  void writeList(const std::vector<std::string>& lines) {
    dir.write("HOME/ROTATE.TRL", crlfLines(lines));
  }
  void makeReadOnly(const std::string& name) { ::chmod(dir.file(name).c_str(), 0444); }
};

TEST(ReplyRotatingCounter, TellsTheCounterLineFromATrailerLine) {
  // A counter line is a number above zero followed by nothing, by blanks, or by the beginning of
  // "Rotate count" in either case. Other words after the number make it trailer text, as in "73 de
  // N0BBS", which must not be overwritten.
  struct Case {
    const char* line;
    bool want;
  } cases[] = {
      {" 2     Rotate count", true},
      {" 10    Rotate count", true},
      {"3 Rotate count", true},
      {" 4  Rotate cou", true},  // a short counter line cut by its own rewrite
      {"7", true},
      {" 12   ", true},
      {"5 rotate count", true},
      {"", false},
      {"0 Rotate count", false},
      {"Line A", false},
      {"3 ways to reach the sysop", false},
      {"73 de N0BBS", false},
      {"144.390 is the APRS frequency", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRotateCounterLine(c.line), c.want) << "'" << c.line << "'";
  }
}

TEST_F(ReplyRotatingTest, WorkedRotationAcrossCalls) {
  writeList({" 2     Rotate count", "First", "Second", "Third"});
  struct Step {
    const char* wantLine;
    const char* wantCounter;
  } steps[] = {
      {"First\r\n", " 3     Rotate count"},
      {"Second\r\n", " 4     Rotate count"},
      {"Third\r\n", " 2     Rotate count"},
      {"First\r\n", " 3     Rotate count"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(takeRotatingLine(files, config, journal), s.wantLine);
    EXPECT_EQ(list(), crlfLines({s.wantCounter, "First", "Second", "Third"}));
  }
  EXPECT_EQ(journal.lastFileOpened(), "HOME\\ROTATE.TRL");
}

TEST_F(ReplyRotatingTest, TwoDigitCounterKeepsTheLineLength) {
  std::vector<std::string> lines = {" 9     Rotate count"};
  // "Line i" stands on line i of the file, so the returned text names the counter value that chose
  // it.
  for (int i = 2; i <= 12; ++i) lines.push_back("Line " + std::to_string(i));
  writeList(lines);
  EXPECT_EQ(takeRotatingLine(files, config, journal), "Line 9\r\n");
  // The second digit takes the place of one of the five blanks. The line stays 19 characters long,
  // so the lines behind it need not move.
  lines[0] = " 10    Rotate count";
  EXPECT_EQ(list(), crlfLines(lines));
  EXPECT_EQ(takeRotatingLine(files, config, journal), "Line 10\r\n");
}

TEST_F(ReplyRotatingTest, ListWithoutCounterLineIsConvertedOnce) {
  writeList({"Line A", "Line B"});
  EXPECT_EQ(takeRotatingLine(files, config, journal), "Line A\r\n");
  EXPECT_EQ(list(), crlfLines({" 3     Rotate count", "Line A", "Line B"}));
  EXPECT_FALSE(dir.exists("HOME/ROTATE.TMP"));
  EXPECT_EQ(takeRotatingLine(files, config, journal), "Line B\r\n");
  EXPECT_EQ(takeRotatingLine(files, config, journal), "Line A\r\n");
}

TEST_F(ReplyRotatingTest, FirstTrailerLineThatBeginsWithANumberIsKept) {
  writeList({"3 ways to reach the sysop", "Second"});
  EXPECT_EQ(takeRotatingLine(files, config, journal), "3 ways to reach the sysop\r\n");
  EXPECT_EQ(list(), crlfLines({" 3     Rotate count", "3 ways to reach the sysop", "Second"}));
}

TEST_F(ReplyRotatingTest, ShortCounterLineKeepsCounting) {
  writeList({"2 Rotate count", "A", "B", "C"});
  EXPECT_EQ(takeRotatingLine(files, config, journal), "A\r\n");
  // The rewrite fills exactly the 14 characters of the old line, so the text loses its last two
  // letters rather than running into "A".
  EXPECT_EQ(list(), crlfLines({" 3  Rotate cou", "A", "B", "C"}));
  EXPECT_EQ(takeRotatingLine(files, config, journal), "B\r\n");
  EXPECT_EQ(takeRotatingLine(files, config, journal), "C\r\n");
  EXPECT_EQ(list(), crlfLines({" 2  Rotate cou", "A", "B", "C"}));
}

TEST_F(ReplyRotatingTest, WalksAsTheCounterAndTheLinesSay) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    std::vector<std::string> wantLines;
    std::string wantCounterAfter;
  } cases[] = {
      {"single trailer line",
       {" 2     Rotate count", "Only"},
       {"Only\r\n", "Only\r\n"},
       " 2     Rotate count"},
      {"counter beyond the end",
       {" 9     Rotate count", "A", "B"},
       {"B\r\n", "A\r\n"},
       " 3     Rotate count"},
      {"value 1 means 2", {" 1     Rotate count", "A", "B"}, {"A\r\n"}, " 3     Rotate count"},
      {"empty line repeats the one before",
       {" 3     Rotate count", "A", "", "C"},
       {"A\r\n", "C\r\n", "A\r\n"},
       " 3     Rotate count"},
      {"empty first trailer line",
       {" 2     Rotate count", "", "B"},
       {"\r\n", "B\r\n"},
       " 2     Rotate count"},
      {"extra empty line at the end",
       {" 2     Rotate count", "A", "B", ""},
       {"A\r\n", "B\r\n", "B\r\n", "A\r\n"},
       " 3     Rotate count"},
  };
  for (const Case& c : cases) {
    writeList(c.list);
    for (const std::string& want : c.wantLines) {
      EXPECT_EQ(takeRotatingLine(files, config, journal), want) << c.what;
    }
    std::vector<std::string> wantList = c.list;
    wantList[0] = c.wantCounterAfter;
    EXPECT_EQ(list(), crlfLines(wantList)) << c.what;
  }
}

TEST_F(ReplyRotatingTest, NoListOrNothingToTakeGivesEmpty) {
  EXPECT_EQ(takeRotatingLine(files, config, journal), "");
  // Asking for a line must not create the list.
  EXPECT_FALSE(dir.exists("HOME/ROTATE.TRL"));

  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"counter line only", " 2     Rotate count\r\n"},
      {"counter line without line end", " 2     Rotate count"},
  };
  for (const Case& c : cases) {
    dir.write("HOME/ROTATE.TRL", c.content);
    EXPECT_EQ(takeRotatingLine(files, config, journal), "") << c.what;
    // With no trailer line to give, the counter is not touched and a missing line end is not
    // added.
    EXPECT_EQ(list(), c.content) << c.what;
  }
}

TEST_F(ReplyRotatingTest, ReadOnlyListGivesTheSameLineAndStaysUnchanged) {
  // The platform treats a file without owner-write bit as read-only, for root as well.
  writeList({" 3     Rotate count", "A", "B", "C"});
  makeReadOnly("HOME/ROTATE.TRL");
  EXPECT_EQ(takeRotatingLine(files, config, journal), "B\r\n");
  EXPECT_EQ(takeRotatingLine(files, config, journal), "B\r\n");
  EXPECT_EQ(list(), crlfLines({" 3     Rotate count", "A", "B", "C"}));
}

TEST_F(ReplyRotatingTest, ATakeOpensTheListOnceAndWritesOnlyTheCounter) {
  writeList({" 2     Rotate count", "First", "Second"});
  // Starts the counts afresh so that the figures below belong to the one take.
  host.disk.resetCounts();
  EXPECT_EQ(takeRotatingLine(files, config, journal), "First\r\n");
  // One open serves both the read and the write of the counter.
  EXPECT_EQ(host.disk.count(testing::DiskCall::open), 1);
  EXPECT_EQ(host.disk.count(testing::DiskCall::read), 1);
  EXPECT_EQ(host.disk.count(testing::DiskCall::write), 1);
  EXPECT_EQ(list(), crlfLines({" 3     Rotate count", "First", "Second"}));
  // The same over a list too long to be read whole, streamed as before.
  std::vector<std::string> lines = {" 3     Rotate count"};
  for (int i = 1; i <= 4000; ++i) lines.push_back("Trailer line number " + std::to_string(i));
  writeList(lines);
  EXPECT_EQ(takeRotatingLine(files, config, journal), "Trailer line number 2\r\n");
  lines[0] = " 4     Rotate count";
  EXPECT_EQ(list(), crlfLines(lines));
}

TEST_F(ReplyRotatingTest, ReadOnlyListWithoutCounterCannotBeConverted) {
  writeList({"Line A", "Line B"});
  makeReadOnly("HOME/ROTATE.TRL");
  EXPECT_EQ(takeRotatingLine(files, config, journal), "");
  EXPECT_EQ(takeRotatingLine(files, config, journal), "");
  EXPECT_EQ(list(), crlfLines({"Line A", "Line B"}));
  // The converted copy was written with its counter at 2, but it could not replace the read-only
  // list, so it stays behind under the temporary name and no line is given.
  EXPECT_EQ(dir.read("HOME/ROTATE.TMP"), crlfLines({" 2     Rotate count", "Line A", "Line B"}));
}

}  // namespace
}  // namespace kestrail
