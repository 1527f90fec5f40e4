#pragma once
// ErrorRemedy: what the sysop can do about each numbered error, and the one line on standard
// error that reports a failed run in plain words.

#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace kestrail {

// The cause and the remedy for `errorNumber` in plain words ("the disk is full: free space"),
// or a pointer to ERROR.LOG for a number without an entry.
std::string_view remedyFor(int errorNumber);

// What became of the batch of a failed run, which decides how the sysop answers it after all.
enum class BatchFate { keptAsBad, leftInPlace, deleted, answered };

// "the run failed with error 61 (Disk full) on MSGXCH.OUT: the disk is full: free space, then
// rename MSGXCH.BAD to MSGXCH.IN to answer the batch". The file is the one whose operation
// raised the error; the error's own detail, where it has one, stands for the table's remedy.
std::string failedRunDiagnostic(const DosError& error, std::string_view inboundName,
                                BatchFate fate);

}  // namespace kestrail
