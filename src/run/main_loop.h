#pragma once
// The run's main loop: one request at a time from the inbound file, classified and answered
// by exactly one reply routine, then logged; and the end-of-run steps.

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "callsign/callsign_lookup.h"
#include "core/request_kind.h"
#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"
#include "errors/error_handler.h"
#include "platform/console.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace kestrail {

// Splits the subject into slots 1 to 7, upper-cased; runs of blanks separate like one blank.
// Words after the seventh are dropped, so the request is answered with the first seven.
void splitSubject(std::string_view subject, std::array<std::string, 10>& words);

// The state of one batch run, passed by reference to every step that reads or records it.
struct BatchRun {
  RunConfig config;
  RequestMessage request;
  RunJournal journal;  // also saved in the journal file while the run works
  CallsignClient callsign;
  FileLock lock;  // one run at a time in the working directory
};

// Sets status and command from the words and says what the request asks for: an empty subject
// becomes "I" with status noSubject; "INDEX" becomes "W" and an index search, or a filtered
// listing with a third word, as "W" with a third word is.
RequestKind classifyRequest(RequestMessage& request);

// Answers the messages of the open inbound file one after another and logs each; after each,
// the journal's checkpoint moves on to the next message.
void runMessageLoop(TextReader& inbound, BatchRun& run);

// What becomes of the inbound file at the end: an answered batch is deleted, one that was not
// read (the low-memory abort) is kept under its ".BAD" name as a failed batch is.
enum class InboundBatch { answered, unanswered };

// The end line, the removal of a log that holds only its header, the deletion (or keeping of
// the unanswered messages) of the inbound file when its name is bare, the journal removed, and
// the cursor put back.
void endRun(BatchRun& run, Console& console, InboundBatch batch);

// Settings of a whole run that tests change.
struct BatchOptions {
  std::chrono::milliseconds callsignDeadline{2000};
  std::chrono::milliseconds lockWait{60000};  // how long a second run waits for the first
  FailureLine failureLine = FailureLine::onStandardError;
  // The exit status of a run that failed (its failure line said so): 0, as a BBS expects,
  // unless KESTRAIL_FAILURE_STATUS asks for another, as kestrail@.service does.
  int failureStatus = 0;
};

// The whole run for the given command tail. Returns the program's exit status: 0, or
// options.failureStatus after a failure.
int runBatch(std::string_view commandTail, Console& console, const BatchOptions& options = {});

}  // namespace kestrail
