// kestrail-report run as the sysop runs it, on the logs real batches wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testing/bbs_fixture.h"
#include "testing/test_dir.h"

namespace kestrail::testing {
namespace {

// Runs the report inside `dir`, so with no -C it takes KESTRAIL.CFG and the logs from there.
RunResult runReport(const TestDir& dir, const std::vector<std::string>& args = {}) {
  return runProgram(kestrailReportBinary(), args, dir.path(), {{"PATH", "/usr/bin:/bin"}});
}

// The LOCAL route stands on the third line, and the expected report quotes that number, the line
// itself and 300.OUT, so adding a route above it changes the held part of the report.
BbsSettings heldLocally() {
  BbsSettings settings;
  settings.routes = crlfLines({"; route table", "N1BBS.   2000", "LOCAL    300   HOLD"});
  settings.informationText = crlfLines({"Send H for help."});
  return settings;
}

// Three days of batches, the last one failing on an outbound file that cannot be written.
void answerThreeDays(const Bbs& bbs) {
  bbs.put("README.TXT", crlfLines({"Read me."}));
  bbs.put("BEAM1.TXT", crlfLines({"A beam."}));
  bbs.put("CATALOG.IDX", crlfLines({"README.TXT  read me first"}));
  // Each day is one batch: 3, 4 and 2 requests, 9 in all. One call of remoteRequest or
  // localRequest counts as one request even when it names two files. Seven come from the remote
  // requester and two from the local one.
  const std::pair<const char*, std::string> days[] = {
      {"2026-12-20 09:00:00", remoteRequest("HELP") + remoteRequest("README.TXT NOSUCH.TXT") +
                                  localRequest("INDEX README")},
      {"2026-12-22 18:30:00", remoteRequest("W R*.*") + remoteRequest("W NEW*.*") +
                                  localRequest("") + remoteRequest("readme.txt")},
      {"2026-12-23 07:00:00", remoteRequest("BEAM1.TXT") + remoteRequest("HELP")},
  };
  // The program under test takes its date from KESTRAIL_TEST_NOW, so the days in the log do not
  // depend on when the test runs.
  for (const auto& [now, batch] : days) {
    bbs.dir.write("MSGXCH.IN", batch);
    bbs.launch({}, {{"KESTRAIL_TEST_NOW", now}});
  }
  // The next batch fails writing its first reply: the outbound file is read-only.
  std::filesystem::permissions(bbs.dir.file("MSGXCH.OUT"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // This HELP is never answered, so 2026-12-23 stays at 2 requests in the expected report.
  bbs.dir.write("MSGXCH.IN", remoteRequest("HELP"));
  bbs.launch({}, {{"KESTRAIL_TEST_NOW", "2026-12-23 08:00:00"}});
  // Shows that the read-only file did make the batch fail. ASSERT_TRUE needs a function returning
  // void, which is why this helper returns nothing.
  ASSERT_TRUE(bbs.dir.exists("ERROR.LOG"));
}

// The names of every file under the directory with its bytes.
std::map<std::string, std::string> everything(const TestDir& dir) {
  // The map is ordered by relative path, so two snapshots compare equal whatever order the
  // directory iterator took.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().lexically_relative(dir.path()).string();
    files[name] = dir.read(name);
  }
  return files;
}

TEST(KestrailReport, SummarisesTheLogsRealBatchesWrote) {
  Bbs bbs(heldLocally());
  answerThreeDays(bbs);
  // The batch held both replies to the local requester, as the report says below.
  const std::string held = bbs.dir.read("300.OUT");
  // The two held replies come from different batches: INDEX README on the first day and the blank
  // subject on the second.
  EXPECT_NE(held.find("Re: MSGXCH > INDEX README"), std::string::npos);
  EXPECT_NE(held.find("SP N2LOC < N0SRV\r\nNo request > Sent Information"), std::string::npos);
  // Taken after the last batch and just before the report, so a difference found later comes from
  // the report run.
  const auto before = everything(bbs.dir);

  const RunResult result = runReport(bbs.dir);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The longest day bar is 40 marks for 4 requests, so 3 requests give 30 and 2 give 20.
  // Information is 3 because the blank subject is counted with the two HELP requests. README.TXT
  // reaches 2 because readme.txt in lower case counts as the same file. NOSUCH.TXT was asked for
  // together with README.TXT, so its request still has the status OK.
  EXPECT_EQ(result.out,
            "HOME\\KESTRAIL.LOG, 2026-12-20 to 2026-12-23: 9 requests from 2 requesters\n"
            "\n"
            "Requests per day\n"
            "  2026-12-20       3  ##############################\n"
            "  2026-12-22       4  ########################################\n"
            "  2026-12-23       2  ####################\n"
            "\n"
            "Requests per kind and status\n"
            "  information              3   OK 2, Blank Subject 1\n"
            "  file request             3   OK 3\n"
            "  listing                  2   None found 1, OK 1\n"
            "  index search             1   OK 1\n"
            "  filtered listing         0\n"
            "\n"
            "Most requested files\n"
            "       2  README.TXT\n"
            "       1  BEAM1.TXT\n"
            "\n"
            "Requested but not available in the files directory as it is now\n"
            "       1  NOSUCH.TXT\n"
            "       1  W NEW*.*\n"
            "\n"
            "Busiest requesters, of 2\n"
            "       7  N1REQ@N1BBS.#REG\n"
            "       2  N2LOC\n"
            "\n"
            "Held replies, where CARVELL.CFG holds them now: 2\n"
            "  2 replies in 300.OUT, held by CARVELL.CFG line 3: LOCAL    300   HOLD\n"
            "       2  N2LOC\n"
            "\n"
            "Failed runs in ERROR.LOG: 1\n"
            "       1  error 75 (Path/File access error), last file opened MSGXCH.OUT\n"
            "          before any request of its run\n");
  // It only reads.
  EXPECT_EQ(everything(bbs.dir), before);
}

TEST(KestrailReport, SinceLeavesOutTheDaysBefore) {
  Bbs bbs(heldLocally());
  answerThreeDays(bbs);
  TestDir elsewhere;
  // Also covers the MM-DD-YYYY form of the date, and -C with a report started in another
  // directory.
  const RunResult result =
      runProgram(kestrailReportBinary(), {"-C", bbs.dir.path(), "--since", "12-22-2026"},
                 elsewhere.path(), {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // Leaving out the 3 requests of the first day makes 9 into 6. The blank local request of
  // 2026-12-22 keeps the second requester in the count.
  EXPECT_NE(result.out.find("2026-12-22 to 2026-12-23: 6 requests from 2 requesters\n"
                            "Entries before 2026-12-22 are left out.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("2026-12-20"), std::string::npos) << result.out;
  // README.TXT falls from 2 to 1 because its first request is left out. With both files at 1,
  // BEAM1.TXT is expected first although it was requested a day later.
  EXPECT_NE(result.out.find("Most requested files\n       1  BEAM1.TXT\n       1  README.TXT\n"),
            std::string::npos)
      << result.out;
  // The failed run answered nothing before it failed, so nothing dates it: it stays counted.
  EXPECT_NE(result.out.find("Failed runs in ERROR.LOG: 1\n"), std::string::npos);
  EXPECT_NE(result.out.find("1 of them failed before its run answered a request and has no "
                            "date: counted whatever --since says\n"),
            std::string::npos)
      << result.out;
}

TEST(KestrailReport, WritesThePageWhereItWasStarted) {
  Bbs bbs(heldLocally());
  answerThreeDays(bbs);
  TestDir elsewhere;
  // The relative page name is given together with -C, so the test fails if the name is resolved
  // after the change of directory.
  const RunResult result = runProgram(
      kestrailReportBinary(), {"--html", "page.html", "-C", bbs.dir.path()}, elsewhere.path(), {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string page = elsewhere.read("page.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page.substr(0, 100);
  EXPECT_FALSE(bbs.dir.exists("page.html"));
}

// A missing log is not an error: the report still runs to its last part and ends with status 0.
TEST(KestrailReport, SaysSoWhenThereIsNoLogYet) {
  Bbs bbs;
  const RunResult result = runReport(bbs.dir);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with(
      "No activity log: HOME\\KESTRAIL.LOG is not there (the first answered request creates "
      "it).\n\nRequests per day\n  none\n"))
      << result.out;
  EXPECT_TRUE(result.out.ends_with("Failed runs in ERROR.LOG: 0\n")) << result.out;
}

// The bare directory has no KESTRAIL.CFG. Nothing may reach standard output, because the text is
// printed only after the set-up and the logs have been read.
TEST(KestrailReport, EndsWithStatusTwoWhenItCannotReadTheSetUp) {
  TestDir dir;
  const RunResult result = runReport(dir);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "kestrail-report: KESTRAIL.CFG: error 53 (File NOT found)\n");
}

TEST(KestrailReport, RefusesWhatItDoesNotKnow) {
  Bbs bbs;
  // Holds only the first line of each message; the usage line is the same for all and is added in
  // the comparison below.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--top"}, "kestrail-report: unknown option --top\n"},
      {{"-n"}, "kestrail-report: unknown option -n\n"},
      {{"extra"}, "kestrail-report: unexpected argument extra\n"},
      {{"--since"}, "kestrail-report: --since needs a value\n"},
      {{"--since", "2026-13-01"}, "kestrail-report: --since 2026-13-01: not a date (YYYY-MM-DD)\n"},
      {{"--html"}, "kestrail-report: --html needs a value\n"},
  };
  for (const auto& [args, message] : cases) {
    const RunResult result = runReport(bbs.dir, args);
    // The first argument is printed on failure to tell which case it was.
    EXPECT_EQ(result.exitStatus, 2) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.err,
              message + "usage: kestrail-report [-C DIR] [--since DATE] [--html FILE]\n");
  }
}

}  // namespace
}  // namespace kestrail::testing
