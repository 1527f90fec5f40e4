/*
 * Takes the lock file of the working directory and words the message for a lock that fails. A busy
 * lock is tried again after a short pause until the deadline passes, while a read-only directory
 * ends the wait at once with withoutLock.
 */
#include "run/run_lock.h"

#include <string>

#include "core/request_message.h"
#include "errors/error_text_table.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr std::chrono::milliseconds kRetryPause{20};

}  // namespace

std::string lockFailureText(const DosError& error) {
  return "the run lock " +
         outputSafe(error.fileName().empty() ? std::string(kRunLockName) : error.fileName()) +
         " cannot be taken: error #" + std::to_string(error.number()) + " (" +
         errorTextFor(error.number()) +
         "); it must be a regular file this user may write (remove whatever stands in its "
         "place); this run ends without touching anything";
}

RunLockOutcome takeRunLock(FileSystem& files, Diagnostics& diagnostics, FileLock& lock,
                           std::chrono::milliseconds wait) {
  Clock& clock = files.clock();
  // A steady clock keeps the wait right when the time of day is changed.
  const std::int64_t deadline = clock.steadyNanoseconds() + std::chrono::nanoseconds(wait).count();
  for (;;) {
    switch (lock.tryTake(files, kRunLockName)) {
      case LockAttempt::taken:
        return RunLockOutcome::held;
      case LockAttempt::readOnly:
        writeDiagnostic(diagnostics, kReadOnlyMessage);
        return RunLockOutcome::withoutLock;
      case LockAttempt::busy:
        break;
    }
    // Tested after an attempt, so a wait of 0 still tries once.
    if (clock.steadyNanoseconds() >= deadline) {
      writeDiagnostic(diagnostics, kLockBusyMessage);
      return RunLockOutcome::busy;
    }
    clock.sleepFor(kRetryPause);
  }
}

}  // namespace kestrail
