// Catalogue requests answered by the real program, aimed at the sharp edges: cuts that fall
// exactly on the split size, the size limit's 100-byte margin, grids cut inside a line, the
// content filter's last byte, the trailer block's bytes and the activity log's status texts.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mux/multiplex.h"
#include "testing/bbs_fixture.h"
#include "testing/samd_process.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::cell;
using testing::crlfLines;
using testing::joined;
using testing::Lines;
using testing::logEntry;
using testing::logHeader;
using testing::logLine;
using testing::reply;
using testing::requestEntry;
using testing::requestMessage;
using testing::trailer;

const std::string kListingHeading =
    "Selected files in the MSGXCH Directory at N0BBS on 12-21-2026 at 14:05:07";
const std::string kIndexHead =
    "A search of the database indexes at N0BBS on 12-21-2026 at 14:05:07";
const Lines kLimitNotice = {
    "", "The maximum filesize set by the sysop  has been reached,  more files are",
    "probably available if you narrow the search criteria in the next request", ""};
const Lines kTooBroad = {
    "The complete directory may not be produced for packet reply as it is too large",
    "Please re-send request using a DOS search command other than *.* ",
    "The * may be used in a search that includes other criteria as in W TS4*.* etc."};

// The continuation frame that opens part `n`.
Lines frame(int n, const std::string& argument,
            const std::string& commandLine = "SP N0CALL < N0SRV") {
  return {"",
          "Continued in Carvell # " + std::to_string(n),
          "/EX",
          commandLine,
          "Carvell # " + std::to_string(n) + " >  " + argument,
          "Continued from Carvell # " + std::to_string(n - 1),
          ""};
}

std::string fourCells(const std::string& a, const std::string& b, const std::string& c,
                      const std::string& d) {
  return (a + b + c + d).substr(0, 79);
}

TEST(SearchBehaviourIndex, CutsFallOnlyWhenTheCountExceedsTheSplitSize) {
  const std::string q = "FILES\\Q";
  auto l = [](std::size_t length) { return std::string(length, 'Q'); };
  const Lines head = {kIndexHead, "for { Q } found the following ", "",
                      "In Index Q.IDX             Description "};
  struct Case {
    int splitSize;
    Lines lines;
    Lines body;  // after the head
  } cases[] = {
      // 30 + 30 is exactly 60: no cut; the next character cuts before its line.
      {60, {l(30), l(30), l(1)}, joined({{l(30), l(30)}, frame(2, q), {l(1)}})},
      // The crossing line opens the new part and is not counted there: 60 fits after it.
      {60,
       {l(30), l(31), l(60), l(1)},
       joined({{l(30)}, frame(2, q), {l(31), l(60)}, frame(3, q), {l(1)}})},
      // A first line longer than the split size leaves the first part without body lines.
      {10, {l(11), l(10), l(1)}, joined({frame(2, q), {l(11), l(10)}, frame(3, q), {l(1)}})},
      {10, {l(11), l(11)}, joined({frame(2, q), {l(11)}, frame(3, q), {l(11)}})},
      // Lines that do not match are not counted.
      {20, {l(20), "none", "x", "", l(1)}, joined({{l(20)}, frame(2, q), {l(1)}})},
      // A negative split size cuts before every matching line.
      {-5, {l(2), "", l(1)}, joined({frame(2, q), {l(2)}, frame(3, q), {l(1)}})},
  };
  for (const Case& c : cases) {
    Bbs bbs({.sizeLimit = "32000", .splitSize = std::to_string(c.splitSize)});
    bbs.put("Q.IDX", crlfLines(c.lines));
    EXPECT_EQ(bbs.ask("INDEX Q"), reply("INDEX Q", joined({head, c.body})))
        << "split size " << c.splitSize << ", " << c.lines.size() << " lines";
  }
}

TEST(SearchBehaviourReply, FrameSubjectShowsTheFilesDirectoryAsConfigured) {
  struct Case {
    std::string setting;
    std::string onDisk;
    std::string directory;  // as the continuation subject shows it
  } cases[] = {
      {"FILES\\", "FILES", "FILES\\"},
      {"files\\", "FILES", "FILES\\"},
      {"FILES\\", "files", "FILES\\"},
      {"PUB\\FILES\\", "PUB/FILES", "PUB\\FILES\\"},
  };
  for (const Case& c : cases) {
    Bbs bbs(
        {.filesDir = c.setting, .sizeLimit = "32000", .splitSize = "5", .filesOnDisk = c.onDisk});
    bbs.put("Q.IDX", crlfLines({"QQQQQQ", "QQQQQQ"}));
    const std::string index = c.directory + "Q";
    const std::string listing = c.directory + "Q*.*";
    EXPECT_EQ(bbs.ask(Lines{"INDEX *Q", "W Q*.*"}),
              reply("INDEX *Q", joined({{kIndexHead, "for { Q } found the following ", "",
                                         "In Index Q.IDX             Description "},
                                        frame(2, index),
                                        {"QQQQQQ"},
                                        frame(3, index),
                                        {"QQQQQQ"}})) +
                  reply("W Q*.*",
                        joined({{kListingHeading, ""}, frame(2, listing), {cell("Q.IDX", 16)}})))
        << c.setting << " on disk as " << c.onDisk;
  }
}

TEST(SearchBehaviourIndex, SizeLimitMarginOfOneHundredBytes) {
  // The limit is 1000 times 0.75 from the route table: 750. Lines are written while their
  // total plus 100 stays at or below 750.
  const std::string carvell = "LOCAL 0 *0.75\r\n";
  auto m = [](std::size_t length) { return std::string(length, 'M'); };
  auto heading = [](const std::string& name) {
    return "In Index " + name + "             Description ";
  };
  const Lines head = {kIndexHead, "for { M } found the following "};
  struct Case {
    Lines a;  // A.IDX
    Lines b;  // B.IDX, none when empty
    Lines body;
  } cases[] = {
      {{m(650)}, {}, {"", heading("A.IDX"), m(650)}},
      {{m(651)}, {}, joined({{"", heading("A.IDX")}, kLimitNotice})},
      {{m(649), "M"}, {"none"}, {"", heading("A.IDX"), m(649), "M"}},
      // The heading of the next index file comes before the notice that ends the search.
      {{m(600), m(50)},
       {"M", "M"},
       joined({{"", heading("A.IDX"), m(600), m(50), "", heading("B.IDX")}, kLimitNotice})},
  };
  for (const Case& c : cases) {
    Bbs bbs({.sizeLimit = "1000", .routes = carvell});
    bbs.put("A.IDX", crlfLines(c.a));
    if (!c.b.empty()) bbs.put("B.IDX", crlfLines(c.b));
    EXPECT_EQ(bbs.ask("INDEX M"), reply("INDEX M", joined({head, c.body})))
        << c.a.size() << " lines, first " << c.a[0].size();
  }
}

TEST(SearchBehaviourIndex, SeveralIndexFilesEachWithItsHeading) {
  Bbs bbs({.sizeLimit = "32000", .splitSize = "30"});
  bbs.put("ANT.IDX", crlfLines({"DIPOLE.TXT    2m dipole", "YAGI.TXT      2m yagi"}));
  bbs.put("MODEM.IDX", crlfLines({"BAYCOM.ZIP    modem", "NOTHING"}));
  bbs.put("RIG.IDX", crlfLines({"FT817.TXT     QRP rig, 2m and 70cm"}));
  const std::string argument = "FILES\\2M";
  EXPECT_EQ(
      bbs.ask("INDEX 2M"),
      reply("INDEX 2M",
            joined({{kIndexHead, "for { 2M } found the following ", "",
                     "In Index ANT.IDX             Description ", "DIPOLE.TXT    2m dipole"},
                    frame(2, argument),
                    {"YAGI.TXT      2m yagi", "", "In Index RIG.IDX             Description "},
                    frame(3, argument),
                    {"FT817.TXT     QRP rig, 2m and 70cm"}})));
}

TEST(SearchBehaviourListing, GridCutInsideALineKeepsTheAssembledCells) {
  auto names = [](int count) {
    Lines all;
    for (int i = 1; i <= count; ++i) all.push_back("A" + std::to_string(i));
    return all;
  };
  auto c = [](std::size_t i) { return cell("A" + std::to_string(i), i); };
  const std::string a = "FILES\\A*";
  struct Case {
    int entries;
    int splitSize;
    Lines grid;
  } cases[] = {
      // 120 + 20 + 20 = 160 is over 150 at the second cell.
      {5, 150, joined({frame(2, a), {fourCells(c(1), c(2), c(3), c(4)), c(5)}})},
      {8, 150,
       joined(
           {frame(2, a), {fourCells(c(1), c(2), c(3), c(4)), fourCells(c(5), c(6), c(7), c(8))}})},
      // 140 is over 139 at the first cell, and again after seven more.
      {9, 139,
       joined({frame(2, a),
               {fourCells(c(1), c(2), c(3), c(4))},
               frame(3, a),
               {fourCells(c(5), c(6), c(7), c(8)), c(9)}})},
      // 140 is exactly 140: the first cut waits for the second cell.
      {5, 140, joined({frame(2, a), {fourCells(c(1), c(2), c(3), c(4)), c(5)}})},
      // A split size of 0 cuts at every cell.
      {9, 0,
       joined({frame(2, a),
               frame(3, a),
               frame(4, a),
               frame(5, a),
               {fourCells(c(1), c(2), c(3), c(4))},
               frame(6, a),
               frame(7, a),
               frame(8, a),
               frame(9, a),
               {fourCells(c(5), c(6), c(7), c(8))},
               frame(10, a),
               {c(9)}})},
  };
  for (const Case& k : cases) {
    Bbs bbs({.splitSize = std::to_string(k.splitSize)});
    Lines all = names(k.entries);
    for (auto i = static_cast<std::size_t>(k.entries); i >= 1; --i)
      bbs.put(all[i - 1], std::string(i, 'x'));
    EXPECT_EQ(bbs.ask("W A*"), reply("W A*", joined({{kListingHeading, ""}, k.grid})))
        << k.entries << " entries, split size " << k.splitSize;
  }
}

TEST(SearchBehaviourListing, HeldListingGoesWholeToTheHeldFile) {
  Bbs bbs({.routes = "; split and hold for local callers\r\nLOCAL 130 HOLD\r\n"});
  auto c = [](int i) { return cell("TS4" + std::to_string(i) + ".TXT", 3); };
  for (int i = 1; i <= 9; ++i) bbs.put("TS4" + std::to_string(i) + ".TXT", "abc");
  EXPECT_EQ(bbs.ask("W TS4*.*"), "");
  const std::string a = "FILES\\TS4*.*";
  EXPECT_EQ(bbs.dir.read("130.OUT"),
            reply("W TS4*.*", joined({{kListingHeading, ""},
                                      frame(2, a),
                                      {fourCells(c(1), c(2), c(3), c(4))},
                                      frame(3, a),
                                      {fourCells(c(5), c(6), c(7), c(8)), c(9)}})));
}

TEST(SearchBehaviourListing, LimitFromTheRouteTableDecidesWhatIsLeftOut) {
  struct Case {
    std::string carvell;
    int defaultLimit;
    std::string limitText;  // as the note shows it
    std::size_t inSize;     // a file exactly as long as the limit, or just below
  } cases[] = {
      {"LOCAL 0 *1.2345\r\n", 1000, " 1234.5", 1234},
      {"LOCAL 0 *50\r\n", 1000, " 32000", 32000},
      {"LOCAL 0 *0.1\r\n", 1000, " 500", 500},
      {"", 700, " 700", 700},
  };
  for (const Case& c : cases) {
    Bbs bbs({.sizeLimit = std::to_string(c.defaultLimit), .routes = c.carvell});
    bbs.put("TS4AAAAA.TXT", std::string(c.inSize, 'a'));
    bbs.put("TS4BBBBB.TXT", std::string(c.inSize + 1, 'b'));
    EXPECT_EQ(bbs.ask("W TS4*.*"),
              reply("W TS4*.*",
                    {kListingHeading,
                     "Note, 1 files were not included which were over your filesize limit of " +
                         c.limitText,
                     "Which is based on your hierarchical address and determined by Carvell at "
                     "N0BBS",
                     "", cell("TS4AAAAA.TXT", c.inSize)}))
        << c.carvell;
  }
}

TEST(SearchBehaviourListing, ContentFilterBoundaries) {
  const std::map<std::string, std::string> files = {
      {"XA", "q"},                // one byte: read as empty
      {"XB", "qz"},               // the text in the first of two bytes
      {"XC", "Low pass\r\n"},     // lower case in the file
      {"XD", "\x1aLOW PASS."},    // read as bytes, the Ctrl-Z is no end
      {"XE", "LOW   PASS."},      // three blanks between the words
      {"XF", "ends low pass"},    // the text ends in the last byte
      {"XG", "A B C D E F\r\n"},  // five words and more
  };
  auto listing = [&files](const Lines& names) {
    std::string line;
    Lines grid;
    for (const std::string& name : names) {
      line += cell(name, files.at(name).size());
      if (line.size() == 80) {
        grid.push_back(line.substr(0, 79));
        line.clear();
      }
    }
    if (!line.empty()) grid.push_back(line);
    return joined({{kListingHeading, ""}, grid});
  };
  const Lines all = {"XA", "XB", "XC", "XD", "XE", "XF", "XG"};
  struct Case {
    std::string subject;
    Lines listed;
  } cases[] = {
      {"W X* Q", {"XB"}},
      {"W X* LOW PASS", {"XC", "XD"}},
      {"W X* low pass", {"XC", "XD"}},
      {"W X*   LOW     PASS  ", {"XC", "XD"}},
      {"INDEX X* LOW PASS", {"XC", "XD"}},
      {"W X* LOW PASS.", {}},
      {"W X* B   C", {"XG"}},
      {"W X* A B C D E", {"XG"}},
      // An eighth word is dropped: the text is still words 3 to 7.
      {"W X* A B C D E NOWHERE", {"XG"}},
      {"WHAT X* NOWHERE", all},
      {"L X* NOWHERE AT ALL", all},
      {"LIST X* NOWHERE", all},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    for (const auto& [name, bytes] : files) bbs.put(name, bytes);
    std::string upper = c.subject;
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
    EXPECT_EQ(bbs.ask(c.subject), reply(upper, listing(c.listed))) << c.subject;
    EXPECT_NE(bbs.dir.read("HOME/KESTRAIL.LOG").find(requestEntry("N0CALL", upper)),
              std::string::npos)
        << c.subject;
  }
}

TEST(SearchBehaviourReply, TrailerBlockBytes) {
  struct Case {
    std::string trl;  // KESTRAIL.TRL; absent when "-"
    std::string rotate;
    Lines tail;
    std::string rotateAfter;
  } cases[] = {
      {"-", "", trailer({""}), ""},
      {"X\r\n", "", trailer({""}), ""},
      {"XY\r\n", "", trailer({"XY"}), ""},
      {"ABCDE", "", trailer({"ABC"}), ""},
      {"73 de N0SRV\r\nSee you\r\n\r\n", "", trailer({"73 de N0SRV", "See you", ""}), ""},
      {"73 de N0SRV\r\nSee you\r\n",
       crlfLines({" 2     Rotate count", "First news", "Second news"}),
       trailer({"73 de N0SRV", "See you"}, {"First news"}),
       crlfLines({" 3     Rotate count", "First news", "Second news"})},
      {"", crlfLines({"Only line"}), trailer({""}, {"Only line"}),
       crlfLines({" 2     Rotate count", "Only line"})},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    if (c.trl != "-") bbs.dir.write("HOME/KESTRAIL.TRL", c.trl);
    if (!c.rotate.empty()) bbs.dir.write("HOME/ROTATE.TRL", c.rotate);
    EXPECT_EQ(bbs.ask("W *"), reply("W *", kTooBroad, c.tail)) << c.trl;
    EXPECT_EQ(bbs.dir.read("HOME/KESTRAIL.TRL"), c.trl == "-" ? "" : c.trl);
    if (!c.rotate.empty()) {
      EXPECT_EQ(bbs.dir.read("HOME/ROTATE.TRL"), c.rotateAfter);
    }
  }
}

TEST(SearchBehaviourLog, StatusTextsKeepTheirTrailingBlank) {
  Bbs bbs;
  bbs.put("TS4A.TXT", "dipole\r\n");
  bbs.put("CAT.IDX", crlfLines({"TS4A.TXT  dipole",
                                "MO\x01"
                                "DEM.ZIP  odd name"}));
  const Lines subjects = {"W",
                          "w * dipole",
                          "W *.*",
                          "WHAT  TS4*.*   ANTENNA  ",
                          "INDEX",
                          "L",
                          "INDEX NOPE",
                          "INDEX MO\x01"
                          "DEM",
                          "LIST NONE"};
  std::string out = bbs.ask(subjects);
  EXPECT_EQ(bbs.dir.read("HOME/KESTRAIL.LOG"),
            logHeader() + requestEntry("N0CALL", "W", "Search too broad ") +
                requestEntry("N0CALL", "W * DIPOLE", "Search too broad ") +
                requestEntry("N0CALL", "W *.*", "None found ") +
                requestEntry("N0CALL", "WHAT  TS4*.*   ANTENNA  ", "OK") +
                requestEntry("N0CALL", "INDEX", "OK") +
                requestEntry("N0CALL", "L", "Search too broad ") +
                requestEntry("N0CALL", "INDEX NOPE", "OK") +
                requestEntry("N0CALL", "INDEX MO?DEM", "OK") +
                requestEntry("N0CALL", "LIST NONE", "None found "));
  const std::string noneFound = "No files were found that matched your search criteria of ";
  const std::string inDatabase = "in the database at N0BBS on 12-21-2026 at 14:05:07";
  EXPECT_EQ(
      out,
      reply("W", kTooBroad) + reply("W * DIPOLE", kTooBroad) +
          reply("W *.*", {noneFound + "W *.*", inDatabase}) +
          reply("WHAT  TS4*.*   ANTENNA  ", {kListingHeading, "", cell("TS4A.TXT", 8)}) +
          reply("INDEX", {kIndexHead, "for {  } found the following ", "",
                          "In Index CAT.IDX             Description ", "TS4A.TXT  dipole",
                          "MO\x01"
                          "DEM.ZIP  odd name"}) +
          reply("L", kTooBroad) +
          reply("INDEX NOPE", {"A search of  1 database indexes at N0BBS on 12-21-2026 at 14:05:07",
                               "found nothing matching your search criteria of NOPE"}) +
          reply("INDEX MO?DEM", {kIndexHead, "for { MO?DEM } found the following ", "",
                                 "In Index CAT.IDX             Description ",
                                 "MO\x01"
                                 "DEM.ZIP  odd name"}) +
          reply("LIST NONE", {noneFound + "LIST NONE", inDatabase}));
}

TEST(SearchBehaviourReply, EachRequestStartsItsPartsAndListingAfresh) {
  Bbs bbs({.sizeLimit = "32000", .splitSize = "5"});
  bbs.put("Q.IDX", crlfLines({"QQQQQQ", "QQQQQQ"}));
  bbs.put("QA", "a");
  const std::string indexReply =
      reply("INDEX Q", joined({{kIndexHead, "for { Q } found the following ", "",
                                "In Index Q.IDX             Description "},
                               frame(2, "FILES\\Q"),
                               {"QQQQQQ"},
                               frame(3, "FILES\\Q"),
                               {"QQQQQQ"}}));
  const std::string listingReply =
      reply("W Q*", joined({{kListingHeading, ""}, frame(2, "FILES\\Q*"), {cell("QA", 1)}}));
  EXPECT_EQ(bbs.ask(Lines{"INDEX Q", "W Q*", "INDEX Q", "W Q*"}),
            indexReply + listingReply + indexReply + listingReply);
}

TEST(SearchBehaviourFailure, FailedSearchIsCutBackAndNamesTheFileItOpened) {
  const std::string remote = "N0CALL@N1BBS.#REG.ST.USA.NA";
  const std::string firstEntry = remote + " W * ** Search too broad  **";
  const std::string firstReply =
      crlfLines(joined({{"SP " + remote + " < N0SRV", "Re: MSGXCH > W *"}, kTooBroad, trailer()}));
  const std::string old = crlfLines({"SP OLD < N0SRV", "not yet imported", "/EX"});
  // Writes are counted from the run's start: the activity log's header, the journal's first
  // record, the first request's reply and log entry, the journal record of MSGXCH.OUT joining,
  // then the second request's reply. A reply goes out in one write when it is closed; its
  // failure names the file recorded when its first bytes were produced (MSGXCH.OUT, opened
  // for it), as if every line were written at once.
  struct Case {
    std::string fault;  // KESTRAIL_TEST_FAULT
    std::string carvell;
    std::string second;  // the subject of the request that fails
    int errorNumber;
    std::string lastFile;
  } cases[] = {
      // The write of the index search's reply fails.
      {"write:6:ENOSPC", "", "INDEX Q", 61, "MSGXCH.OUT"},
      {"write:6:EIO", "", "INDEX Q", 57, "MSGXCH.OUT"},
      // The write of the listing fails.
      {"write:6:ENOSPC", "", "W F*", 61, "MSGXCH.OUT"},
      // The held file of the second request cannot be opened: a directory has its name.
      {"", "LOCAL 130 HOLD\r\n", "INDEX Q", 75, "130.OUT"},
  };
  for (const Case& c : cases) {
    Bbs bbs({.sizeLimit = "32000", .splitSize = "100000", .routes = c.carvell});
    bbs.put("A.IDX", crlfLines(Lines(30, "Q in A")));
    bbs.put("B.IDX", crlfLines(Lines(200, "Q in B")));
    for (int i = 1; i <= 400; ++i) bbs.put("F" + std::to_string(i), "f");
    if (!c.carvell.empty()) bbs.dir.makeDir("130.OUT");
    bbs.dir.write("MSGXCH.OUT", old);
    const std::string batch =
        requestMessage("N0CALL", "W *", {"R:261221/1405Z @:N1BBS.#REG.ST.USA.NA", "Hello"}) +
        requestMessage("N0CALL", c.second);
    bbs.dir.write("MSGXCH.IN", batch);
    bbs.launch({}, {{"KESTRAIL_TEST_FAULT", c.fault}});
    const std::string label = c.fault + " " + c.carvell + c.second;
    EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), old + firstReply) << label;
    EXPECT_EQ(bbs.dir.read("ERROR.LOG"),
              testing::errorReport(c.errorNumber, logLine(firstEntry), c.lastFile))
        << label;
    EXPECT_EQ(bbs.dir.read("HOME/KESTRAIL.LOG"), logHeader() + logEntry(firstEntry)) << label;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN"));
    // Only what was not answered is kept: the rest of the batch after the first header.
    EXPECT_EQ(bbs.dir.read("MSGXCH.BAD"),
              crlfLines({"/EX", "SP MSGXCH < N0CALL $BID", c.second, "Hello", "/EX"}))
        << label;
  }
}

TEST(SearchBehaviourReply, RequesterTextIsWrittenSafelyInEveryPart) {
  struct Case {
    std::string call;
    std::string subject;
    std::string shownCall;
    std::string shownSubject;
    Lines body;
  } cases[] = {
      {"N0\x01"
       "CALL",
       "INDEX Q\x01", "N0?CALL", "INDEX Q?",
       joined({{kIndexHead, "for { Q? } found the following ", "",
                "In Index Q.IDX             Description "},
               frame(2, "FILES\\Q?", "SP N0?CALL < N0SRV"),
               {"Q\x01"
                "AAAA"},
               frame(3, "FILES\\Q?", "SP N0?CALL < N0SRV"),
               {"Q\x01"
                "AAAA"}})},
      {"N0CALL",
       "W TS4\x1b*",
       "N0CALL",
       "W TS4?*",
       {"No files were found that matched your search criteria of W TS4?*",
        "in the database at N0BBS on 12-21-2026 at 14:05:07"}},
      {"N0CALL",
       "W A\x0b"
       "B",
       "N0CALL",
       "W A?B",
       {"No files were found that matched your search criteria of W A?B",
        "in the database at N0BBS on 12-21-2026 at 14:05:07"}},
      // A lone LF ends the subject line; what follows it is the next line of the message.
      {"N0CALL",
       "W A\nB",
       "N0CALL",
       "W A",
       {"No files were found that matched your search criteria of W A",
        "in the database at N0BBS on 12-21-2026 at 14:05:07"}},
      // A tab is no line end and stays as it is.
      {"N0CALL",
       "INDEX MO\tDEM",
       "N0CALL",
       "INDEX MO\tDEM",
       {"A search of  1 database indexes at N0BBS on 12-21-2026 at 14:05:07",
        "found nothing matching your search criteria of MO\tDEM"}},
  };
  for (const Case& c : cases) {
    Bbs bbs({.sizeLimit = "32000", .splitSize = "5"});
    bbs.put("Q.IDX", crlfLines({"Q\x01"
                                "AAAA",
                                "Q\x01"
                                "AAAA"}));
    bbs.put("TS4A.TXT", "a");
    bbs.run(requestMessage(c.call, c.subject));
    EXPECT_EQ(
        bbs.dir.read("MSGXCH.OUT"),
        crlfLines(joined({{"SP " + c.shownCall + " < N0SRV", "Re: MSGXCH > " + c.shownSubject},
                          c.body,
                          trailer()})))
        << c.subject;
    std::string log = bbs.dir.read("HOME/KESTRAIL.LOG");
    EXPECT_NE(log.find("  " + c.shownCall + " " + c.shownSubject + " ** "), std::string::npos)
        << log;
  }
}

TEST(SearchBehaviourGreeting, NamesFromTheCallsignServiceShapeTheReply) {
  Bbs bbs({.splitSize = "60"});
  bbs.put("Q.IDX", crlfLines({std::string(18, 'Q'), "Q"}));
  for (std::size_t i = 1; i <= 5; ++i) bbs.put("A" + std::to_string(i), std::string(i, 'x'));
  bbs.dir.write("calls.txt", "N0JO Jo\nN0X X\nN0BOB Bob\nN0MARY Mary Ann\nN0JESS Jessica\n");
  const std::string muxDir = bbs.dir.file("mux");
  testing::SamdProcess samd({"--dir", muxDir, bbs.dir.file("calls.txt")}, bbs.dir.file("samd.log"),
                            multiplexSocketPath(muxDir, 0x99));
  struct Case {
    std::string call;
    std::string subject;
    Lines body;
  } cases[] = {
      // A name of two characters starts the count at 42: 42 + 18 is 60, the next line cuts.
      {"N0JO", "INDEX Q",
       joined({{"Hello Jo, here is the information you requested", "", kIndexHead,
                "for { Q } found the following ", "", "In Index Q.IDX             Description ",
                std::string(18, 'Q')},
               frame(2, "FILES\\Q", "SP N0JO < N0SRV"),
               {"Q"}})},
      // A name of one character: no greeting and a count from 0.
      {"N0X",
       "INDEX Q",
       {kIndexHead, "for { Q } found the following ", "", "In Index Q.IDX             Description ",
        std::string(18, 'Q'), "Q"}},
      // Without results the greeting pads to the next print zone: 1 to 14 blanks.
      {"N0BOB",
       "INDEX NOPE",
       {"Hello Bob      here is the information you requested", "",
        "A search of  1 database indexes at N0BBS on 12-21-2026 at 14:05:07",
        "found nothing matching your search criteria of NOPE"}},
      {"N0MARY",
       "INDEX NOPE",
       {"Hello Mary Ann" + std::string(14, ' ') + " here is the information you requested", "",
        "A search of  1 database indexes at N0BBS on 12-21-2026 at 14:05:07",
        "found nothing matching your search criteria of NOPE"}},
      {"N0JESS",
       "INDEX NOPE",
       {"Hello Jessica  here is the information you requested", "",
        "A search of  1 database indexes at N0BBS on 12-21-2026 at 14:05:07",
        "found nothing matching your search criteria of NOPE"}},
      // The grid counts from 120 whatever the name.
      {"N0JO", "W A*",
       joined({{"Hello Jo, here is the information you requested", "", kListingHeading, ""},
               frame(2, "FILES\\A*", "SP N0JO < N0SRV"),
               {fourCells(cell("A1", 1), cell("A2", 2), cell("A3", 3), cell("A4", 4))},
               frame(3, "FILES\\A*", "SP N0JO < N0SRV"),
               {cell("A5", 5)}})},
      {"N0JO", "W", joined({{"Hello Jo, here is the information you requested", ""}, kTooBroad})},
      {"N0JO",
       "W NONE",
       {"Hello Jo, here is the information you requested", "",
        "No files were found that matched your search criteria of W NONE",
        "in the database at N0BBS on 12-21-2026 at 14:05:07"}},
      {"N0X", "W", kTooBroad},
  };
  std::string in;
  std::string want;
  for (const Case& c : cases) {
    in += requestMessage(c.call, c.subject);
    want += crlfLines(
        joined({{"SP " + c.call + " < N0SRV", "Re: MSGXCH > " + c.subject}, c.body, trailer()}));
  }
  bbs.dir.write("MSGXCH.IN", in);
  bbs.launch({}, {{"KESTRAIL_MUX_DIR", muxDir}});
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), want);
}

// A trailer saved by a DOS editor ends with a Ctrl-Z; the next reply's append must not start at
// a marker inside the previous message and overwrite its end.
TEST(SearchBehaviourTrailer, EndMarkerOfTheStaticTrailerNeverCutsTheNextReply) {
  Bbs bbs;
  bbs.dir.write("HOME/KESTRAIL.TRL", "73 de N0SRV\r\n\x1a");
  Lines oneReply = joined({{"SP N0CALL < N0SRV", "Re: MSGXCH > W"},
                           kTooBroad,
                           {"", "73 de N0SRV", "", testing::kBanner, "", "/EX"}});
  EXPECT_EQ(bbs.ask(Lines{"W", "W"}), crlfLines(joined({oneReply, oneReply})));
}

}  // namespace
}  // namespace kestrail
