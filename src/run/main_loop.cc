#include "run/main_loop.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "errors/error_handler.h"
#include "errors/error_log.h"
#include "errors/error_text_table.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/directory_cache.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_search.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "reply/file_reply.h"
#include "reply/information_reply.h"
#include "reply/reply_writer.h"
#include "run/activity_log.h"
#include "run/batch_journal.h"
#include "run/message_reader.h"
#include "run/route_table.h"
#include "run/run_lock.h"
#include "run/startup.h"
#include "search/catalogue_search.h"

namespace kestrail {

namespace {

constexpr std::size_t kLastWordSlot = 7;
constexpr std::size_t kLongestCommand = 255;

// Frees a text's storage, not only its content: a subject can be very long.
void release(std::string& text) { std::string().swap(text); }

// Below this the activity log holds no more than its header.
constexpr std::int64_t kLogWithEntrySize = 60;

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> keywords) {
  for (std::string_view keyword : keywords) {
    if (word == keyword) return true;
  }
  return false;
}

}  // namespace

void splitSubject(std::string_view subject, std::array<std::string, 10>& words) {
  for (std::size_t slot = 1; slot <= kLastWordSlot; ++slot) words[slot].clear();
  std::size_t slot = 1;
  std::size_t position = 0;
  while (slot <= kLastWordSlot && position < subject.size()) {
    if (subject[position] == ' ') {
      // A word that begins with a control character takes the next word in too.
      if (!words[slot].empty() && isAboveBlank(words[slot].front())) ++slot;
      ++position;
      continue;
    }
    // The run up to the next blank is appended in one piece, so a long word is sized once.
    std::size_t end = std::min(subject.find(' ', position), subject.size());
    std::string& word = words[slot];
    std::size_t from = word.size();
    word.append(subject.substr(position, end - position));
    std::transform(word.begin() + static_cast<std::ptrdiff_t>(from), word.end(),
                   word.begin() + static_cast<std::ptrdiff_t>(from), upperCaseChar);
    position = end;
  }
}

RequestKind classifyRequest(RequestMessage& request) {
  std::array<std::string, 10>& words = request.subjectWords;
  request.status = LogStatus::ok;
  if (words[1].empty()) {
    words[1] = "I";
    request.status = LogStatus::noSubject;
  }
  // Only compared with the keywords, so a long word is held only as far as that needs.
  const std::size_t first = std::min(words[1].find_first_not_of(' '), words[1].size());
  request.command = upperCase(std::string_view(words[1]).substr(first, kLongestCommand));
  const bool indexWord = request.command == "INDEX";
  if (indexWord) request.command = "W";
  if (request.command == "W" && compareTexts(words[3], "") > 0) return RequestKind::filteredListing;
  if (indexWord) return RequestKind::indexSearch;

  if (isOneOf(request.command, {"I", "INFO", "?", "H", "HELP"})) return RequestKind::information;
  if (isOneOf(request.command, {"W", "WHAT", "L", "LIST"})) return RequestKind::listing;
  return RequestKind::fileRequest;
}

namespace {

LogStatus answerRequest(BatchRun& run, RequestKind& kind) {
  RequestMessage& request = run.request;
  kind = classifyRequest(request);
  switch (kind) {
    case RequestKind::information:
      return sendInformationReply(run.files, run.config, request, run.journal);
    case RequestKind::indexSearch:
    case RequestKind::listing:
    case RequestKind::filteredListing:
      return CatalogueSearch(run.files, run.config, request, run.journal, request.subjectWords[2],
                             kind);
    case RequestKind::fileRequest:
      return sendFileReply(run.files, run.config, request, run.journal);
  }
  return request.status;
}

// A listing that could not read a file: one line on standard error and one in ERROR.LOG,
// after the request was answered, so the request stays answered whatever becomes of them.
void tellUnreadFile(BatchRun& run, const UnreadFile& unread) {
  const std::string what =
      "for " + outputSafe(run.request.senderAddress) + " could not read " + outputSafe(unread.name);
  const int number = unread.errorNumber;
  const std::string_view rest = "; it lists only the files found before it";
  writeDiagnostic(run.diagnostics, "the listing " + what + " (error #" + std::to_string(number) +
                                       " " + errorTextFor(number) + ")" + std::string(rest));
  appendErrorLogLine(run.files, dateText(run.files.clock()) + " " + timeText(run.files.clock()) +
                                    " Listing " + what + ", error #" + wholeNumberText(number) +
                                    std::string(rest));
}

}  // namespace

std::int64_t runMessageLoop(TextReader& inbound, BatchRun& run) {
  RequestMessage& request = run.request;
  if (inbound.atEnd()) return inbound.position();
  while (true) {
    if (readMessageHeader(inbound, request, run.callsign) == MessageFound::no) {
      const std::int64_t end = inbound.position();
      inbound.close();
      return end;
    }
    // The address is made: its parts go before the reply's command line is made of it, so a
    // long callsign or home address is held at most twice.
    release(request.senderCall);
    release(request.homeBbs);
    settleReplyCommandLine(request, run.config);
    run.files.beginRequest();  // a request sees the directories and files as they are now
    splitSubject(request.subject, request.subjectWords);
    lookupRoute(run.files, run.config, request);
    RequestKind kind = RequestKind::fileRequest;
    request.status = answerRequest(run, kind);
    // The replies are written: their command line goes; the address goes on, into the log.
    release(request.replyCommandLine);
    // The words are done with; only the subject goes on, into the log entry.
    for (std::string& word : request.subjectWords) release(word);
    request.trailerLine = run.config.bannerText;
    request.logLine =
        logEntryLine(dateText(run.files.clock()), timeText(run.files.clock()),
                     request.senderAddress, request.subject, logStatusText(request.status));
    release(request.subject);
    appendLogEntry(run.files, run.config, request.logLine, run.journal);
    // Reply and log entry are on the disk: from here on the request counts as answered.
    const std::int64_t next = inbound.position();
    run.journal.requestAnswered(next);
    if (request.unreadFile) {
      tellUnreadFile(run, *request.unreadFile);
      request.unreadFile.reset();
    }
    release(request.senderAddress);
    ++run.tally.byKind[static_cast<std::size_t>(kind)];
    const bool holdable = kind != RequestKind::fileRequest;
    if (holdable && request.holdReplies && !heldReplyFileName(request.splitSize).empty()) {
      ++run.tally.held;
    }
    if (inbound.atEnd()) {
      inbound.close();
      return next;
    }
  }
}

void endRun(BatchRun& run, Console& console, InboundBatch batch) {
  const RunConfig& config = run.config;
  FileSystem& files = run.files;
  files.closeAllFiles();
  console.moveCursor(24, 1);
  console.writeText(endLine(config.bannerText, freeMemory(files.disk())));
  console.moveCursor(config.savedCursorRow, config.savedCursorColumn);
  files.closeAllFiles();
  if (!config.logPath.empty() && !findFirstFile(files, config.logPath).empty()) {
    ByteReader log(files, run.journal.opening(config.logPath));
    std::int64_t length = log.length();
    log.close();
    if (length < kLogWithEntrySize) files.deleteFile(config.logPath);
  }
  if (batch == InboundBatch::unanswered) {
    keepUnansweredBatch(files, config.batchName, run.journal.checkpoint().nextMessage);
  } else if (isBareShortName(config.batchName) && files.fileExists(config.batchName)) {
    // Every reply and log entry is durable and the journal says the batch is done before the
    // batch goes, so no later run can take the journal for its own. An inbound file named with
    // a directory part stays.
    run.journal.finish();
    files.deleteFile(config.batchName);
  }
  // Only now, with the batch gone, is there nothing left to take up.
  run.journal.discard();
  files.closeAllFiles();
  console.moveCursor(config.savedCursorRow, config.savedCursorColumn);
}

namespace {

// The line for a journal that cannot be read or is refused: the run ends untouched.
std::string journalFailureText(const DosError& error) {
  std::string text = "the journal " + outputSafe(error.fileName());
  if (error.number() == kJournalRefused && !error.detail().empty()) {
    return text + " is refused: " + error.detail();
  }
  return text + " cannot be read (error #" + std::to_string(error.number()) + " " +
         errorTextFor(error.number()) +
         "); nothing was touched: the next run takes it up once it can be read";
}

// The claimed batch and the journal of an earlier run: true when the batch is ready to be
// answered, false when there is nothing (more) to do.
bool takeUpBatch(BatchRun& run, const std::optional<Checkpoint>& earlier, RunLockOutcome lock) {
  FileSystem& files = run.files;
  RunConfig& config = run.config;
  if (lock == RunLockOutcome::held) {
    // A run killed while it kept a batch leaves the work file of that step.
    const std::string scratch = badBatchName(config.inboundName) + ".TMP";
    files.refuseLink(scratch);
    if (files.fileExists(scratch)) files.deleteFile(scratch);
  }
  claimBatch(files, config);
  if (config.batchName.empty()) {
    // No batch, only what a run left: its cut-back done, its journal gone.
    if (lock == RunLockOutcome::held && earlier) {
      run.journal.startSaving(journalFileName(config));
      if (!earlier->done) takeUpInterruptedRun(*earlier, run.journal);
      run.journal.discard();
    }
    return false;
  }
  files.hideFile(config.batchName);
  run.journal.opening(config.inboundName);
  run.journal.inboundFound(config.batchName);
  // A read-only directory can hold no journal either.
  if (lock != RunLockOutcome::held) return true;
  run.journal.startSaving(journalFileName(config));
  if (earlier) takeUpInterruptedRun(*earlier, run.journal);
  return true;
}

// Everything after the lock was taken; failures go to the error handler.
BatchOutcome runArmed(BatchRun& run, Console& console, RunLockOutcome lock,
                      const std::optional<Checkpoint>& earlier) {
  FileSystem& files = run.files;
  // Without its setup the run leaves the batch where the BBS put it.
  if (!setupFileFound(files, console)) return BatchOutcome::noSetupFile;
  // Another run may have answered the batch while this one waited for the lock.
  if (!takeUpBatch(run, earlier, lock)) return BatchOutcome::nothingToDo;
  switch (startRun(files, run.diagnostics, run.config, run.request, run.journal, console)) {
    case StartOutcome::noSetupFile:
      return BatchOutcome::noSetupFile;
    case StartOutcome::lowMemory:
      endRun(run, console, InboundBatch::unanswered);
      run.lowMemory = true;
      return BatchOutcome::keptAsBad;
    case StartOutcome::ready:
      break;
  }
  // A BBS that still writes the batch after it was claimed appends to it: what it adds is read
  // on, so the batch never goes with bytes that were not read.
  std::int64_t from = run.journal.checkpoint().nextMessage;
  for (std::int64_t seen = -1;;) {
    // Recorded under the BBS's name: ERROR.LOG names the inbound file the sysop knows.
    run.journal.opening(run.config.inboundName);
    TextReader inbound(files, run.config.batchName, EndMarker::dosEndOfFile);
    if (inbound.identity().size <= seen) break;
    seen = inbound.identity().size;
    if (from > 0) inbound.seek(from);
    from = runMessageLoop(inbound, run);
  }
  run.journal.readTo(from);
  endRun(run, console, InboundBatch::answered);
  return BatchOutcome::answered;
}

BatchOutcome outcomeOf(BatchFate fate) {
  switch (fate) {
    case BatchFate::answered:
    case BatchFate::deleted:
      return BatchOutcome::answered;
    case BatchFate::keptAsBad:
      return BatchOutcome::keptAsBad;
    case BatchFate::leftInPlace:
      break;
  }
  return BatchOutcome::leftInPlace;
}

// True when there is a batch: the inbound file, or one a run that did not end had claimed.
bool batchWaits(FileSystem& files, const RunConfig& config) {
  return files.fileExists(config.inboundName) || files.fileExists(claimedBatchName(config));
}

// True when there is work: a batch, or a journal a run left.
bool workWaits(FileSystem& files, const RunConfig& config) {
  return batchWaits(files, config) || files.fileExists(journalFileName(config));
}

// The same after a batch: a failure to look ends the run (the next one looks again). Only a
// claimed batch goes when it is answered: one answered where it lies stays, and is no new one.
bool anotherBatchWaits(FileSystem& files, const RunConfig& config) {
  if (config.batchName != claimedBatchName(config)) return false;
  try {
    return batchWaits(files, config);
  } catch (const DosError&) {
    return false;
  }
}

// The names settled and the batch looked for, before anything is touched.
std::optional<BatchOutcome> lookForBatch(BatchRun& run, std::string_view commandTail) {
  try {
    settleExchangeNames(run.files, run.config, commandTail);
    if (!workWaits(run.files, run.config)) return BatchOutcome::nothingToDo;
  } catch (const DosError& error) {
    // Before the handler is armed a failure ends the run, touching nothing.
    writeDiagnostic(run.diagnostics, "error #" + std::to_string(error.number()) +
                                         " before the run began; nothing was touched");
    run.files.closeAllFiles();
    return BatchOutcome::untouched;
  } catch (const std::exception&) {
    run.files.closeAllFiles();
    return BatchOutcome::untouched;
  }
  return std::nullopt;
}

// One batch under the lock: the journal of an earlier run read before anything is touched,
// then the batch answered, a failure going to the error handler.
BatchResult answerOneBatch(BatchRun& run, Console& console, RunLockOutcome lock,
                           const BatchOptions& options) {
  std::optional<Checkpoint> earlier;
  if (lock == RunLockOutcome::held) {
    try {
      earlier = readEarlierJournal(run.files, run.diagnostics, run.config);
    } catch (const DosError& error) {
      writeDiagnostic(run.diagnostics, journalFailureText(error));
      run.files.closeAllFiles();
      return {BatchOutcome::untouched, error};
    }
  }
  std::optional<DosError> failure;
  BatchOutcome outcome = BatchOutcome::answered;
  try {
    outcome = runArmed(run, console, lock, earlier);
    if (run.lowMemory) return {outcome, std::nullopt, true};
  } catch (const DosError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = DosError(kOutOfMemory);
  } catch (const std::exception&) {
    failure = DosError(kInternalError);
  }
  if (failure) {
    outcome = outcomeOf(ErrorHandler(*failure, {run.files, run.diagnostics, console}, run.config,
                                     run.request, run.journal, options.failureLine));
  }
  return {outcome, failure};
}

// A run answers the batches the BBS exports while it works, up to this many in all.
constexpr int kMostBatchesPerRun = 1000;

}  // namespace

void RunTally::add(const RunTally& other) {
  for (std::size_t i = 0; i < byKind.size(); ++i) byKind[i] += other.byKind[i];
  held += other.held;
  batches += other.batches;
  keptAsBad += other.keptAsBad;
  lookups.add(other.lookups);
}

std::string tallyText(const RunTally& tally, std::string_view badName) {
  static constexpr std::array<std::string_view, 5> kKindNames = {
      "information", "index search", "listing", "filtered listing", "file"};
  long long answered = 0;
  std::string kinds;
  for (std::size_t i = 0; i < tally.byKind.size(); ++i) {
    if (tally.byKind[i] == 0) continue;
    answered += tally.byKind[i];
    kinds += (kinds.empty() ? "" : ", ") + std::to_string(tally.byKind[i]) + " " +
             std::string(kKindNames[i]);
  }
  if (answered == 0 && tally.keptAsBad == 0) return "";
  std::string text =
      "answered " + std::to_string(answered) + (answered == 1 ? " request" : " requests");
  if (!kinds.empty()) text += " (" + kinds + ")";
  if (tally.held > 0) {
    text += "; " + std::to_string(tally.held) + (tally.held == 1 ? " reply" : " replies") + " held";
  }
  if (tally.keptAsBad > 0) text += "; the rest of the batch kept in " + std::string(badName);
  return text;
}

BatchResult runBatch(FileSystem& files, Console& console, Diagnostics& diagnostics,
                     std::string_view commandTail, const BatchOptions& options) {
  files.forgetAll();  // nothing seen by an earlier run in this process counts
  BatchRun first(files, diagnostics);
  first.callsign.deadline = options.callsignDeadline;
  first.journal.setGroupLimits(options.groupCommit);
  saveCursor(first.config, console);
  if (std::optional<BatchOutcome> early = lookForBatch(first, commandTail))
    return {*early, std::nullopt};
  FileLock lock;
  RunLockOutcome lockOutcome = RunLockOutcome::withoutLock;
  try {
    lockOutcome = takeRunLock(files, diagnostics, lock, options.lockWait);
  } catch (const DosError& error) {
    writeDiagnostic(diagnostics, lockFailureText(error));
    return {BatchOutcome::untouched, error};
  }
  if (lockOutcome == RunLockOutcome::busy) return {BatchOutcome::untouched, std::nullopt};
  BatchResult outcome = answerOneBatch(first, console, lockOutcome, options);
  RunTally tally = first.tally;
  tally.lookups.add(first.callsign.lookups);
  if (outcome == BatchOutcome::keptAsBad) ++tally.keptAsBad;
  // A batch the BBS exported while this one was answered is answered now, by the same run.
  for (int batches = 1;
       (outcome == BatchOutcome::answered || outcome == BatchOutcome::nothingToDo) &&
       batches < kMostBatchesPerRun && anotherBatchWaits(files, first.config);
       ++batches) {
    BatchRun next(files, diagnostics);
    next.callsign.deadline = options.callsignDeadline;
    next.journal.setGroupLimits(options.groupCommit);
    next.config.baseName = first.config.baseName;
    next.config.inboundName = first.config.inboundName;
    next.config.outboundName = first.config.outboundName;
    next.config.savedCursorRow = first.config.savedCursorRow;
    next.config.savedCursorColumn = first.config.savedCursorColumn;
    const BatchResult more = answerOneBatch(next, console, lockOutcome, options);
    tally.add(next.tally);
    tally.lookups.add(next.callsign.lookups);
    if (more == BatchOutcome::keptAsBad) ++tally.keptAsBad;
    if (more == BatchOutcome::nothingToDo) break;
    outcome = more;
  }
  lock.release();
  const std::string closing = tallyText(tally, badBatchName(first.config.inboundName));
  if (!closing.empty()) writeDiagnostic(diagnostics, closing);
  // Said once per run, however many batches it answered.
  const std::string names = mostLookupsFailedText(tally.lookups);
  if (!names.empty()) writeDiagnostic(diagnostics, names);
  return outcome;
}

}  // namespace kestrail
