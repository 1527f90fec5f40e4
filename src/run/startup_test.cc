/*
 * Exercises start-up from the program's arguments to the converted settings, mostly with tables of
 * inputs and wanted results that one loop works through. The text conversions and the cursor rule
 * are tested without files. The other tests share a fixture that makes a temporary directory the
 * current one, because the exchange files and KESTRAIL.CFG are looked up there, and puts the old
 * one back afterwards. Single settings that are no number show up as recorded warnings, while too
 * few settings must raise a DosError.
 */
#include "run/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/run_journal.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "testing/recording_console.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(RunStartup, CommandTailJoinsArgumentsDropsLeadingBlanksAndUpperCases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string want;
  };
  // With "  /x" and "a b" the joined text is "  /x a b": the two leading blanks go, the one inside
  // an argument stays. An empty first argument leaves just the joining blank in front, which goes
  // too, so the tail still begins with its slash.
  const Case cases[] = {
      {{}, ""},
      {{"/xmsg"}, "/XMSG"},
      {{"  /x", "a b"}, "/X A B"},
      {{"", "/xq"}, "/XQ"},
      {{"/x\xe9t"}, "/X\xe9T"},  // bytes above 7Fh stay
  };
  for (const Case& c : cases) EXPECT_EQ(commandTail(c.arguments), c.want);
}

TEST(RunStartup, ExchangeNamesFollowTheSlashRule) {
  struct Case {
    std::string tail;
    std::string baseName;
  };
  // The character after the first slash is dropped whatever it is: "/MSGXCH" loses its M, and
  // "/X/YZ" loses the X but keeps the second slash in the name. "/" and "/X" leave nothing over,
  // which gives an empty base name and not the default.
  const Case cases[] = {
      {"/XMSGXCH", "MSGXCH"}, {"/MSGXCH", "SGXCH"}, {"ABC/XMSG", "MSG"}, {"/", ""}, {"/X", ""},
      {"/XA B", "A B"},       {"/X/YZ", "/YZ"},
  };
  for (const Case& c : cases) {
    ExchangeNames names = exchangeNamesFrom(c.tail);
    EXPECT_EQ(names.baseName, c.baseName) << c.tail;
    EXPECT_EQ(names.inboundName, c.baseName + ".IN") << c.tail;
    EXPECT_EQ(names.outboundName, c.baseName + ".OUT") << c.tail;
  }
  // Without a slash the tail has no say, even where it looks like a name, so all three give the
  // default.
  for (std::string tail : {"", "MSG", "XMSGXCH"}) {
    ExchangeNames names = exchangeNamesFrom(tail);
    EXPECT_EQ(names.baseName, "MSGXCH");
    EXPECT_EQ(names.inboundName, "MSGXCH.IN");
    EXPECT_EQ(names.outboundName, "MSGXCH.OUT");
  }
}

TEST(RunStartup, SettingsAreConvertedByTheirPosition) {
  EXPECT_EQ(textSetting("  c:\\bbs\\files\\  "), "C:\\BBS\\FILES\\");
  EXPECT_EQ(textSetting("   "), "");
  EXPECT_EQ(textSetting("\tn0bbs"), "\tN0BBS");  // only blanks are trimmed

  struct Case {
    std::string line;
    Real fileSizeLimit;
    Real splitSize;
  };
  // The two result columns differ by the limit's extra rules: 300 is lifted to 500 as a limit but
  // stays 300 as a split size. 0 must become 1500 before the minimum applies, or it would end as
  // 500; -5 is not 0 and so gets the minimum. A blank inside a number is passed over, and &H10 is
  // hexadecimal, 16.
  const Case cases[] = {
      {"0", 1500, 0},          {"   ", 1500, 0},
      {"ABC", 1500, 0},        {"300", 500, 300},
      {"40000", 40000, 40000}, {"1 500", 1500, 1500},
      {"-5", 500, -5},         {"2000.5", 2000.5f, 2000.5f},
      {"&H10", 500, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileSizeLimitSetting(c.line), c.fileSizeLimit) << c.line;
    EXPECT_EQ(splitSizeSetting(c.line), c.splitSize) << c.line;
  }
}

TEST(RunStartup, CursorOnRow24IsSavedAsRow25) {
  struct Case {
    int row, column;
    int wantRow;
  };
  // The neighbours 23 and 25 show that row 24 alone is changed.
  const Case cases[] = {{24, 7, 25}, {23, 1, 23}, {25, 80, 25}, {1, 1, 1}};
  for (const Case& c : cases) {
    testing::RecordingConsole console;
    console.setCursor(c.row, c.column);
    RunConfig config;
    saveCursor(config, console);
    EXPECT_EQ(config.savedCursorRow, c.wantRow);
    EXPECT_EQ(config.savedCursorColumn, c.column);
  }
}

// Start-up looks for its files in the current directory, as the program does.
class RunStartupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the members are destroyed, so the process has already left dir_ when its
  // destructor runs, and later tests start from the original directory.
  void TearDown() override { std::filesystem::current_path(saved_); }

  testing::TestDir dir_;
  std::filesystem::path saved_;
  testing::TestHost host_;
};

TEST_F(RunStartupFiles, InboundNameFallsBackToTheBaseNameOnlyWhenItIsLongEnough) {
  struct Case {
    std::string tail;
    std::vector<std::string> files;
    std::string inboundName;
  };
  // The fallback depends on the length of the name with its extension: "A.IN" has 4 characters and
  // becomes "A", whereas ".IN" has 3 and stays, whether or not such a file exists. Where both
  // files are there, the .IN one wins.
  const Case cases[] = {
      {"", {"MSGXCH.IN", "MSGXCH"}, "MSGXCH.IN"},
      {"", {"MSGXCH"}, "MSGXCH"},
      {"", {}, "MSGXCH"},  // both missing: the test of the inbound file ends the run
      {"/XMAIL", {"MAIL"}, "MAIL"},
      {"/XMAIL", {"mail.in"}, "MAIL.IN"},  // the search ignores letter case
      {"/", {}, ".IN"},                    // only 3 characters: no fallback to ""
      {"/X", {".IN"}, ".IN"},
      {"/XA", {}, "A"},
  };
  for (const Case& c : cases) {
    testing::TestDir dir;
    std::filesystem::current_path(dir.path());
    for (const std::string& name : c.files) dir.write(name, "x\r\n");
    testing::TestHost host;  // a fresh one: nothing seen in another directory is known
    RunConfig config;
    settleExchangeNames(host.files, config, c.tail);
    EXPECT_EQ(config.inboundName, c.inboundName) << c.tail;
    EXPECT_EQ(config.outboundName, config.baseName + ".OUT") << c.tail;
    // The settled name must lead to a file exactly when the case wrote one.
    EXPECT_EQ(host.files.fileExists(config.inboundName), !c.files.empty()) << c.tail;
    // Leaves the case's own directory before `dir` is destroyed at the end of this pass.
    std::filesystem::current_path(dir_.path());
  }
}

TEST_F(RunStartupFiles, SettingsAreTheFirstSixNonEmptyLines) {
  struct Case {
    const char* name;
    std::string setup;
    RunConfig want;
  };
  auto config = [](std::string bbsCall, std::string replyFromCall, std::string filesDir,
                   std::string homeDir, Real limit, Real split) {
    RunConfig c;
    c.bbsCall = bbsCall;
    c.replyFromCall = replyFromCall;
    c.filesDir = filesDir;
    c.homeDir = homeDir;
    c.defaultFileSizeLimit = limit;
    c.defaultSplitSize = split;
    return c;
  };
  // Empty lines are skipped but a line of blanks counts, so in the third case the fifth setting is
  // " ", which gives the limit 1500, and -2.5 is the sixth. In the mixed case the LF and CR after
  // H/ are two line ends with an empty line between them, not one pair.
  const Case cases[] = {
      {"plain", "n0bbs\r\n kstrl \r\nc:\\files\\\r\nc:\\home\\\r\n2500\r\n1800\r\n",
       config("N0BBS", "KSTRL", "C:\\FILES\\", "C:\\HOME\\", 2500, 1800)},
      {"two empty lines first, blanks as setting 3",
       "\r\n\r\nN0BBS\r\nKSTRL\r\n   \r\nHOME\\\r\n300\r\n0\r\n",
       config("N0BBS", "KSTRL", "", "HOME\\", 500, 0)},
      {"empty lines between, lines after the sixth ignored",
       "N0BBS\r\n\r\nKSTRL\r\nF\\\r\n\r\nH\\\r\n\r\n\r\n \r\n-2.5\r\nrest\r\n",
       config("N0BBS", "KSTRL", "F\\", "H\\", 1500, -2.5f)},
      {"a comment is a setting", "; my BBS\r\nN0BBS\r\nKSTRL\r\nF\\\r\n0\r\n2000\r\n",
       config("; MY BBS", "N0BBS", "KSTRL", "F\\", 1500, 2000)},
      {"last line without a line end", "A\r\nB\r\nC\r\nD\r\nABC\r\n1 500",
       config("A", "B", "C", "D", 1500, 1500)},
      // As a Linux editor writes it, or an old Macintosh one.
      {"LF line ends", "n0bbs\n kstrl \nc:\\files\\\nc:\\home\\\n2500\n1800\n",
       config("N0BBS", "KSTRL", "C:\\FILES\\", "C:\\HOME\\", 2500, 1800)},
      {"LF line ends with empty lines", "\n\nN0BBS\n\nKSTRL\nF/\nH/\n\n300\n0\n",
       config("N0BBS", "KSTRL", "F/", "H/", 500, 0)},
      {"lone CR line ends", "N0BBS\rKSTRL\rF/\rH/\r2500\r1800",
       config("N0BBS", "KSTRL", "F/", "H/", 2500, 1800)},
      {"mixed line ends", "N0BBS\r\nKSTRL\nF/\rH/\n\r2500\r\n1800\n",
       config("N0BBS", "KSTRL", "F/", "H/", 2500, 1800)},
  };
  for (const Case& c : cases) {
    dir_.write("KESTRAIL.CFG", c.setup);
    RunConfig got;
    readSettings(host_.files, host_.diagnostics, got);
    EXPECT_EQ(got.bbsCall, c.want.bbsCall) << c.name;
    EXPECT_EQ(got.replyFromCall, c.want.replyFromCall) << c.name;
    EXPECT_EQ(got.filesDir, c.want.filesDir) << c.name;
    EXPECT_EQ(got.homeDir, c.want.homeDir) << c.name;
    EXPECT_EQ(got.defaultFileSizeLimit, c.want.defaultFileSizeLimit) << c.name;
    EXPECT_EQ(got.defaultSplitSize, c.want.defaultSplitSize) << c.name;
  }
}

TEST_F(RunStartupFiles, FewerThanSixSettingsRaise62NamingTheFileAndHowManyItHolds) {
  struct Case {
    std::string setup;
    std::string found;
  };
  // Empty lines add nothing to the count, so the second case still holds 5. In the last case the
  // 1Ah byte after B ends the text: A and B count, and the four lines that follow are not reached.
  const Case cases[] = {
      {"A\r\nB\r\nC\r\nD\r\n1500\r\n", "5"},
      {"A\r\nB\r\nC\r\nD\r\n1500\r\n\r\n\r\n", "5"},
      {"", "0"},
      {"A\r\nB\x1a\r\nC\r\nD\r\n1500\r\n2000\r\n", "2"},
  };
  for (const Case& c : cases) {
    // Written in lower case, so the lookup has to ignore case and the error has to carry the name
    // found on the disk.
    dir_.write("kestrail.cfg", c.setup);
    RunConfig config;
    try {
      readSettings(host_.files, host_.diagnostics, config);
      ADD_FAILURE() << "no error for " << c.setup;
    } catch (const DosError& error) {
      EXPECT_EQ(error.number(), 62);
      EXPECT_EQ(error.fileName(), "kestrail.cfg");  // the file as it lies on the disk
      EXPECT_EQ(error.detail(), "it holds " + c.found +
                                    " of the six settings it needs, one per line (empty lines "
                                    "are skipped): add the missing ones");
    }
    // The error cut the reading short, so files are closed here before the next case rewrites the
    // same one.
    host_.files.closeAllFiles();
  }
}

TEST_F(RunStartupFiles, AFifthOrSixthSettingThatIsNoNumberKeepsItsDefaultAndIsSaid) {
  struct Case {
    std::string limit;
    std::string split;
    Real wantLimit;
    std::vector<std::string> wantLines;
  };
  const std::string limitWarning =
      "kestrail: KESTRAIL.CFG: the fifth setting, the file size limit, is \"";
  const std::string limitRest =
      "\", not a number, so the limit is 1500 bytes: write it as a number of bytes";
  const std::string splitWarning =
      "kestrail: KESTRAIL.CFG: the sixth setting, the split size, is \"";
  const std::string splitRest =
      "\", not a number, so the split size is 0, which cuts a reply before every line wherever "
      "CARVELL.CFG sets no split size: write it as a number of bytes";
  // What counts is whether a number can be read at the start, not whether the whole text is one:
  // "1,500 bytes" reads as 1 and is lifted to 500 without a word, while "$2000" is warned of. The
  // blank setting is quoted as empty because it is trimmed first, and the control byte 01h is
  // shown as "?".
  const Case cases[] = {
      {"2500", "2000", 2500, {}},
      {"0", "0", 1500, {}},  // a 0 is a number: its rule stands, nothing is said
      {" &H400 ", "-5", 1024, {}},
      {"1,500 bytes", "2000", 500, {}},  // 1, then at least 500: a number all the same
      {"abc", "2000", 1500, {limitWarning + "abc" + limitRest}},
      {" ", "2000", 1500, {limitWarning + limitRest}},
      {"2500", "two thousand", 2500, {splitWarning + "two thousand" + splitRest}},
      {"x\x01",
       "$2000",
       1500,
       {limitWarning + "x?" + limitRest, splitWarning + "$2000" + splitRest}},
  };
  for (const Case& c : cases) {
    dir_.write("KESTRAIL.CFG",
               testing::crlfLines({"N0BBS", "KSTRL", "F/", "H/", c.limit, c.split}));
    testing::RecordingDiagnostics diagnostics;
    RunConfig config;
    readSettings(host_.files, diagnostics, config);
    EXPECT_EQ(config.defaultFileSizeLimit, c.wantLimit) << c.limit;
    // The whole list is compared, so a surplus warning fails too. F/ and H/ are not created here
    // and still draw none, since readSettings does not report on directories.
    EXPECT_EQ(diagnostics.lines, c.wantLines) << c.limit << " " << c.split;
  }
}

}  // namespace
}  // namespace kestrail
