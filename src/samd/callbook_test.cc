/*
 * Checks callsign and name normalisation, the callbook's lookups and the loading of callbook
 * files. The loader tests write a small file into a temporary directory, load it through the real
 * disk and then look at the report and at the names found in the callbook. Lookups go through one
 * helper that gives a plain string, so an absent callsign and a recorded empty name compare
 * differently. Each test builds its own callbook, and where several files or entries go into the
 * same one, the test is about which of them wins.
 */
#include "samd/callbook.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::samd {
namespace {

// Loads from the real disk.
LoadReport load(const std::string& path, Callbook& callbook, std::stop_token stop = {}) {
  // A default-constructed stop token has no stop state, so a load without one can never end as
  // "stopped".
  RealDisk disk;
  return loadCallbookFile(disk, path, callbook, stop);
}

// Returns a copy, because the view points into the callbook's arena; this lets a test pass a
// temporary Callbook. "(none)" means no entry, while "" means an entry without a name.
std::string nameOf(const Callbook& callbook, std::string_view callsign) {
  std::optional<std::string_view> name = callbook.firstName(callsign);
  return name ? std::string(*name) : "(none)";
}

TEST(SamdCallbook, NormalisesCallsignsAndNames) {
  struct Case {
    std::string_view callsign, name;
    std::string wantCallsign, wantName;
  };
  // Names are cut after blanks are collapsed: "Abcdefghij Kl" cut to 11 bytes ends in a blank, so
  // the second trim leaves 10. The byte E9h stays as it is because only a-z change case.
  const Case cases[] = {
      {"k9abc", "john", "K9ABC", "JOHN"},
      {"K9ABC/P", "  Mary \t  Ann  ", "K9ABC/P", "MARY ANN"},
      {"W1AW", "Bartholomew-James", "W1AW", "BARTHOLOMEW"},  // cut to 11
      {"W1AW", "Jean Pierre X", "W1AW", "JEAN PIERRE"},
      {"W1AW", "Ann Marie Jo", "W1AW", "ANN MARIE J"},
      {"W1AW", "Abcdefghij Kl", "W1AW", "ABCDEFGHIJ"},  // no blank left at the end
      {"W1AW", "O'Brien\r", "W1AW", "O'BRIEN"},
      {"W1AW", "\xE9mile", "W1AW", "\xE9MILE"},
      {"W1AW", "", "W1AW", ""},
      {"ABCDEFGHIJKLMNO", "x", "ABCDEFGHIJKLMNO", "X"},
      {"ABCDEFGHIJKLMNOP", "x", "", ""},  // longer than 15: not a callsign
      {"", "x", "", ""},
      {"K9\x01X", "x", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callsign);
    EXPECT_EQ(normalisedCallsign(c.callsign), c.wantCallsign);
    // Rows with an unusable callsign leave wantName empty although their name is "x", so the name
    // is compared only for usable ones.
    if (!c.wantCallsign.empty()) {
      EXPECT_EQ(normalisedName(c.name), c.wantName);
    }
  }
}

TEST(SamdCallbook, FindsEntriesInAnyCaseAndLetsLaterOnesWin) {
  Callbook callbook;
  EXPECT_TRUE(callbook.add("k9abc", "John"));
  EXPECT_TRUE(callbook.add("N0XYZ", "Mary Ann"));
  EXPECT_TRUE(callbook.add("K9ABC", "Jack"));
  EXPECT_FALSE(callbook.add("", "Nobody"));
  // Three adds succeed, but "k9abc" and "K9ABC" are one key, and the empty callsign adds nothing.
  EXPECT_EQ(callbook.size(), 2u);
  EXPECT_EQ(nameOf(callbook, "K9ABC"), "JACK");
  EXPECT_EQ(nameOf(callbook, "n0xyz"), "MARY ANN");
  // N0XY is only the beginning of a stored callsign; a match must cover the whole of it.
  EXPECT_EQ(nameOf(callbook, "N0XY"), "(none)");
  EXPECT_EQ(nameOf(callbook, ""), "(none)");
  // Nothing was ever added here, so the lookup must cope with an index that has no slots yet.
  EXPECT_EQ(nameOf(Callbook(), "K9ABC"), "(none)");
}

TEST(SamdCallbook, KeepsEveryEntryWhileTheIndexGrows) {
  Callbook callbook;
  for (int i = 0; i < 100000; ++i) callbook.add("T" + std::to_string(i), "N" + std::to_string(i));
  EXPECT_EQ(callbook.size(), 100000u);
  // Steps through about a hundred entries spread over early and late adds, so entries placed
  // before a growth of the index are looked up after it.
  for (int i = 0; i < 100000; i += 997) {
    EXPECT_EQ(nameOf(callbook, "T" + std::to_string(i)), "N" + std::to_string(i));
  }
}

TEST(SamdCallbook, LoadsAPlainList) {
  testing::TestDir dir;
  dir.write("calls.txt",
            "# invented callbook\n"
            "\n"
            "K9ABC John\n"
            "  n0xyz\tmary   ann   # from the club roster\r\n"
            "W7QRS O'Brien\n"
            "K5LMN\n"
            "ABCDEFGHIJKLMNOPQ Toolong\n"
            "   # indented comment\n"
            "K9ABC Johnny");  // no line end; replaces the first K9ABC
  Callbook callbook;
  LoadReport report = load(dir.file("calls.txt"), callbook);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.format, CallbookFormat::plainList);
  // Entries count records, not distinct callsigns: K9ABC counts twice, which is why the size below
  // is 4. The one skipped line has a 17-letter callsign; empty and comment lines count as neither.
  EXPECT_EQ(report.entries, 5u);
  EXPECT_EQ(report.skipped, 1u);
  EXPECT_EQ(callbook.size(), 4u);
  EXPECT_EQ(nameOf(callbook, "K9ABC"), "JOHNNY");
  EXPECT_EQ(nameOf(callbook, "N0XYZ"), "MARY ANN");
  EXPECT_EQ(nameOf(callbook, "W7QRS"), "O'BRIEN");
  EXPECT_EQ(nameOf(callbook, "K5LMN"), "");
}

TEST(SamdCallbook, LoadsAnFccUlsEnFile) {
  testing::TestDir dir;
  // The first two literals form one record. W7CLUB has an empty field 9 and K4SHORT ends at field
  // 5; both are still entries, with an empty name.
  dir.write("EN.dat",
            "EN|100001|||K9ABC|L|L00100001|SMITH, JOHN Q|JOHN|Q|SMITH|||||1 MAIN ST|SPRINGTOWN|"
            "IL|62000|||000|0000000001|I||||||\r\n"
            "EN|100002|||N0XYZ|L|L00100002|DOE, MARY ANN|Mary Ann||DOE|||||\r\n"
            "HD|100002|||N0XYZ|A|HA|01/01/2020|\r\n"
            "EN|100003|||W7CLUB|L|L00100003|SPRINGTOWN RADIO CLUB|||||||\r\n"
            "EN|100004|||||L|L00100004|NO CALL|NOBODY|||\r\n"
            "EN|100005|||k9abc|L|L00100005|SMITH, JACK|JACK||SMITH|||\r\n"
            "EN|100006|||K4SHORT\r\n");
  Callbook callbook;
  LoadReport report = load(dir.file("EN.dat"), callbook);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.format, CallbookFormat::ulsEn);
  EXPECT_EQ(report.entries, 5u);
  EXPECT_EQ(report.skipped, 2u);  // the HD record and the EN record without a call sign
  EXPECT_EQ(nameOf(callbook, "K9ABC"), "JACK");
  EXPECT_EQ(nameOf(callbook, "N0XYZ"), "MARY ANN");
  EXPECT_EQ(nameOf(callbook, "W7CLUB"), "");
  EXPECT_EQ(nameOf(callbook, "K4SHORT"), "");
}

TEST(SamdCallbook, DetectsTheFormatPerFile) {
  testing::TestDir dir;
  dir.write("a.dat", "\n# exported\nEN|1|||K9ABC|L||X|JOHN|\n");
  // The "EN|" is not at the start of the line, so this is a plain list. Its name is cut to the 11
  // bytes "EN|1|||W1AW" and replaces the JOHN loaded from a.dat.
  dir.write("b.txt", "K9ABC EN|1|||W1AW|L||X|JACK|\n");
  Callbook callbook;
  EXPECT_EQ(load(dir.file("a.dat"), callbook).format, CallbookFormat::ulsEn);
  EXPECT_EQ(load(dir.file("b.txt"), callbook).format, CallbookFormat::plainList);
  EXPECT_EQ(nameOf(callbook, "K9ABC"), "EN|1|||W1AW");
  EXPECT_EQ(nameOf(callbook, "W1AW"), "(none)");
}

TEST(SamdCallbook, PassesOverAByteOrderMarkAtTheStartOfTheFile) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string text;
    CallbookFormat wantFormat;
    std::size_t wantEntries;
  };
  // A mark left in place would hide the "EN|" or "#" that detection looks for, or become part of
  // the first callsign; the rows cover each of these.
  const Case cases[] = {
      {"plain list", bom + "K9ABC John\nN0XYZ Mary Ann\n", CallbookFormat::plainList, 2},
      {"plain list after a comment", bom + "# roster\nK9ABC John\nN0XYZ Mary Ann\n",
       CallbookFormat::plainList, 2},
      {"EN.dat", bom + "EN|1|||K9ABC|L||X|JOHN|\r\nEN|2|||N0XYZ|L||X|MARY ANN|\r\n",
       CallbookFormat::ulsEn, 2},
      {"EN.dat after an empty line",
       bom + "\r\nEN|1|||K9ABC|L||X|JOHN|\r\nEN|2|||N0XYZ|L||X|MARY ANN|\r\n",
       CallbookFormat::ulsEn, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestDir dir;
    dir.write("calls", c.text);
    Callbook callbook;
    LoadReport report = load(dir.file("calls"), callbook);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.format, c.wantFormat);
    EXPECT_EQ(report.entries, c.wantEntries);
    EXPECT_EQ(nameOf(callbook, "K9ABC"), "JOHN");
    EXPECT_EQ(nameOf(callbook, "N0XYZ"), "MARY ANN");
  }
}

TEST(SamdCallbook, KeepsTheBytesOfAByteOrderMarkAfterTheStart) {
  testing::TestDir dir;
  // Past the start of the file the three bytes are ordinary ones above blank, so they make a
  // usable callsign of 8 bytes, distinct from N0XYZ.
  dir.write("calls.txt", "K9ABC John\n\xEF\xBB\xBFN0XYZ Mary\n");
  Callbook callbook;
  EXPECT_EQ(load(dir.file("calls.txt"), callbook).entries, 2u);
  EXPECT_EQ(nameOf(callbook, "N0XYZ"), "(none)");
  EXPECT_EQ(nameOf(callbook, "\xEF\xBB\xBFN0XYZ"), "MARY");
}

TEST(SamdCallbook, StopsReadingWhenAskedTo) {
  testing::TestDir dir;
  dir.write("calls.txt", "K9ABC John\n");
  std::stop_source stop;
  // Requested before the load begins, so the outcome does not depend on timing.
  stop.request_stop();
  Callbook callbook;
  EXPECT_EQ(load(dir.file("calls.txt"), callbook, stop.get_token()).error, "stopped");
  EXPECT_EQ(callbook.size(), 0u);
}

TEST(SamdCallbook, ReportsAFileThatCannotBeRead) {
  testing::TestDir dir;
  Callbook callbook;
  EXPECT_NE(load(dir.file("missing.txt"), callbook).error, "");
  // A directory exists but cannot be read as a file, unlike the missing path above.
  EXPECT_NE(load(dir.path(), callbook).error, "");
}

TEST(SamdCallbook, ReadsLinesThatSpanTheReadChunks) {
  testing::TestDir dir;
  std::string text;
  for (int i = 0; i < 120000; ++i)
    text += "EN|" + std::to_string(i) + "|||T" + std::to_string(i) + "|L||X|N" + std::to_string(i) +
            "|\r\n";
  dir.write("EN.dat", text);
  ASSERT_GT(text.size(), 2u << 20);  // more than two read chunks
  Callbook callbook;
  LoadReport report = load(dir.file("EN.dat"), callbook);
  // A record broken at a chunk boundary would change these counts or be stored under a wrong
  // callsign or name.
  EXPECT_EQ(report.entries, 120000u);
  EXPECT_EQ(report.skipped, 0u);
  for (int i = 0; i < 120000; i += 1009) {
    EXPECT_EQ(nameOf(callbook, "T" + std::to_string(i)), "N" + std::to_string(i));
  }
}

}  // namespace
}  // namespace kestrail::samd
