#include "run/main_loop.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "errors/error_handler.h"
#include "errors/run_state.h"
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

ReplyRoutine classifyRequest(RequestMessage& request) {
  std::array<std::string, 10>& words = request.subjectWords;
  request.status = "OK";
  if (words[1].empty()) {
    words[1] = "I";
    request.status = "NS";
  }
  request.command = upperCase(trimLeadingBlanks(words[1]));
  if (request.command == "INDEX") {
    request.status = "INDEX";
    request.command = "W";
  }
  if (request.command == "W" && compareTexts(words[3], "") > 0) request.status = "TEXT";

  if (isOneOf(request.command, {"I", "INFO", "?", "H", "HELP"})) return ReplyRoutine::information;
  if (isOneOf(request.command, {"W", "WHAT", "L", "LIST"})) return ReplyRoutine::catalogueSearch;
  return ReplyRoutine::fileRequest;
}

namespace {

void answerRequest(const RunConfig& config, RequestMessage& request) {
  switch (classifyRequest(request)) {
    case ReplyRoutine::information:
      sendInformationReply(config, request, request.status);
      break;
    case ReplyRoutine::catalogueSearch: {
      std::string searchArgument = request.subjectWords[2];
      CatalogueSearch(config, request, searchArgument, request.status);
      request.subjectWords[2] = searchArgument;
      break;
    }
    case ReplyRoutine::fileRequest:
      sendFileReply(config, request);
      break;
  }
  // The reply is complete: a later failure, of the log entry say, must not cut it back.
  forgetReplyFile();
}

}  // namespace

void runMessageLoop(TextReader& inbound, const RunConfig& config, RequestMessage& request) {
  if (inbound.atEnd()) return;
  while (true) {
    if (readNextMessage(inbound, config, request) == MessageFound::no) {
      inbound.close();
      return;
    }
    splitSubject(request.subject, request.subjectWords);
    lookupRoute(config, request);
    answerRequest(config, request);
    request.trailerLine = config.bannerText;
    request.logLine = logEntryLine(dateText(), timeText(), request.senderAddress, request.subject,
                                   request.status);
    appendLogEntry(config, request.logLine);
    if (inbound.atEnd()) {
      inbound.close();
      return;
    }
  }
}

void endRun(const RunConfig& config, Console& console, InboundBatch batch) {
  closeAllFiles();
  console.moveCursor(24, 1);
  console.writeText(endLine(config.bannerText, freeMemory()));
  console.moveCursor(config.savedCursorRow, config.savedCursorColumn);
  closeAllFiles();
  if (!config.logPath.empty() && !findFirstFile(config.logPath).empty()) {
    lastFileOpened = config.logPath;
    ByteReader log(config.logPath);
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
void runArmed(RunConfig& config, RequestMessage& request, Console& console) {
  switch (startRun(config, request, console)) {
    case StartOutcome::noSetupFile:
      return;
    case StartOutcome::lowMemory:
      endRun(config, console, InboundBatch::unanswered);
      return;
    case StartOutcome::ready:
      break;
  }
  {
    lastFileOpened = config.inboundName;
    TextReader inbound(config.inboundName);
    runMessageLoop(inbound, config, request);
  }
  endRun(config, console, InboundBatch::answered);
}

}  // namespace

int runBatch(std::string_view commandTail, Console& console) {
  RunConfig config;
  RequestMessage request;
  lastFileOpened.clear();
  forgetReplyFile();
  saveCursor(config, console);
  try {
    settleExchangeNames(config, commandTail);
    if (!inboundFileExists(config)) {
      closeAllFiles();
      return 0;
    }
  } catch (const std::exception&) {
    // Before the handler is armed a failure ends the run silently.
    closeAllFiles();
    return 0;
  }
  int errorNumber = 0;
  try {
    runArmed(config, request, console);
  } catch (const DosError& error) {
    errorNumber = error.number();
  } catch (const std::bad_alloc&) {
    errorNumber = 7;
  } catch (const std::exception&) {
    errorNumber = 51;
  }
  if (errorNumber != 0) ErrorHandler(errorNumber, config, request, console);
  return 0;
}

}  // namespace kestrail
