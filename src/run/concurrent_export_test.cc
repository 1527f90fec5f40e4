// A BBS that exports while a run works never loses a batch or gets a request answered twice:
// a second process renames a new export into place, rewrites or appends to MSGXCH.IN while the
// real program answers a large batch, and every request of every export is answered exactly
// once, by that run.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/bbs_fixture.h"
#include "testing/test_dir.h"

namespace kestrail::testing {
namespace {

// A batch of `count` requests for files that are not there, each subject unique: "<tag>NNNNN".
std::string batchOf(const std::string& tag, int count) {
  std::string batch;
  for (int i = 0; i < count; ++i) {
    batch += requestMessage("N0CALL", tag + std::to_string(100000 + i) + ".TXT");
  }
  return batch;
}

// How often each subject of the batches tagged `tags` was logged.
std::map<std::string, int> loggedSubjects(const std::string& log, const std::string& tag) {
  std::map<std::string, int> counts;
  for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
    if (at > 0 && log[at - 1] != ' ') continue;
    counts[log.substr(at, tag.size() + 10)]++;
  }
  return counts;
}

void expectEachOnce(const std::string& log, const std::string& tag, int count) {
  const std::map<std::string, int> counts = loggedSubjects(log, tag);
  EXPECT_EQ(counts.size(), static_cast<std::size_t>(count)) << tag;
  for (const auto& [subject, times] : counts) EXPECT_EQ(times, 1) << subject;
}

// Runs the program while `action`, a shell command, is done to MSGXCH.IN by a second process
// once the run has claimed its batch.
RunResult runWhile(const Bbs& bbs, const std::string& action) {
  const std::string script =
      "\"$KESTRAIL\" & run=$!\n"
      "i=0; while [ ! -e MSGXCH.WRK ] && [ $i -lt 2000 ]; do sleep 0.005; i=$((i+1)); done\n" +
      action +
      "\n"
      "wait $run\n";
  return runProgram("/bin/sh", {"-c", script}, bbs.dir.path(),
                    {{"KESTRAIL", kestrailBinary()},
                     {"KESTRAIL_TEST_NOW", "2026-12-21 14:05:07"},
                     {"KESTRAIL_TEST_FREE_MEMORY", "245760"},
                     {"KESTRAIL_MUX_DIR", bbs.dir.path() + "/.no-mux"}},
                    120);
}

struct Case {
  const char* what;
  const char* action;  // NEW holds the second export
};

TEST(ConcurrentExport, EveryRequestOfEveryExportIsAnsweredOnce) {
  const Case cases[] = {
      {"a new export renamed into place", "mv NEW MSGXCH.IN"},
      {"MSGXCH.IN written anew", "cat NEW > MSGXCH.IN"},
      {"the export appended to MSGXCH.IN", "cat NEW >> MSGXCH.IN"},
      {"written in two parts",
       "head -c 3000 NEW > MSGXCH.IN; sleep 0.05; tail -c +3001 NEW >> MSGXCH.IN"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.dir.write("MSGXCH.IN", batchOf("FIRST", 1500));
    bbs.dir.write("NEW", batchOf("SECOND", 100));
    const RunResult result = runWhile(bbs, std::string(c.action) + "; rm -f NEW");
    ASSERT_EQ(result.exitStatus, 0) << c.what << result.err;
    const std::string log = bbs.log();
    expectEachOnce(log, "FIRST", 1500);
    expectEachOnce(log, "SECOND", 100);
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN")) << c.what;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.WRK")) << c.what;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.JNL")) << c.what;
    EXPECT_FALSE(bbs.dir.exists("MSGXCH.BAD")) << c.what;
  }
}

// A killed run leaves its claimed batch and its journal; the BBS exports anew meanwhile; the
// next run answers the rest of the claimed batch and then the new export, each request once.
TEST(ConcurrentExport, AClaimedBatchLeftByAKilledRunIsAnsweredBeforeTheNextExport) {
  Bbs bbs;
  bbs.dir.write("MSGXCH.IN", batchOf("FIRST", 1500));
  bbs.dir.write("NEW", batchOf("SECOND", 100));
  runWhile(bbs, "sleep 0.05; kill -9 $run; mv NEW MSGXCH.IN");
  const RunResult again = bbs.launch();
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  const std::string log = bbs.log();
  expectEachOnce(log, "FIRST", 1500);
  expectEachOnce(log, "SECOND", 100);
  EXPECT_FALSE(bbs.dir.exists("MSGXCH.WRK"));
  EXPECT_FALSE(bbs.dir.exists("MSGXCH.JNL"));
}

}  // namespace
}  // namespace kestrail::testing
