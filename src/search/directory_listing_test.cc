/*
 * These tests pin down each stage of a directory listing: formatting an entry, screening a
 * pattern, laying out the grid and scanning real files. The formatting and grid tests work on
 * values in memory and run tables of cases. The scan tests build a temporary files directory
 * through ScanFixture, put files in it and check which entries, counts and failure scanListing
 * returns. Where a failure is wanted, a test either removes a file once the search exists or has
 * the test host's disk fail a call.
 */
#include "search/directory_listing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::TestDir;
using namespace std::string_literals;

// A name of twelve characters such as ABCDEFGH.TXT still gets one blank before its length, because
// the name is padded to thirteen. A length of zero is written as 0, not left out.
TEST(SearchListing, EntryIsNamePaddedToThirteenThenLength) {
  struct Case {
    std::string name;
    std::int64_t length;
    std::string want;
  } cases[] = {
      {"TS4ANT.TXT", 2345, "TS4ANT.TXT   2345"},
      {"README", 5, "README       5"},
      {"A", 0, "A            0"},
      {"ABCDEFGH.TXT", 32000, "ABCDEFGH.TXT 32000"},
  };
  for (const Case& c : cases) EXPECT_EQ(listingEntry(c.name, c.length), c.want);
}

// A backslash, slash or colon anywhere makes the answer true. Dots alone do not: ".." and "A..B"
// hold no separator, so they stay ordinary patterns within the files directory.
TEST(SearchListing, PatternsNamingAnotherPlaceAreRefused) {
  struct Case {
    std::string pattern;
    bool want;
  } cases[] = {
      {"TS4*.*", false}, {"..", false},   {"A..B", false},  {"..\\*.*", true},
      {"../*", true},    {"C:*.*", true}, {"SUB\\X", true}, {"/ETC/PASSWD", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patternLeavesFilesDirectory(c.pattern), c.want) << c.pattern;
  }
}

// Grid layouts written compactly: "1-4" is one line holding cells 1 to 4, "cut 2" the frame
// that opens part 2.
std::vector<std::string> describe(const std::vector<GridStep>& steps,
                                  const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const GridStep& step : steps) {
    if (step.kind == GridStep::Kind::cut) {
      out.push_back("cut " + std::to_string(step.partNumber));
      continue;
    }
    // A line is identified by the entry it begins with. Names are padded within an entry, so F1
    // cannot be taken for the start of a longer name.
    std::size_t first = 0;
    while (first < entries.size() && step.text.substr(0, entries[first].size()) != entries[first])
      ++first;
    // The added 1 makes up for the blank cut from a full line: (79 + 1) / 20 is 4. A short last
    // line keeps whole cells, and there the 1 is lost in the division: (60 + 1) / 20 is 3.
    std::size_t cells = (step.text.size() + 1) / kGridCellWidth;
    out.push_back(std::to_string(first + 1) + "-" + std::to_string(first + cells));
  }
  return out;
}

// Each cell adds 20 and a cut comes only when the count passes the split size. With 150, the cells
// bring 140 and then 160, so the cut falls at the second cell. The line is not written until its
// fourth cell, so the frame comes before the whole line. With 0, every cell cuts.
TEST(SearchListing, GridCutsCountCellsFromOneHundredTwenty) {
  struct Case {
    std::size_t entries;
    Real splitSize;
    std::vector<std::string> want;
  } cases[] = {
      {0, 10000, {}},
      {1, 10000, {"1-1"}},
      {3, 10000, {"1-3"}},
      {4, 10000, {"1-4"}},
      {5, 10000, {"1-4", "5-5"}},
      {5, 200, {"1-4", "cut 2", "5-5"}},         // 220 at the fifth cell
      {4, 200, {"1-4"}},                         // exactly 200 does not cut
      {9, 200, {"1-4", "cut 2", "5-8", "9-9"}},  // the count restarts at 0
      {4, 150, {"cut 2", "1-4"}},                // the frame falls inside the first line
      {6, 130, {"cut 2", "1-4", "5-6"}},
      {2, 0, {"cut 2", "cut 3", "1-2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries;
    for (std::size_t i = 1; i <= c.entries; ++i)
      entries.push_back(listingEntry("F" + std::to_string(i), static_cast<std::int64_t>(i)));
    PartCutter cutter(c.splitSize, 0);
    EXPECT_EQ(describe(layOutGrid(entries, cutter), entries), c.want)
        << c.entries << " entries, split size " << c.splitSize;
  }
}

// Each entry here is 18 characters, padded to a cell of 20. Four cells make 80, so the full line
// loses its last blank, while the last line of three cells keeps all 60 characters.
TEST(SearchListing, GridLinesAreSeventyNineOrWholeCells) {
  std::vector<std::string> entries;
  for (int i = 0; i < 7; ++i)
    entries.push_back(listingEntry("ABCDEFGH.TX" + std::to_string(i), 31999));
  PartCutter cutter(100000, 0);
  std::vector<GridStep> steps = layOutGrid(entries, cutter);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].text,
            "ABCDEFGH.TX0 31999  ABCDEFGH.TX1 31999  ABCDEFGH.TX2 31999  ABCDEFGH.TX3 31999 ");
  EXPECT_EQ(steps[1].text, "ABCDEFGH.TX4 31999  ABCDEFGH.TX5 31999  ABCDEFGH.TX6 31999  ");
}

struct ScanFixture {
  TestDir dir;
  testing::TestHost host;
  // The trailing slash is needed because scanListing joins this directory and a found name with
  // nothing between them. The member must also stay below dir, which its initializer uses.
  std::string filesDir = dir.file("FILES") + "/";
  ScanFixture() { dir.makeDir("FILES"); }
  void put(const std::string& name, const std::string& bytes) const {
    dir.write("FILES/" + name, bytes);
  }
  // Each call makes a fresh search and journal, so one fixture can be scanned several times with
  // different limits or texts.
  ListingScan scan(const std::string& pattern, Real limit,
                   const std::optional<std::string>& text = std::nullopt) {
    FileSearch search(host.files, filesDir + pattern);
    RunJournal journal(host.files);
    return scanListing(search, filesDir, limit, text, journal);
  }
};

TEST(SearchListing, ScanLeavesOutAndCountsFilesOverTheLimit) {
  ScanFixture f;
  f.put("TS4B.TXT", std::string(900, 'b'));
  f.put("TS4A.TXT", std::string(3000, 'a'));
  f.put("TS4C.ZIP", std::string(400, 'c'));
  f.put("TS4D.TXT", std::string(1500, 'd'));  // exactly the limit stays
  f.put("OTHER.TXT", "x");
  ListingScan scan = f.scan("TS4*.*", 1500);
  EXPECT_EQ(scan.entries, (std::vector<std::string>{"TS4B.TXT     900", "TS4C.ZIP     400",
                                                    "TS4D.TXT     1500"}));
  EXPECT_EQ(scan.oversizeCount, 1);
  // The oversize file counts as measured too; OTHER.TXT does not, as the pattern never yields it.
  EXPECT_EQ(scan.namesMeasured, 4);
}

// "LOW PASS" is eight bytes, of which seven are examined, so the text is not found; one more byte
// after it is enough. Contents of one byte or none are turned down before any read.
TEST(SearchListing, ContentFilterLooksAtAllBytesButTheLast) {
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {"a low pass filter", true},
      {"LOW PASS", false},  // the text ends in the very last byte
      {"LOW PASS.", true},
      {"Low Pass\r\n", true},
      {"low  pass filter", false},
      {"lowpass filter", false},
      {"x\0LOW PASS\0"s, true},  // NUL bytes are ordinary content
      {"L", false},
      {"", false},
  };
  for (const Case& c : cases) {
    ScanFixture f;
    f.put("TS4.TXT", c.content);
    ListingScan scan = f.scan("TS4.TXT", 1500, "LOW PASS");
    EXPECT_EQ(scan.entries.size(), c.kept ? 1u : 0u) << "content \"" << c.content << "\"";
    // A file is counted as measured before its content is tested, so one that the filter drops
    // still counts.
    EXPECT_EQ(scan.namesMeasured, 1);
  }
}

// The text lies well before the last byte, so the content alone would keep this file. It is left
// out because the size test comes first and moves on to the next name.
TEST(SearchListing, ContentFilterNeverReadsFilesOverTheLimit) {
  ScanFixture f;
  f.put("BIG.TXT", std::string(2000, 'x') + "LOW PASS" + std::string(10, 'x'));
  ListingScan scan = f.scan("BIG.TXT", 1500, "LOW PASS");
  EXPECT_TRUE(scan.entries.empty());
  EXPECT_EQ(scan.oversizeCount, 1);
}

TEST(SearchListing, ScanStopsAtSixHundredEntries) {
  ScanFixture f;
  for (int i = 1; i <= 650; ++i) {
    char name[16];
    // Zero-padded numbers make name order and number order agree, so the last entry kept can be
    // named as F0600.
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    f.put(name, "");
  }
  ListingScan scan = f.scan("F*.TXT", 1500);
  ASSERT_EQ(scan.entries.size(), 600u);
  EXPECT_EQ(scan.entries.front(), "F0001.TXT    0");
  EXPECT_EQ(scan.entries.back(), "F0600.TXT    0");
  EXPECT_EQ(scan.namesMeasured, 600);  // later names are not examined
}

TEST(SearchListing, FileThatCannotBeOpenedEndsTheScan) {
  ScanFixture f;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) f.put(name, "abc");
  // The search is made here rather than through f.scan() so that the file can be removed between
  // making the search and scanning with it.
  FileSearch search(f.host.files, f.filesDir + "*.TXT");
  std::remove(f.dir.file("FILES/C.TXT").c_str());  // gone between the directory read and the open
  RunJournal journal(f.host.files);
  ListingScan scan = scanListing(search, f.filesDir, 1500, std::nullopt, journal);
  EXPECT_EQ(scan.entries, (std::vector<std::string>{"A.TXT        3", "B.TXT        3"}));
  // C.TXT fails before its length is known, so it is not counted, and D.TXT is never reached.
  EXPECT_EQ(scan.namesMeasured, 2);
}

// A measured count of zero is what makes writeDirectoryListing reply that no files were found,
// even though B.TXT is still there.
TEST(SearchListing, FailureAtTheFirstNameMeasuresNothing) {
  ScanFixture f;
  f.put("A.TXT", "abc");
  f.put("B.TXT", "abc");
  FileSearch search(f.host.files, f.filesDir + "*.TXT");
  std::remove(f.dir.file("FILES/A.TXT").c_str());
  RunJournal journal(f.host.files);
  ListingScan scan = scanListing(search, f.filesDir, 1500, std::nullopt, journal);
  EXPECT_TRUE(scan.entries.empty());
  EXPECT_EQ(scan.namesMeasured, 0);
}

// Whatever ends the scan, the scan names the file it was examining and the error, so the run
// can tell the sysop; the entries before it are kept as the reply lists them.
TEST(SearchListing, FailureThatEndsTheScanNamesTheFileAndTheError) {
  using testing::DiskCall;
  struct Case {
    const char* what;
    DiskCall call;  // of C.TXT: its stat by the search, or its open
    int err;
    // A file that opens for reading is listed by the length the search gives, without being
    // opened. The open failures therefore need a filter to make the scan open C.TXT. The first
    // three bytes of "abcd" match "ABC", so the files before it are kept.
    std::optional<std::string> text;  // the content filter, which reads each file
    int wantNumber;
  };
  const Case cases[] = {
      {"the search cannot look at it", DiskCall::stat, EIO, std::nullopt, kDeviceIoError},
      {"it cannot be opened", DiskCall::open, EACCES, "ABC", kPathFileAccessError},
      {"it cannot be opened", DiskCall::open, EIO, "ABC", kDeviceIoError},
  };
  for (const Case& c : cases) {
    ScanFixture f;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) f.put(name, "abcd");
    f.host.disk.failPath(c.call, f.filesDir + "C.TXT", c.err);
    ListingScan scan = f.scan("*.TXT", 1500, c.text);
    EXPECT_EQ(scan.entries, (std::vector<std::string>{"A.TXT        4", "B.TXT        4"}))
        << c.what;
    ASSERT_TRUE(scan.unreadFile) << c.what;
    // When the search itself fails, the scan has not yet learned the name, so the path must come
    // from the error. When the open fails, the scan already holds the path.
    EXPECT_EQ(scan.unreadFile->name, f.filesDir + "C.TXT") << c.what;
    EXPECT_EQ(scan.unreadFile->errorNumber, c.wantNumber) << c.what;
  }
}

TEST(SearchListing, ReadFailureAndVanishedFileAreNamedToo) {
  ScanFixture f;
  f.put("A.TXT", "abcd");
  f.put("B.TXT", "abcd");
  f.host.disk.planFault(testing::DiskCall::read, 1, EIO);
  ListingScan scan = f.scan("*.TXT", 1500, "ABC");
  ASSERT_TRUE(scan.unreadFile);
  EXPECT_EQ(scan.unreadFile->name, f.filesDir + "A.TXT");
  EXPECT_EQ(scan.unreadFile->errorNumber, kDeviceIoError);
  EXPECT_EQ(scan.namesMeasured, 1);  // measured, then its bytes failed

  // A second fixture brings its own host, apart from the one on which the read fault was planned.
  ScanFixture g;
  g.put("A.TXT", "abc");
  g.put("B.TXT", "abc");
  FileSearch search(g.host.files, g.filesDir + "*.TXT");
  std::remove(g.dir.file("FILES/B.TXT").c_str());
  RunJournal journal(g.host.files);
  // Without its last byte, A.TXT holds only "AB" and is filtered out, so the scan goes on to the
  // missing B.TXT.
  ListingScan gone = scanListing(search, g.filesDir, 1500, "ABC", journal);
  ASSERT_TRUE(gone.unreadFile);
  EXPECT_EQ(gone.unreadFile->name, g.filesDir + "B.TXT");
  EXPECT_EQ(gone.unreadFile->errorNumber, kFileNotFound);
}

// Files over the limit, files the filter drops and a pattern that matches nothing are all normal
// outcomes, so none of them may set unreadFile.
TEST(SearchListing, ScanThatEndsNormallyNamesNoFile) {
  ScanFixture f;
  f.put("A.TXT", "abcd");
  f.put("B.TXT", std::string(2000, 'b'));
  EXPECT_FALSE(f.scan("*.TXT", 1500).unreadFile);
  EXPECT_FALSE(f.scan("*.TXT", 1500, "XYZ").unreadFile);
  EXPECT_FALSE(f.scan("NONE*.*", 1500).unreadFile);
}

}  // namespace
}  // namespace kestrail
