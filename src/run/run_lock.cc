#include "run/run_lock.h"

#include <cstdio>
#include <string>
#include <thread>

namespace kestrail {

namespace {

constexpr std::chrono::milliseconds kRetryPause{20};

void sayOnStandardError(std::string_view text) {
  std::fprintf(stderr, "%s\n", std::string(text).c_str());
}

}  // namespace

RunLockOutcome takeRunLock(FileLock& lock, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    switch (lock.tryTake(kRunLockName)) {
      case LockAttempt::taken:
        return RunLockOutcome::held;
      case LockAttempt::readOnly:
        sayOnStandardError(kReadOnlyMessage);
        return RunLockOutcome::withoutLock;
      case LockAttempt::busy:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      sayOnStandardError(kLockBusyMessage);
      return RunLockOutcome::busy;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace kestrail
