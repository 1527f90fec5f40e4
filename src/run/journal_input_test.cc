// A journal is input like any other: a run that finds one it cannot trust refuses it and
// touches nothing, a stale one never cuts back files it no longer covers, and none makes a run
// touch a file it did not write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/run_journal.h"
#include "platform/files.h"
#include "run/main_loop.h"
#include "testing/bbs_fixture.h"
#include "testing/memory_disk.h"
#include "testing/recording_console.h"
#include "testing/test_host.h"

namespace kestrail::testing {
namespace {

const std::string kOldReplies = "SP N1OLD < N0SRV\r\nold reply\r\n/EX\r\n";
const std::string kVictim = "the sysop's own file\r\n";

class JournalInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KESTRAIL_MUX_DIR", "/nonexistent/kestrail-mux", 1);
    ::unsetenv("SAMAPI");
    disk.putFile("KESTRAIL.CFG", BbsSettings{}.config());
    disk.putFile("HOME/KESTRAIL.REP", "How to ask.\r\n");
    disk.putFile("FILES/A.TXT", "A file.\r\n");
    disk.putFile("MSGXCH.IN", remoteRequest("HELP"));
    disk.putFile("MSGXCH.OUT", kOldReplies);
    disk.putFile("/outside/victim.txt", kVictim);
    disk.putFile("/proc/meminfo", "MemAvailable:   240 kB\n");
  }

  BatchOutcome run() {
    FileSystem files(disk, clock);
    RecordingConsole console;
    return runBatch(files, console, diagnostics, "");
  }

  // A journal of one record for the batch as it lies now.
  Checkpoint checkpointFor(bool done) const {
    Checkpoint checkpoint;
    checkpoint.sequence = 3;
    checkpoint.done = done;
    checkpoint.inbound = BatchIdentity{};  // nothing of the batch answered yet
    return checkpoint;
  }

  ManualClock clock;
  MemoryDisk disk{clock};
  RecordingDiagnostics diagnostics;
};

TEST_F(JournalInputTest, AJournalNamingAFileNoRunWritesIsRefusedAndNothingIsTouched) {
  for (const std::string name : {"../outside/victim.txt", "/outside/victim.txt", "FILES\\A.TXT",
                                 "KESTRAIL.CFG", "MSGXCH.IN"}) {
    SetUp();
    Checkpoint checkpoint = checkpointFor(false);
    checkpoint.files = {{"MSGXCH.OUT", 0}, {name, 0}};
    disk.putFile("MSGXCH.JNL", encodeCheckpoint(checkpoint));
    EXPECT_EQ(run(), BatchOutcome::untouched) << name;
    EXPECT_EQ(disk.contentOf("/outside/victim.txt"), kVictim) << name;
    EXPECT_EQ(disk.contentOf("FILES/A.TXT"), "A file.\r\n") << name;
    EXPECT_EQ(disk.contentOf("MSGXCH.OUT"), kOldReplies) << name;
    EXPECT_TRUE(disk.contentOf("MSGXCH.IN")) << name;
    ASSERT_FALSE(diagnostics.lines.empty()) << name;
    EXPECT_NE(diagnostics.lines.back().find("MSGXCH.JNL is refused"), std::string::npos)
        << diagnostics.lines.back();
    diagnostics.lines.clear();
  }
}

TEST_F(JournalInputTest, AJournalWithoutAWholeRecordIsRefusedAndNothingIsTouched) {
  const std::string whole = encodeCheckpoint(checkpointFor(false));
  for (const std::string& spoilt :
       {std::string(), whole.substr(0, whole.size() / 2), whole.substr(0, whole.rfind("END")),
        std::string("KESTRAIL JOURNAL 1\nINBOUND 1 2 3 4\nNEXT 0\nEND\n")}) {
    SetUp();
    disk.putFile("MSGXCH.JNL", spoilt);
    EXPECT_EQ(run(), BatchOutcome::untouched);
    EXPECT_EQ(disk.contentOf("MSGXCH.OUT"), kOldReplies);
    EXPECT_TRUE(disk.contentOf("MSGXCH.IN"));
    EXPECT_EQ(disk.contentOf("MSGXCH.JNL"), spoilt);  // kept for the sysop to look at
  }
}

TEST_F(JournalInputTest, AJournalThatIsADirectoryIsRefused) {
  disk.putDirectory("MSGXCH.JNL");
  EXPECT_EQ(run(), BatchOutcome::untouched);
  EXPECT_TRUE(disk.contentOf("MSGXCH.IN"));
  EXPECT_NE(diagnostics.text().find("not a regular file"), std::string::npos);
}

// A run that ended left its journal (it was killed between the deletion of the batch and of
// the journal): the next batch is answered and nothing is cut back, though the outbound file
// was cleared and written again since.
TEST_F(JournalInputTest, AJournalOfAnEndedRunNeverCutsAnythingBack) {
  Checkpoint stale = checkpointFor(true);
  stale.inbound = {42};  // another batch
  stale.nextMessage = 10;
  stale.files = {{"MSGXCH.OUT", 3}};
  disk.putFile("MSGXCH.JNL", encodeCheckpoint(stale));
  EXPECT_EQ(run(), BatchOutcome::answered);
  const std::string out = *disk.contentOf("MSGXCH.OUT");
  EXPECT_EQ(out.substr(0, kOldReplies.size()), kOldReplies);
  EXPECT_GT(out.size(), kOldReplies.size());
  EXPECT_FALSE(disk.contentOf("MSGXCH.JNL"));
  EXPECT_FALSE(disk.contentOf("MSGXCH.IN"));
}

// The journal of a run that was killed cuts back what came after its checkpoint, and the same
// batch goes on from the recorded message.
TEST_F(JournalInputTest, AJournalOfAKilledRunCutsBackAndGoesOn) {
  disk.putFile("MSGXCH.IN", remoteRequest("HELP") + remoteRequest("A.TXT"));
  const std::string first = remoteRequest("HELP");
  Checkpoint killed = checkpointFor(false);
  killed.nextMessage = static_cast<std::int64_t>(first.size());
  killed.inbound = {digestOf(first)};
  killed.files = {{"MSGXCH.OUT", static_cast<std::int64_t>(kOldReplies.size())}};
  disk.putFile("MSGXCH.OUT", kOldReplies + "SP N1REQ@N1BBS.#REG < N0SRV\r\nhalf a rep");
  disk.putFile("MSGXCH.JNL", encodeCheckpoint(killed));
  EXPECT_EQ(run(), BatchOutcome::answered);
  const std::string out = *disk.contentOf("MSGXCH.OUT");
  EXPECT_EQ(out.find("half a rep"), std::string::npos);
  EXPECT_NE(out.find("Located > A.TXT"), std::string::npos);
  EXPECT_EQ(out.find("Information"), std::string::npos);  // the first request stays answered
}

// Lengths past the end of a file cut nothing and grow nothing.
TEST_F(JournalInputTest, ALengthPastTheEndOfAFileLeavesTheFileAsItIs) {
  Checkpoint killed = checkpointFor(false);
  killed.files = {{"MSGXCH.OUT", 1000000}};
  disk.putFile("MSGXCH.JNL", encodeCheckpoint(killed));
  EXPECT_EQ(run(), BatchOutcome::answered);
  EXPECT_EQ(disk.contentOf("MSGXCH.OUT")->substr(0, kOldReplies.size()), kOldReplies);
}

}  // namespace
}  // namespace kestrail::testing
