#pragma once
// Run-wide values that the error handler reports or repairs.

#include <cstdint>
#include <string>

namespace kestrail {

// The name of the file most recently recorded before an open; named in ERROR.LOG.
extern std::string lastFileOpened;

// The reply file of the reply routine that is running, with the length it had when that routine
// last opened it; the error handler cuts a failed reply back to that length so that no
// half-written message is left for the BBS to import.
void recordReplyFileOpened(const std::string& name, std::int64_t lengthAtOpen);
// Called when the reply routine has returned: its messages are complete.
void forgetReplyFile();
// Cuts the recorded reply file back to its recorded length, if one is recorded.
void rollBackFailedReply();

}  // namespace kestrail
