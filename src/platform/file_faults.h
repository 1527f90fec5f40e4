#pragma once
// Test seam of the file layer: every system call of files.cc and file_search.cc is counted by
// its kind, and a plan set by a test (or by the program's start-up from KESTRAIL_TEST_FAULT)
// makes chosen calls fail with a chosen errno, taking the real failure's path. Nothing is
// planned unless a test asks, so a normal run only counts.

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace kestrail {

enum class FileOperation { open, read, write, seek, truncate, close, remove, rename, stat, list };
inline constexpr int kFileOperationKinds = 10;

// Called before each system call of its kind: 0 to go ahead, or the errno the call is to fail
// with (the call is then not made).
int plannedFault(FileOperation operation);

// The form used beside each system call: true (with errno set) when the call is to fail,
// e.g. `int fd = faulted(FileOperation::open) ? -1 : ::open(...);`.
inline bool faulted(FileOperation operation) {
  const int err = plannedFault(operation);
  if (err != 0) errno = err;
  return err != 0;
}

// The `n`th call of `operation` from now (1 = the next) fails with `err`. Up to four such
// faults can be planned at once; each fires once.
void planFault(FileOperation operation, std::int64_t n, int err);
void clearFaultPlan();

// Whether the waits for data to reach the disk (fsync, fdatasync) are made; tests of the run's
// logic that need no real disk order switch them off to run fast. They are still counted and
// can fail as writes.
void setDiskSyncs(bool on);
bool diskSyncsOn();

// Calls of `operation` since the last reset, and of all kinds together.
std::int64_t fileOperationCount(FileOperation operation);
std::int64_t fileOperationCount();
void resetFileOperationCounts();

// "write", "open", ... and back; false for an unknown name.
std::string_view fileOperationName(FileOperation operation);
bool fileOperationFromName(std::string_view name, FileOperation& operation);

// Reads the plan of KESTRAIL_TEST_FAULT's form: one or more "<operation>:<n>:<errno name>"
// separated by ",", e.g. "write:3:ENOSPC,truncate:1:EIO". False (and nothing planned) when the
// text is malformed.
bool planFaultsFromText(std::string_view text);

}  // namespace kestrail
