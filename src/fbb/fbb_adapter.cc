#include "fbb/fbb_adapter.h"

#include <sys/stat.h>

#include <map>
#include <optional>

#include "core/request_message.h"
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
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "run/batch_journal.h"
#include "run/main_loop.h"
#include "run/startup.h"

namespace kestrail::fbb {

namespace {

using FileLengths = std::map<std::string, std::int64_t>;

std::string contentOf(FileSystem& files, const std::string& name) {
  ByteReader file(files, name);
  std::int64_t length = file.length();
  std::string bytes = file.read(1, static_cast<std::size_t>(length));
  file.close();
  return bytes;
}

void appendBytes(FileSystem& files, const std::string& name, std::string_view bytes) {
  BinaryFile file(files, name);
  file.write(file.length() + 1, bytes);
  file.close();
}

void writeNew(FileSystem& files, const std::string& name, std::string_view bytes) {
  if (files.fileExists(name)) files.deleteFile(name);
  appendBytes(files, name, bytes);
  files.syncFile(name);
  files.syncDirectoryOf(name);
}

// Moves what `name` holds to the end of `aside` and removes `name`; false when it held nothing.
bool moveAside(FileSystem& files, const std::string& name, const std::string& aside) {
  if (!files.fileExists(name)) return false;
  std::string bytes = contentOf(files, name);
  if (!bytes.empty()) {
    appendBytes(files, aside, bytes);
    files.syncFile(aside);
  }
  files.deleteFile(name);
  return !bytes.empty();
}

// The lengths of the held reply files (every *.OUT but the outbound file).
FileLengths heldFileLengths(FileSystem& files, const std::string& outbound) {
  FileLengths lengths;
  FileSearch search(files, "*.OUT");
  for (std::string name = search.next(); !name.empty(); name = search.next()) {
    if (name == outbound) continue;
    ByteReader file(files, name);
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

std::string errorText(const DosError& error) {
  std::string text = errorTextFor(error.number());
  return "error " + std::to_string(error.number()) + (text.empty() ? "" : " (" + text + ")");
}

std::string durationText(std::chrono::milliseconds patience) {
  if (patience.count() % 1000 == 0) return std::to_string(patience.count() / 1000) + " s";
  return std::to_string(patience.count()) + " ms";
}

// The batch's console. FBB does not read a server's standard output (a write to it fails), so
// the texts go nowhere.
class SilentConsole : public Console {
 public:
  void clearScreen() override {}
  void moveCursor(int /*row*/, int /*column*/) override {}
  int cursorRow() override { return 1; }
  int cursorColumn() override { return 1; }
  void writeText(std::string_view /*text*/) override {}
  void writeLine(std::string_view /*text*/) override {}
  void bell() override {}
};

// The line for a batch that did not answer its request: the error handler's console line, or
// the low-memory abort.
std::string batchFailureText(const BatchResult& result) {
  if (result.lowMemory) return trimBlanks(kLowMemoryMessage);
  if (result.failure) return trimTrailingBlanks(errorConsoleLine(result.failure->number()));
  if (result.outcome == BatchOutcome::untouched) return "the batch could not begin";
  return "the batch did not answer it";
}

// One spooled request and the names of its batch.
struct Entry {
  std::string spoolName;
  std::string text;   // the exchange form
  std::string label;  // "request N0CALL $5001_N0CALL"
  std::string base;   // the exchange base name, also the bare inbound file's name
  std::string outbound, aside, claimed, journal;
};

Entry entryOf(const std::string& spoolName, const std::string& text, std::string base = "") {
  Entry entry{spoolName, text, "request", {}, {}, {}, {}, {}};
  if (std::optional<ServerFileMessage> message = convertServerFile(text)) {
    // Texts from the air: no control byte of theirs reaches the sysop's log.
    entry.label = "request " + outputSafe(message->senderCall + " $" + message->bid);
    if (base.empty()) base = exchangeBaseName(message->serverName);
  }
  entry.base = base.empty() ? "MSGXCH" : base;
  RunConfig config;
  config.baseName = entry.base;
  entry.outbound = entry.base + ".OUT";
  entry.aside = entry.base + ".OLD";
  entry.claimed = claimedBatchName(config);
  entry.journal = journalFileName(config);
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
  Adapter(FileSystem& files, Diagnostics& diagnostics, const AdapterSettings& settings,
          const BatchOptions& options)
      : files_(files), diagnostics_(diagnostics), settings_(settings), options_(options) {}

  AdapterOutcome run() {
    std::optional<std::string> unusable = takeRequest();
    resumeInterruptedWork();
    if (!unusable) newSpoolName_ = spoolRequest(files_, exchangeText_);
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
    // FBB names its server file by its own rules: the exact path, read through the disk.
    std::optional<std::string> serverFile = readHostFile(files_.disk(), settings_.serverFile);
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
  bool batchLeftOf(const Entry& entry);
  BatchResult runTheBatch(const Entry& entry);
  std::optional<std::string> settleLeftJournal(const Entry& entry);
  Step answerEntry(const Entry& entry);
  Step resumeEntry(const Entry& entry);
  Step batchAndImport(const Entry& entry);
  std::optional<std::string> batchFailure(const Entry& entry, const BatchResult& result);
  Step importReplies(const Entry& entry, const FileLengths& heldBefore);
  void finish(const Entry& entry);

  FileSystem& files_;
  Diagnostics& diagnostics_;
  const AdapterSettings& settings_;
  const BatchOptions& options_;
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
  Disk& disk = files_.disk();
  std::optional<WorkRecord> record = readWorkRecord(files_);
  const std::string& importFile = settings_.importFile;
  if (record && record->import == ImportState::appending) {
    if (lockLeftByAKilledRun(disk, record->importFile)) {
      if (cutImportFileBack(disk, record->importFile, record->importLengthBefore)) {
        note_ += "; the part of a reply a killed run had appended to " + record->importFile +
                 " was cut away";
      }
      removeImportLock(disk, record->importFile);
    }
    record->import = ImportState::notYet;
    writeWorkRecord(files_, *record);
  }
  if (lockLeftByAKilledRun(disk, importFile)) {
    removeImportLock(disk, importFile);
    note_ += "; the lock " + importLockPath(importFile) + " a killed run had left was removed";
  }
  if (!record) return;
  std::string text =
      files_.fileExists(record->spoolName) ? spooledText(files_, record->spoolName) : "";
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
  for (const std::string& name : spooledRequests(files_)) {
    if (stopRequested()) {
      blocked_ = "kestrail-fbb was told to stop (a signal)";
      return;
    }
    Entry entry = entryOf(name, spooledText(files_, name));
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
  std::string importDir = slash == std::string::npos ? "." : importFile.substr(0, slash + 1);
  // FBB's own path, exactly as named.
  struct stat attributes {};
  if (files_.disk().stat(importDir, attributes) != 0 || !S_ISDIR(attributes.st_mode)) {
    return "the directory of FBB's import file " + importFile + " does not exist";
  }
  const std::string batch = entry.base + ".IN";
  if (files_.fileExists(batch)) {
    // FBB's file-forward re-creates an empty msgxch.in every cycle: that is no batch. It goes,
    // or the batch would take it for its inbound file instead of the bare name.
    if (!contentOf(files_, batch).empty()) {
      return batch + " waits in the working directory: a batch for kestrail, which must be " +
             "answered first";
    }
    files_.deleteFile(batch);
  }
  // The name under which kestrail claims a batch it answers: one that is not this request's
  // was left by a run of kestrail that did not end, and that run's journal goes on with it.
  if (files_.fileExists(entry.claimed) && contentOf(files_, entry.claimed) != entry.text) {
    return entry.claimed + " waits in the working directory: a batch a run of kestrail did " +
           "not finish, which must be answered first";
  }
  return setupProblem(files_);
}

// True when a batch of this request is left, as a run wrote it or as a killed batch claimed
// it: the batch takes it up and goes on as its journal says.
bool Adapter::batchLeftOf(const Entry& entry) {
  for (const std::string& name : {entry.claimed, entry.base}) {
    if (files_.fileExists(name) && contentOf(files_, name) == entry.text) return true;
  }
  return false;
}

// Runs the batch over the inbound file of `entry` and returns what became of it.
BatchResult Adapter::runTheBatch(const Entry& entry) {
  SilentConsole console;
  // A failed batch is reported in this program's own line, which says what becomes of the
  // request.
  BatchOptions options = options_;
  options.failureLine = FailureLine::leftToCaller;
  BatchResult result = runBatch(files_, console, diagnostics_, "/X" + entry.base, options);
  files_.closeAllFiles();
  files_.forgetAll();  // the files the batch hid or listed are gone or changed
  return result;
}

// A journal left without its batch (a killed run whose batch was gone): the batch takes it up,
// cutting every file it appends to back to its last answered request, and it goes. Why it
// could not, or std::nullopt.
std::optional<std::string> Adapter::settleLeftJournal(const Entry& entry) {
  if (!files_.fileExists(entry.journal)) return std::nullopt;
  const BatchResult result = runTheBatch(entry);
  if (!files_.fileExists(entry.journal)) return std::nullopt;
  return batchFailureText(result) + "; " + entry.journal + " of an earlier run stays";
}

Step Adapter::answerEntry(const Entry& entry) {
  if (std::optional<std::string> why = cannotAnswerNow(entry)) return {false, *why};
  if (!batchLeftOf(entry)) {
    if (files_.fileExists(entry.base)) files_.deleteFile(entry.base);
    if (std::optional<std::string> why = settleLeftJournal(entry)) return {false, *why};
    if (moveAside(files_, entry.outbound, entry.aside)) {
      note_ += "; " + entry.outbound + " of an earlier run was moved to " + entry.aside +
               ", not imported";
    }
    writeNew(files_, entry.base, entry.text);
  }
  writeWorkRecord(files_, workRecordOf(entry));
  return batchAndImport(entry);
}

// Goes on with the request of the work record: its batch when it is still there, else the
// import of its replies (its batch answered it).
Step Adapter::resumeEntry(const Entry& entry) {
  if (batchLeftOf(entry)) {
    if (std::optional<std::string> why = cannotAnswerNow(entry)) return {false, *why};
    return batchAndImport(entry);
  }
  // The journal of a batch that ended says so and cuts nothing back.
  if (std::optional<std::string> why = settleLeftJournal(entry)) return {false, *why};
  return importReplies(entry, {});
}

Step Adapter::batchAndImport(const Entry& entry) {
  FileLengths heldBefore = heldFileLengths(files_, entry.outbound);
  const BatchResult result = runTheBatch(entry);
  if (std::optional<std::string> failure = batchFailure(entry, result)) {
    removeWorkRecord(files_);
    return {false, *failure};
  }
  return importReplies(entry, heldBefore);
}

// Why the batch of `entry` did not answer it, or std::nullopt when it did.
std::optional<std::string> Adapter::batchFailure(const Entry& entry, const BatchResult& result) {
  if (result == BatchOutcome::noSetupFile) {
    return "the working directory holds no " + std::string(kSetupFileName);
  }
  std::optional<std::string> failure;
  if (result != BatchOutcome::answered) failure = batchFailureText(result);
  if (!failure && files_.fileExists(entry.base))
    failure = "the batch left " + entry.base + " unread";
  if (!failure) return std::nullopt;
  if (files_.fileExists(badBatchName(entry.base))) {
    *failure += "; the request is kept as " + badBatchName(entry.base);
  }
  // A batch left in place goes on with its journal and its replies; otherwise the batch took
  // back what it wrote for the request, and anything left is whole.
  const bool leftInPlace = files_.fileExists(entry.claimed) || files_.fileExists(entry.journal);
  if (!leftInPlace && moveAside(files_, entry.outbound, entry.aside)) {
    *failure += "; its replies wait in " + entry.aside;
  }
  return failure;
}

// Moves the replies of an answered request into FBB's import file.
Step Adapter::importReplies(const Entry& entry, const FileLengths& heldBefore) {
  std::string replies = files_.fileExists(entry.outbound) ? contentOf(files_, entry.outbound) : "";
  if (replies.empty()) {
    finish(entry);
    std::string held = grownHeldFiles(heldBefore, heldFileLengths(files_, entry.outbound));
    return {true, held.empty() ? "no reply to import" : "the reply is held in " + held};
  }
  const std::string& importFile = settings_.importFile;
  WorkRecord record{entry.spoolName, entry.base, ImportState::appending, 0, importFile};
  ImportSteps steps{[&](std::int64_t lengthBefore) {
                      record.importLengthBefore = lengthBefore;
                      writeWorkRecord(files_, record);
                    },
                    [&] {
                      record.import = ImportState::appended;
                      writeWorkRecord(files_, record);
                    }};
  const std::string waits = "; the replies wait in " + entry.outbound + " for the next run";
  ImportOutcome imported = ImportOutcome::lockStayed;
  try {
    imported = appendToImportFile(files_.disk(), files_.clock(), importFile, replies,
                                  settings_.lockPatience, steps);
  } catch (const DosError& error) {
    writeWorkRecord(files_, workRecordOf(entry));
    return {false, "cannot append to " + importFile + ": " + errorText(error) + waits};
  }
  if (imported == ImportOutcome::lockStayed) {
    return {false, importLockPath(importFile) + " stayed for " +
                       durationText(settings_.lockPatience) + waits};
  }
  finish(entry);
  return {true, std::to_string(replies.size()) + " bytes of replies appended to " + importFile};
}

// The request is answered: its replies go, it leaves the spool, and the work record goes.
void Adapter::finish(const Entry& entry) {
  if (files_.fileExists(entry.outbound)) files_.deleteFile(entry.outbound);
  unspool(files_, entry.spoolName);
  removeWorkRecord(files_);
}

AdapterOutcome answerServerFile(FileSystem& files, Diagnostics& diagnostics,
                                const AdapterSettings& settings, const BatchOptions& options) {
  Adapter adapter(files, diagnostics, settings, options);
  try {
    return adapter.run();
  } catch (const DosError& error) {
    files.closeAllFiles();
    return adapter.kept("in the working directory: " + errorText(error));
  } catch (const std::exception& error) {
    files.closeAllFiles();
    return adapter.kept(error.what());
  }
}

}  // namespace kestrail::fbb
