#include "run/run_lock.h"

#include <string>
#include <thread>

#include "platform/diagnostics.h"

namespace kestrail {

namespace {

constexpr std::chrono::milliseconds kRetryPause{20};

}  // namespace

RunLockOutcome takeRunLock(FileLock& lock, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    switch (lock.tryTake(kRunLockName)) {
      case LockAttempt::taken:
        return RunLockOutcome::held;
      case LockAttempt::readOnly:
        writeDiagnostic(kReadOnlyMessage);
        return RunLockOutcome::withoutLock;
      case LockAttempt::busy:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      writeDiagnostic(kLockBusyMessage);
      return RunLockOutcome::busy;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace kestrail
