#include "fbb/fbb_adapter.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "core/request_message.h"
#include "errors/error_handler.h"
#include "errors/error_text_table.h"
#include "fbb/fbb_import_file.h"
#include "fbb/fbb_server_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/file_faults.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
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

std::optional<std::string> readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The line of the console record that starts with `prefix`, or std::nullopt.
std::optional<std::string> recordedLine(const std::string& record, std::string_view prefix) {
  std::size_t start = record.find(prefix);
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = record.find('\n', start);
  return trimTrailingBlanks(record.substr(start, end == std::string::npos ? end : end - start));
}

// How the batch reported a run that did not answer its request, from what it wrote on its
// console: the error handler's line, or the low-memory abort. std::nullopt for a normal end.
std::optional<std::string> batchFailure(const std::string& record) {
  // The start of every errorConsoleLine.
  if (auto line = recordedLine(record, "Execution Error #")) return line;
  if (record.find(kLowMemoryMessage) != std::string::npos) {
    return trimBlanks(kLowMemoryMessage);
  }
  return std::nullopt;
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

class Adapter {
 public:
  explicit Adapter(const AdapterSettings& settings) : settings_(settings) {}

  AdapterOutcome run() {
    if (std::optional<AdapterOutcome> refused = takeRequest()) return *refused;
    FileLengths heldBefore = heldFileLengths(outbound_);
    writeNew(base_, exchangeText_);
    std::string consoleText = runTheBatch();
    if (std::optional<AdapterOutcome> failed = batchFailureOutcome(consoleText)) return *failed;
    return importReplies(heldBefore);
  }

  AdapterOutcome kept(const std::string& what) const {
    return {kExitKept, subject() + " not answered, FBB keeps it: " + what + note_};
  }

 private:
  // Reads and converts the server file and clears the way for the batch; an outcome when the
  // request cannot be taken on.
  std::optional<AdapterOutcome> takeRequest() {
    std::optional<std::string> serverFile = readHostFile(settings_.serverFile);
    if (!serverFile) return kept("cannot read the server file " + settings_.serverFile);
    std::optional<ServerFileMessage> message = convertServerFile(*serverFile);
    if (!message) {
      return kept(settings_.serverFile + " is no FBB server file: its first line is no " +
                  "command line \"SP <server> < <callsign>\"");
    }
    exchangeText_ = std::move(message->exchangeText);
    // Texts from the air: no control byte of theirs reaches the sysop's log.
    request_ = outputSafe(message->senderCall + " $" + message->bid);
    base_ = exchangeBaseName(message->serverName);
    outbound_ = base_ + ".OUT";
    aside_ = base_ + ".OLD";

    std::filesystem::path importDir = std::filesystem::path(settings_.importFile).parent_path();
    if (!importDir.empty() && !std::filesystem::is_directory(importDir)) {
      return kept("the directory of FBB's import file " + settings_.importFile + " does not exist");
    }
    if (exists(base_ + ".IN")) {
      return kept(base_ + ".IN waits in the working directory: a batch for kestrail, which " +
                  "must be answered first");
    }
    if (moveAside(outbound_, aside_)) {
      note_ = "; " + outbound_ + " of an earlier run was moved to " + aside_ + ", not imported";
    }
    return std::nullopt;
  }

  // Runs the batch over the inbound file and returns what it wrote on its console.
  std::string runTheBatch() const {
    CapturedConsole console;
    // The seams count from the start of the batch, as in kestrail, and end with it.
    applyTestSeams();
    // A failed batch is reported in this program's own line, which says what becomes of the
    // request.
    BatchOptions options = testBatchOptions();
    options.failureLine = FailureLine::leftToCaller;
    runBatch("/X" + base_, console, options);
    failNthWrite(0);
    clearFaultPlan();
    closeAllFiles();
    return console.text();
  }

  // The outcome of a batch that did not answer its request, std::nullopt after a normal end.
  std::optional<AdapterOutcome> batchFailureOutcome(const std::string& consoleText) const {
    if (consoleText.find(kNoSetupFileMessage) != std::string::npos) {
      if (exists(base_)) deleteFile(base_);
      return kept("the working directory holds no " + std::string(kSetupFileName));
    }
    std::optional<std::string> failure = batchFailure(consoleText);
    if (!failure && exists(base_)) failure = "the batch left " + base_ + " unread";
    if (!failure) return std::nullopt;
    std::string what = *failure;
    if (exists(badBatchName(base_))) what += "; the request is kept as " + badBatchName(base_);
    if (moveAside(outbound_, aside_)) what += "; its replies wait in " + aside_;
    return kept(what);
  }

  // Moves the replies of an answered request into FBB's import file.
  AdapterOutcome importReplies(const FileLengths& heldBefore) const {
    std::string replies = exists(outbound_) ? contentOf(outbound_) : "";
    if (replies.empty()) {
      if (exists(outbound_)) deleteFile(outbound_);
      std::string held = grownHeldFiles(heldBefore, heldFileLengths(outbound_));
      return answered(held.empty() ? "no reply to import" : "the reply is held in " + held);
    }
    ImportOutcome imported = ImportOutcome::lockStayed;
    try {
      imported = appendToImportFile(settings_.importFile, replies, settings_.lockPatience);
    } catch (const DosError& error) {
      moveAside(outbound_, aside_);
      return kept("cannot append to " + settings_.importFile + ": " + errorText(error) +
                  "; the replies wait in " + aside_);
    }
    if (imported == ImportOutcome::lockStayed) {
      moveAside(outbound_, aside_);
      return kept(importLockPath(settings_.importFile) + " stayed for " +
                  durationText(settings_.lockPatience) + "; the replies wait in " + aside_);
    }
    deleteFile(outbound_);
    return answered(std::to_string(replies.size()) + " bytes of replies appended to " +
                    settings_.importFile);
  }

  AdapterOutcome answered(const std::string& what) const {
    return {kExitAnswered, subject() + " answered: " + what + note_};
  }
  std::string subject() const { return request_.empty() ? "request" : "request " + request_; }

  const AdapterSettings& settings_;
  std::string exchangeText_;  // the request in the exchange form
  std::string request_;       // "N0CALL $5001_N0CALL"
  std::string base_;          // the exchange base name, also the bare inbound file's name
  std::string outbound_;      // base_ + ".OUT"
  std::string aside_;         // base_ + ".OLD"
  std::string note_;          // added to the report
};

}  // namespace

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
