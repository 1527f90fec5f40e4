#pragma once
// The batch a run answers and its journal.
//
// A run claims the batch before it reads it: the inbound file is renamed to the base name with
// ".WRK" (MSGXCH.WRK), the run's own name, so that the BBS may export its next batch under the
// inbound name while this one is answered, and nothing the BBS does to the inbound file can
// change or delete the batch under way. The claimed batch's identity is its length and a digest
// of its bytes. The journal file (MSGXCH.JNL) beside it lets a run that finds what a killed one
// left repair it before it answers anything (core/run_journal.h).

#include <optional>
#include <string>
#include <string_view>

#include "core/run_config.h"
#include "core/run_journal.h"
#include "platform/diagnostics.h"

namespace kestrail {

// Whether `name` is a file a run appends replies to: the outbound file, or a held reply file
// (the split size in digits and ".OUT").
bool isReplyFileName(const RunConfig& config, std::string_view name);

// The base name with ".JNL" and with ".WRK".
std::string journalFileName(const RunConfig& config);
std::string claimedBatchName(const RunConfig& config);

// A journal refused as input: what it holds cannot have been written by a run of this program
// for this directory. The run ends without touching anything.
inline constexpr int kJournalRefused = kPathFileAccessError;

// The journal a run that did not end left, read before anything is touched: std::nullopt when
// there is none. A journal that cannot be read raises its error; one whose records are both
// spoilt, or that names a file no run writes (only the outbound file and the held reply files
// in the working directory, and KESTRAIL.LOG in the home directory), raises kJournalRefused
// naming it, with the reason.
std::optional<Checkpoint> readEarlierJournal(FileSystem& files, Diagnostics& diagnostics,
                                             const RunConfig& config);

// Where the batch of this run is: the claimed batch a run that did not end left, or else the
// inbound file, claimed now (renamed to the claimed name, the directory synced). An inbound
// file named with a directory part is answered where it is. Sets config.batchName to it, ""
// when there is no batch (also when the claim fails, so that the error handler keeps it).
void claimBatch(FileSystem& files, RunConfig& config);

// Takes up the journal `earlier` for the batch the journal was told of: every file of its
// checkpoint is cut back to the recorded length, and when the batch's first bytes are the part
// it answered the batch goes on from the first unanswered message. A journal whose run ended
// (it was killed after the journal said so) cuts nothing back: its batch, when it is this one,
// goes on from where it ended.
void takeUpInterruptedRun(const Checkpoint& earlier, RunJournal& journal);

}  // namespace kestrail
