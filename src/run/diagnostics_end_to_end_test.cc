// Every silent misconfiguration said in plain words: the real kestrail on a set-up with one
// thing wrong prints one line on standard error that names the file and the remedy, and still
// ends with status 0.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/bbs_fixture.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::Bbs;
using testing::BbsSettings;
using testing::crlfLines;
using testing::RunResult;
using Lines = std::vector<std::string>;

const std::string kKeepBatch = ", then rename MSGXCH.BAD to MSGXCH.IN to answer the batch";

// The settings of the BBS with `change` made.
BbsSettings settingsWith(const std::function<void(BbsSettings&)>& change) {
  BbsSettings settings;
  change(settings);
  return settings;
}

// README.TXT, where there is a files directory, and one request for it waiting.
void putRequest(const Bbs& bbs, const BbsSettings& settings) {
  if (!settings.filesOnDisk.empty()) bbs.put("README.TXT", crlfLines({"Read me first."}));
  bbs.dir.write("MSGXCH.IN", testing::requestMessage("K1ABC", "readme.txt"));
}

// The lines of standard error.
Lines errorLines(const std::string& err) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t end = err.find('\n'); end != std::string::npos; end = err.find('\n', start)) {
    lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  if (start < err.size()) lines.push_back(err.substr(start));
  return lines;
}

TEST(DiagnosticsEndToEnd, EachMisconfigurationPrintsItsOneLine) {
  struct Case {
    const char* what;
    std::function<void(BbsSettings&)> change;
    Lines wantErr;
    bool wantFailedRun;
    std::map<std::string, std::string> env = {};
  };
  const Case cases[] = {
      {"a correct set-up says nothing", [](BbsSettings&) {}, {}, false},
      {"KESTRAIL.CFG with four settings",
       [](BbsSettings& s) {
         // The fifth and sixth lines are empty, and empty lines are skipped.
         s.sizeLimit = "";
         s.splitSize = "";
       },
       {"kestrail: the run failed with error 62 (Input past end of file) on KESTRAIL.CFG: it "
        "holds 4 of the six settings it needs, one per line (empty lines are skipped): add the "
        "missing ones" +
        kKeepBatch},
       true},
      {"a file size limit that is no number",
       [](BbsSettings& s) { s.sizeLimit = "k1500"; },
       {"kestrail: KESTRAIL.CFG: the fifth setting, the file size limit, is \"k1500\", not a "
        "number, so the limit is 1500 bytes: write it as a number of bytes"},
       false},
      {"a split size that is no number",
       [](BbsSettings& s) { s.splitSize = "two k"; },
       {"kestrail: KESTRAIL.CFG: the sixth setting, the split size, is \"two k\", not a number, "
        "so the split size is 0, which cuts a reply before every line wherever CARVELL.CFG sets "
        "no split size: write it as a number of bytes"},
       false},
      {"a missing files directory",
       [](BbsSettings& s) { s.filesDir = "/NO/SUCH/FILES/"; },
       {"kestrail: KESTRAIL.CFG: the files directory (third setting) \"/NO/SUCH/FILES/\" does "
        "not exist: create it or correct the setting; until then every file request is answered "
        "\"not available\" and listings find nothing"},
       false},
      {"a files directory that is a file",
       [](BbsSettings& s) {
         s.filesDir = "HOME\\KESTRAIL.REP\\";
         s.informationText = crlfLines({"Information."});
       },
       {"kestrail: KESTRAIL.CFG: the files directory (third setting) \"HOME\\KESTRAIL.REP\\\" "
        "is not a directory: correct the setting; until then every file request is answered "
        "\"not available\" and listings find nothing"},
       false},
      {"a files directory without its closing separator",
       [](BbsSettings& s) { s.filesDir = "FILES"; },
       {"kestrail: KESTRAIL.CFG: the files directory (third setting) \"FILES\" does not end "
        "with \\ or /, so file names are joined to its last part: end it with /; until then "
        "every file request is answered \"not available\" and listings find nothing"},
       false},
      // The home directory is where the activity log is kept (its header is written aside as
      // KESTRAIL.TMP first), so the run fails as well.
      {"a missing home directory",
       [](BbsSettings& s) { s.homeDir = "BBS\\"; },
       {"kestrail: KESTRAIL.CFG: the home directory (fourth setting) \"BBS\\\" does not exist: "
        "create it or correct the setting; until then the information text and the trailers "
        "are not found and the activity log cannot be kept",
        "kestrail: the run failed with error 76 (Path not found) on BBS/KESTRAIL.TMP: a "
        "directory of its path is missing: create it or correct the directory settings in "
        "KESTRAIL.CFG" +
            kKeepBatch},
       true},
      // The second write is the reply's: the activity log is there already, and the first
      // write puts the journal in place.
      {"a full disk",
       [](BbsSettings& s) { s.informationText = "x"; },
       {"kestrail: the run failed with error 61 (Disk full) on MSGXCH.OUT: the disk is full: "
        "free space" +
        kKeepBatch},
       true,
       {{"KESTRAIL_TEST_FAULT", "write:2:ENOSPC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BbsSettings settings = settingsWith(c.change);
    Bbs bbs(settings);
    putRequest(bbs, settings);
    if (!c.env.empty()) bbs.dir.write("HOME/KESTRAIL.LOG", testing::logHeader());
    const RunResult run = bbs.launch({}, c.env);
    EXPECT_EQ(errorLines(run.err), c.wantErr);
    EXPECT_EQ(bbs.dir.exists("MSGXCH.BAD"), c.wantFailedRun);
    EXPECT_EQ(bbs.dir.exists("ERROR.LOG"), c.wantFailedRun);
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN"));
  }
}

TEST(DiagnosticsEndToEnd, TheFailedRunNamesTheFileThatFailedWhereErrorLogNamesAnEarlierOne) {
  // A read-only activity log refuses the entry after the reply. ERROR.LOG names the last file
  // recorded before an open, as it always has; the line on standard error names the log.
  Bbs bbs;
  putRequest(bbs, BbsSettings());
  bbs.dir.write("HOME/KESTRAIL.LOG", testing::logHeader());
  ASSERT_EQ(::chmod(bbs.dir.file("HOME/KESTRAIL.LOG").c_str(), 0444), 0);
  const RunResult run = bbs.launch();
  EXPECT_EQ(errorLines(run.err),
            Lines{"kestrail: the run failed with error 75 (Path/File access error) on "
                  "HOME/KESTRAIL.LOG: this user may not read or write the file or its directory, "
                  "or the file is read-only: give the user the rights (read and search on "
                  "directories, owner write bit on the files the run writes)" +
                  kKeepBatch});
  const std::string errorLog = bbs.dir.read("ERROR.LOG");
  EXPECT_NE(errorLog.find("Execution error # 75"), std::string::npos) << errorLog;
  EXPECT_EQ(errorLog.find("KESTRAIL.LOG"), std::string::npos) << errorLog;
  ASSERT_EQ(::chmod(bbs.dir.file("HOME/KESTRAIL.LOG").c_str(), 0644), 0);
}

TEST(DiagnosticsEndToEnd, KestrailFailureStatusIsTheExitStatusOfAFailedRunOnly) {
  struct Case {
    const char* what;
    std::string failureStatus;  // KESTRAIL_FAILURE_STATUS; "" leaves it unset
    bool failing;               // the first write fails: the run fails
    std::string sizeLimit = "1500";
    int wantStatus;
  };
  const Case cases[] = {
      {"a failed run, unset", "", true, "1500", 0},
      {"a failed run, 75", "75", true, "1500", 75},
      {"a failed run, 255", "255", true, "1500", 255},
      {"a clean run, 75", "75", false, "1500", 0},
      {"a run with a warning, 75", "75", false, "k1500", 0},
      {"a failed run, 0", "0", true, "1500", 0},
      {"a failed run, 256 is out of range", "256", true, "1500", 0},
      {"a failed run, -1 is no status", "-1", true, "1500", 0},
      {"a failed run, 7x is no number", "7x", true, "1500", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BbsSettings settings = settingsWith([&](BbsSettings& s) {
      s.informationText = "x";
      s.sizeLimit = c.sizeLimit;
    });
    Bbs bbs(settings);
    putRequest(bbs, settings);
    bbs.dir.write("HOME/KESTRAIL.LOG", testing::logHeader());
    std::map<std::string, std::string> env;
    if (!c.failureStatus.empty()) env["KESTRAIL_FAILURE_STATUS"] = c.failureStatus;
    if (c.failing) env["KESTRAIL_TEST_FAULT"] = "write:1:ENOSPC";
    const RunResult run = testing::runKestrail(bbs.dir, {}, env);
    EXPECT_EQ(run.exitStatus, c.wantStatus) << run.err;
    EXPECT_EQ(bbs.dir.exists("MSGXCH.BAD"), c.failing);
  }
}

}  // namespace
}  // namespace kestrail
