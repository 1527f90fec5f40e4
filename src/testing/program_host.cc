/*
 * Builds the disk, clock and file system of a program under test and applies the test variables of
 * the environment to them. The constructor sets up the disk before the program runs, and
 * batchOptions reads its variables when called.
 */
#include "testing/program_host.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/environment.h"
#include "platform/numbers.h"

namespace kestrail::testing {

namespace {

std::unique_ptr<Clock> clockOfEnvironment() {
  if (auto time = parseLocalTime(environmentValue("KESTRAIL_TEST_NOW"))) {
    return std::make_unique<FixedTimeClock>(*time);
  }
  return std::make_unique<SystemClock>();
}

std::unique_ptr<FileSystem> makeFiles(Disk& disk, Clock& clock) {
  return std::make_unique<FileSystem>(disk, clock);
}

}  // namespace

// Members are initialised in the order they are declared, and each builds on earlier ones.
ProgramHost::ProgramHost()
    : disk(realDisk),
      clock(clockOfEnvironment()),
      filesOfProgram(makeFiles(disk, *clock)),
      files(*filesOfProgram) {
  const std::string memory = environmentValue("KESTRAIL_TEST_FREE_MEMORY");
  if (!memory.empty()) disk.fixFreeMemory(static_cast<std::int64_t>(numericValue(memory)));
  const std::string fault = environmentValue("KESTRAIL_TEST_FAULT");
  if (!fault.empty()) disk.planFaultsFromText(fault);
}

BatchOptions ProgramHost::batchOptions() const {
  BatchOptions options;
  const double deadline = numericValue(environmentValue("KESTRAIL_TEST_MUX_DEADLINE_MS"));
  // A value outside 1 millisecond to one hour keeps the default deadline.
  if (deadline >= 1 && deadline <= 3600000) {
    options.callsignDeadline = std::chrono::milliseconds(static_cast<std::int64_t>(deadline));
  }
  const std::string lockWait = environmentValue("KESTRAIL_TEST_LOCK_WAIT");
  // Tested for presence, not range, so a wait of 0 can be set.
  if (!lockWait.empty()) {
    options.lockWait = std::chrono::milliseconds(static_cast<long long>(numericValue(lockWait)));
  }
  return options;
}

}  // namespace kestrail::testing
