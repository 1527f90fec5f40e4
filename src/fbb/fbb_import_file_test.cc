/*
 * Runs the import file functions on real files in temporary directories, then checks the text of
 * mail.in and the directory listing, so that a lock left behind fails a test as surely as wrong
 * text. Most tests take disk and clock from a TestHost, which lets them plan a failing call or
 * measure a wait; the one where a second thread removes the lock needs real time. The appending
 * tests go from a free lock through waiting and giving up to failures that must restore the file.
 * The last two cover the repair after a killed run: recognising its lock, cutting its part off and
 * removing the lock.
 */
#include "fbb/fbb_import_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/dos_error.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::fbb {
namespace {

using namespace std::chrono_literals;
using testing::DiskCall;
using testing::TestDir;
using Names = std::vector<std::string>;

TEST(FbbImportFile, TheLockTakesThePlaceOfTheExtension) {
  struct Case {
    std::string importPath;
    std::string lockPath;
  };
  // Only a dot after the last slash starts an extension, so the one in "ax25.d" is passed over,
  // and of "mail.tar.in" only ".in" is replaced.
  const Case cases[] = {
      {"/var/ax25/mail/mail.in", "/var/ax25/mail/mail.lck"},
      {"/var/ax25/mail/mail", "/var/ax25/mail/mail.lck"},
      {"/var/ax25.d/mail/mail", "/var/ax25.d/mail/mail.lck"},
      {"mail.in", "mail.lck"},
      {"/x/mail.tar.in", "/x/mail.tar.lck"},
  };
  for (const Case& c : cases) EXPECT_EQ(importLockPath(c.importPath), c.lockPath);
}

TEST(FbbImportFile, AppendsWholeAndLeavesNoLock) {
  TestDir dir;
  testing::TestHost host;
  dir.write("mail.in", "waiting\r\n");
  // A patience of 0 still succeeds on a free lock, because the lock is tried once before the
  // deadline is looked at.
  EXPECT_EQ(appendToImportFile(host.disk, host.clock, dir.file("mail.in"),
                               "SP A < B\r\nx\r\n/EX\r\n", 0ms),
            ImportOutcome::appended);
  EXPECT_EQ(dir.read("mail.in"), "waiting\r\nSP A < B\r\nx\r\n/EX\r\n");
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

TEST(FbbImportFile, WaitsForALockThatGoesAway) {
  TestDir dir;
  RealDisk disk;
  SystemClock clock;  // FBB's removal of its lock comes in real time
  // Empty on purpose: the lock's existence alone makes a writer wait, not its text.
  dir.write("mail.lck", "");
  std::thread fbb([&dir] {
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(dir.file("mail.lck"));
  });
  auto start = std::chrono::steady_clock::now();
  ImportOutcome outcome = appendToImportFile(disk, clock, dir.file("mail.in"), "m\r\n", 10s);
  auto waited = std::chrono::steady_clock::now() - start;
  // The thread uses `dir` by reference and must end before `dir` goes; destroying a thread that is
  // still joinable would end the program.
  fbb.join();
  EXPECT_EQ(outcome, ImportOutcome::appended);
  EXPECT_GE(waited, 300ms);
  // Well below the patience of 10 s, so the wait ended because the lock went away.
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(dir.read("mail.in"), "m\r\n");
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

TEST(FbbImportFile, ALockThatStaysIsLeftAndNothingWritten) {
  TestDir dir;
  testing::TestHost host;
  dir.write("mail.lck", "FBB");
  // Read from the clock that appendToImportFile itself waits on, so the difference is the wait as
  // that function sees it.
  const std::int64_t start = host.clock.steadyNanoseconds();
  EXPECT_EQ(appendToImportFile(host.disk, host.clock, dir.file("mail.in"), "m\r\n", 200ms),
            ImportOutcome::lockStayed);
  EXPECT_GE(host.clock.steadyNanoseconds() - start, std::chrono::nanoseconds(200ms).count());
  // No mail.in appears, since the import file is opened only once the lock is held.
  EXPECT_EQ(dir.list(), (Names{"mail.lck"}));
  // HeldLock is built only after tryLock succeeds, so giving up does not remove somebody else's
  // lock.
  EXPECT_EQ(dir.read("mail.lck"), "FBB");
}

TEST(FbbImportFile, AFailedAppendRaisesItsErrorAndRemovesTheLock) {
  TestDir dir;
  testing::TestHost host;
  // Reading its length works on a directory, so the failure comes from the open for appending,
  // when the lock is already held.
  dir.makeDir("mail.in");  // cannot be opened for writing
  try {
    appendToImportFile(host.disk, host.clock, dir.file("mail.in"), "m\r\n", 0ms);
    ADD_FAILURE() << "no error raised";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), 75);
  }
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

TEST(FbbImportFile, AWriteOrSyncThatFailsLeavesTheImportFileAsItWas) {
  struct Case {
    DiskCall call;
    int err;
    int errorNumber;
  };
  // The error number follows from the errno, not from the call that failed: ENOSPC gives 61 and
  // EIO gives 57 for both.
  const Case cases[] = {
      {DiskCall::write, ENOSPC, 61},
      {DiskCall::write, EIO, 57},
      {DiskCall::sync, EIO, 57},
      {DiskCall::sync, ENOSPC, 61},
  };
  for (const Case& c : cases) {
    const std::string what =
        std::string(testing::diskCallName(c.call)) + " " + std::to_string(c.errorNumber);
    TestDir dir;
    testing::TestHost host;
    dir.write("mail.in", "waiting\r\n");
    // The first write is the lock's owner line; the second appends.
    host.disk.planFault(c.call, c.call == DiskCall::write ? 2 : 1, c.err);
    try {
      appendToImportFile(host.disk, host.clock, dir.file("mail.in"), "SP A < B\r\nx\r\n", 0ms);
      ADD_FAILURE() << "no error raised: " << what;
    } catch (const DosError& error) {
      EXPECT_EQ(error.number(), c.errorNumber) << what;
    }
    // In the sync cases the message was already written, so this holds only because the file is
    // truncated to its former 9 bytes.
    EXPECT_EQ(dir.read("mail.in"), "waiting\r\n") << what;
    EXPECT_EQ(dir.list(), (Names{"mail.in"})) << what;
  }
}

// The steps see the length before the append, and one that raises after the append takes the
// append back: what is not recorded as imported must not be imported.
TEST(FbbImportFile, AStepThatRaisesAfterTheAppendCutsItBack) {
  TestDir dir;
  testing::TestHost host;
  dir.write("mail.in", "waiting\r\n");
  // No file has this length, so a step that is never called shows in the check below.
  std::int64_t seen = -1;
  ImportSteps steps{[&](std::int64_t lengthBefore) {
                      seen = lengthBefore;
                      // Only the 13 characters before the process id are compared, as the id
                      // differs from run to run.
                      EXPECT_EQ(dir.read("mail.lck").substr(0, 13), "kestrail-fbb ");
                    },
                    [] { raiseError(61); }};
  EXPECT_THROW(
      appendToImportFile(host.disk, host.clock, dir.file("mail.in"), "SP A < B\r\n", 0ms, steps),
      DosError);
  // "waiting" is 7 characters, plus CR LF.
  EXPECT_EQ(seen, 9);
  EXPECT_EQ(dir.read("mail.in"), "waiting\r\n");
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

// Only a lock that names a kestrail-fbb which no longer runs is taken for one a killed run left.
TEST(FbbImportFile, ALockIsLeftByAKilledRunOnlyWhenItsProcessIsGone) {
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  // _exit ends the child without running the exit handlers it inherited from the test program.
  if (gone == 0) _exit(0);
  // The child must be reaped here: until then its process id still exists, and kill with signal 0
  // would succeed on it.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  struct Case {
    std::string lock;  // "" for none
    bool left;
  };
  // "x" gives no digits, so the id stays 0 and the lock is not taken for ours. The twenty nines
  // stop being read after the ninth, at 999999999, which fits pid_t and is above any id Linux
  // gives out.
  const Case cases[] = {
      {"", false},
      {"FBB", false},
      {"kestrail-fbb " + std::to_string(getpid()) + "\n", false},   // this very process
      {"kestrail-fbb " + std::to_string(getppid()) + "\n", false},  // one that runs
      {"kestrail-fbb x\n", false},
      {"kestrail-fbb " + std::to_string(gone) + "\n", true},
      {"kestrail-fbb 99999999999999999999\n", true},
  };
  for (const Case& c : cases) {
    TestDir dir;
    testing::TestHost host;
    if (!c.lock.empty()) dir.write("mail.lck", c.lock);
    EXPECT_EQ(lockLeftByAKilledRun(host.disk, dir.file("mail.in")), c.left) << c.lock;
  }
}

TEST(FbbImportFile, TheImportFileIsCutBackOnlyWhenLonger) {
  TestDir dir;
  testing::TestHost host;
  dir.write("mail.in", "whole\r\nSP A < B\r\nhal");
  dir.write("mail.lck", "kestrail-fbb 1\n");
  // 7 is the length of "whole" with its CR LF; what follows stands for an append broken off
  // halfway. The lock plays no part in the cut and stays until removeImportLock.
  EXPECT_TRUE(cutImportFileBack(host.disk, dir.file("mail.in"), 7));
  EXPECT_EQ(dir.read("mail.in"), "whole\r\n");
  // Exactly 7 long now, and only a longer file is cut.
  EXPECT_FALSE(cutImportFileBack(host.disk, dir.file("mail.in"), 7));
  // A missing file counts as length 0, so nothing is cut and none is created, as the listing at
  // the end confirms.
  EXPECT_FALSE(cutImportFileBack(host.disk, dir.file("none.in"), 0));
  removeImportLock(host.disk, dir.file("mail.in"));
  removeImportLock(host.disk, dir.file("mail.in"));  // gone already: nothing to do
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

}  // namespace
}  // namespace kestrail::fbb
