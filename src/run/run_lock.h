#pragma once
// One run at a time in a working directory: the lock file KESTRAIL.LCK, taken before the
// inbound file is opened and removed at the end of the run.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/diagnostics.h"
#include "platform/dos_error.h"
#include "platform/file_lock.h"

namespace kestrail {

inline constexpr std::string_view kRunLockName = "KESTRAIL.LCK";
inline constexpr std::string_view kLockBusyMessage =
    "another run is still working in this directory after waiting; this run ends "
    "without touching anything";
inline constexpr std::string_view kReadOnlyMessage =
    "the working directory is read-only; running without the lock and the journal";

// The line for a lock that cannot be taken for another reason than a busy or read-only
// directory (the lock file a directory or a link, an I/O error): the run ends untouched.
std::string lockFailureText(const DosError& error);

enum class RunLockOutcome { held, withoutLock, busy };

// Takes the lock, waiting up to `wait` while another run holds it. busy after that wait and
// withoutLock in a read-only directory, each said on standard error.
RunLockOutcome takeRunLock(FileSystem& files, Diagnostics& diagnostics, FileLock& lock,
                           std::chrono::milliseconds wait);

}  // namespace kestrail
