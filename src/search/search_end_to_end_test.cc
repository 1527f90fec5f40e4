// Catalogue requests answered by the real program in a scratch directory; the outbound file is
// compared byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/bbs_fixture.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::cell;
using testing::crlfLines;
using testing::joined;
using testing::kBanner;
using testing::Lines;
using testing::reply;
using testing::requestMessage;

const std::string kHeading =
    "Selected files in the MSGXCH Directory at N0BBS on 12-21-2026 at 14:05:07";

// Grid lines of whole cells: four to a line, cut to 79 characters.
Lines grid(const Lines& cells) {
  Lines lines;
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    line += cells[i];
    if (i % 4 == 3) {
      lines.push_back(line.substr(0, 79));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// At the default limit of 1500, TS4A.TXT with 3000 bytes goes into the note instead of the grid.
// README.TXT does not match the pattern, so it is in neither.
TEST(SearchEndToEnd, ListingLeavesOutFilesOverTheLimit) {
  Bbs bbs;
  bbs.put("TS4B.TXT", std::string(900, 'b'));
  bbs.put("TS4A.TXT", std::string(3000, 'a'));
  bbs.put("TS4C.ZIP", std::string(400, 'c'));
  bbs.put("README.TXT", "not listed");
  EXPECT_EQ(bbs.ask("W TS4*.*"),
            reply("W TS4*.*",
                  {kHeading,
                   "Note, 1 files were not included which were over your filesize limit of  1500",
                   "Which is based on your hierarchical address and determined by Carvell at N0BBS",
                   "", "TS4B.TXT     900    TS4C.ZIP     400    "}));
  EXPECT_NE(bbs.log().find("N0CALL W TS4*.* ** OK **"), std::string::npos) << bbs.log();
}

// Four cells fill a line of 20 + 20 + 20 + 19 = 79 characters, and no empty grid line may follow
// it. The fifth cell opens a new line and keeps its full 20.
TEST(SearchEndToEnd, FourEntriesFillOneLineFiveStartAnother) {
  struct Case {
    int files;
    Lines gridLines;
  } cases[] = {
      {4, {cell("A1", 1) + cell("A2", 2) + cell("A3", 3) + cell("A4", 4).substr(0, 19)}},
      {5,
       {cell("A1", 1) + cell("A2", 2) + cell("A3", 3) + cell("A4", 4).substr(0, 19),
        cell("A5", 5)}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    // Creating the files in descending order shows that the ascending listing does not follow
    // creation order.
    for (auto i = static_cast<std::size_t>(c.files); i >= 1; --i)
      bbs.put("A" + std::to_string(i), std::string(i, 'x'));
    EXPECT_EQ(bbs.ask("W A*"), reply("W A*", joined({{kHeading, ""}, c.gridLines})));
    EXPECT_EQ(c.gridLines[0].size(), 79u);
  }
}

TEST(SearchEndToEnd, ListingCutAfterTheFirstGridLine) {
  Bbs bbs({.splitSize = "200"});
  for (int i = 1; i <= 5; ++i) bbs.put("TS4" + std::to_string(i) + ".TXT", "12");
  Lines cells;
  for (int i = 1; i <= 5; ++i) cells.push_back(cell("TS4" + std::to_string(i) + ".TXT", 2));
  // The cut falls between the two grid lines, which stay whole. The frame ends the first message
  // with /EX, opens a second with its own SP line and repeats the searched path in its subject.
  Lines body = joined({{kHeading, ""},
                       {grid(cells)[0]},
                       {"", "Continued in Carvell # 2", "/EX", "SP N0CALL < N0SRV",
                        "Carvell # 2 >  FILES\\TS4*.*", "Continued from Carvell # 1", ""},
                       {grid(cells)[1]}});
  EXPECT_EQ(bbs.ask("W TS4*.*"), reply("W TS4*.*", body));
}

// The notice starts before the list stops growing: 599 and 600 files are all listed and still
// announced as more data, while 650 files give the first 600.
TEST(SearchEndToEnd, ManyFilesGiveAtMostSixHundredEntries) {
  struct Case {
    int files;
    int listed;
    bool moreData;
  } cases[] = {{598, 598, false}, {599, 599, true}, {600, 600, true}, {650, 600, true}};
  for (const Case& c : cases) {
    // The 150 lines of a 600-entry grid hold 11850 characters, more than the default split size of
    // 10000, so it is raised to keep the reply in one part.
    Bbs bbs({.splitSize = "100000"});
    Lines cells;
    for (int i = 1; i <= c.files; ++i) {
      char name[16];
      // Zero padding makes name order equal number order, so the first 600 names are F0001.TXT to
      // F0600.TXT.
      std::snprintf(name, sizeof name, "F%04d.TXT", i);
      bbs.put(name, "");
      if (i <= c.listed) cells.push_back(cell(name, 0));
    }
    Lines moreData;
    if (c.moreData) {
      moreData = {"MSGXCH has produced more data than may be sent using W F*.*",
                  "Please re-send request using a narrower search criteria "};
    }
    EXPECT_EQ(bbs.ask("W F*.*"), reply("W F*.*", joined({moreData, {kHeading, ""}, grid(cells)})))
        << c.files << " files";
  }
}

// Two refusals are told apart: no pattern, a lone * or LIST -- is too broad, while *.* gets the
// none-found reply even though TS4A.TXT is there.
TEST(SearchEndToEnd, PatternsThatListNothing) {
  const Lines tooBroad = {
      "The complete directory may not be produced for packet reply as it is too large",
      "Please re-send request using a DOS search command other than *.* ",
      "The * may be used in a search that includes other criteria as in W TS4*.* etc."};
  auto noneFound = [](const std::string& subject) {
    return Lines{"No files were found that matched your search criteria of " + subject,
                 "in the database at N0BBS on 12-21-2026 at 14:05:07"};
  };
  struct Case {
    std::string subject;
    Lines body;
    std::string status;
  } cases[] = {
      {"W", tooBroad, "Search too broad "},
      {"W *", tooBroad, "Search too broad "},
      {"LIST --", tooBroad, "Search too broad "},
      {"W *.*", noneFound("W *.*"), "None found "},
      {"W NOSUCH.*", noneFound("W NOSUCH.*"), "None found "},
      // Nothing outside the files directory is ever listed.
      {"W ..\\*.*", noneFound("W ..\\*.*"), "None found "},
      {"W ../*", noneFound("W ../*"), "None found "},
      {"W ..\\KESTRAIL.CFG", noneFound("W ..\\KESTRAIL.CFG"), "None found "},
      {"W C:*.*", noneFound("W C:*.*"), "None found "},
      {"L FILES\\*.*", noneFound("L FILES\\*.*"), "None found "},
      {"W ..", noneFound("W .."), "None found "},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.put("TS4A.TXT", "abc");
    // Together with the KESTRAIL.CFG the fixture writes, this gives the patterns that point
    // outside the files directory something real they could match.
    bbs.dir.write("HOME/SECRET.TXT", "abc");
    EXPECT_EQ(bbs.ask(c.subject), reply(c.subject, c.body)) << c.subject;
    // The status texts end in a blank of their own, so the log holds two blanks before the closing
    // stars.
    EXPECT_NE(bbs.log().find(c.subject + " ** " + c.status + " **"), std::string::npos)
        << bbs.log();
  }
}

// Case is ignored but blanks count, so TS4A.TXT matches and the two blanks in TS4C.TXT do not. A
// match ending on the file's last byte is missed: TS4B.TXT is left out, while the full stop in
// TS4D.TXT leaves one byte after the match.
TEST(SearchEndToEnd, ContentFilterSkipsTextInTheLastByte) {
  Bbs bbs;
  bbs.put("TS4A.TXT", "A low pass filter for 2m\r\n");
  bbs.put("TS4B.TXT", "Ends with LOW PASS");
  bbs.put("TS4C.TXT", "low  pass, two blanks\r\n");
  bbs.put("TS4D.TXT", "LOW PASS.");
  Lines body = {kHeading, "", cell("TS4A.TXT", 26) + cell("TS4D.TXT", 9)};
  EXPECT_EQ(bbs.ask("W TS4*.* LOW PASS"), reply("W TS4*.* LOW PASS", body));
}

// The same words filter a W request, but L passes over them: TS4B.TXT holds no LOW PASS and is
// listed all the same.
TEST(SearchEndToEnd, FurtherWordsAfterListDoNotFilter) {
  Bbs bbs;
  bbs.put("TS4A.TXT", "A low pass filter\r\n");
  bbs.put("TS4B.TXT", "Nothing\r\n");
  EXPECT_EQ(bbs.ask("L TS4*.* LOW PASS"),
            reply("L TS4*.* LOW PASS", {kHeading, "", cell("TS4A.TXT", 19) + cell("TS4B.TXT", 9)}));
}

const std::string kIndexSearchHead =
    "A search of the database indexes at N0BBS on 12-21-2026 at 14:05:07";

// The * is dropped from the word in the braces but stays in the subject and the log. Matching
// lines keep their own case, and the word may be part of a longer one, as in MODEMS.TXT.
TEST(SearchEndToEnd, IndexSearchFindsTheWordInAnyCase) {
  Bbs bbs;
  bbs.put("PROGS.IDX", crlfLines({"modem.zip     Terminal program for the modem",
                                  "PACKET.ZIP    Packet driver", "MODEMS.TXT    Modem list"}));
  EXPECT_EQ(bbs.ask("INDEX *MODEM"),
            reply("INDEX *MODEM",
                  {kIndexSearchHead, "for { MODEM } found the following ", "",
                   "In Index PROGS.IDX             Description ",
                   "modem.zip     Terminal program for the modem", "MODEMS.TXT    Modem list"}));
  EXPECT_NE(bbs.log().find("INDEX *MODEM ** OK **"), std::string::npos) << bbs.log();
}

// Without a word the search text is empty, which leaves two blanks between the braces. The last
// line of B.IDX counts although no line end follows it.
TEST(SearchEndToEnd, IndexAloneMatchesEveryNonEmptyLine) {
  Bbs bbs;
  bbs.put("A.IDX", crlfLines({"ONE", "", "TWO"}));
  bbs.put("B.IDX", "THREE");
  EXPECT_EQ(bbs.ask("INDEX"),
            reply("INDEX", {kIndexSearchHead, "for {  } found the following ", "",
                            "In Index A.IDX             Description ", "ONE", "TWO", "",
                            "In Index B.IDX             Description ", "THREE"}));
}

TEST(SearchEndToEnd, IndexWithoutMatchesGetsNoHeading) {
  Bbs bbs;
  bbs.put("A.IDX", crlfLines({"nothing here"}));
  bbs.put("B.IDX", crlfLines({"ANTENNA.TXT  Dipole", "x"}));
  // The name holds the word, but the file is no .IDX, so it adds neither a heading nor a line.
  bbs.put("ANTENNA.TXT", "not an index");
  EXPECT_EQ(
      bbs.ask("INDEX ANTENNA"),
      reply("INDEX ANTENNA", {kIndexSearchHead, "for { ANTENNA } found the following ", "",
                              "In Index B.IDX             Description ", "ANTENNA.TXT  Dipole"}));
}

TEST(SearchEndToEnd, IndexSearchEndsAtTheSizeLimit) {
  Bbs bbs;  // limit 1500: lines are written while their total + 100 stays at or below it
  // The second long line brings the total to 1400, and 1400 + 100 just meets the limit. The seven
  // characters of "M short" would make 1507, so the closing note takes its place and B.IDX is not
  // reached.
  std::string line(700, 'M');
  bbs.put("A.IDX", crlfLines({line, "nothing here", line, "M short"}));
  bbs.put("B.IDX", crlfLines({"M never reached"}));
  EXPECT_EQ(
      bbs.ask("INDEX M"),
      reply("INDEX M",
            {kIndexSearchHead, "for { M } found the following ", "",
             "In Index A.IDX             Description ", line, line, "",
             "The maximum filesize set by the sysop  has been reached,  more files are",
             "probably available if you narrow the search criteria in the next request", ""}));
}

// The count covers the indexes present, not the matches. With no index at all the request still
// gets this reply, counting 0.
TEST(SearchEndToEnd, IndexSearchWithoutMatchesCountsTheIndexes) {
  struct Case {
    int indexes;
    std::string countLine;
  } cases[] = {{0, "A search of  0 database indexes at N0BBS on 12-21-2026 at 14:05:07"},
               {3, "A search of  3 database indexes at N0BBS on 12-21-2026 at 14:05:07"}};
  for (const Case& c : cases) {
    Bbs bbs;
    for (int i = 0; i < c.indexes; ++i) bbs.put("I" + std::to_string(i) + ".IDX", "PACKET\r\n");
    EXPECT_EQ(bbs.ask("INDEX MODEM"),
              reply("INDEX MODEM",
                    {c.countLine, "found nothing matching your search criteria of MODEM"}));
  }
}

// Two lines of 30 come to 60, past the split size of 50, so the frame goes before the second. The
// 67-character heading causes no cut, and the second and third lines share part two.
TEST(SearchEndToEnd, IndexSearchCutsLongRepliesIntoParts) {
  Bbs bbs({.sizeLimit = "32000", .splitSize = "50"});
  std::string line(30, 'Q');
  bbs.put("Q.IDX", crlfLines({line, line, line}));
  Lines frame = {"",
                 "Continued in Carvell # 2",
                 "/EX",
                 "SP N0CALL < N0SRV",
                 "Carvell # 2 >  FILES\\Q",
                 "Continued from Carvell # 1",
                 ""};
  EXPECT_EQ(bbs.ask("INDEX Q"),
            reply("INDEX Q", joined({{kIndexSearchHead, "for { Q } found the following ", "",
                                      "In Index Q.IDX             Description ", line},
                                     frame,
                                     {line, line}})));
}

TEST(SearchEndToEnd, TrailerBlockCarriesStaticAndRotatingText) {
  Bbs bbs;
  bbs.put("TS4A.TXT", "abc");
  bbs.dir.write("HOME/KESTRAIL.TRL", "73 de N0SRV\r\nSee you\r\n");
  // The number is the line of this file to send next, so 2 picks the line right after the count.
  bbs.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "Rotating news"}));
  EXPECT_EQ(bbs.ask("W TS4A.TXT"), crlfLines({"SP N0CALL < N0SRV", "Re: MSGXCH > W TS4A.TXT",
                                              kHeading, "", cell("TS4A.TXT", 3), "", "73 de N0SRV",
                                              "See you", "Rotating news", "", kBanner, "", "/EX"}));
}

// The trailer is longer than both the size limit of 1500 and the split size of 10000, yet neither
// shortens or divides it.
TEST(SearchEndToEnd, StaticTrailerOfAnySizeIsTakenWhole) {
  Bbs bbs;
  bbs.put("TS4A.TXT", "abc");
  std::string big;
  while (big.size() < 40000) big += "A long trailer line of the sysop's own making.\r\n";
  bbs.dir.write("HOME/KESTRAIL.TRL", big);
  std::string out = bbs.ask("W TS4A.TXT");
  std::string tail = big + "\r\n" + kBanner + "\r\n\r\n/EX\r\n";
  // This must stop the test on a shorter reply, because the unsigned subtraction below would wrap
  // and substr would throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(SearchEndToEnd, HeldRequesterGetsTheReplyInTheHeldFile) {
  Bbs bbs;
  bbs.dir.write("CARVELL.CFG", "LOCAL 2000 HOLD\r\n");
  // The returned text is ignored because ask reads MSGXCH.OUT, which a held reply does not
  // produce.
  bbs.ask("W *");
  EXPECT_FALSE(bbs.dir.exists("MSGXCH.OUT"));
  EXPECT_NE(bbs.dir.read("2000.OUT").find("Re: MSGXCH > W *\r\n"), std::string::npos);
}

TEST(SearchEndToEnd, MissingStaticTrailerIsCreatedEmpty) {
  Bbs bbs;
  bbs.ask("W *");
  // Existence is checked apart from the content, since an absent file could not be told from an
  // empty one by its text alone.
  EXPECT_TRUE(bbs.dir.exists("HOME/KESTRAIL.TRL"));
  EXPECT_EQ(bbs.dir.read("HOME/KESTRAIL.TRL"), "");
}

// Names that match but are then left out still make the search OK, not "None found". 1501 bytes is
// one over the limit, and names dropped by the content filter bring no size note.
TEST(SearchEndToEnd, ListingWhereEveryNameIsLeftOut) {
  struct Case {
    std::string subject;
    Lines body;
  } cases[] = {
      {"W TS4*.*",
       {kHeading, "Note, 2 files were not included which were over your filesize limit of  1500",
        "Which is based on your hierarchical address and determined by Carvell at N0BBS", ""}},
      {"W TS4*.* ANTENNA", {kHeading, ""}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    if (c.subject == "W TS4*.*") {
      bbs.put("TS4A.TXT", std::string(3000, 'a'));
      bbs.put("TS4B.TXT", std::string(1501, 'b'));
    } else {
      bbs.put("TS4A.TXT", "A dipole for 40m\r\n");
    }
    EXPECT_EQ(bbs.ask(c.subject), reply(c.subject, c.body)) << c.subject;
    EXPECT_NE(bbs.log().find(c.subject + " ** OK **"), std::string::npos) << bbs.log();
  }
}

// With a second word INDEX acts as a listing: MODEM is the name pattern and PROGRAM the text to
// find. MODEM.ZIP and MODEMS hold the text but fail the exact name, and CAT.IDX is not searched as
// an index.
TEST(SearchEndToEnd, IndexWithTwoFurtherWordsIsAFilteredListing) {
  Bbs bbs;
  bbs.put("MODEM", "Terminal program\r\n");
  bbs.put("MODEM.ZIP", "PROGRAM PROGRAM\r\n");
  bbs.put("MODEMS", "Terminal program\r\n");
  bbs.put("CAT.IDX", "MODEM  Terminal program\r\n");
  EXPECT_EQ(bbs.ask("INDEX MODEM PROGRAM"),
            reply("INDEX MODEM PROGRAM", {kHeading, "", cell("MODEM", 18)}));
  EXPECT_NE(bbs.log().find("INDEX MODEM PROGRAM ** OK **"), std::string::npos) << bbs.log();
}

// A pattern without a dot matches only names without an extension, so READ* leaves out READ.ME and
// README.TXT. The .* of ?*.* also accepts a name with no extension. READ.ME is listed first
// because the dot sorts before M.
TEST(SearchEndToEnd, ListingPatternsFollowTheNameMatchingRule) {
  struct Case {
    std::string subject;
    Lines cells;
  } cases[] = {
      {"W README", {cell("README", 6)}},
      {"W READ*", {cell("README", 6)}},
      {"W ?*.*", {cell("READ.ME", 2), cell("README", 6), cell("README.TXT", 10)}},
      {"W R*.T?T", {cell("README.TXT", 10)}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.put("README.TXT", "0123456789");
    bbs.put("README", "abcdef");
    bbs.put("READ.ME", "ab");
    EXPECT_EQ(bbs.ask(c.subject), reply(c.subject, joined({{kHeading, ""}, grid(c.cells)})))
        << c.subject;
  }
}

// Both requests go in one run, and a search that finds nothing or is refused uses up a rotating
// line too. Two searches therefore move the count from 2 to 4.
TEST(SearchEndToEnd, EachSearchTakesOneRotatingLine) {
  Bbs bbs;
  bbs.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "First", "Second", "Third"}));
  bbs.run(requestMessage("N0CALL", "INDEX MODEM") + requestMessage("N0CALL", "W *"));
  auto message = [](const std::string& subject, const Lines& body, const std::string& rotating) {
    // The first empty line opens the trailer block; the second stands for the empty static
    // trailer.
    return joined({{"SP N0CALL < N0SRV", "Re: MSGXCH > " + subject},
                   body,
                   {"", "", rotating, "", kBanner, "", "/EX"}});
  };
  const Lines notFound = {"A search of  0 database indexes at N0BBS on 12-21-2026 at 14:05:07",
                          "found nothing matching your search criteria of MODEM"};
  const Lines tooBroad = {
      "The complete directory may not be produced for packet reply as it is too large",
      "Please re-send request using a DOS search command other than *.* ",
      "The * may be used in a search that includes other criteria as in W TS4*.* etc."};
  EXPECT_EQ(bbs.dir.read("MSGXCH.OUT"), crlfLines(joined({message("INDEX MODEM", notFound, "First"),
                                                          message("W *", tooBroad, "Second")})));
  EXPECT_EQ(bbs.dir.read("HOME/ROTATE.TRL"),
            crlfLines({" 4     Rotate count", "First", "Second", "Third"}));
}

}  // namespace
}  // namespace kestrail
