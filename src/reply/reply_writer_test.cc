/*
 * Pins down the reply text byte for byte, along with the small rules behind it. Plain table-driven
 * tests cover the pure helpers: held file names, the tests for a present name, the cutting rule
 * and the recognition of BBS commands. The fixture tests drive a ReplyWriter over files in a test
 * directory: each opens the reply file, writes, closes it and then reads the result back. Closing
 * comes before reading because written bytes may still be waiting in the writer. The journal is
 * checked as well, both for the last file opened and for its roll back.
 */
#include "reply/reply_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/run_journal.h"
#include "testing/reply_test_support.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::ReplyTestBase;

// A rendering that already makes a valid name is used as it stands, which is why -5 gives
// "-5.OUT". The fallback to the whole part serves 1500.5, whose point would put a second dot in
// the name, but not -1500.5. A nine-digit whole part exceeds the eight characters of an 8.3 name,
// so the result is empty.
TEST(ReplyHeldName, FollowsTheSplitSizeAndFallsBackWhenNoNameFits) {
  struct Case {
    Real splitSize;
    const char* want;
  } cases[] = {
      {2000, "2000.OUT"},
      {1500, "1500.OUT"},
      {0, "0.OUT"},
      {9999999, "9999999.OUT"},
      {-5, "-5.OUT"},
      // No valid 8.3 name from the rendering: the whole part while it has at most 8 digits.
      {1500.5f, "1500.OUT"},
      {0.5f, "0.OUT"},
      {0.00000001f, "0.OUT"},  // renders " 1E-08": an exponent form is no name either
      {0.000000025f, "0.OUT"},
      {12345678, "12345678.OUT"},
      // Nothing that fits: the reply goes to the outbound file.
      {123456789.0f, ""},
      {1e30f, ""},
      {-1500.5f, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heldReplyFileName(c.splitSize), c.want) << "split size " << c.splitSize;
  }
}

// The strict test is a comparison of bytes, not a search for a visible character: a tab (09h)
// sorts below a blank (20h), so "\t" and " \t" fail, while three blanks pass by being longer than
// two. "\xE9mile" passes only if bytes compare as unsigned. "J" separates the strict test from the
// one by length.
TEST(ReplyNames, ThreeTestsOfAPresentName) {
  struct Case {
    const char* name;
    bool strict, loose, byLength;
  } cases[] = {
      {"", false, false, false},  {" ", false, true, false},      {"  ", false, true, true},
      {"   ", true, true, true},  {"\t", false, true, false},     {"J", true, true, false},
      {"John", true, true, true}, {"  J", true, true, true},      {" John", true, true, true},
      {" \t", false, true, true}, {"\xE9mile", true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameIsPresentStrict(c.name), c.strict) << "'" << c.name << "'";
    EXPECT_EQ(nameIsPresentLoose(c.name), c.loose) << "'" << c.name << "'";
    EXPECT_EQ(nameIsPresentByLength(c.name), c.byLength) << "'" << c.name << "'";
  }
}

// The part number in force after each line, starting at part 1.
std::vector<int> partsOfLines(Real splitSize, long long initialCount,
                              const std::vector<long long>& lengths) {
  PartCutter cutter(splitSize, initialCount);
  std::vector<int> parts;
  for (long long length : lengths) {
    // The returned flag can be dropped here, since a cut also shows as a higher part number.
    cutter.count(length);
    parts.push_back(cutter.partNumber());
  }
  return parts;
}

// In the worked example 60 + 30 = 90 stays in part 1, and the next 30 makes 120 > 100, so part 2
// opens with the count at 0. Three more lines bring it to 90, and the sixth again reaches 120 and
// opens part 3. The line that crosses the limit is not counted in the new part. With split size 0,
// an empty line leaves the count at 0, which is not greater than 0, so it cuts nothing.
TEST(ReplyCut, CountsStrictlyGreaterAndRestartsAtZero) {
  struct Case {
    const char* what;
    Real splitSize;
    long long initialCount;
    std::vector<long long> lengths;
    std::vector<int> wantParts;
  } cases[] = {
      {"exactly the split size", 100, 0, {50, 50}, {1, 1}},
      {"one over", 100, 0, {50, 51}, {1, 2}},
      {"greeting counted", 100, 60, {40, 1}, {1, 2}},
      {"long first line opens part 2", 100, 0, {150, 30}, {2, 2}},
      {"long line after a cut", 100, 0, {80, 30, 150, 100}, {1, 2, 3, 3}},
      {"crossing line not counted", 100, 0, {90, 20, 100, 1}, {1, 2, 2, 3}},
      {"worked example", 100, 60, {30, 30, 30, 30, 30, 30}, {1, 2, 2, 2, 2, 3}},
      {"empty lines never cut", 0, 0, {0, 0, 0}, {1, 1, 1}},
      {"split size 0 cuts every line", 0, 0, {1, 0, 1}, {2, 2, 3}},
      {"fractional split size", 10.5f, 0, {10, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(partsOfLines(c.splitSize, c.initialCount, c.lengths), c.wantParts) << c.what;
  }
}

class ReplyWriterTest : public ReplyTestBase {};

TEST_F(ReplyWriterTest, AppendsToTheOutboundFileAfterWhatIsThere) {
  dir.write("MSGXCH.OUT", "OLD\r\n");
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::yes, RecordName::no);
  writer.writeText("A");
  writer.writeText("B");
  writer.writeLine("C");
  // writeLine adds its CR LF even to text that already ends in one, so an empty line follows in
  // the expected content.
  writer.writeLine("ends in crlf\r\n");
  writer.closeReplyFile();
  EXPECT_EQ(dir.read("MSGXCH.OUT"), "OLD\r\nABC\r\nends in crlf\r\n\r\n");
  EXPECT_EQ(journal.lastFileOpened(), "");
}

TEST_F(ReplyWriterTest, ChoosesTheHeldFileOnlyWhenHoldIsHonoured) {
  struct Case {
    bool holdReplies;
    HonourHold honourHold;
    Real splitSize;
    const char* wantFile;
  } cases[] = {
      {1, HonourHold::yes, 2000, "2000.OUT"},           {1, HonourHold::no, 2000, "MSGXCH.OUT"},
      {0, HonourHold::yes, 2000, "MSGXCH.OUT"},         {1, HonourHold::yes, 1500.5f, "1500.OUT"},
      {1, HonourHold::yes, 123456789.0f, "MSGXCH.OUT"},
  };
  for (const Case& c : cases) {
    request.holdReplies = c.holdReplies;
    request.splitSize = c.splitSize;
    ReplyWriter writer(files, config, request, journal);
    writer.openReplyFile(c.honourHold, RecordName::yes);
    writer.writeLine("x");
    writer.closeReplyFile();
    EXPECT_EQ(journal.lastFileOpened(), c.wantFile);
    EXPECT_EQ(dir.read(c.wantFile), "x\r\n") << c.wantFile;
    // The reply file is opened for appending and several cases share MSGXCH.OUT, so without this
    // removal a later case would find the earlier "x" lines too.
    std::filesystem::remove(dir.file(c.wantFile));
  }
}

TEST_F(ReplyWriterTest, RecordsTheLengthAtTheFirstOpenForTheCutBack) {
  dir.write("MSGXCH.OUT", "OLD\r\n");
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::no, RecordName::no);
  writer.writeLine("complete message");
  // Opening again closes the first file and records the same name once more. The length noted at
  // the first open has to stand: were it replaced here, the roll back would leave "complete
  // message" behind.
  writer.openReplyFile(HonourHold::no, RecordName::no);
  writer.writeLine("half a mess");
  writer.closeReplyFile();
  // Every message of a request that was not answered goes.
  journal.rollBack();
  EXPECT_EQ(dir.read("MSGXCH.OUT"), "OLD\r\n");
}

TEST_F(ReplyWriterTest, WritesTheContinuationFrame) {
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::no, RecordName::no);
  // Opening part 2 announces part 2 in the old message and refers back to part 1 in the new one.
  // Each frame starts and ends with an empty line, hence the two in a row where the frames meet.
  writer.cutPart("Split #", " > Information", 2);
  writer.cutPart("Carvell #", " > tail", 12);
  writer.closeReplyFile();
  EXPECT_EQ(dir.read("MSGXCH.OUT"),
            crlfLines({"", "Continued in Split # 2", "/EX", "SP N1REQ@N1BBS.#REG < N0SRV",
                       "Split # 2 > Information", "Continued from Split # 1", "", "",
                       "Continued in Carvell # 12", "/EX", "SP N1REQ@N1BBS.#REG < N0SRV",
                       "Carvell # 12 > tail", "Continued from Carvell # 11", ""}));
}

TEST_F(ReplyWriterTest, StaticTrailerIsCreatedEmptyWhenMissing) {
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::no, RecordName::no);
  writer.copyStaticTrailer();
  writer.closeReplyFile();
  EXPECT_TRUE(dir.exists("HOME/KESTRAIL.TRL"));
  EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), "");
  EXPECT_EQ(dir.read("MSGXCH.OUT"), "");
  // The reply file was opened with RecordName::no, so the name found here comes from the trailer
  // step.
  EXPECT_EQ(journal.lastFileOpened(), "HOME\\KESTRAIL.TRL");
}

TEST_F(ReplyWriterTest, StaticTrailerLinesAreCopiedAsRead) {
  dir.write("HOME/KESTRAIL.TRL", "73 de N0BBS\r\n\r\nlast line without end");
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::no, RecordName::no);
  // The last line has no line end in the trailer but gains CR LF in the reply; the trailer file
  // itself stays as it was.
  writer.copyStaticTrailer();
  writer.closeReplyFile();
  EXPECT_EQ(dir.read("MSGXCH.OUT"), crlfLines({"73 de N0BBS", "", "last line without end"}));
  EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), "73 de N0BBS\r\n\r\nlast line without end");
}

// LinFBB, as tried: an imported message ends at a line that begins with "/EX" in any letter
// case ("/EX", "/ex", "/EX ", "/EXIT"), and a line that begins with "/AB" drops the message;
// a line with anything before the "/" is text.
TEST(ReplyBbsCommand, LinesTheBbsReadsAsCommands) {
  struct Case {
    const char* line;
    bool command;
  } cases[] = {
      {"/EX", true},    {"/ex", true},      {"/Ex", true},    {"/EX ", true},  {"/EXIT", true},
      {"/EX\t1", true}, {"/AB", true},      {"/abort", true}, {"/ACK", false}, {" /EX", false},
      {"\t/EX", false}, {"*** /EX", false}, {"/E", false},    {"/", false},    {"", false},
      {"EX", false},    {"//EX", false},
  };
  // "/" and "/E" alone are no commands, yet they may become one, which is why the writer holds
  // such a line start back until more bytes arrive.
  for (const Case& c : cases) EXPECT_EQ(beginsBbsCommand(c.line), c.command) << c.line;
}

TEST_F(ReplyWriterTest, NoBodyLineBeginsWithABbsCommand) {
  // The same lines however they are handed over: whole, in blocks, in pieces that cut a
  // command apart; only the message's own end stays "/EX".
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::no, RecordName::no);
  writer.writeLine("/EX");
  writer.writeLine("/exit now");
  writer.writeLines("first\r\n/AB ORT\r\n /EX stays\r\n");
  // "/" and "E" are held back until the "X" completes the command; the blank then goes in front of
  // the whole line, not of the last piece.
  writer.writeText("/");
  writer.writeText("E");
  writer.writeLine("X in pieces");
  writer.writeText("/E");
  writer.writeLine(" is no command");
  // A CR LF inside the text starts a new line for the guard too, so the "/Ex" after it is caught
  // once the empty writeLine ends that line.
  writer.writeText("text\r\n/Ex");
  writer.writeLine("");
  // The held "/" is released as it stands before the message's end, giving "//EX" on one line.
  writer.writeText("/");
  writer.endMessage();
  writer.writeText("mid/EX");
  writer.writeLine("");
  writer.closeReplyFile();
  EXPECT_EQ(dir.read("MSGXCH.OUT"),
            crlfLines({" /EX", " /exit now", "first", " /AB ORT", " /EX stays", " /EX in pieces",
                       "/E is no command", "text", " /Ex", "//EX", "mid/EX"}));
}

TEST_F(ReplyWriterTest, PlainLinesGoOverInOneWrite) {
  // Without a command among them, a block is handed on as it was given.
  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::no, RecordName::no);
  // Counting starts after the open, so that only writes caused by the block and the close are
  // measured.
  host.disk.resetCounts();
  const std::string block = crlfLines(std::vector<std::string>(20000, "a line of text / more"));
  writer.writeLines(block);
  writer.closeReplyFile();
  EXPECT_EQ(dir.read("MSGXCH.OUT"), block);
  // The block is 20000 lines of 23 bytes, 460000 in all; handing lines on one by one to the disk
  // would far exceed this limit. The "/" within each line is not at its start and must not split
  // the block.
  EXPECT_LE(host.disk.count(testing::DiskCall::write), 2);
}

}  // namespace
}  // namespace kestrail
