#include "errors/error_handler.h"

#include "errors/error_log.h"
#include "errors/error_text_table.h"
#include "platform/diagnostics.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

namespace {

// Runs one step of the handler; its failure must not stop the steps after it.
template <typename Step>
void attempt(Step step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

std::string errorConsoleLine(int errorNumber) {
  return "Execution Error #" + consoleIntegerText(errorNumber) + " " + errorTextFor(errorNumber);
}

BatchFate keepUnansweredBatch(const std::string& inboundName) {
  // A name with a drive or directory part never comes back from the search, so such a file
  // is left where it is, as the normal end of a run leaves it.
  if (findFirstFile(inboundName) != inboundName) return BatchFate::leftInPlace;
  std::string badName = badBatchName(inboundName);
  if (badName == inboundName) return BatchFate::leftInPlace;  // already named as a kept batch
  try {
    if (findFirstFile(badName) == badName) deleteFile(badName);
    renameFile(inboundName, badName);
    return BatchFate::keptAsBad;
  } catch (...) {
    // The batch must not be read again by the next run, kept or not.
    deleteFile(inboundName);
    return BatchFate::deleted;
  }
}

std::string badBatchName(std::string_view inboundName) {
  std::size_t dot = findText(inboundName, ".");
  std::string stem = dot == 0 ? std::string(inboundName) : leftPart(inboundName, dot - 1);
  return stem + ".BAD";
}

void ErrorHandler(const DosError& error, const RunConfig& config, const RequestMessage& request,
                  RunJournal& journal, Console& console, FailureLine failureLine) {
  const int errorNumber = error.number();
  attempt([&] {
    console.clearScreen();
    console.moveCursor(12, 12);
    console.writeLine(errorConsoleLine(errorNumber));
  });
  attempt([] { closeAllFiles(); });
  attempt([&] { journal.rollBackFailedReply(); });
  attempt([&] { console.bell(); });
  attempt([&] { appendErrorLogEntry(errorNumber, request.logLine, journal.lastFileOpened()); });
  attempt([] { closeAllFiles(); });
  BatchFate fate = BatchFate::leftInPlace;
  if (compareTexts(config.inboundName, " ") > 0) {
    attempt([&] { fate = keepUnansweredBatch(config.inboundName); });
  }
  attempt([] { closeAllFiles(); });
  if (failureLine == FailureLine::onStandardError) {
    attempt([&] { writeDiagnostic(failedRunDiagnostic(error, config.inboundName, fate)); });
  }
  attempt([&] { console.moveCursor(config.savedCursorRow, config.savedCursorColumn); });
}

}  // namespace kestrail
