#include "search/catalogue_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/run_state.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::TestDir;
using Lines = std::vector<std::string>;

const Lines kTrailerBlock = {"", "", "", "Kestrail V2.13A", "", "/EX"};

// One catalogue request answered in-process, in a scratch directory.
struct Search {
  TestDir dir;
  RunConfig config;
  RequestMessage request;
  std::string status = "OK";

  Search() {
    setClockForTesting(LocalTime{2026, 12, 21, 14, 5, 7});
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
  ~Search() { setClockForTesting(std::nullopt); }

  void put(const std::string& name, const std::string& bytes) const {
    dir.write("FILES/" + name, bytes);
  }
  // Words as run control splits them; returns the argument as the routine left it.
  std::string ask(const std::string& subject, const Lines& words) {
    request.subject = subject;
    for (std::size_t i = 0; i < words.size(); ++i) request.subjectWords[i + 1] = words[i];
    std::string argument = request.subjectWords[2];
    CatalogueSearch(config, request, argument, status);
    return argument;
  }
  std::string out() const { return dir.read("MSGXCH.OUT"); }
};

std::string reply(const std::string& subject, const Lines& body) {
  Lines lines{"SP N0CALL < N0SRV", "Re: MSGXCH > " + subject};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), kTrailerBlock.begin(), kTrailerBlock.end());
  return crlfLines(lines);
}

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
  EXPECT_EQ(lastFileOpened, s.config.filesDir + "B.IDX");

  Search listing;
  listing.put("TS4A.TXT", "a");
  listing.put("TS4B.TXT", "b");
  listing.ask("W TS4*.*", {"W", "TS4*.*"});
  EXPECT_EQ(lastFileOpened, listing.config.filesDir + "TS4B.TXT");

  Search empty;
  empty.ask("W NOSUCH", {"W", "NOSUCH"});
  EXPECT_EQ(lastFileOpened, empty.config.outboundName);
}

TEST(SearchRoutine, FailureToOpenTheReplyFileNamesIt) {
  Search s;
  s.config.outboundName = s.dir.file("NODIR/MSGXCH.OUT");
  s.put("TS4A.TXT", "a");
  EXPECT_THROW(s.ask("W TS4*.*", {"W", "TS4*.*"}), DosError);
  EXPECT_EQ(lastFileOpened, s.config.outboundName);
}

TEST(SearchRoutine, FailureToReadTheStaticTrailerNamesIt) {
  Search s;
  s.config.homeDir = s.dir.file("NOHOME") + "/";
  EXPECT_THROW(s.ask("W TS4*.*", {"W", "TS4*.*"}), DosError);
  EXPECT_EQ(lastFileOpened, s.config.homeDir + "KESTRAIL.TRL");
  EXPECT_FALSE(s.dir.exists("MSGXCH.OUT"));
}

}  // namespace
}  // namespace kestrail
