#include "fbb/fbb_adapter.h"

#include <map>
#include <optional>

#include "core/request_message.h"
#include "core/run_journal.h"
#include "errors/error_handler.h"
#include "errors/error_text_table.h"
#include "fbb/fbb_import_file.h"
#include "fbb/fbb_server_file.h"
#include "fbb/fbb_setup_check.h"
#include "fbb/fbb_spool.h"
#include "fbb/fbb_stop_signals.h"
#include "fbb/fbb_work_record.h"
#include "platform/console.h"
#include "platform/directory_check.h"
#include "platform/dos_error.h"
#include "platform/file_faults.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "run/batch_journal.h"
#include "run/main_loop.h"
#include "run/startup.h"
#include "run/test_seams.h"

namespace kestrail::fbb {

namespace {

using FileLengths = std::map<std::string, std::int64_t>;

// Files of the working directory, by the names the batch gives them.
bool exists(const std::string& name) { return findFirstFile(name) == name; }

std::string contentOf(const std::string& name) {
  ByteReader file(name);
  std::int64_t length = file.length();
  std::string bytes = file.read(1, static_cast<std::size_t>(length));
  file.close();
  return bytes;
}

void appendBytes(const std::string& name, std::string_view bytes) {
  BinaryFile file(name);
  file.write(file.length() + 1, bytes);
  file.close();
}

void writeNew(const std::string& name, std::string_view bytes) {
  if (exists(name)) deleteFile(name);
  appendBytes(name, bytes);
}

// Moves what `name` holds to the end of `aside` and removes `name`; false when it held nothing.
bool moveAside(const std::string& name, const std::string& aside) {
  if (!exists(name)) return false;
  std::string bytes = contentOf(name);
  if (!bytes.empty()) appendBytes(aside, bytes);
  deleteFile(name);
  return !bytes.empty();
}

// The lengths of the held reply files (every *.OUT but the outbound file).
FileLengths heldFileLengths(const std::string& outbound) {
  FileLengths lengths;
  FileSearch search("*.OUT");
  for (std::string name = search.next(); !name.empty(); name = search.next()) {
    if (name == outbound) continue;
    ByteReader file(name);
    lengths[name] = file.length();
    file.close();
  }
  return lengths;
}

// The held reply files that grew, e.g. "2000.OUT".
std::string grownHeldFiles(const FileLengths& before, const FileLengths& after) {
  std::string names;
  for (const auto& [name, length] : after) {
    auto old = before.find(name);
    if (old != before.end() && old->second >= length) continue;
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

std::optional<std::string> readServerFile(const std::string& path) {
  try {
    return contentOf(path);
  } catch (const DosError&) {
    closeAllFiles();
    return std::nullopt;
  }
}

// The line of the console record that starts with `prefix`, or std::nullopt.
std::optional<std::string> recordedLine(const std::string& record, std::string_view prefix) {
  std::size_t start = record.find(prefix);
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = record.find('\n', start);
  return trimTrailingBlanks(record.substr(start, end == std::string::npos ? end : end - start));
}

// How the batch over the inbound file `inbound` ended, from what it wrote on its console and
// what it left: std::nullopt when it answered its request, else why not. The one place that
// reads the batch's outcome.
std::optional<std::string> batchFailure(const std::string& record, const std::string& inbound) {
  if (record.find(kNoSetupFileMessage) != std::string::npos) {
    if (exists(inbound)) deleteFile(inbound);
    return "the working directory holds no " + std::string(kSetupFileName);
  }
  // The start of every errorConsoleLine.
  std::optional<std::string> failure = recordedLine(record, "Execution Error #");
  if (!failure && record.find(kLowMemoryMessage) != std::string::npos) {
    failure = trimBlanks(kLowMemoryMessage);
  }
  if (!failure && exists(inbound)) failure = "the batch left " + inbound + " unread";
  if (failure && exists(badBatchName(inbound))) {
    *failure += "; the request is kept as " + badBatchName(inbound);
  }
  return failure;
}

std::string errorText(const DosError& error) {
  std::string text = errorTextFor(error.number());
  return "error " + std::to_string(error.number()) + (text.empty() ? "" : " (" + text + ")");
}

std::string durationText(std::chrono::milliseconds patience) {
  if (patience.count() % 1000 == 0) return std::to_string(patience.count() / 1000) + " s";
  return std::to_string(patience.count()) + " ms";
}

// The batch's console. FBB does not read a server's standard output (a write to it fails), so
// the texts are only kept, for the report.
class CapturedConsole : public Console {
 public:
  void clearScreen() override {}
  void moveCursor(int /*row*/, int /*column*/) override {}
  int cursorRow() override { return 1; }
  int cursorColumn() override { return 1; }
  void writeText(std::string_view text) override { text_ += text; }
  void writeLine(std::string_view text) override {
    text_ += text;
    text_ += '\n';
  }
  void bell() override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Runs the batch over the inbound file `base` and returns what it wrote on its console.
std::string runTheBatch(const std::string& base) {
  CapturedConsole console;
  // The seams count from the start of the batch, as in kestrail, and end with it.
  applyTestSeams();
  // A failed batch is reported in this program's own line, which says what becomes of the
  // request.
  BatchOptions options = testBatchOptions();
  options.failureLine = FailureLine::leftToCaller;
  runBatch("/X" + base, console, options);
  failNthWrite(0);
  clearFaultPlan();
  closeAllFiles();
  return console.text();
}

// A journal left by a batch that was killed after its inbound file was gone: every file it
// appends to is cut back to its last answered request (here: whole), and the journal goes.
void settleLeftJournal(const std::string& base) {
  RunConfig config;
  config.baseName = base;
  const std::string journalName = journalFileName(config);
  if (!exists(journalName)) return;
  RunJournal journal;
  takeUpInterruptedRun(config, journal);
  journal.discard();
}

// One spooled request and the names of its batch.
struct Entry {
  std::string spoolName;
  std::string text;   // the exchange form
  std::string label;  // "request N0CALL $5001_N0CALL"
  std::string base, outbound, aside;
};

Entry entryOf(const std::string& spoolName, const std::string& text, std::string base = "") {
  Entry entry{spoolName, text, "request", {}, {}, {}};
  if (std::optional<ServerFileMessage> message = convertServerFile(text)) {
    // Texts from the air: no control byte of theirs reaches the sysop's log.
    entry.label = "request " + outputSafe(message->senderCall + " $" + message->bid);
    if (base.empty()) base = exchangeBaseName(message->serverName);
  }
  entry.base = base.empty() ? "MSGXCH" : base;
  entry.outbound = entry.base + ".OUT";
  entry.aside = entry.base + ".OLD";
  return entry;
}

// The work record of a request whose replies are not yet imported.
WorkRecord workRecordOf(const Entry& entry) {
  return {entry.spoolName, entry.base, ImportState::notYet, 0, ""};
}

struct Step {
  bool answered = false;
  std::string what;
};

// The spooled requests answered before the new one are told in a line each.
std::string answeredLine(const Entry& entry, const std::string& what) {
  return entry.label + " (from the spool, " + entry.spoolName + ") answered: " + what;
}

}  // namespace

// The work of one run: what an earlier run left, then the spool, oldest first.
class Adapter {
 public:
  explicit Adapter(const AdapterSettings& settings) : settings_(settings) {}

  AdapterOutcome run() {
    std::optional<std::string> unusable = takeRequest();
    resumeInterruptedWork();
    if (!unusable) newSpoolName_ = spoolRequest(exchangeText_);
    answerTheSpool();
    if (unusable) return kept(*unusable);
    if (newStep_ && newStep_->answered) return {kExitAnswered, newStep_->what, earlier_};
    return kept(newStep_ ? newStep_->what : blocked_);
  }

  AdapterOutcome kept(const std::string& what) const {
    std::string spooled = newSpoolName_.empty() ? ""
                                                : "; it waits in the spool as " + newSpoolName_ +
                                                      " and is answered by the next run that can";
    return {kExitKept, subject_ + " not answered, FBB keeps it: " + what + spooled + note_,
            earlier_};
  }

 private:
  // Reads and converts the server file; why it cannot be used, or std::nullopt.
  std::optional<std::string> takeRequest() {
    std::optional<std::string> serverFile = readServerFile(settings_.serverFile);
    if (!serverFile) return "cannot read the server file " + settings_.serverFile;
    std::optional<ServerFileMessage> message = convertServerFile(*serverFile, settings_.bbsAddress);
    if (!message) {
      return settings_.serverFile + " is no FBB server file: its first line is no " +
             "command line \"SP <server> < <callsign>\"";
    }
    exchangeText_ = std::move(message->exchangeText);
    subject_ = entryOf("", exchangeText_).label;
    return std::nullopt;
  }

  void resumeInterruptedWork();
  void answerTheSpool();
  void tell(const Entry& entry, const Step& step);
  // Why the request cannot be answered now; removes an empty batch file on the way.
  std::optional<std::string> cannotAnswerNow(const Entry& entry);
  Step answerEntry(const Entry& entry);
  Step resumeEntry(const Entry& entry);
  Step batchAndImport(const Entry& entry);
  Step importReplies(const Entry& entry, const FileLengths& heldBefore);
  void finish(const Entry& entry);

  const AdapterSettings& settings_;
  std::string exchangeText_;  // the new request in the exchange form
  std::string subject_ = "request";
  std::string newSpoolName_;  // where the new request waits in the spool
  std::optional<Step> newStep_;
  std::string blocked_;  // why the spool stopped before the new request
  std::vector<std::string> earlier_;
  std::string note_;  // added to the report
};

// A run killed while it answered a spooled request left the work record: the request is
// answered on from where it stopped, and a lock the killed run left is removed.
void Adapter::resumeInterruptedWork() {
  std::optional<WorkRecord> record = readWorkRecord();
  const std::string& importFile = settings_.importFile;
  if (record && record->import == ImportState::appending) {
    if (lockLeftByAKilledRun(record->importFile)) {
      if (cutImportFileBack(record->importFile, record->importLengthBefore)) {
        note_ += "; the part of a reply a killed run had appended to " + record->importFile +
                 " was cut away";
      }
      removeImportLock(record->importFile);
    }
    record->import = ImportState::notYet;
    writeWorkRecord(*record);
  }
  if (lockLeftByAKilledRun(importFile)) {
    removeImportLock(importFile);
    note_ += "; the lock " + importLockPath(importFile) + " a killed run had left was removed";
  }
  if (!record) return;
  std::string text = exists(record->spoolName) ? spooledText(record->spoolName) : "";
  Entry entry = entryOf(record->spoolName, text, record->baseName);
  if (record->import == ImportState::appended) {
    finish(entry);
    tell(entry, {true, "its replies had been imported by a run that was stopped after"});
    return;
  }
  Step step = resumeEntry(entry);
  tell(entry, step);
}

void Adapter::answerTheSpool() {
  if (!blocked_.empty()) return;
  for (const std::string& name : spooledRequests()) {
    if (stopRequested()) {
      blocked_ = "kestrail-fbb was told to stop (a signal)";
      return;
    }
    Entry entry = entryOf(name, spooledText(name));
    Step step = answerEntry(entry);
    tell(entry, step);
    if (!step.answered) return;
  }
}

// The new request's step is its outcome; the others are told in lines of their own.
void Adapter::tell(const Entry& entry, const Step& step) {
  if (entry.spoolName == newSpoolName_ && !newSpoolName_.empty()) {
    newStep_ = step;
    if (step.answered) newStep_->what = entry.label + " answered: " + step.what + note_;
    if (!step.answered) blocked_ = step.what;
    return;
  }
  if (step.answered) {
    earlier_.push_back(answeredLine(entry, step.what));
  } else {
    earlier_.push_back(entry.label + " (from the spool, " + entry.spoolName +
                       ") not answered: " + step.what);
    blocked_ = entry.spoolName + ", spooled before it, could not be answered: " + step.what;
  }
}

std::optional<std::string> Adapter::cannotAnswerNow(const Entry& entry) {
  const std::string& importFile = settings_.importFile;
  std::size_t slash = importFile.rfind('/');
  std::string importDir = slash == std::string::npos ? "" : importFile.substr(0, slash + 1);
  DirectoryProblem dir = directoryPrefixProblem(importDir);
  if (dir == DirectoryProblem::missing || dir == DirectoryProblem::notDirectory) {
    return "the directory of FBB's import file " + importFile + " does not exist";
  }
  const std::string batch = entry.base + ".IN";
  if (exists(batch)) {
    // FBB's file-forward re-creates an empty msgxch.in every cycle: that is no batch. It goes,
    // or the batch would take it for its inbound file instead of the bare name.
    if (!contentOf(batch).empty()) {
      return batch + " waits in the working directory: a batch for kestrail, which must be " +
             "answered first";
    }
    deleteFile(batch);
  }
  return setupProblem();
}

Step Adapter::answerEntry(const Entry& entry) {
  if (std::optional<std::string> why = cannotAnswerNow(entry)) return {false, *why};
  // A batch killed on the way left its inbound file: it is answered on, as its journal says.
  const bool leftOver = exists(entry.base) && contentOf(entry.base) == entry.text;
  if (!leftOver) {
    settleLeftJournal(entry.base);
    if (moveAside(entry.outbound, entry.aside)) {
      note_ += "; " + entry.outbound + " of an earlier run was moved to " + entry.aside +
               ", not imported";
    }
    writeNew(entry.base, entry.text);
  }
  writeWorkRecord(workRecordOf(entry));
  return batchAndImport(entry);
}

// Goes on with the request of the work record: its batch when its inbound file is still
// there, else the import of its replies.
Step Adapter::resumeEntry(const Entry& entry) {
  if (exists(entry.base)) {
    if (std::optional<std::string> why = cannotAnswerNow(entry)) return {false, *why};
    return batchAndImport(entry);
  }
  settleLeftJournal(entry.base);
  return importReplies(entry, {});
}

Step Adapter::batchAndImport(const Entry& entry) {
  FileLengths heldBefore = heldFileLengths(entry.outbound);
  std::string console = runTheBatch(entry.base);
  if (std::optional<std::string> failure = batchFailure(console, entry.base)) {
    // The batch took back what it wrote for the request; anything left is whole.
    if (moveAside(entry.outbound, entry.aside)) *failure += "; its replies wait in " + entry.aside;
    removeWorkRecord();
    return {false, *failure};
  }
  return importReplies(entry, heldBefore);
}

// Moves the replies of an answered request into FBB's import file.
Step Adapter::importReplies(const Entry& entry, const FileLengths& heldBefore) {
  std::string replies = exists(entry.outbound) ? contentOf(entry.outbound) : "";
  if (replies.empty()) {
    if (exists(entry.outbound)) deleteFile(entry.outbound);
    finish(entry);
    std::string held = grownHeldFiles(heldBefore, heldFileLengths(entry.outbound));
    return {true, held.empty() ? "no reply to import" : "the reply is held in " + held};
  }
  const std::string& importFile = settings_.importFile;
  WorkRecord record{entry.spoolName, entry.base, ImportState::appending, 0, importFile};
  ImportSteps steps{[&](std::int64_t lengthBefore) {
                      record.importLengthBefore = lengthBefore;
                      writeWorkRecord(record);
                    },
                    [&] {
                      record.import = ImportState::appended;
                      writeWorkRecord(record);
                    }};
  const std::string waits = "; the replies wait in " + entry.outbound + " for the next run";
  ImportOutcome imported = ImportOutcome::lockStayed;
  try {
    imported = appendToImportFile(importFile, replies, settings_.lockPatience, steps);
  } catch (const DosError& error) {
    writeWorkRecord(workRecordOf(entry));
    return {false, "cannot append to " + importFile + ": " + errorText(error) + waits};
  }
  if (imported == ImportOutcome::lockStayed) {
    return {false, importLockPath(importFile) + " stayed for " +
                       durationText(settings_.lockPatience) + waits};
  }
  deleteFile(entry.outbound);
  finish(entry);
  return {true, std::to_string(replies.size()) + " bytes of replies appended to " + importFile};
}

// The request is answered: it leaves the spool, and the work record goes.
void Adapter::finish(const Entry& entry) {
  // Still there only when a run was stopped after a whole import.
  if (exists(entry.outbound)) deleteFile(entry.outbound);
  unspool(entry.spoolName);
  removeWorkRecord();
}

AdapterOutcome answerServerFile(const AdapterSettings& settings) {
  Adapter adapter(settings);
  try {
    return adapter.run();
  } catch (const DosError& error) {
    closeAllFiles();
    return adapter.kept("in the working directory: " + errorText(error));
  } catch (const std::exception& error) {
    closeAllFiles();
    return adapter.kept(error.what());
  }
}

}  // namespace kestrail::fbb
