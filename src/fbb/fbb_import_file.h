#pragma once
// LinFBB's import file (the `import =` setting of fbb.conf, e.g. /var/ax25/mail/mail.in): FBB
// reads it at start, at every minute boundary and right after a server program returns, and
// deletes it when done. While it reads it holds the lock beside it (mail.lck), and it does not
// touch the import file while that lock exists, so a writer that takes the same lock can never
// be read half-written.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/disk.h"

namespace kestrail::fbb {

// The lock beside the import file: its extension replaced by ".lck" ("mail.in" gives
// "mail.lck", "mail" gives "mail.lck").
std::string importLockPath(std::string_view importPath);

enum class ImportOutcome { appended, lockStayed };

// What the caller records while it holds the lock, so that a run killed on the way can be
// repaired: `lockTaken` gets the import file's length before anything is appended; `appended`
// is called once the append is whole, before the lock goes.
struct ImportSteps {
  std::function<void(std::int64_t lengthBefore)> lockTaken;
  std::function<void()> appended;
};

// Appends `messages` whole to the import file under its lock: waits while the lock exists (at
// most `patience`, on `clock`), creates it (holding "kestrail-fbb <process id>"), appends, and
// removes the lock again, calling the steps on the way. lockStayed when the lock never went
// away; nothing is written then. A failed write, or a step that raises, cuts the import file
// back to its length before and raises again (the lock is removed in every case).
ImportOutcome appendToImportFile(Disk& disk, Clock& clock, const std::string& importPath,
                                 std::string_view messages, std::chrono::milliseconds patience,
                                 const ImportSteps& steps = {});

// A lock that a kestrail-fbb which no longer runs left behind (killed while it appended): FBB
// imports nothing while it stays. True when the lock beside the import file is such a lock.
bool lockLeftByAKilledRun(Disk& disk, const std::string& importPath);

// Removes the lock beside the import file (after lockLeftByAKilledRun).
void removeImportLock(Disk& disk, const std::string& importPath);

// Cuts the import file back to `length` when it is longer (the part a killed run appended
// under its lock, which FBB cannot have read while the lock stayed). False when it was not.
bool cutImportFileBack(Disk& disk, const std::string& importPath, std::int64_t length);

}  // namespace kestrail::fbb
