#pragma once
// The journal file of a batch run (MSGXCH.JNL beside MSGXCH.IN): a run that finds one left by
// a run that did not end repairs what that run left before it answers anything.

#include <string>

#include "core/run_config.h"
#include "core/run_journal.h"

namespace kestrail {

// The base name with ".JNL".
std::string journalFileName(const RunConfig& config);

// Takes up the journal file a run that did not end left: every file of its checkpoint is cut
// back to the recorded length, and when the inbound file is still the same one the batch goes
// on from the first unanswered message. From then on the run saves its own checkpoint there.
// A cut-back that fails raises its error (the handler tries once more and otherwise leaves
// the journal for the next start).
void takeUpInterruptedRun(FileSystem& files, const RunConfig& config, RunJournal& journal);

}  // namespace kestrail
