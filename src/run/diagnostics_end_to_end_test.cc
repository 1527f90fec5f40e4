// Every silent misconfiguration said in plain words: the real kestrail on a set-up with one
// thing wrong prints one line on standard error that names the file and the remedy, and still
// ends with status 0.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::runKestrail;
using testing::RunResult;
using testing::TestDir;
using Lines = std::vector<std::string>;

const std::string kBatch =
    crlfLines({"SP MSGXCH < K1ABC $BID", "readme.txt", "Body without routing", "/EX"});
const std::string kKeepBatch = ", then rename MSGXCH.BAD to MSGXCH.IN to answer the batch";

void layOut(const TestDir& dir, const std::string& filesSetting = "FILES\\",
            const std::string& homeSetting = "HOME\\") {
  dir.makeDir("FILES");
  dir.makeDir("HOME");
  dir.write("KESTRAIL.CFG",
            crlfLines({"N0BBS", "KSTRL", filesSetting, homeSetting, "1500", "2000"}));
  dir.write("FILES/README.TXT", crlfLines({"Read me first."}));
  dir.write("MSGXCH.IN", kBatch);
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
    std::function<void(const TestDir&)> setUp;
    Lines wantErr;
    bool wantFailedRun;
    std::map<std::string, std::string> env = {};
  };
  const Case cases[] = {
      {"a correct set-up says nothing", [](const TestDir& dir) { layOut(dir); }, {}, false},
      {"KESTRAIL.CFG with four settings",
       [](const TestDir& dir) {
         layOut(dir);
         dir.write("KESTRAIL.CFG", crlfLines({"N0BBS", "KSTRL", "FILES\\", "HOME\\"}));
       },
       {"kestrail: the run failed with error 62 (Input past end of file) on KESTRAIL.CFG: it "
        "holds 4 of the six settings it needs, one per line (empty lines are skipped): add the "
        "missing ones" +
        kKeepBatch},
       true},
      {"a file size limit that is no number",
       [](const TestDir& dir) {
         layOut(dir);
         dir.write("KESTRAIL.CFG",
                   crlfLines({"N0BBS", "KSTRL", "FILES\\", "HOME\\", "k1500", "2000"}));
       },
       {"kestrail: KESTRAIL.CFG: the fifth setting, the file size limit, is \"k1500\", not a "
        "number, so the limit is 1500 bytes: write it as a number of bytes"},
       false},
      {"a split size that is no number",
       [](const TestDir& dir) {
         layOut(dir);
         dir.write("KESTRAIL.CFG",
                   crlfLines({"N0BBS", "KSTRL", "FILES\\", "HOME\\", "1500", "two k"}));
       },
       {"kestrail: KESTRAIL.CFG: the sixth setting, the split size, is \"two k\", not a number, "
        "so the split size is 0, which cuts a reply before every line wherever CARVELL.CFG sets "
        "no split size: write it as a number of bytes"},
       false},
      {"a missing files directory",
       [](const TestDir& dir) { layOut(dir, "/NO/SUCH/FILES/"); },
       {"kestrail: KESTRAIL.CFG: the files directory (third setting) \"/NO/SUCH/FILES/\" does "
        "not exist: create it or correct the setting; until then every file request is answered "
        "\"not available\" and listings find nothing"},
       false},
      {"a files directory that is a file",
       [](const TestDir& dir) {
         layOut(dir, "NOTES\\");
         dir.write("notes", "a file");
       },
       {"kestrail: KESTRAIL.CFG: the files directory (third setting) \"NOTES\\\" is not a "
        "directory: correct the setting; until then every file request is answered \"not "
        "available\" and listings find nothing"},
       false},
      {"a files directory without its closing separator",
       [](const TestDir& dir) { layOut(dir, "FILES"); },
       {"kestrail: KESTRAIL.CFG: the files directory (third setting) \"FILES\" does not end "
        "with \\ or /, so file names are joined to its last part: end it with /; until then "
        "every file request is answered \"not available\" and listings find nothing"},
       false},
      // The home directory is where the activity log is kept, so the run fails as well.
      {"a missing home directory",
       [](const TestDir& dir) { layOut(dir, "FILES\\", "BBS\\"); },
       {"kestrail: KESTRAIL.CFG: the home directory (fourth setting) \"BBS\\\" does not exist: "
        "create it or correct the setting; until then the information text and the trailers "
        "are not found and the activity log cannot be kept",
        "kestrail: the run failed with error 76 (Path not found) on BBS/KESTRAIL.LOG: a "
        "directory of its path is missing: create it or correct the directory settings in "
        "KESTRAIL.CFG" +
            kKeepBatch},
       true},
      {"a full disk",
       [](const TestDir& dir) {
         layOut(dir);
         dir.write("HOME/KESTRAIL.LOG", crlfLines({"SP N0BBS < KSTRL", "KESTRAIL log", ""}));
       },
       {"kestrail: the run failed with error 61 (Disk full) on MSGXCH.OUT: the disk is full: "
        "free space" +
        kKeepBatch},
       true,
       {{"KESTRAIL_TEST_FAIL_WRITE", "1"}}},
  };
  for (const Case& c : cases) {
    TestDir dir;
    c.setUp(dir);
    const RunResult run = runKestrail(dir, {}, c.env);
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(errorLines(run.err), c.wantErr) << c.what;
    EXPECT_EQ(dir.exists("MSGXCH.BAD"), c.wantFailedRun) << c.what;
    EXPECT_EQ(dir.exists("ERROR.LOG"), c.wantFailedRun) << c.what;
    EXPECT_FALSE(dir.exists("MSGXCH.IN")) << c.what;
  }
}

TEST(DiagnosticsEndToEnd, TheFailedRunNamesTheFileThatFailedWhereErrorLogNamesAnEarlierOne) {
  // A read-only activity log refuses the entry after the reply. ERROR.LOG names the last file
  // recorded before an open, as it always has; the line on standard error names the log.
  TestDir dir;
  layOut(dir);
  dir.write("HOME/KESTRAIL.LOG", crlfLines({"SP N0BBS < KSTRL", "KESTRAIL log", ""}));
  ASSERT_EQ(::chmod(dir.file("HOME/KESTRAIL.LOG").c_str(), 0444), 0);
  const RunResult run = runKestrail(dir);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(errorLines(run.err),
            Lines{"kestrail: the run failed with error 75 (Path/File access error) on "
                  "HOME/KESTRAIL.LOG: this user may not read or write the file or its directory, "
                  "or the file is read-only: give the user the rights (read and search on "
                  "directories, owner write bit on the files the run writes)" +
                  kKeepBatch});
  const std::string errorLog = dir.read("ERROR.LOG");
  EXPECT_NE(errorLog.find("Execution error # 75"), std::string::npos) << errorLog;
  EXPECT_EQ(errorLog.find("KESTRAIL.LOG"), std::string::npos) << errorLog;
  ASSERT_EQ(::chmod(dir.file("HOME/KESTRAIL.LOG").c_str(), 0644), 0);
}

}  // namespace
}  // namespace kestrail
