/*
 * Turns environment variables into test behaviour: one function sets up the clock, the memory
 * figure and failing file operations, the other builds a batch's options. Each variable is handled
 * by itself, and an empty one leaves its setting alone.
 */
#include "run/test_seams.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

void applyTestSeams() {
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
    // findText counts from 1 and gives 0 for no match. "3:5" makes the third write fail with error
    // 5; "3" alone fails it with kDiskFull.
    std::size_t colon = findText(failWrite, ":");
    int n = static_cast<int>(numericValue(colon == 0 ? failWrite : leftPart(failWrite, colon - 1)));
    int errorNumber =
        colon == 0 ? kDiskFull : static_cast<int>(numericValue(middlePart(failWrite, colon + 1)));
    failNthWrite(n, errorNumber);
  }
  std::string fault = environmentValue("KESTRAIL_TEST_FAULT");
  if (!fault.empty()) planFaultsFromText(fault);
}

BatchOptions testBatchOptions() {
  BatchOptions options;
  double muxDeadline = numericValue(environmentValue("KESTRAIL_TEST_MUX_DEADLINE_MS"));
  // Tested on the double before the cast; an unset variable falls below 1 and so keeps the default
  // deadline.
  if (muxDeadline >= 1 && muxDeadline <= 3600000) {
    options.callsignDeadline = std::chrono::milliseconds(static_cast<std::int64_t>(muxDeadline));
  }
  std::string lockWait = environmentValue("KESTRAIL_TEST_LOCK_WAIT");
  if (!lockWait.empty()) {
    options.lockWait = std::chrono::milliseconds(static_cast<long long>(numericValue(lockWait)));
  }
  return options;
}

}  // namespace kestrail
