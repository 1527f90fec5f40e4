#pragma once
// One run at a time in a working directory: the lock file KESTRAIL.LCK, taken before the
// inbound file is opened and removed at the end of the run.

#include <chrono>
#include <string_view>

#include "platform/file_lock.h"

namespace kestrail {

inline constexpr std::string_view kRunLockName = "KESTRAIL.LCK";
inline constexpr std::string_view kLockBusyMessage =
    "another run is still working in this directory after waiting; this run ends "
    "without touching anything";
inline constexpr std::string_view kReadOnlyMessage =
    "the working directory is read-only; running without the lock and the journal";

enum class RunLockOutcome { held, withoutLock, busy };

// Takes the lock, waiting up to `wait` while another run holds it. busy after that wait and
// withoutLock in a read-only directory, each said on standard error.
RunLockOutcome takeRunLock(FileLock& lock, std::chrono::milliseconds wait);

}  // namespace kestrail
