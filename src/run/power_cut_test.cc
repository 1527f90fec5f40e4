// Exactly once through power cuts: a representative batch runs on a disk in memory, the power
// is cut after every single call of it in turn, the machine comes back with what the disk had
// made durable (every unsynced name change lost, or every one kept), and a second run on what is
// left must leave the reply files and the activity log byte for byte as one clean run leaves
// them: nothing lost, nothing answered twice, no torn message.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/main_loop.h"
#include "testing/bbs_fixture.h"
#include "testing/memory_disk.h"
#include "testing/recording_console.h"
#include "testing/test_host.h"

namespace kestrail::testing {
namespace {

// What a run leaves that counts: the reply files, the activity log and whether the batch is
// still waiting.
using Outputs = std::map<std::string, std::optional<std::string>>;

const std::vector<std::string> kOutputs = {"MSGXCH.OUT", "2000.OUT",   "HOME/KESTRAIL.LOG",
                                           "MSGXCH.IN",  "MSGXCH.WRK", "MSGXCH.BAD",
                                           "MSGXCH.JNL"};

// Every kind of reply: information, a file, a file not there, a listing, an index search, and
// a held reply for the local user.
std::string representativeBatch() {
  return remoteRequest("HELP") + remoteRequest("A.TXT") + remoteRequest("NOSUCH.TXT") +
         remoteRequest("W *.TXT") + remoteRequest("INDEX BEAM") + localRequest("HELP") +
         remoteRequest("B.TXT A.TXT");
}

void layOut(MemoryDisk& disk) {
  BbsSettings settings;
  settings.routes = "LOCAL 2000 HOLD\r\n";
  disk.putFile("KESTRAIL.CFG", settings.config());
  disk.putFile("CARVELL.CFG", settings.routes);
  disk.putFile("HOME/KESTRAIL.REP", "How to ask the server.\r\nSend a subject.\r\n");
  disk.putFile("HOME/KESTRAIL.TRL", "73 de N0SRV\r\n");
  disk.putFile("FILES/A.TXT", "Antennas for beginners.\r\nA dipole is a good start.\r\n");
  disk.putFile("FILES/B.TXT", std::string(3000, 'b') + "\r\nThe end.\r\n");
  disk.putFile("FILES/ANT.IDX", "A.TXT  beam antennas\r\nB.TXT  long lines\r\n");
  disk.putFile("MSGXCH.IN", representativeBatch());
  disk.putFile("/proc/meminfo", "MemAvailable:   240 kB\n");
}

// The sweeps run with groups of this many requests: 1 commits every request, 3 cuts the
// batch into groups with a part group at its end, 64 makes it one group.
std::int64_t gGroup = 3;

BatchOutcome runOn(MemoryDisk& disk, ManualClock& clock) {
  FileSystem files(disk, clock);
  RecordingConsole console;
  RecordingDiagnostics diagnostics;
  BatchOptions options;
  options.groupCommit.requests = gGroup;
  return runBatch(files, console, diagnostics, "", options);
}

// A short account of what differs, for the failure message.
std::string difference(const std::optional<std::string>& got,
                       const std::optional<std::string>& want) {
  auto shown = [](const std::optional<std::string>& text) {
    if (!text) return std::string("(missing)");
    return std::to_string(text->size()) + " bytes, starting \"" + text->substr(0, 120) + "\"";
  };
  return "got " + shown(got) + "; a clean run leaves " + shown(want);
}

Outputs outputsOf(const MemoryDisk& disk) {
  Outputs outputs;
  for (const std::string& name : kOutputs) outputs[name] = disk.contentOf(name);
  return outputs;
}

class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KESTRAIL_MUX_DIR", "/nonexistent/kestrail-mux", 1);
    ::unsetenv("SAMAPI");
  }
};

// The clean run: the reference, and the number of calls the sweep cuts after.
struct CleanRun {
  Outputs outputs;
  std::int64_t calls = 0;
};

CleanRun cleanRun() {
  ManualClock clock;
  MemoryDisk disk(clock);
  layOut(disk);
  EXPECT_EQ(runOn(disk, clock), BatchOutcome::answered);
  return {outputsOf(disk), static_cast<std::int64_t>(disk.calls().size())};
}

// Cuts the power after `cut` calls, comes back with `names`, runs again; the outputs then.
Outputs cutAndRerun(std::int64_t cut, NamesAfterPowerCut names) {
  ManualClock clock;
  MemoryDisk disk(clock);
  layOut(disk);
  disk.cutPowerAfter(cut);
  runOn(disk, clock);
  disk.restartAfterPowerCut(names);
  runOn(disk, clock);
  return outputsOf(disk);
}

TEST_F(PowerCutTest, CleanRunAnswersEveryRequestOfTheBatch) {
  const CleanRun clean = cleanRun();
  ASSERT_TRUE(clean.outputs.at("MSGXCH.OUT"));
  ASSERT_TRUE(clean.outputs.at("2000.OUT"));
  EXPECT_FALSE(clean.outputs.at("MSGXCH.IN"));
  EXPECT_FALSE(clean.outputs.at("MSGXCH.BAD"));
  const std::string& log = *clean.outputs.at("HOME/KESTRAIL.LOG");
  std::size_t entries = 0;
  for (std::size_t at = log.find(kLogSeparator); at != std::string::npos;
       at = log.find(kLogSeparator, at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 7u);
}

TEST_F(PowerCutTest, EveryCutThenARerunLeavesWhatOneCleanRunLeaves) {
  int points = 0;
  for (std::int64_t group : {1, 3, 64}) {
    gGroup = group;
    const CleanRun clean = cleanRun();
    ASSERT_GT(clean.calls, 100);
    for (NamesAfterPowerCut names :
         {NamesAfterPowerCut::asLastSynced, NamesAfterPowerCut::asLastSeen}) {
      for (std::int64_t cut = 0; cut <= clean.calls; ++cut) {
        const Outputs after = cutAndRerun(cut, names);
        ++points;
        for (const std::string& name : kOutputs) {
          ASSERT_TRUE(after.at(name) == clean.outputs.at(name))
              << difference(after.at(name), clean.outputs.at(name)) << "\n"
              << name << " after a power cut after call " << cut << " of " << clean.calls
              << (names == NamesAfterPowerCut::asLastSynced ? " (unsynced names lost)"
                                                            : " (unsynced names kept)");
        }
      }
    }
  }
  gGroup = 3;
  RecordProperty("power_cut_points", points);
}

// A cut during the rerun that repairs a cut: the third run still ends where a clean run ends.
TEST_F(PowerCutTest, ACutDuringTheRepairingRunIsRepairedInTurn) {
  const CleanRun clean = cleanRun();
  for (std::int64_t first = 5; first < clean.calls; first += 37) {
    ManualClock clock;
    MemoryDisk probe(clock);
    layOut(probe);
    probe.cutPowerAfter(first);
    runOn(probe, clock);
    probe.restartAfterPowerCut(NamesAfterPowerCut::asLastSynced);
    const auto before = static_cast<std::int64_t>(probe.calls().size());
    runOn(probe, clock);
    const std::int64_t rerunCalls = static_cast<std::int64_t>(probe.calls().size()) - before;
    for (std::int64_t second = 1; second < rerunCalls; second += 11) {
      ManualClock againClock;
      MemoryDisk disk(againClock);
      layOut(disk);
      disk.cutPowerAfter(first);
      runOn(disk, againClock);
      disk.restartAfterPowerCut(NamesAfterPowerCut::asLastSynced);
      disk.cutPowerAfter(second);
      runOn(disk, againClock);
      disk.restartAfterPowerCut(NamesAfterPowerCut::asLastSynced);
      runOn(disk, againClock);
      for (const std::string& name : kOutputs) {
        ASSERT_TRUE(disk.contentOf(name) == clean.outputs.at(name))
            << difference(disk.contentOf(name), clean.outputs.at(name)) << "\n"
            << name << " after cuts after call " << first << " and rerun call " << second;
      }
    }
  }
}

// One failing call anywhere, then a rerun of what is left: the same as a clean run too.
TEST_F(PowerCutTest, EveryFailingCallThenARerunLeavesWhatOneCleanRunLeaves) {
  const CleanRun clean = cleanRun();
  for (int err : {ENOSPC, EIO}) {
    for (std::int64_t call = 1; call <= clean.calls; ++call) {
      ManualClock clock;
      MemoryDisk disk(clock);
      layOut(disk);
      disk.failCall(call, err);
      const BatchOutcome first = runOn(disk, clock);
      if (first == BatchOutcome::keptAsBad) {
        // The sysop's remedy: the kept batch renamed back and run again.
        FileSystem files(disk, clock);
        files.renameFile("MSGXCH.BAD", "MSGXCH.IN");
      }
      runOn(disk, clock);
      for (const std::string& name :
           {std::string("MSGXCH.OUT"), std::string("2000.OUT"), std::string("HOME/KESTRAIL.LOG")}) {
        ASSERT_TRUE(disk.contentOf(name) == clean.outputs.at(name))
            << difference(disk.contentOf(name), clean.outputs.at(name)) << "\n"
            << name << " after call " << call << " failed with errno " << err;
      }
    }
  }
}

}  // namespace
}  // namespace kestrail::testing
