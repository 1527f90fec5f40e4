#include "run/main_loop.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "errors/error_handler.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/directory_cache.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_search.h"
#include "platform/text.h"
#include "reply/file_reply.h"
#include "reply/information_reply.h"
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

LogStatus answerRequest(BatchRun& run) {
  RequestMessage& request = run.request;
  const RequestKind kind = classifyRequest(request);
  switch (kind) {
    case RequestKind::information:
      return sendInformationReply(run.config, request, run.journal);
    case RequestKind::indexSearch:
    case RequestKind::listing:
    case RequestKind::filteredListing:
      return CatalogueSearch(run.config, request, run.journal, request.subjectWords[2], kind);
    case RequestKind::fileRequest:
      return sendFileReply(run.config, request, run.journal);
  }
  return request.status;
}

}  // namespace

void runMessageLoop(TextReader& inbound, BatchRun& run) {
  RequestMessage& request = run.request;
  if (inbound.atEnd()) return;
  while (true) {
    if (readNextMessage(inbound, run.config, request, run.callsign) == MessageFound::no) {
      inbound.close();
      return;
    }
    forgetResolvedDirectories();  // a request sees the directories as they are when it begins
    splitSubject(request.subject, request.subjectWords);
    lookupRoute(run.config, request);
    request.status = answerRequest(run);
    // The words are done with; only the subject goes on, into the log entry.
    for (std::string& word : request.subjectWords) release(word);
    request.trailerLine = run.config.bannerText;
    request.logLine = logEntryLine(dateText(), timeText(), request.senderAddress, request.subject,
                                   logStatusText(request.status));
    release(request.subject);
    appendLogEntry(run.config, request.logLine, run.journal);
    // Reply and log entry are on the disk: from here on the request counts as answered.
    run.journal.requestAnswered(inbound.position());
    if (inbound.atEnd()) {
      inbound.close();
      return;
    }
  }
}

void endRun(BatchRun& run, Console& console, InboundBatch batch) {
  const RunConfig& config = run.config;
  closeAllFiles();
  console.moveCursor(24, 1);
  console.writeText(endLine(config.bannerText, freeMemory()));
  console.moveCursor(config.savedCursorRow, config.savedCursorColumn);
  closeAllFiles();
  if (!config.logPath.empty() && !findFirstFile(config.logPath).empty()) {
    ByteReader log(run.journal.opening(config.logPath));
    std::int64_t length = log.length();
    log.close();
    if (length < kLogWithEntrySize) deleteFile(config.logPath);
  }
  if (batch == InboundBatch::unanswered) {
    keepUnansweredBatch(config.inboundName, run.journal.checkpoint().nextMessage);
  } else if (findFirstFile(config.inboundName) == config.inboundName) {
    // The search yields bare names, so an inbound file named with a directory part stays.
    deleteFile(config.inboundName);
  }
  // Only now, with the batch gone, is there nothing left to take up.
  run.journal.discard();
  closeAllFiles();
  console.moveCursor(config.savedCursorRow, config.savedCursorColumn);
}

namespace {

// Everything after the lock was taken; failures go to the error handler.
void runArmed(BatchRun& run, Console& console, RunLockOutcome lock) {
  // Another run may have answered the batch while this one waited for the lock.
  if (!inboundFileExists(run.config, run.journal)) return;
  // A read-only directory can hold no journal either.
  if (lock == RunLockOutcome::held) takeUpInterruptedRun(run.config, run.journal);
  switch (startRun(run.config, run.request, run.journal, console)) {
    case StartOutcome::noSetupFile:
      return;
    case StartOutcome::lowMemory:
      endRun(run, console, InboundBatch::unanswered);
      return;
    case StartOutcome::ready:
      break;
  }
  {
    TextReader inbound(run.journal.opening(run.config.inboundName), EndMarker::dosEndOfFile);
    const std::int64_t firstUnanswered = run.journal.checkpoint().nextMessage;
    if (firstUnanswered > 0) inbound.seek(firstUnanswered);
    runMessageLoop(inbound, run);
  }
  endRun(run, console, InboundBatch::answered);
}

}  // namespace

int runBatch(std::string_view commandTail, Console& console, const BatchOptions& options) {
  BatchRun run;
  forgetAllDirectoryListings();  // nothing seen by an earlier run in this process counts
  run.callsign.deadline = options.callsignDeadline;
  saveCursor(run.config, console);
  try {
    settleExchangeNames(run.config, commandTail);
    if (!fileExists(run.config.inboundName)) return 0;
  } catch (const DosError& error) {
    // Before the handler is armed a failure ends the run, touching nothing.
    writeDiagnostic("error #" + std::to_string(error.number()) +
                    " before the run began; nothing was touched");
    closeAllFiles();
    return options.failureStatus;
  } catch (const std::exception&) {
    closeAllFiles();
    return 0;
  }
  RunLockOutcome lock = RunLockOutcome::withoutLock;
  try {
    lock = takeRunLock(run.lock, options.lockWait);
  } catch (const DosError&) {
    return 0;  // the lock file cannot be made: nothing was touched
  }
  if (lock == RunLockOutcome::busy) return options.failureStatus;
  std::optional<DosError> failure;
  try {
    runArmed(run, console, lock);
  } catch (const DosError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = DosError(kOutOfMemory);
  } catch (const std::exception&) {
    failure = DosError(kInternalError);
  }
  if (failure) {
    ErrorHandler(*failure, run.config, run.request, run.journal, console, options.failureLine);
  }
  run.lock.release();
  return failure ? options.failureStatus : 0;
}

}  // namespace kestrail
