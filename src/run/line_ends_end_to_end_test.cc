// A set-up written with the line ends of a Linux editor answers exactly as the same set-up
// written with CR LF: the real kestrail runs on both and every file it writes is compared.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::runKestrail;
using testing::RunResult;
using testing::TestDir;
using Lines = std::vector<std::string>;

// One file of the set-up: text lines, written with the line end under test.
struct TextFile {
  std::string name;
  Lines lines;
};

const std::vector<TextFile> kTextFiles = {
    {"KESTRAIL.CFG", {"N0BBS", "KSTRL", "FILES\\", "HOME\\", "1500", "400"}},
    // The HOLD belongs to N1BBS alone: everybody else's replies go to MSGXCH.OUT.
    {"CARVELL.CFG", {"; pattern   split  options", "N1BBS.      150    HOLD", "LOCAL       2000"}},
    {"MSGXCH.IN",
     {"SP MSGXCH < K1ABC $BID1",
      "help",
      "R:261221/1400Z @:N1BBS.#REG.ST.USA.NA",
      "Please",
      "/EX",
      "SP MSGXCH < N0CALL $BID2",
      "readme.txt part1.txt nosuch.txt",
      "Local request",
      "/EX",
      "SP MSGXCH < W2XYZ $BID3",
      "INDEX modem",
      "R:261221/1400Z @:N2BBS.#REG.ST.USA.NA",
      "R:261221/1350Z @:N3BBS.#REG.ST.USA.NA",
      "Searching",
      "/EX",
      "SP MSGXCH < N0CALL $BID4",
      "W ?*.ZIP",
      "Listing",
      "/EX",
      "SP MSGXCH < N0CALL $BID5",
      "W ?*.ZIP dipole",
      "Filtered",
      "/EX",
      "SP MSGXCH < K1ABC $BID6",
      "I",
      "R:261221/1400Z @:N1BBS.#REG.ST.USA.NA",
      "Again",
      "/EX"}},
    {"HOME/KESTRAIL.REP",
     {"Kestrail answers requests sent as personal messages.",
      "Send H for this text, W pattern for a listing,", "INDEX word for a catalogue search,",
      "or the names of the files you want.", "", "Every reply comes back to your home BBS."}},
    {"HOME/KESTRAIL.TRL", {"73 de N0BBS", "Files at N0BBS on request"}},
    {"HOME/ROTATE.TRL", {" 2     Rotate count", "First news", "Second news", "Third news"}},
    {"FILES/CATALOG.IDX",
     {"MODEM.ZIP     terminal program for the modem", "DIPOLE.ZIP    antenna notes",
      "MODEM2.ZIP    more on modems", "README.TXT    read this first"}},
    {"FILES/README.TXT", {"Read me first.", "Second line."}},
    {"FILES/PART1.TXT", {"Part one.", "*** CONTINUED IN PART2.TXT ***"}},
    {"FILES/PART2.TXT", {"Part two.", "The end."}},
};

// Files without line ends: they are the same bytes in every set-up, so listings show the same
// sizes.
const std::vector<std::pair<std::string, std::string>> kByteFiles = {
    {"FILES/MODEM.ZIP", std::string("PK\x03\x04 modem data", 15)},
    {"FILES/DIPOLE.ZIP", std::string("PK\x03\x04 DIPOLE antenna", 18)},
};

// The files a run writes, compared byte for byte.
const Lines kWrittenFiles = {"MSGXCH.OUT",        "150.OUT",   "2000.OUT",
                             "HOME/KESTRAIL.LOG", "ERROR.LOG", "MSGXCH.BAD"};

std::string withLineEnds(const Lines& lines, const std::string& lineEnd) {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

// Lays the set-up out with CR LF, except the files named in `lfFiles`, written with `lineEnd`.
void layOut(const TestDir& dir, const std::set<std::string>& lfFiles, const std::string& lineEnd) {
  dir.makeDir("FILES");
  dir.makeDir("HOME");
  for (const TextFile& file : kTextFiles) {
    dir.write(file.name, withLineEnds(file.lines, lfFiles.contains(file.name) ? lineEnd : "\r\n"));
  }
  for (const auto& [name, bytes] : kByteFiles) dir.write(name, bytes);
}

std::set<std::string> allTextFiles() {
  std::set<std::string> names;
  for (const TextFile& file : kTextFiles) names.insert(file.name);
  return names;
}

// The text with every line end, CR LF, lone CR or lone LF, as one LF.
std::string withLfLineEnds(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lf += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      lf += '\n';
    }
  }
  return lf;
}

TEST(LineEndsEndToEnd, ASetUpWithLfLineEndsAnswersByteForByteAsWithCrLf) {
  TestDir reference;
  layOut(reference, {}, "\r\n");
  const RunResult referenceRun = runKestrail(reference);
  // The reference answers every kind of request, holds only N1BBS's replies and follows the
  // continuation chain, so that the comparisons below have something to compare.
  const std::string out = reference.read("MSGXCH.OUT");
  ASSERT_NE(out.find("This file is continued from PART1.TXT"), std::string::npos) << out;
  ASSERT_NE(out.find("File not found > NOSUCH.TXT"), std::string::npos) << out;
  ASSERT_NE(out.find("MODEM2.ZIP    more on modems\r\n"), std::string::npos) << out;
  ASSERT_EQ(out.find("DIPOLE.ZIP    antenna notes"), std::string::npos) << out;
  ASSERT_NE(out.find("73 de N0BBS\r\nFiles at N0BBS on request\r\n"), std::string::npos) << out;
  ASSERT_EQ(out.find("K1ABC"), std::string::npos) << out;
  ASSERT_NE(out.find("\r\nDIPOLE.ZIP   18     MODEM.ZIP    15     \r\n"), std::string::npos);
  ASSERT_NE(out.find("\r\nDIPOLE.ZIP   18     \r\n"), std::string::npos) << out;
  ASSERT_NE(reference.read("150.OUT").find("Continued in Split # 2"), std::string::npos);
  ASSERT_FALSE(reference.exists("ERROR.LOG"));
  ASSERT_EQ(referenceRun.err, "");

  struct Case {
    const char* what;
    std::set<std::string> lfFiles;
    std::string lineEnd;
  };
  const Case cases[] = {
      {"every text file with LF", allTextFiles(), "\n"},
      {"every text file with a lone CR", allTextFiles(), "\r"},
      {"KESTRAIL.CFG", {"KESTRAIL.CFG"}, "\n"},
      {"CARVELL.CFG", {"CARVELL.CFG"}, "\n"},
      {"the inbound file", {"MSGXCH.IN"}, "\n"},
      {"KESTRAIL.REP", {"HOME/KESTRAIL.REP"}, "\n"},
      {"KESTRAIL.TRL", {"HOME/KESTRAIL.TRL"}, "\n"},
      {"ROTATE.TRL", {"HOME/ROTATE.TRL"}, "\n"},
      {"an index", {"FILES/CATALOG.IDX"}, "\n"},
      {"a sent file with a continuation line", {"FILES/PART1.TXT"}, "\n"},
  };
  for (const Case& c : cases) {
    TestDir dir;
    layOut(dir, c.lfFiles, c.lineEnd);
    const RunResult run = runKestrail(dir);
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(run.out, referenceRun.out) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    for (const std::string& name : kWrittenFiles) {
      EXPECT_EQ(dir.exists(name), reference.exists(name)) << c.what << ": " << name;
      EXPECT_EQ(dir.read(name), reference.read(name)) << c.what << ": " << name;
    }
    EXPECT_FALSE(dir.exists("MSGXCH.IN")) << c.what;
    // The counter is rewritten in place: the list keeps its own line ends.
    const std::string rotate = dir.read("HOME/ROTATE.TRL");
    EXPECT_EQ(withLfLineEnds(rotate), withLfLineEnds(reference.read("HOME/ROTATE.TRL"))) << c.what;
    if (c.lfFiles.contains("HOME/ROTATE.TRL") && c.lineEnd == "\n") {
      EXPECT_EQ(rotate.find('\r'), std::string::npos) << c.what;
    }
  }
}

TEST(LineEndsEndToEnd, AnLfListWithoutCounterLineGetsOneInCrLf) {
  // The list is written anew once, and everything the program writes ends its lines with CR LF.
  TestDir dir;
  layOut(dir, {}, "\r\n");
  dir.write("HOME/ROTATE.TRL", "First news\nSecond news\n");
  runKestrail(dir);
  const std::string list = dir.read("HOME/ROTATE.TRL");
  EXPECT_NE(list.find(" Rotate count\r\nFirst news\r\nSecond news\r\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("\n"), list.find("\r\n") + 1) << list;
}

TEST(LineEndsEndToEnd, ARunThatOnlyReadsKestrailTrlNeverChangesIt) {
  // Every kind of reply makes sure the static trailer exists; a DOS editor's end marker, and
  // whatever follows it, stay where the sysop left them.
  const std::string cases[] = {
      "73 de N0BBS\r\n\x1a",
      "73 de N0BBS\r\n\x1a\x1a\x1a\x1a",
      "73 de N0BBS\r\n\x1aleft over by the editor",
      "73 de N0BBS\n",
      "",
  };
  for (const std::string& trailer : cases) {
    TestDir dir;
    layOut(dir, {}, "\r\n");
    dir.write("HOME/KESTRAIL.TRL", trailer);
    const RunResult run = runKestrail(dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(dir.exists("ERROR.LOG")) << dir.read("ERROR.LOG");
    EXPECT_EQ(dir.read("HOME/KESTRAIL.TRL"), trailer) << ::testing::PrintToString(trailer);
    EXPECT_EQ(dir.read("MSGXCH.OUT").find('\x1a'), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrail
