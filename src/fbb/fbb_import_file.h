#pragma once
// LinFBB's import file (the `import =` setting of fbb.conf, e.g. /var/ax25/mail/mail.in): FBB
// reads it at start, at every minute boundary and right after a server program returns, and
// deletes it when done. While it reads it holds the lock beside it (mail.lck), and it does not
// touch the import file while that lock exists, so a writer that takes the same lock can never
// be read half-written.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/disk.h"

namespace kestrail::fbb {

// The lock beside the import file: its extension replaced by ".lck" ("mail.in" gives
// "mail.lck", "mail" gives "mail.lck").
std::string importLockPath(std::string_view importPath);

enum class ImportOutcome { appended, lockStayed };

// Appends `messages` whole to the import file under its lock: waits while the lock exists (at
// most `patience`), creates it, appends, and removes it again. lockStayed when the lock never
// went away; nothing is written then. A failed write cuts the import file back to its length
// before and raises the DosError of the failure (the lock is removed in every case).
ImportOutcome appendToImportFile(Disk& disk, Clock& clock, const std::string& importPath,
                                 std::string_view messages, std::chrono::milliseconds patience);

}  // namespace kestrail::fbb
