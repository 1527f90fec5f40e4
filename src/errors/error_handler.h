#pragma once
// ErrorHandler: where every failure that no routine handles itself ends the run.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"
#include "errors/error_remedy.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace kestrail {

// "Execution Error #" + " 53 " + " " + "File NOT found".
std::string errorConsoleLine(int errorNumber);

// The name a failed batch is kept under: the extension replaced by ".BAD"
// ("MSGXCH.IN" and "MSGXCH" both give "MSGXCH.BAD").
std::string badBatchName(std::string_view inboundName);

// Keeps the messages of a batch that were not answered, from the offset `firstUnanswered` on,
// under the batch's ".BAD" name, replacing an older one, wherever the normal end of a run
// would delete it (only a bare name found by the search); the BBS never offers it again and
// the sysop can answer them later by renaming it back. A batch answered to its end is deleted.
// Says what became of the batch; a failing rename leaves it in place (it raises).
BatchFate keepUnansweredBatch(FileSystem& files, const std::string& inboundName,
                              std::int64_t firstUnanswered);

// What the handler works with besides the run's records.
struct FailureContext {
  FileSystem& files;
  Diagnostics& diagnostics;
  Console& console;
};

// Whether the handler says in plain words on standard error why the run failed, or leaves that
// to the program that runs the batch and reports the request's fate itself (kestrail-fbb).
enum class FailureLine { onStandardError, leftToCaller };

// Reports the failure on the console, in ERROR.LOG and in one line on standard error (with the
// file concerned and the remedy), cuts every file the run appends to back to the last answered
// request (a cut-back that fails is reported on standard error and in a line after the entry,
// and is left to the next start), keeps the unanswered messages under the ".BAD" name and puts
// the cursor back. Never throws: a failure of one of its own steps is ignored and the remaining
// steps are still tried once each, so the run always ends and the handler is never entered
// again.
// Returns what became of the batch.
BatchFate ErrorHandler(const DosError& error, FailureContext context, const RunConfig& config,
                       const RequestMessage& request, RunJournal& journal,
                       FailureLine failureLine = FailureLine::onStandardError);

}  // namespace kestrail
