/*
 * Tests the check on small FBB installations built in temporary directories, first through
 * checkFbbHookup itself and at the end through the kestrail-check program. writeConf lays out
 * fbb.conf, checkIn runs the check with that directory as the current one, and allWarnings joins
 * the results into one text to search. The expected texts include line numbers, so they depend on
 * the exact layout of the files written.
 */
#include "check/fbb_hookup_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::check {
namespace {

// Runs the check in `dir` (CARVELL.CFG is read from the current directory).
CheckReport checkIn(const testing::TestDir& dir) {
  // The current directory belongs to the whole process, so the former one is noted here and
  // restored after the check for the tests that follow.
  char previous[4096];
  EXPECT_NE(getcwd(previous, sizeof previous), nullptr);
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  testing::TestHost host;
  CheckReport report = checkFbbHookup(host.files, dir.file("fbb.conf"));
  EXPECT_EQ(chdir(previous), 0);
  return report;
}

// No warnings give an empty string, which is how a faultless hook-up is recognised.
std::string allWarnings(const CheckReport& report) {
  std::string text;
  for (const Warning& warning : report.warnings) text += warningText(warning);
  return text;
}

void writeConf(const testing::TestDir& dir, const std::string& callsign, const std::string& sdir,
               const std::string& import, const std::string& server) {
  dir.write("fbb.conf", "# test BBS\ncallsign = " + callsign + "\nconfig = " + dir.file("etc") +
                            "\nsdir = " + sdir + "\nimport = " + import + "\nserver = " + server +
                            "\n");
}

TEST(FbbHookupCheck, AWorkingHookUpHasNoWarning) {
  testing::TestDir dir;
  dir.makeDir("work");
  dir.makeDir("mail");
  dir.write("work/kestrail-fbb", "#!/bin/sh\n");
  // Without a block A MSGXCH, swapp.sys needs no rule for MSGXCH. The absent bbs.sys and
  // CARVELL.CFG must not cause a warning either.
  dir.write("etc/forward.sys", "# no partners\n");
  dir.write("etc/swapp.sys", "@\tF1RVP\t@F5KAT\n");
  writeConf(dir, "N0BBS.#REG.ST.USA.NA", dir.file("work"), dir.file("mail/mail.in"),
            "MSGXCH kestrail-fbb Kestrail request server");
  CheckReport report = checkIn(dir);
  EXPECT_EQ(allWarnings(report), "");
}

// Every trap found by trying FBB 7.0.11, each named with its file and line.
TEST(FbbHookupCheck, EveryTrapIsNamedWithFileLineAndFix) {
  testing::TestDir dir;
  // The directory is "Work" while fbb.conf says "work", which sets off the warning about spelling.
  dir.makeDir("Work");
  // Debian's sample swapp.sys ends without a line end; the MSGXCH rule appended to it is glued.
  dir.write("etc/swapp.sys", ">\tF8BK\t@F6FBB\n@\tF1RVP\t@F5KAT9>\tMSGXCH\t@MSGXCH\n@\tX\t@Y");
  dir.write("etc/forward.sys", "A MSGXCH\n  P @\n  C /var/ax25/Kestrail/msgxch.in\n-------\n");
  dir.write("etc/bbs.sys", "01 F6FBB\n02\n");
  dir.write("CARVELL.CFG", "; rules\r\nHOMEBBS1.#REG 1000\r\nN0BBS. 3000\r\nLOCAL 300 HOLD\r\n");
  writeConf(dir, "N0BBS", dir.file("work"), dir.file("nomail/mail.in"),
            "KESTRAIL kestrail-fbb Kestrail");
  std::string warnings = allWarnings(checkIn(dir));
  const std::string conf = dir.file("fbb.conf");
  const std::string etc = dir.file("etc");
  // Each text is searched for on its own, so the order of the warnings does not matter, nor do
  // further ones.
  for (const std::string& want : {
           conf + ":2: warning: callsign N0BBS has no hierarchical address",
           conf + ":6: warning: the server name KESTRAIL has more than 6 characters",
           conf + ":4: warning: sdir " + dir.file("work") + " exists only as " + dir.file("Work"),
           conf + ":5: warning: the directory of the import file " + dir.file("nomail/mail.in"),
           etc + "/forward.sys:3: warning: FBB lower-cases the paths of forward.sys",
           etc + "/forward.sys:1: warning: both the server line and this file-forward block",
           etc + "/bbs.sys: warning: MSGXCH is not among the BBSs",
           etc + "/swapp.sys:2: warning: two rules are glued into one line",
           etc + "/swapp.sys:3: warning: the last line has no line end",
           etc + "/swapp.sys: warning: no rule routes messages to MSGXCH",
           std::string("CARVELL.CFG:2: warning: the BBS HOMEBBS1 has more than 6 characters"),
       }) {
    EXPECT_NE(warnings.find(want), std::string::npos) << want << "\nin:\n" << warnings;
  }
  EXPECT_EQ(warnings.find("N0BBS. "), std::string::npos);
}

TEST(FbbHookupCheck, AProgramMissingInSdirIsNamed) {
  testing::TestDir dir;
  // The directory exists under its exact name but is empty, so the check gets past the sdir steps
  // to the program itself.
  dir.makeDir("work");
  dir.makeDir("mail");
  writeConf(dir, "N0BBS.#REG", dir.file("work"), dir.file("mail/mail.in"),
            "MSGXCH kestrail-fbb Kestrail");
  EXPECT_NE(allWarnings(checkIn(dir))
                .find("FBB runs \"cd " + dir.file("work") + " ; ./kestrail-fbb\" but " +
                      dir.file("work/kestrail-fbb") + " does not exist"),
            std::string::npos);
}

TEST(FbbHookupCheck, AMissingFbbConfCannotBeRead) {
  testing::TestHost host;
  EXPECT_THROW(checkFbbHookup(host.files, "/nonexistent/fbb.conf"), UnreadableFile);
}

// The program: fbb.conf as named, else $FBBCONF; warnings give status 1, an unreadable
// fbb.conf status 2; the working directory of -C is where CARVELL.CFG is read.
TEST(FbbHookupCheck, TheProgramFindsFbbConfAndTellsByItsStatus) {
  testing::TestDir dir;
  dir.makeDir("work");
  dir.makeDir("mail");
  dir.write("work/kestrail-fbb", "#!/bin/sh\n");
  // The file lies in work and not beside fbb.conf, so the warning appears only if -C is followed.
  dir.write("work/CARVELL.CFG", "HOMEBBS1.#REG 1000\r\n");
  writeConf(dir, "N0BBS.#REG.ST.USA.NA", dir.file("work"), dir.file("mail/mail.in"),
            "MSGXCH kestrail-fbb Kestrail request server");
  // The count "1 warning:" is part of the text, so any additional warning makes the first two
  // cases fail.
  const std::string warning =
      "\n1 warning:\nCARVELL.CFG:1: warning: the BBS HOMEBBS1 has more than 6 characters";
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    int status;
    std::string want;  // in standard output, or for status 2 all of standard error
  };
  // The first case names fbb.conf, the second gives --fbb no path and leaves it to FBBCONF, and
  // the third names a file that does not exist.
  const Case cases[] = {
      {{"-C", dir.file("work"), "--fbb", dir.file("fbb.conf")}, {}, 1, warning},
      {{"-C", dir.file("work"), "--fbb"}, {{"FBBCONF", dir.file("fbb.conf")}}, 1, warning},
      {{"--fbb", dir.file("none.conf")},
       {},
       2,
       "kestrail-check: " + dir.file("none.conf") +
           ": cannot be read: error 53 (File NOT found)\n"},
  };
  for (const Case& c : cases) {
    testing::RunResult result =
        testing::runProgram(testing::kestrailCheckBinary(), c.arguments, dir.path(), c.environment);
    EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
    if (c.status == 2) {
      // Standard error is compared as a whole, so the program may print nothing there besides this
      // message.
      EXPECT_EQ(result.err, c.want);
    } else {
      EXPECT_TRUE(result.out.starts_with("FBB configuration " + dir.file("fbb.conf") + "\n"))
          << result.out;
      EXPECT_NE(result.out.find(c.want), std::string::npos) << result.out;
    }
  }
}

}  // namespace
}  // namespace kestrail::check
