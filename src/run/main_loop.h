#pragma once
// The run's main loop: one request at a time from the inbound file, classified and answered
// by exactly one reply routine, then logged; and the end-of-run steps.

#include <array>
#include <chrono>
#include <optional>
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

// What a run answered, for its closing line on standard error.
struct RunTally {
  std::array<long long, 5> byKind{};  // answered requests, by RequestKind
  long long held = 0;                 // of them, replies sent to a held reply file
  long long batches = 0;              // batches answered whole
  long long keptAsBad = 0;            // batches kept, with what was not answered, as .BAD
  LookupCounts lookups;               // the requesters' names asked of the callsign service
  void add(const RunTally& other);
};

// "kestrail: answered 7 requests (2 information, 3 file, 1 listing, 1 index search); 1 reply
// held" and, when a batch was kept, "; the rest of the batch kept in MSGXCH.BAD". "" when the
// run answered nothing and kept nothing.
std::string tallyText(const RunTally& tally, std::string_view badName);

// The state of one batch run, passed by reference to every step that reads or records it.
struct BatchRun {
  BatchRun(FileSystem& filesOfRun, Diagnostics& diagnosticsOfRun)
      : files(filesOfRun),
        diagnostics(diagnosticsOfRun),
        journal(filesOfRun),
        callsign(diagnosticsOfRun) {}
  FileSystem& files;         // every file the run opens or names
  Diagnostics& diagnostics;  // the sysop's lines on standard error
  RunConfig config;
  RequestMessage request;
  RunJournal journal;  // also saved in the journal file while the run works
  CallsignClient callsign;
  bool lowMemory = false;  // the run ended before reading: too little free memory
  RunTally tally;
};

// Sets status and command from the words and says what the request asks for: an empty subject
// becomes "I" with status noSubject; "INDEX" becomes "W" and an index search, or a filtered
// listing with a third word, as "W" with a third word is.
RequestKind classifyRequest(RequestMessage& request);

// Answers the messages of the open inbound file one after another and logs each; after each,
// the journal's checkpoint moves on to the next message.
// Returns the offset the reading came to.
std::int64_t runMessageLoop(TextReader& inbound, BatchRun& run);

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
  GroupLimits groupCommit;  // how many answered requests are made durable together
};

// What became of a batch.
enum class BatchOutcome {
  nothingToDo,  // no inbound file: nothing was read or written
  answered,     // every request answered, the batch deleted
  keptAsBad,    // the run failed; the unanswered messages are kept under the ".BAD" name
  leftInPlace,  // the run failed; the batch stays with its journal for the next start
  untouched,    // the run could not begin (a failure before the lock, the lock busy or
                // failing): nothing was touched, the batch waits
  noSetupFile,  // KESTRAIL.CFG is missing: the batch waits untouched
};

// What became of a batch, and why a run that failed failed.
struct BatchResult {
  BatchOutcome outcome = BatchOutcome::nothingToDo;
  std::optional<DosError> failure;  // the error that failed the run
  bool lowMemory = false;           // the run ended before reading: too little free memory
  operator BatchOutcome() const { return outcome; }
  bool operator==(BatchOutcome other) const { return outcome == other; }
};

// The whole run for the given command tail over `files`, with the console and the sysop's
// diagnostics of the program.
BatchResult runBatch(FileSystem& files, Console& console, Diagnostics& diagnostics,
                     std::string_view commandTail, const BatchOptions& options = {});

}  // namespace kestrail
