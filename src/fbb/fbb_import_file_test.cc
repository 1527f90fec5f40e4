#include "fbb/fbb_import_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/dos_error.h"
#include "testing/test_dir.h"

namespace kestrail::fbb {
namespace {

using namespace std::chrono_literals;
using testing::TestDir;
using Names = std::vector<std::string>;

TEST(FbbImportFile, TheLockTakesThePlaceOfTheExtension) {
  struct Case {
    std::string importPath;
    std::string lockPath;
  };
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
  dir.write("mail.in", "waiting\r\n");
  EXPECT_EQ(appendToImportFile(dir.file("mail.in"), "SP A < B\r\nx\r\n/EX\r\n", 0ms),
            ImportOutcome::appended);
  EXPECT_EQ(dir.read("mail.in"), "waiting\r\nSP A < B\r\nx\r\n/EX\r\n");
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

TEST(FbbImportFile, WaitsForALockThatGoesAway) {
  TestDir dir;
  dir.write("mail.lck", "");
  std::thread fbb([&dir] {
    std::this_thread::sleep_for(300ms);
    std::filesystem::remove(dir.file("mail.lck"));
  });
  auto start = std::chrono::steady_clock::now();
  ImportOutcome outcome = appendToImportFile(dir.file("mail.in"), "m\r\n", 10s);
  auto waited = std::chrono::steady_clock::now() - start;
  fbb.join();
  EXPECT_EQ(outcome, ImportOutcome::appended);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(dir.read("mail.in"), "m\r\n");
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

TEST(FbbImportFile, ALockThatStaysIsLeftAndNothingWritten) {
  TestDir dir;
  dir.write("mail.lck", "FBB");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(appendToImportFile(dir.file("mail.in"), "m\r\n", 200ms), ImportOutcome::lockStayed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(dir.list(), (Names{"mail.lck"}));
  EXPECT_EQ(dir.read("mail.lck"), "FBB");
}

TEST(FbbImportFile, AFailedAppendRaisesItsErrorAndRemovesTheLock) {
  TestDir dir;
  dir.makeDir("mail.in");  // cannot be opened for writing
  try {
    appendToImportFile(dir.file("mail.in"), "m\r\n", 0ms);
    ADD_FAILURE() << "no error raised";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number(), 75);
  }
  EXPECT_EQ(dir.list(), (Names{"mail.in"}));
}

}  // namespace
}  // namespace kestrail::fbb
