// The kestrail program: runs one batch over the exchange files named on the command line.

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "run/main_loop.h"
#include "run/startup.h"

namespace {

// Seams that let the end-to-end tests fix the clock and the memory figure, make a write or any
// file operation fail, and shorten the wait for the lock; none of them is set when the BBS
// starts the program.
void applyTestSeams() {
  using namespace kestrail;
  std::string now = environmentValue("KESTRAIL_TEST_NOW");
  if (!now.empty()) {
    if (auto time = parseLocalTime(now)) setClockForTesting(*time);
  }
  std::string memory = environmentValue("KESTRAIL_TEST_FREE_MEMORY");
  if (!memory.empty()) {
    setFreeMemoryForTesting(static_cast<std::int64_t>(numericValue(memory)));
  }
  std::string failWrite = environmentValue("KESTRAIL_TEST_FAIL_WRITE");
  if (!failWrite.empty()) {
    std::size_t colon = findText(failWrite, ":");
    int n = static_cast<int>(numericValue(colon == 0 ? failWrite : leftPart(failWrite, colon - 1)));
    int errorNumber =
        colon == 0 ? kDiskFull : static_cast<int>(numericValue(middlePart(failWrite, colon + 1)));
    failNthWrite(n, errorNumber);
  }
  std::string fault = environmentValue("KESTRAIL_TEST_FAULT");
  if (!fault.empty()) planFaultsFromText(fault);
}

kestrail::BatchOptions testOptions() {
  kestrail::BatchOptions options;
  std::string lockWait = kestrail::environmentValue("KESTRAIL_TEST_LOCK_WAIT");
  if (!lockWait.empty()) {
    options.lockWait =
        std::chrono::milliseconds(static_cast<long long>(kestrail::numericValue(lockWait)));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  applyTestSeams();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<kestrail::Console> console = kestrail::makeHostConsole();
  return kestrail::runBatch(kestrail::commandTail(arguments), *console, testOptions());
}
