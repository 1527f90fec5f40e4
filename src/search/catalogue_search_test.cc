/*
 * Runs CatalogueSearch on a scratch directory and checks the outbound file, the returned status
 * and the journal's last opened name. A Search holds everything one request needs: a test fills
 * its files and config, ask runs the request, and out reads the reply back. The status field
 * carries the kind of request in and the result out, so a second request on the same Search needs
 * it set again unless a listing is wanted.
 */
#include "search/catalogue_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/run_journal.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "search/search_argument.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::DiskCall;
using testing::TestDir;
using Lines = std::vector<std::string>;

// How a reply ends when neither trailer file gives text: a blank line from the writer, an empty
// static trailer, an empty rotating line, then the banner, a blank line and the end mark. Tests
// that set a trailer spell out their own block.
const Lines kTrailerBlock = {"", "", "", "Kestrail V2.13A", "", "/EX"};

// One catalogue request answered in-process, in a scratch directory, at the test time
// (12-21-2026 14:05:07).
struct Search {
  TestDir dir;
  testing::TestHost host;
  RunConfig config;
  RequestMessage request;
  // Must stay below host: members are initialised in the order of their declaration, and the
  // journal is built from host.files.
  RunJournal journal{host.files};
  // In: "INDEX" for an index search, "TEXT" for a filtered listing, "OK" for a listing.
  // Out: the status the routine returned.
  std::string status = "OK";

  Search() {
    dir.makeDir("FILES");
    dir.makeDir("HOME");
    config.bbsCall = "N0BBS";
    config.replyFromCall = "N0SRV";
    config.filesDir = dir.file("FILES") + "/";
    config.homeDir = dir.file("HOME") + "/";
    config.outboundName = dir.file("MSGXCH.OUT");
    request.replyCommandLine = "SP N0CALL < N0SRV";
    request.trailerLine = config.bannerText;
    request.fileSizeLimit = 1500;
    request.splitSize = 10000;
  }

  void put(const std::string& name, const std::string& bytes) const {
    dir.write("FILES/" + name, bytes);
  }
  // Words as run control splits them; returns the files directory and the cleaned argument,
  // as the continuation parts name them.
  std::string ask(const std::string& subject, const Lines& words) {
    request.subject = subject;
    // Words go in from index 1, so words[1] lands in subjectWords[2], the search argument. With
    // {"W"} alone that slot keeps what it held before.
    for (std::size_t i = 0; i < words.size(); ++i) request.subjectWords[i + 1] = words[i];
    // Whatever is neither INDEX nor TEXT means a listing, so even a status left by an earlier
    // call, such as "None found ", selects one.
    const RequestKind kind = status == "INDEX"  ? RequestKind::indexSearch
                             : status == "TEXT" ? RequestKind::filteredListing
                                                : RequestKind::listing;
    status = std::string(logStatusText(
        CatalogueSearch(host.files, config, request, journal, request.subjectWords[2], kind)));
    return config.filesDir + cleanSearchArgument(request.subjectWords[2]);
  }
  std::string out() const { return dir.read("MSGXCH.OUT"); }
};

std::string reply(const std::string& subject, const Lines& body) {
  Lines lines{"SP N0CALL < N0SRV", "Re: MSGXCH > " + subject};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), kTrailerBlock.begin(), kTrailerBlock.end());
  return crlfLines(lines);
}

// The status passed in picks the kind, not the subject's first word. A leading * is dropped, so
// "*" becomes empty and too broad, while "*.*" becomes ".*" and ends as none found. An index
// search without a match still returns OK. The two failure texts end in a blank.
TEST(SearchRoutine, StatusAndArgumentOnReturn) {
  struct Case {
    std::string subject;
    Lines words;
    std::string statusIn;
    std::string wantStatus;
    std::string wantArgument;  // after the files directory
  } cases[] = {
      {"INDEX *MODEM", {"W", "*MODEM"}, "INDEX", "OK", "MODEM"},
      {"INDEX NOTHING", {"W", "NOTHING"}, "INDEX", "OK", "NOTHING"},
      {"W TS4*.*", {"W", "TS4*.*"}, "OK", "OK", "TS4*.*"},
      {"W TS4*.* LOW", {"W", "TS4*.*", "LOW"}, "TEXT", "OK", "TS4*.*"},
      {"W", {"W"}, "OK", "Search too broad ", ""},
      {"W *", {"W", "*"}, "OK", "Search too broad ", ""},
      {"INDEX * X", {"W", "*", "X"}, "TEXT", "Search too broad ", ""},
      {"W *.*", {"W", "*.*"}, "OK", "None found ", ".*"},
      {"W NOSUCH", {"W", "NOSUCH"}, "OK", "None found ", "NOSUCH"},
  };
  for (const Case& c : cases) {
    Search s;
    s.put("TS4A.TXT", "A LOW pass\r\n");
    s.put("CAT.IDX", "MODEM.ZIP  Modem program\r\n");
    s.status = c.statusIn;
    EXPECT_EQ(s.ask(c.subject, c.words), s.config.filesDir + c.wantArgument) << c.subject;
    EXPECT_EQ(s.status, c.wantStatus) << c.subject;
  }
}

TEST(SearchRoutine, ListingGreetsARequesterWithAName) {
  Search s;
  s.request.senderName = "JOHN";
  s.put("TS4A.TXT", "abc");
  s.ask("W TS4A.TXT", {"W", "TS4A.TXT"});
  EXPECT_EQ(s.out(),
            reply("W TS4A.TXT",
                  {"Hello JOHN, here is the information you requested", "",
                   "Selected files in the MSGXCH Directory at N0BBS on 12-21-2026 at 14:05:07", "",
                   "TS4A.TXT     3      "}));
}

// Without results the greeting is padded to print zones of 14 characters, then gets one more
// blank: "Hello BOB" has 9 characters and takes 5 + 1 blanks, "Hello ALEXANDRA" has 15 and takes
// 13 + 1, "Hello ABCDEFGH" has exactly 14 and takes 14 + 1. A one-letter name is treated like an
// empty one and gets no greeting.
TEST(SearchRoutine, IndexSearchGreetings) {
  struct Case {
    std::string name;
    std::string word;
    Lines greeting;
  } cases[] = {
      {"JOHN", "MODEM", {"Hello JOHN, here is the information you requested", ""}},
      {"J", "MODEM", {}},
      {"", "MODEM", {}},
      // Without results the greeting runs to the next print zone and has no comma.
      {"BOB", "NOTHING", {"Hello BOB      here is the information you requested", ""}},
      {"ALEXANDRA",
       "NOTHING",
       {"Hello ALEXANDRA" + std::string(13, ' ') + " here is the information you requested", ""}},
      {"J", "NOTHING", {}},
      // "Hello " and eight letters fill the zone: a whole zone of blanks follows.
      {"ABCDEFGH",
       "NOTHING",
       {"Hello ABCDEFGH" + std::string(14, ' ') + " here is the information you requested", ""}},
  };
  for (const Case& c : cases) {
    Search s;
    s.request.senderName = c.name;
    s.put("CAT.IDX", "MODEM.ZIP  Modem program\r\n");
    s.status = "INDEX";
    s.ask("INDEX " + c.word, {"W", c.word});
    Lines body = c.greeting;
    if (c.word == "MODEM") {
      for (const char* line :
           {"A search of the database indexes at N0BBS on 12-21-2026 at 14:05:07",
            "for { MODEM } found the following ", "", "In Index CAT.IDX             Description ",
            "MODEM.ZIP  Modem program"}) {
        body.push_back(line);
      }
    } else {
      body.push_back("A search of  1 database indexes at N0BBS on 12-21-2026 at 14:05:07");
      body.push_back("found nothing matching your search criteria of NOTHING");
    }
    EXPECT_EQ(s.out(), reply("INDEX " + c.word, body)) << "name \"" << c.name << "\"";
  }
}

// A name of two letters or more starts the count at its length plus 40. "JO" gives 42, and 42 + 10
// = 52 passes the split size of 50; "J" starts at 0, so the same line brings the count to 10 and
// stays in the first part.
TEST(SearchRoutine, NameLengthStartsTheCharacterCount) {
  // The catalogue line is 10 characters; the split size is 50.
  struct Case {
    std::string name;
    bool cut;
  } cases[] = {{"", false}, {"J", false}, {"JO", true}, {"JOHN", true}};
  for (const Case& c : cases) {
    Search s;
    s.request.senderName = c.name;
    s.request.splitSize = 50;
    s.put("CAT.IDX", "MODEM.ZIP!\r\n");
    s.status = "INDEX";
    s.ask("INDEX MODEM", {"W", "MODEM"});
    EXPECT_EQ(s.out().find("Continued in Carvell # 2") != std::string::npos, c.cut)
        << "name \"" << c.name << "\"";
  }
}

TEST(SearchRoutine, RequesterTextIsMadeSafeForTheOutboundFile) {
  Search s;
  s.request.splitSize = 0;       // every line opens a part, so the continuation subject shows too
  s.put("CAT.IDX", "X\nQ\r\n");  // the lone LF stays in the catalogue line
  s.status = "INDEX";
  s.ask("INDEX X\n/EX", {"W", "X\n/EX"});
  std::string out = s.out();
  // An /EX on a line of its own ends a message, so a line feed kept from the subject would let the
  // requester's text close the reply early. It goes out as a question mark, which keeps /EX on the
  // subject line.
  EXPECT_NE(out.find("Re: MSGXCH > INDEX X?/EX\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n/EX\n"), std::string::npos) << out;

  Search listing;
  listing.ask("W X\n/EX", {"W", "X\n/EX"});
  EXPECT_NE(listing.out().find("search criteria of W X?/EX\r\n"), std::string::npos)
      << listing.out();
}

TEST(SearchRoutine, RecordsTheFilesItOpens) {
  Search s;
  s.put("A.IDX", "nothing\r\n");
  s.put("B.IDX", "nothing\r\n");
  s.status = "INDEX";
  s.ask("INDEX MODEM", {"W", "MODEM"});
  EXPECT_EQ(s.journal.lastFileOpened(), s.config.filesDir + "B.IDX");

  Search listing;
  listing.put("TS4A.TXT", "a");
  listing.put("TS4B.TXT", "b");
  listing.ask("W TS4*.*", {"W", "TS4*.*"});
  EXPECT_EQ(listing.journal.lastFileOpened(), listing.config.filesDir + "TS4B.TXT");

  Search empty;
  empty.ask("W NOSUCH", {"W", "NOSUCH"});
  // With no name matched, no catalogue file is opened after the reply file, so the outbound name
  // remains the last.
  EXPECT_EQ(empty.journal.lastFileOpened(), empty.config.outboundName);
}

TEST(SearchRoutine, FailureToOpenTheReplyFileNamesIt) {
  Search s;
  s.config.outboundName = s.dir.file("NODIR/MSGXCH.OUT");
  s.put("TS4A.TXT", "a");
  EXPECT_THROW(s.ask("W TS4*.*", {"W", "TS4*.*"}), DosError);
  // The name is recorded before the open is tried, so a failed open still leaves it here.
  EXPECT_EQ(s.journal.lastFileOpened(), s.config.outboundName);
}

TEST(SearchRoutine, FailureToReadTheStaticTrailerNamesIt) {
  Search s;
  s.config.homeDir = s.dir.file("NOHOME") + "/";
  EXPECT_THROW(s.ask("W TS4*.*", {"W", "TS4*.*"}), DosError);
  EXPECT_EQ(s.journal.lastFileOpened(), s.config.homeDir + "KESTRAIL.TRL");
  // The static trailer is read before the reply file is opened, so this failure must leave no
  // outbound file behind.
  EXPECT_FALSE(s.dir.exists("MSGXCH.OUT"));
}

// The text is first cut at Ctrl-Z and only then measured: "73" before a Ctrl-Z leaves two bytes,
// so no trailer is taken. Above three bytes, a lone final LF or CR costs one byte and any other
// ending two, so "abcd" gives "ab", and "one", LF, "two" gives "one" and "t". In "one", LF, CR,
// "two" the LF and the CR each end a line, hence the blank line between.
TEST(SearchRoutine, StaticTrailerGivesAllButItsFinalLineEnd) {
  struct Case {
    std::string trailerFile;
    Lines trailerBlock;  // after the body, "/EX" included
  } cases[] = {
      {"", kTrailerBlock},
      {"abc", kTrailerBlock},  // three bytes: nothing is taken
      {"ab\r\n", {"", "ab", "", "Kestrail V2.13A", "", "/EX"}},
      {"abcd", {"", "ab", "", "Kestrail V2.13A", "", "/EX"}},
      {"73 de N0SRV", {"", "73 de N0S", "", "Kestrail V2.13A", "", "/EX"}},
      {"one\r\ntwo\r\n", {"", "one", "two", "", "Kestrail V2.13A", "", "/EX"}},
      {"x\r\n\r\n", {"", "x", "", "", "Kestrail V2.13A", "", "/EX"}},
      // The text ends at a Ctrl-Z, so no end marker reaches the reply file.
      {"73 de N0SRV\r\n\x1a", {"", "73 de N0SRV", "", "Kestrail V2.13A", "", "/EX"}},
      {"73\x1a\r\n", kTrailerBlock},
      // Written with LF line ends: the final LF goes, an LF inside goes out as CR LF.
      {"ab\n", kTrailerBlock},  // three bytes: nothing is taken
      {"abc\n", {"", "abc", "", "Kestrail V2.13A", "", "/EX"}},
      {"one\ntwo\n", {"", "one", "two", "", "Kestrail V2.13A", "", "/EX"}},
      {"xy\n\n", {"", "xy", "", "", "Kestrail V2.13A", "", "/EX"}},
      {"\nabc\n", {"", "", "abc", "", "Kestrail V2.13A", "", "/EX"}},
      {"one\ntwo", {"", "one", "t", "", "Kestrail V2.13A", "", "/EX"}},
      {"one\r\ntwo\nthree\n\x1a", {"", "one", "two", "three", "", "Kestrail V2.13A", "", "/EX"}},
      // Lone CRs end lines as well, as the line reader reads them.
      {"one\rtwo\r", {"", "one", "two", "", "Kestrail V2.13A", "", "/EX"}},
      {"one\n\rtwo\r\n", {"", "one", "", "two", "", "Kestrail V2.13A", "", "/EX"}},
  };
  for (const Case& c : cases) {
    Search s;
    s.dir.write("HOME/KESTRAIL.TRL", c.trailerFile);
    s.ask("W", {"W"});
    Lines lines{"SP N0CALL < N0SRV", "Re: MSGXCH > W",
                "The complete directory may not be produced for packet reply as it is too large",
                "Please re-send request using a DOS search command other than *.* ",
                "The * may be used in a search that includes other criteria as in W TS4*.* etc."};
    lines.insert(lines.end(), c.trailerBlock.begin(), c.trailerBlock.end());
    EXPECT_EQ(s.out(), crlfLines(lines)) << "trailer file \"" << c.trailerFile << "\"";
    EXPECT_EQ(s.dir.read("HOME/KESTRAIL.TRL"), c.trailerFile);
  }
}

TEST(SearchRoutine, RotatingLineIsTakenOnceBeforeTheReplyFileIsOpened) {
  Search s;
  s.dir.write("HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "First", "Second", "Third"}));
  const std::string outbound = s.config.outboundName;
  s.config.outboundName = s.dir.file("NODIR/MSGXCH.OUT");
  EXPECT_THROW(s.ask("W", {"W"}), DosError);
  EXPECT_EQ(s.dir.read("HOME/ROTATE.TRL").substr(0, 19), " 3     Rotate count");

  s.config.outboundName = outbound;
  s.status = "OK";
  s.ask("W", {"W"});
  EXPECT_EQ(s.dir.read("HOME/ROTATE.TRL").substr(0, 19), " 4     Rotate count");
  std::string out = s.out();
  // The line taken brings its own line end, so a blank line follows Second before the banner.
  std::string block = crlfLines({"", "", "Second", "", "Kestrail V2.13A", "", "/EX"});
  // Has to stop the test here: with a shorter reply the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(out.size(), block.size());
  EXPECT_EQ(out.substr(out.size() - block.size()), block);
}

TEST(SearchRoutine, ListingGreetingComesFirstInEveryReply) {
  const Lines greeting = {"Hello JOHN, here is the information you requested", ""};
  struct Case {
    std::string subject;
    Lines words;
    Lines body;  // after the greeting
    std::string wantStatus;
  } cases[] = {
      {"W",
       {"W"},
       {"The complete directory may not be produced for packet reply as it is too large",
        "Please re-send request using a DOS search command other than *.* ",
        "The * may be used in a search that includes other criteria as in W TS4*.* etc."},
       "Search too broad "},
      {"W NOSUCH",
       {"W", "NOSUCH"},
       {"No files were found that matched your search criteria of W NOSUCH",
        "in the database at N0BBS on 12-21-2026 at 14:05:07"},
       "None found "},
      // Names found but all left out: a listing without entries, not a not-found reply.
      {"W BIG.TXT",
       {"W", "BIG.TXT"},
       {"Selected files in the MSGXCH Directory at N0BBS on 12-21-2026 at 14:05:07",
        "Note, 1 files were not included which were over your filesize limit of  1500",
        "Which is based on your hierarchical address and determined by Carvell at N0BBS", ""},
       "OK"},
  };
  for (const Case& c : cases) {
    Search s;
    s.request.senderName = "JOHN";
    s.put("BIG.TXT", std::string(1501, 'b'));
    s.ask(c.subject, c.words);
    Lines body = greeting;
    body.insert(body.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(s.out(), reply(c.subject, body)) << c.subject;
    EXPECT_EQ(s.status, c.wantStatus) << c.subject;
  }
}

TEST(SearchRoutine, OversizeNoteRendersTheLimitAsAReal) {
  struct Case {
    Real limit;
    std::string rendered;
  } cases[] = {{1500, " 1500"}, {500, " 500"}, {32000, " 32000"}, {1234.5f, " 1234.5"}};
  for (const Case& c : cases) {
    Search s;
    s.request.fileSizeLimit = c.limit;
    // Both files are larger than the highest limit, 32001 and 32002 bytes against 32000, so two
    // are left out in each case.
    s.put("BIG.TXT", std::string(32001, 'b'));
    s.put("BIGGER.TXT", std::string(32002, 'b'));
    s.ask("W BIG*.*", {"W", "BIG*.*"});
    // The rendered number starts with a blank of its own, which gives two blanks after "of". The
    // line ends on both sides pin the whole line, so extra digits after the number would fail.
    std::string note =
        "\r\nNote, 2 files were not included which were over your filesize limit of " + c.rendered +
        "\r\n";
    EXPECT_NE(s.out().find(note), std::string::npos) << s.out();
  }
}

// The line that passes the size limit is left out and the notice stands in its place, so no
// expected body holds the 400 letters. A heading comes with the first match of its index, hence
// none for an empty B.IDX. In the last case "M2" stays in part 2 although it and the 30 letters
// before it make 32, over the split size of 20; the next 25 letters open part 3.
TEST(SearchRoutine, IndexSearchOrderOfHeadingsLimitNoticeAndFrames) {
  const std::string line30(30, 'M');
  const std::string line400(400, 'M');
  // "<frame n>" stands for the continuation frame that opens part n, "<notice>" for the four
  // lines of the maximum-filesize notice.
  struct Case {
    const char* what;
    Real limit;
    Real splitSize;
    Lines indexA;
    Lines indexB;
    Lines body;  // after the two head lines
  } cases[] = {
      {"the first match of the second index crosses the limit: its heading comes first",
       500,
       10000,
       {"M one"},
       {line400},
       {"", "In Index A.IDX             Description ", "M one", "",
        "In Index B.IDX             Description ", "<notice>"}},
      {"the line that crosses the limit would also cut: the notice comes, no frame",
       500,
       50,
       {line30, line400},
       {},
       {"", "In Index A.IDX             Description ", line30, "<notice>"}},
      {"a line longer than the split size opens a part of its own, even the first",
       32000,
       20,
       {line30, "M2", std::string(25, 'M')},
       {},
       {"", "In Index A.IDX             Description ", "<frame 2>", line30, "M2", "<frame 3>",
        std::string(25, 'M')}},
  };
  for (const Case& c : cases) {
    Search s;
    s.request.fileSizeLimit = c.limit;
    s.request.splitSize = c.splitSize;
    s.put("A.IDX", crlfLines(c.indexA));
    s.put("B.IDX", crlfLines(c.indexB));
    s.status = "INDEX";
    s.ask("INDEX M", {"W", "M"});
    Lines body = {"A search of the database indexes at N0BBS on 12-21-2026 at 14:05:07",
                  "for { M } found the following "};
    for (const std::string& line : c.body) {
      if (line == "<notice>") {
        for (const char* notice :
             {"", "The maximum filesize set by the sysop  has been reached,  more files are",
              "probably available if you narrow the search criteria in the next request", ""}) {
          body.push_back(notice);
        }
      } else if (line.starts_with("<frame ")) {
        std::string n(1, line[7]);
        std::string before(1, static_cast<char>(line[7] - 1));
        // A frame closes the old part with /EX and opens the next with the command line again, so
        // each part is a complete message. The items are all std::string because a braced list in
        // a range loop must have one type.
        for (const std::string& frameLine :
             {std::string(), "Continued in Carvell # " + n, std::string("/EX"),
              std::string("SP N0CALL < N0SRV"), "Carvell # " + n + " >  " + s.config.filesDir + "M",
              "Continued from Carvell # " + before, std::string()}) {
          body.push_back(frameLine);
        }
      } else {
        body.push_back(line);
      }
    }
    EXPECT_EQ(s.out(), reply("INDEX M", body)) << c.what;
    EXPECT_EQ(s.status, "OK") << c.what;
  }
}

TEST(SearchRoutine, FailedReplyIsCutBackToWhatTheFileHeld) {
  Search s;
  const std::string old = crlfLines({"SP OLD < N0SRV", "not yet imported", "/EX"});
  s.dir.write("MSGXCH.OUT", old);
  // A reply of about 84000 bytes outgrows the writer's buffer: its first part reaches the file
  // with the first write, and the second write fails.
  s.request.fileSizeLimit = 200000;
  // The 3000 lines of 26 characters and a line end make 84000 bytes. Both limits lie far above
  // this, so neither the filesize notice nor a new part interferes.
  s.request.splitSize = 1000000;
  s.put("CAT.IDX", crlfLines(Lines(3000, "MODEM.ZIP  A modem program")));
  s.status = "INDEX";
  s.host.disk.planFault(DiskCall::write, 2, ENOSPC);
  try {
    s.ask("INDEX MODEM", {"W", "MODEM"});
    ADD_FAILURE() << "the reply did not fail";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), 61);
  }
  EXPECT_EQ(s.host.disk.count(DiskCall::write), 2);
  EXPECT_GT(s.out().size(), old.size() + 60000);  // part of the reply is in the file
  EXPECT_EQ(s.journal.lastFileOpened(), s.config.filesDir + "CAT.IDX");
  // The exception alone leaves the partial reply in place, as the size check above shows; rollBack
  // then cuts it off and keeps the earlier message that was waiting for import.
  s.journal.rollBack();
  EXPECT_EQ(s.out(), old);
}

}  // namespace
}  // namespace kestrail
