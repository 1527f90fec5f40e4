#include "run/main_loop.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "errors/error_handler.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_search.h"
#include "platform/text.h"
#include "reply/file_reply.h"
#include "reply/information_reply.h"
#include "run/activity_log.h"
#include "run/message_reader.h"
#include "run/route_table.h"
#include "run/startup.h"
#include "search/catalogue_search.h"

namespace kestrail {

namespace {

constexpr std::size_t kLastWordSlot = 7;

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
  request.command = upperCase(trimLeadingBlanks(words[1]));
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
    splitSubject(request.subject, request.subjectWords);
    lookupRoute(run.config, request);
    request.status = answerRequest(run);
    // The reply is complete: a later failure, of the log entry say, must not cut it back.
    run.journal.replyFinished();
    request.trailerLine = run.config.bannerText;
    request.logLine = logEntryLine(dateText(), timeText(), request.senderAddress, request.subject,
                                   logStatusText(request.status));
    appendLogEntry(run.config, request.logLine);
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
    keepUnansweredBatch(config.inboundName);
  } else if (findFirstFile(config.inboundName) == config.inboundName) {
    // The search yields bare names, so an inbound file named with a directory part stays.
    deleteFile(config.inboundName);
  }
  closeAllFiles();
  console.moveCursor(config.savedCursorRow, config.savedCursorColumn);
}

namespace {

// Everything after the inbound file was found; failures go to the error handler.
void runArmed(BatchRun& run, Console& console) {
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
    TextReader inbound(run.journal.opening(run.config.inboundName));
    runMessageLoop(inbound, run);
  }
  endRun(run, console, InboundBatch::answered);
}

}  // namespace

int runBatch(std::string_view commandTail, Console& console, const BatchOptions& options) {
  BatchRun run;
  run.callsign.deadline = options.callsignDeadline;
  saveCursor(run.config, console);
  try {
    settleExchangeNames(run.config, commandTail);
    if (!inboundFileExists(run.config, run.journal)) {
      closeAllFiles();
      return 0;
    }
  } catch (const std::exception&) {
    // Before the handler is armed a failure ends the run silently.
    closeAllFiles();
    return 0;
  }
  std::optional<DosError> failure;
  try {
    runArmed(run, console);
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
  return 0;
}

}  // namespace kestrail
