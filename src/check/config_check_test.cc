/*
 * Tests the set-up report, the route report and the kestrail-check program against small working
 * directories written for each case. The directories for the report and route cases start from one
 * shared set of files that gives no warnings, so a warning can be traced to what the case changed.
 * Calls made inside the test process work on the current directory, which belongs to the whole
 * process, so those tests move into the test directory and back out again. The program runs as a
 * child with its directory passed to it, and the tests compare its exit status and its two output
 * streams. The route test does both, holding the program's printed answer against the batch's own
 * lookup.
 */
#include "check/config_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/request_message.h"
#include "core/run_config.h"
#include "run/route_table.h"
#include "run/startup.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::check {
namespace {

using kestrail::testing::crlfLines;
using kestrail::testing::RunResult;
using kestrail::testing::TestDir;

// A clean working directory: every file there and every rule reachable.
const std::map<std::string, std::string> kCleanSetUp = {
    {"KESTRAIL.CFG", crlfLines({"N0BBS", "KS0RV", "FILES\\", "HOME\\", "1500", "2000"})},
    {"CARVELL.CFG", crlfLines({"; pattern  split  options", "N0BBS.     3000",
                               "#WNY.NY.USA.NA 800 *2", "LOCAL      1200   HOLD"})},
    {"HOME/KESTRAIL.REP", crlfLines({"Send H for help."})},
    {"HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"})},
    {"HOME/ROTATE.TRL", crlfLines({" 2     Rotate count", "First saying", "Second saying"})},
    {"FILES/README.TXT", crlfLines({"Read me first."})},
    {"FILES/CATALOG.IDX", crlfLines({"README.TXT   what to read first"})},
};

// Starts from a copy of kCleanSetUp, so one case never alters the next. An entry in changes
// replaces a file of the same name or adds a new one. Names in removed are erased last, so a name
// given in both ends up absent. FILES and HOME are made up front, and so exist even when a case
// removes files from them.
void layOut(const TestDir& dir, const std::map<std::string, std::string>& changes,
            const std::vector<std::string>& removed = {}) {
  std::map<std::string, std::string> files = kCleanSetUp;
  for (const auto& [name, content] : changes) files[name] = content;
  for (const std::string& name : removed) files.erase(name);
  dir.makeDir("FILES");
  dir.makeDir("HOME");
  for (const auto& [name, content] : files) dir.write(name, content);
}

// Runs the checker in its own directory, as the program runs in the working directory.
class CheckInDirectory : public ::testing::Test {
 protected:
  // The old directory has to be saved before the move, since afterwards nothing else remembers it.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the fixture's members are destroyed, so the process has left dir_ by the time that
  // object goes. It also brings back a test that moved on to directories of its own.
  void TearDown() override { std::filesystem::current_path(saved_); }

  TestDir dir_;
  std::filesystem::path saved_;
  kestrail::testing::TestHost host_;
};

// A warning is matched by exact file and line but only by a part of its text, so the rest of the
// wording can change without touching the tables.
struct WantedWarning {
  std::string file;
  long long line;
  std::string phrase;  // a part of the warning's text
};

// Joins the warnings in their printed form for failure messages, so a failed case shows what was
// really reported.
std::string describe(const std::vector<Warning>& warnings) {
  std::string text;
  for (const Warning& warning : warnings) text += warningText(warning);
  return text;
}

TEST_F(CheckInDirectory, EveryTrapIsFoundWithItsFileAndLine) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> changes;
    std::vector<std::string> removed;
    // An empty list means that the case must give no warning at all.
    std::vector<WantedWarning> want;
  };
  // Some literals are written with care. The index text passes its length, 25, because a plain C
  // string would end at the zero byte: 12 bytes for the first line with its CR LF, then 6 + 1 + 4
  // + 2. The pattern with the control byte is split after \x01, since the B that follows would be
  // read as another hex digit. The case with README.TXT and readme.txt needs a file system that
  // tells letter case apart, or the two writes would reach one file.
  const Case cases[] = {
      {"directory without separator",
       {{"KESTRAIL.CFG", crlfLines({"N0BBS", "KS0RV", "FILES", "HOME\\", "1500", "2000"})}},
       {},
       {{"KESTRAIL.CFG", 3, "does not end with \"\\\" or \"/\""}}},
      {"directory that is not there",
       {{"KESTRAIL.CFG", crlfLines({"N0BBS", "KS0RV", "NOSUCH\\", "HOME\\", "1500", "2000"})}},
       {},
       {{"KESTRAIL.CFG", 3, "names no directory"}}},
      {"a comment line shifts every setting",
       {{"KESTRAIL.CFG",
         crlfLines({"; set-up of N0BBS", "N0BBS", "KS0RV", "FILES\\", "HOME\\", "1500", "2000"})}},
       {},
       {{"KESTRAIL.CFG", 1, "looks like a comment"},
        {"KESTRAIL.CFG", 7, "more than six settings"},
        {"KESTRAIL.CFG", 3, "\"KS0RV\" does not end with"},
        {"KESTRAIL.CFG", 5, "\"HOME\\\" is not a plain number"},
        {"KESTRAIL.CFG", 4, "FILES\\KESTRAIL.REP is missing"}}},
      {"fewer than six settings",
       {{"KESTRAIL.CFG", crlfLines({"N0BBS", "KS0RV", "", "FILES\\", "HOME\\", "1500"})}},
       {},
       {{"KESTRAIL.CFG", 7, "only 5 settings"}}},
      {"more than six settings",
       {{"KESTRAIL.CFG",
         crlfLines({"N0BBS", "KS0RV", "FILES\\", "HOME\\", "1500", "2000", "", "3000"})}},
       {},
       {{"KESTRAIL.CFG", 8, "more than six settings"}}},
      {"a limit that is no plain number",
       {{"KESTRAIL.CFG", crlfLines({"N0BBS", "KS0RV", "FILES\\", "HOME\\", "1,500", "2000"})}},
       {},
       {{"KESTRAIL.CFG", 5, "read as 1, which gives 500"}}},
      {"an empty line hides the rules after it",
       {{"CARVELL.CFG", crlfLines({"N0BBS. 3000", "", "LOCAL 1200 HOLD", "K2BBS. 100"})}},
       {},
       {{"CARVELL.CFG", 2,
         "an empty line has the empty pattern, which matches every address, so "
         "the rules on lines 3 to 4 are never reached"}}},
      {"an empty last line is harmless", {{"CARVELL.CFG", crlfLines({"N0BBS. 3000", ""})}}, {}, {}},
      {"an indented rule",
       {{"CARVELL.CFG", crlfLines({"; rules", "  N0BBS. 3000", "LOCAL 1200"})}},
       {},
       {{"CARVELL.CFG", 2, "starts with a blank"}}},
      {"a one-word line",
       {{"CARVELL.CFG", crlfLines({"N0BBS.", "LOCAL 1200"})}},
       {},
       {{"CARVELL.CFG", 1, "a line of one word has the empty pattern"}}},
      {"a tab instead of the blank",
       {{"CARVELL.CFG", crlfLines({"LOCAL 1200", "N0BBS.\t3000"})}},
       {},
       {{"CARVELL.CFG", 2, "a tab, not a blank, separates the pattern"}}},
      {"a tab before a later blank",
       {{"CARVELL.CFG", crlfLines({"N0BBS.\t3000 HOLD"})}},
       {},
       {{"CARVELL.CFG", 1, "the rule never matches"}}},
      {"no split size",
       {{"CARVELL.CFG", crlfLines({"N0BBS. 3000", "K2BBS. HOLD"})}},
       {},
       {{"CARVELL.CFG", 2, "no split size, so the default split size 2000 applies"}}},
      {"a split size that is not a number",
       {{"CARVELL.CFG", crlfLines({"N0BBS. banana"})}},
       {},
       {{"CARVELL.CFG", 1, "\"banana\" is not a number: it is read as 0, so the default"}}},
      {"two numbers run together",
       {{"CARVELL.CFG", crlfLines({"N0BBS. 2000 3000"})}},
       {},
       {{"CARVELL.CFG", 1, "read as 2.0003E+07"}}},
      {"a factor that is not a number",
       {{"CARVELL.CFG", crlfLines({"N0BBS. 3000 *x"})}},
       {},
       {{"CARVELL.CFG", 1, "the factor after \"*\" is not a number"}}},
      {"a rule taken first by a pattern with a dot",
       {{"CARVELL.CFG", crlfLines({"N0BBS. 3000", "; comment", "N0BBS.#REG 100"})}},
       {},
       {{"CARVELL.CFG", 3, "taken first by \"N0BBS.\" on line 1"}}},
      {"a rule taken first by a shorter ending",
       {{"CARVELL.CFG", crlfLines({"USA.NA 3000", "#REG.ST.USA.NA 100"})}},
       {},
       {{"CARVELL.CFG", 2, "never decides"}}},
      {"a control byte in the pattern",
       {{"CARVELL.CFG", crlfLines({"N0\x01"
                                   "BBS. 3000"})}},
       {},
       {{"CARVELL.CFG", 1, "holds a control byte"}}},
      {"a held split size without a file name",
       {{"CARVELL.CFG", crlfLines({"N0BBS. 123456789 HOLD"})}},
       {},
       {{"CARVELL.CFG", 1, "gives no valid held file name"}}},
      {"HOLD inside the pattern",
       {{"CARVELL.CFG", crlfLines({"HOLDEN. 3000"})}},
       {},
       {{"CARVELL.CFG", 1, "holds the letters HOLD"}}},
      {"a long name, a forbidden character, names apart only by case",
       {{"FILES/Long Name.txt", "x\r\n"},
        {"FILES/LONGFILENAME.TXT", "x\r\n"},
        {"FILES/A+B.TXT", "x\r\n"},
        {"FILES/readme.txt", "x\r\n"}},
       {},
       {{"KESTRAIL.CFG", 3, "\"A+B.TXT\" in the files directory: its name holds"},
        {"KESTRAIL.CFG", 3, "\"LONGFILENAME.TXT\" in the files directory: its name is not of"},
        {"KESTRAIL.CFG", 3, "\"Long Name.txt\" in the files directory: its name is not of"},
        {"KESTRAIL.CFG", 3,
         "\"README.TXT\", \"readme.txt\" differ only in letter case: kestrail sees one README.TXT "
         "and sends \"README.TXT\""}}},
      {"an index file that is not text",
       {{"FILES/BIN.IDX", std::string("first line\r\nsecond\0line\r\n", 25)}},
       {},
       {{"FILES\\BIN.IDX", 2, "not a text file (byte 00h)"}}},
      {"no information text",
       {},
       {"HOME/KESTRAIL.REP"},
       {{"KESTRAIL.CFG", 4, "HOME\\KESTRAIL.REP is missing"}}},
      {"a rotating list without counter line",
       {{"HOME/ROTATE.TRL", crlfLines({"3 ways to reach the sysop", "Second saying"})}},
       {},
       {{"HOME\\ROTATE.TRL", 1, "\"3 ways to reach the sysop\" is not a counter line"}}},
  };
  // Each case gets its own directory, so files added by one, such as FILES/A+B.TXT, cannot cause
  // warnings in another. The move comes before the check because the checker takes the current
  // directory as its subject.
  for (const Case& c : cases) {
    TestDir dir;
    std::filesystem::current_path(dir.path());
    layOut(dir, c.changes, c.removed);
    kestrail::testing::TestHost host;  // a fresh one: nothing seen in another directory is known
    std::vector<Warning> got = checkWorkingDirectory(host.files, host.diagnostics).warnings;
    const std::vector<WantedWarning>& want = c.want;
    // The count catches a surplus warning, which the search below would pass over. For a case that
    // wants none, it is the whole test.
    EXPECT_EQ(got.size(), want.size()) << c.name << "\n" << describe(got);
    for (const WantedWarning& w : want) {
      // Searches the full list, so the order of the warnings is left open. A warning without a
      // remedy does not count as found.
      bool found = std::any_of(got.begin(), got.end(), [&w](const Warning& warning) {
        return warning.file == w.file && warning.line == w.line &&
               warning.text.find(w.phrase) != std::string::npos && !warning.remedy.empty();
      });
      EXPECT_TRUE(found) << c.name << ": no " << w.file << ":" << w.line << " \"" << w.phrase
                         << "\" in\n"
                         << describe(got);
    }
  }
}

TEST_F(CheckInDirectory, RulesAreListedWithTheLimitsTheBatchApplies) {
  layOut(dir_, {{"CARVELL.CFG", crlfLines({"; rules", "N0BBS. 3000 *3", "LOCAL 1500.5 HOLD",
                                           "  K2BBS. 100", "W1AW. 10"})}});
  std::string description = checkWorkingDirectory(host_.files, host_.diagnostics).description;
  // Each text is looked for on its own, blanks and line end included, so a change in column widths
  // fails here while the order of the sections is not tested. The two visible files are README.TXT
  // and CATALOG.IDX from the shared set-up.
  for (const std::string& want : {
           std::string(
               "  line 2   N0BBS.           split 3000   limit 4500   to the outbound file\n"),
           std::string("  line 3   LOCAL            split 1500.5 limit 1500   held in 1500.OUT\n"),
           std::string(
               "  line 4   (every address)  split 2000   limit 1500   to the outbound file\n"),
           std::string("  line 5   W1AW.            split 10     limit 1500   to the outbound file"
                       "  (never reached)\n"),
           std::string("  no rule matches           split 2000   limit 1500   to the outbound file"
                       "  (never reached)\n"),
           std::string("  line 5   default file size limit  1500\n"),
           std::string(
               "  ROTATE.TRL    counter 2 (the next reply takes line 2), 2 trailer lines\n"),
           std::string("  2 files kestrail can see\n  index files: CATALOG.IDX\n"),
       }) {
    EXPECT_NE(description.find(want), std::string::npos) << want << "in\n" << description;
  }
}

// Holds three answers together for each address: the values in the table, what lookupRoute sets in
// a request, and what the program prints for --route. A change to the batch's matching that the
// report does not follow shows up as a difference between the last two.
TEST_F(CheckInDirectory, RouteReportGivesWhatTheBatchSets) {
  layOut(dir_, {{"CARVELL.CFG", crlfLines({"; rules", "N0BBS. 3000 *3", "#WNY.NY.USA.NA 800",
                                           "LOCAL 1200 HOLD", "K2BBS. 99999999999 HOLD"})}});
  struct Case {
    std::string address;
    std::string decidedBy;
    Real fileSizeLimit, splitSize;
    bool hold;
  };
  const Case cases[] = {
      {"N1DEMO@N0BBS.#NOCAL.CA.USA.NA", "CARVELL.CFG line 2: N0BBS. 3000 *3", 4500, 3000, false},
      {"K2TEST@W2BBS.#WNY.NY.USA.NA", "CARVELL.CFG line 3: #WNY.NY.USA.NA 800", 1500, 800, false},
      {"W9HLD", "CARVELL.CFG line 4: LOCAL 1200 HOLD", 1500, 1200, true},
      {"W9HLD@FLATBBS", "CARVELL.CFG line 4: LOCAL 1200 HOLD", 1500, 1200, true},
      {"K2X@K2BBS.#WNY.NY.USA.NA", "CARVELL.CFG line 3: #WNY.NY.USA.NA 800", 1500, 800, false},
      {"K2X@K2BBS.#EPA.PA.USA.NA", "CARVELL.CFG line 5: K2BBS. 99999999999 HOLD", 1500, 1e11F,
       true},
      {"n1demo@n0bbs.#nocal.ca.usa.na", "no rule of CARVELL.CFG matches", 1500, 2000, false},
  };
  RunConfig config;
  // Must come before the lookups, which get the default limit and split size through config. One
  // reading serves all cases because the files do not change between them.
  readSettings(host_.files, host_.diagnostics, config);
  for (const Case& c : cases) {
    // The batch's own choice for a request from this address.
    RequestMessage request;
    // The sender's address is the one field the test fills in; the three values checked below are
    // set by the lookup.
    request.senderAddress = c.address;
    lookupRoute(host_.files, config, request);
    EXPECT_EQ(request.fileSizeLimit, c.fileSizeLimit) << c.address;
    EXPECT_EQ(request.splitSize, c.splitSize) << c.address;
    EXPECT_EQ(request.holdReplies == 1, c.hold) << c.address;

    RunResult result = kestrail::testing::runProgram(kestrail::testing::kestrailCheckBinary(),
                                                     {"--route", c.address}, dir_.path(), {});
    EXPECT_EQ(result.exitStatus, 0) << c.address;
    EXPECT_EQ(result.err, "") << c.address;
    // Returns the rest of the line that begins with label, without the blanks that pad it. The
    // search includes the preceding line end, so a label in the middle of a line is not taken, nor
    // one on the very first line of the output. If the last line has no line end, substr stops at
    // the end of the text. A missing label gives "(missing)", which std::stod rejects with an
    // exception, so the numeric checks fail too.
    auto field = [&result](const std::string& label) {
      std::size_t at = result.out.find("\n" + label);
      if (at == std::string::npos) return std::string("(missing)");
      std::size_t start = result.out.find_first_not_of(' ', at + 1 + label.size());
      return result.out.substr(start, result.out.find('\n', start) - start);
    };
    EXPECT_TRUE(field("decided by").starts_with(c.decidedBy)) << c.address << "\n" << result.out;
    EXPECT_EQ(std::stod(field("file size limit")), request.fileSizeLimit) << c.address;
    // The printed number is narrowed to Real before the comparison because large sizes are not
    // exact: 1e11F holds 99999997952, so 1E+11 read as a double would not equal it. The limits
    // 1500 and 4500 above are exact and need no cast.
    EXPECT_EQ(static_cast<Real>(std::stod(field("split size"))), request.splitSize) << c.address;
    EXPECT_EQ(field("hold"), request.holdReplies == 1 ? "yes" : "no") << c.address;
  }
}

// Status 0 stands for no warnings, 1 for at least one, and 2 for a file that cannot be read.
TEST(CheckProgram, ExitStatusTellsCleanWarningsAndUnreadable) {
  TestDir clean;
  layOut(clean, {});
  clean.write("MSGXCH.IN", crlfLines({"SP MSGXCH < N0CALL $B1", "HELP", "/EX"}));
  // Taken after MSGXCH.IN is written, so the comparison after the run covers the waiting batch as
  // well. It compares the listings, not the contents of the files.
  const std::vector<std::string> before = clean.list();
  RunResult ok =
      kestrail::testing::runProgram(kestrail::testing::kestrailCheckBinary(), {}, clean.path(), {});
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_TRUE(ok.out.ends_with("\nNo warnings.\n")) << ok.out;
  // It only reads: the waiting batch and everything else stay as they were.
  EXPECT_EQ(clean.list(), before);
  EXPECT_EQ(clean.list("HOME"),
            (std::vector<std::string>{"KESTRAIL.REP", "KESTRAIL.TRL", "ROTATE.TRL"}));

  // The program is started in the directory without warnings and pointed at this one by -C. Status
  // 1 therefore also shows that the option took effect, as ignoring it would give 0.
  TestDir traps;
  layOut(traps, {{"CARVELL.CFG", crlfLines({"N0BBS.", "LOCAL 1200"})}});
  RunResult warned = kestrail::testing::runProgram(kestrail::testing::kestrailCheckBinary(),
                                                   {"-C", traps.path()}, clean.path(), {});
  EXPECT_EQ(warned.exitStatus, 1);
  EXPECT_NE(warned.out.find("\n1 warning:\nCARVELL.CFG:1: warning: a line of one word has the "
                            "empty pattern, which matches every address, so the rule on line 2 "
                            "is never reached\n  fix: "),
            std::string::npos)
      << warned.out;

  // With no KESTRAIL.CFG there is nothing to describe, so standard output must stay empty and the
  // message goes to the error stream alone.
  TestDir empty;
  RunResult missing =
      kestrail::testing::runProgram(kestrail::testing::kestrailCheckBinary(), {}, empty.path(), {});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kestrail-check: KESTRAIL.CFG: cannot be read: error 53 (File NOT found)\n");
}

TEST(CheckProgram, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    int wantStatus;
    std::string wantOutStart;
    std::string wantErrStart;
  };
  // An empty start means that the stream must be empty. The starts_with checks cannot show this,
  // since every text starts with the empty one, so the loop also compares emptiness.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kestrail-check [-C DIR] [--route ADDRESS]\n", ""},
      {{"-h"}, 0, "Usage: kestrail-check [-C DIR] [--route ADDRESS]\n", ""},
      {{"--version"}, 0, "kestrail-check (" + RunConfig{}.bannerText + ")\n", ""},
      {{"--route"}, 2, "", "kestrail-check: --route needs a value\nusage: "},
      {{"-x"}, 2, "", "kestrail-check: unknown option -x\nusage: "},
      {{"-C", "/nonexistent/dir"}, 2, "", "kestrail-check: /nonexistent/dir: "},
  };
  // Nothing is written here, so --help and --version must succeed without a KESTRAIL.CFG.
  TestDir dir;
  for (const Case& c : cases) {
    RunResult result = kestrail::testing::runProgram(kestrail::testing::kestrailCheckBinary(),
                                                     c.arguments, dir.path(), {});
    EXPECT_EQ(result.exitStatus, c.wantStatus) << c.arguments.front();
    EXPECT_TRUE(result.out.starts_with(c.wantOutStart)) << result.out;
    EXPECT_EQ(result.out.empty(), c.wantOutStart.empty()) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.wantErrStart)) << result.err;
    EXPECT_EQ(result.err.empty(), c.wantErrStart.empty()) << result.err;
  }
}

}  // namespace
}  // namespace kestrail::check

namespace kestrail::check {
namespace {

// The index file's lines are counted as the search reads them: an LF file's third line is
// line 3, not line 1.
TEST(ConfigCheckIndexLines, ABinaryByteIsNamedOnItsLineWhateverTheLineEnds) {
  for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string("\r")}) {
    testing::TestDir dir;
    dir.write("KESTRAIL.CFG",
              testing::crlfLines({"N0BBS", "N0SRV", "FILES/", "HOME/", "1500", "2000"}));
    dir.makeDir("HOME");
    dir.write("HOME/KESTRAIL.REP", "x\r\n");
    dir.write("FILES/A.IDX", "first" + end + "second" + end + "bad \x01 byte" + end);
    testing::TestHost host;
    // The process goes back before dir is destroyed at the end of the pass. The report is held by
    // value, so it can still be examined after the move.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const CheckReport report = checkWorkingDirectory(host.files, host.diagnostics);
    std::filesystem::current_path(previous);
    // Without this flag the test would pass when no such warning came at all, because the line
    // check sits inside the loop. Other warnings are ignored, as this set-up is smaller than the
    // shared one and has no CARVELL.CFG.
    bool named = false;
    for (const Warning& warning : report.warnings) {
      if (warning.text.find("not a text file") != std::string::npos) {
        named = true;
        EXPECT_EQ(warning.line, 3) << "line ends "
                                   << (end == "\n"   ? "LF"
                                       : end == "\r" ? "CR"
                                                     : "CR LF");
      }
    }
    EXPECT_TRUE(named);
  }
}

}  // namespace
}  // namespace kestrail::check
