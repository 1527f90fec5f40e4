#include "errors/error_handler.h"

#include <cstdio>
#include <optional>

#include "errors/error_log.h"
#include "errors/error_text_table.h"
#include "platform/diagnostics.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr std::size_t kCopyPieceSize = std::size_t{1} << 20;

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

namespace {

// Makes `badName` hold only the bytes of `firstUnanswered` on (a file opened for binary access
// is written in pieces, then put in its place in one step).
void cutAnsweredMessages(FileSystem& files, const std::string& badName,
                         std::int64_t firstUnanswered) {
  const std::string workName = badName + ".TMP";
  files.refuseLink(workName);
  if (files.fileExists(workName)) files.deleteFile(workName);
  {
    ByteReader kept(files, badName);
    BinaryFile work(files, workName);
    const std::int64_t length = kept.length();
    std::int64_t written = 0;
    for (std::int64_t from = firstUnanswered; from < length;) {
      const std::string piece = kept.read(from + 1, kCopyPieceSize);
      if (piece.empty()) break;
      work.write(written + 1, piece);
      from += static_cast<std::int64_t>(piece.size());
      written += static_cast<std::int64_t>(piece.size());
    }
    work.close();
    kept.close();
  }
  files.replaceFile(workName, badName);
}

}  // namespace

BatchFate keepUnansweredBatch(FileSystem& files, const std::string& inboundName,
                              std::int64_t firstUnanswered) {
  if (!files.fileExists(inboundName)) return BatchFate::answered;  // deleted at the end of the run
  // A name with a drive or directory part never comes back from the search, so such a file
  // is left where it is, as the normal end of a run leaves it.
  if (!isBareShortName(inboundName)) return BatchFate::leftInPlace;
  std::int64_t length = 0;
  {
    ByteReader inbound(files, inboundName);
    length = inbound.length();
    inbound.close();
  }
  if (firstUnanswered > 0 && firstUnanswered >= length) {
    files.deleteFile(inboundName);  // every request was answered
    return BatchFate::answered;
  }
  std::string badName = badBatchName(inboundName);
  if (badName != inboundName) {
    if (findFirstFile(files, badName) == badName) files.deleteFile(badName);
    // The rename keeps the file's identity: until the answered messages are cut away, the
    // run's journal still matches the kept batch when it is renamed back.
    files.renameFile(inboundName, badName);
  }
  if (firstUnanswered > 0) cutAnsweredMessages(files, badName, firstUnanswered);
  return BatchFate::keptAsBad;
}

std::string badBatchName(std::string_view inboundName) {
  std::size_t dot = findText(inboundName, ".");
  std::string stem = dot == 0 ? std::string(inboundName) : leftPart(inboundName, dot - 1);
  return stem + ".BAD";
}

namespace {

std::string failedCutBackText(const FailedCutBack& failed) {
  return "Cut-back of " + outputSafe(failed.name) + " to " + std::to_string(failed.length) +
         " bytes failed, error #" + wholeNumberText(failed.errorNumber) +
         "; it is done at the next start";
}

}  // namespace

BatchFate ErrorHandler(const DosError& error, FailureContext context, const RunConfig& config,
                       const RequestMessage& request, RunJournal& journal,
                       FailureLine failureLine) {
  FileSystem& files = context.files;
  Console& console = context.console;
  const int errorNumber = error.number();
  attempt([&] {
    console.clearScreen();
    console.moveCursor(12, 12);
    console.writeLine(errorConsoleLine(errorNumber));
  });
  attempt([&] { files.closeAllFiles(); });
  attempt([&] { journal.rollBack(); });
  attempt([&] { console.bell(); });
  attempt(
      [&] { appendErrorLogEntry(files, errorNumber, request.logLine, journal.lastFileOpened()); });
  const std::optional<FailedCutBack>& failed = journal.failedCutBack();
  if (failed) {
    attempt([&] { writeDiagnostic(context.diagnostics, failedCutBackText(*failed)); });
    attempt([&] { appendErrorLogLine(files, failedCutBackText(*failed)); });
  }
  attempt([&] { files.closeAllFiles(); });
  // Unless it is kept, the batch stays where it is with its journal for the next start.
  BatchFate fate = BatchFate::leftInPlace;
  // The file the run read: its claimed batch, or the inbound file when nothing was claimed.
  const std::string& batch = config.batchName.empty() ? config.inboundName : config.batchName;
  if (compareTexts(batch, " ") > 0) {
    attempt([&] { fate = keepUnansweredBatch(files, batch, journal.checkpoint().nextMessage); });
  }
  // A batch kept whole, or a cut-back still to do, needs the journal at the next start.
  if (fate != BatchFate::leftInPlace && !failed) attempt([&] { journal.discard(); });
  attempt([&] { files.closeAllFiles(); });
  if (failureLine == FailureLine::onStandardError) {
    // The batch under its claimed name is, for the sysop, the inbound file the BBS wrote.
    const bool onBatch = !config.batchName.empty() && error.fileName() == config.batchName;
    const DosError named(error.number(), onBatch ? config.inboundName : error.fileName(),
                         error.detail());
    attempt([&] {
      writeDiagnostic(context.diagnostics, failedRunDiagnostic(named, config.inboundName, fate));
    });
  }
  attempt([&] { console.moveCursor(config.savedCursorRow, config.savedCursorColumn); });
  return fate;
}

}  // namespace kestrail
