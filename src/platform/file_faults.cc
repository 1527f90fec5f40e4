/*
 * Keeps one process-wide record of file-operation counts, up to four planned faults and the
 * disk-sync switch. Each call of plannedFault counts an operation and moves the matching faults
 * towards firing. Plans come from planFault, which adds one to a free slot, or from
 * planFaultsFromText, which replaces them all. Clearing the plan leaves the counts and the switch
 * alone, and resetting the counts leaves the plan.
 */
#include "platform/file_faults.h"

#include <array>
#include <cerrno>
#include <string>

#include "platform/numbers.h"

namespace kestrail {

namespace {

struct PlannedFault {
  FileOperation operation = FileOperation::open;
  std::int64_t remaining = 0;  // 0: free slot
  int err = 0;
};

struct FaultState {
  bool diskSyncs = true;
  std::array<PlannedFault, 4> plan{};
  std::array<std::int64_t, kFileOperationKinds> counts{};
};

FaultState& state() {
  static FaultState faults;
  return faults;
}

// Indexed by the value of FileOperation, so the order must be that of the enum; name lookup casts
// the index back.
constexpr std::array<std::string_view, kFileOperationKinds> kNames = {
    "open", "read", "write", "seek", "truncate", "close", "remove", "rename", "stat", "list"};

struct ErrnoName {
  std::string_view name;
  int err;
};
constexpr std::array<ErrnoName, 8> kErrnoNames = {{{"ENOSPC", ENOSPC},
                                                   {"EIO", EIO},
                                                   {"EACCES", EACCES},
                                                   {"EPERM", EPERM},
                                                   {"EDQUOT", EDQUOT},
                                                   {"EROFS", EROFS},
                                                   {"EMFILE", EMFILE},
                                                   {"ENOENT", ENOENT}}};

std::size_t indexOf(FileOperation operation) { return static_cast<std::size_t>(operation); }

}  // namespace

int plannedFault(FileOperation operation) {
  FaultState& faults = state();
  ++faults.counts[indexOf(operation)];
  for (PlannedFault& fault : faults.plan) {
    // The countdown moves only for a live slot of this operation, and reaching 0 both fires the
    // fault and frees the slot. With n = 3, two calls return 0 and the third returns err.
    if (fault.remaining > 0 && fault.operation == operation && --fault.remaining == 0) {
      return fault.err;
    }
  }
  return 0;
}

void planFault(FileOperation operation, std::int64_t n, int err) {
  for (PlannedFault& fault : state().plan) {
    if (fault.remaining == 0) {
      fault = {operation, n, err};
      return;
    }
  }
}

void clearFaultPlan() { state().plan = {}; }

void setDiskSyncs(bool on) { state().diskSyncs = on; }

bool diskSyncsOn() { return state().diskSyncs; }

std::int64_t fileOperationCount(FileOperation operation) {
  return state().counts[indexOf(operation)];
}

std::int64_t fileOperationCount() {
  std::int64_t total = 0;
  for (std::int64_t count : state().counts) total += count;
  return total;
}

void resetFileOperationCounts() { state().counts = {}; }

std::string_view fileOperationName(FileOperation operation) { return kNames[indexOf(operation)]; }

bool fileOperationFromName(std::string_view name, FileOperation& operation) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      operation = static_cast<FileOperation>(i);
      return true;
    }
  }
  return false;
}

bool planFaultsFromText(std::string_view text) {
  // Built aside and stored only once the whole text has parsed, so a malformed item leaves the
  // earlier plan in place. Empty text succeeds and stores an empty plan.
  std::array<PlannedFault, 4> plan{};
  std::size_t used = 0;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::size_t first = item.find(':');
    // Without a first colon the search starts at npos and finds nothing, so the one test of second
    // covers both. In "write:3:ENOSPC" the colons are at 5 and 7, and the count is the "3" between
    // them.
    std::size_t second = item.find(':', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos || used == plan.size()) return false;
    PlannedFault fault;
    if (!fileOperationFromName(item.substr(0, first), fault.operation)) return false;
    fault.remaining = static_cast<std::int64_t>(
        numericValue(std::string(item.substr(first + 1, second - first - 1))));
    std::string_view errName = item.substr(second + 1);
    for (const ErrnoName& known : kErrnoNames) {
      if (known.name == errName) fault.err = known.err;
    }
    // An err still 0 means the name is not in kErrnoNames; a count below 1 could never fire.
    if (fault.err == 0 || fault.remaining < 1) return false;
    plan[used++] = fault;
  }
  state().plan = plan;
  return true;
}

}  // namespace kestrail
