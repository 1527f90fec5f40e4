#include "fbb/fbb_adapter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <optional>

#include "core/request_message.h"
#include "errors/error_handler.h"
#include "errors/error_text_table.h"
#include "fbb/fbb_import_file.h"
#include "fbb/fbb_server_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "run/main_loop.h"
#include "run/startup.h"

namespace kestrail::fbb {

namespace {

using FileLengths = std::map<std::string, std::int64_t>;

// Files of the working directory, by the names the batch gives them.
bool exists(FileSystem& files, const std::string& name) {
  return findFirstFile(files, name) == name;
}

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
  if (exists(files, name)) files.deleteFile(name);
  appendBytes(files, name, bytes);
}

// Moves what `name` holds to the end of `aside` and removes `name`; false when it held nothing.
bool moveAside(FileSystem& files, const std::string& name, const std::string& aside) {
  if (!exists(files, name)) return false;
  std::string bytes = contentOf(files, name);
  if (!bytes.empty()) appendBytes(files, aside, bytes);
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

// A file named by FBB's own rules (an exact Linux path), read whole through the disk.
std::optional<std::string> readHostFile(Disk& disk, const std::string& path) {
  const int fd = disk.open(path, O_RDONLY, 0);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  ssize_t n = 0;
  while ((n = disk.read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  disk.close(fd);
  if (n < 0) return std::nullopt;
  return bytes;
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

class Adapter {
 public:
  Adapter(FileSystem& files, Diagnostics& diagnostics, const AdapterSettings& settings,
          const BatchOptions& options)
      : files_(files), diagnostics_(diagnostics), settings_(settings), options_(options) {}

  AdapterOutcome run() {
    if (std::optional<AdapterOutcome> refused = takeRequest()) return *refused;
    FileLengths heldBefore = heldFileLengths(files_, outbound_);
    writeNew(files_, base_, exchangeText_);
    const BatchResult outcome = runTheBatch();
    if (std::optional<AdapterOutcome> failed = batchFailureOutcome(outcome)) return *failed;
    return importReplies(heldBefore);
  }

  AdapterOutcome kept(const std::string& what) const {
    return {kExitKept, subject() + " not answered, FBB keeps it: " + what + note_};
  }

 private:
  // Reads and converts the server file and clears the way for the batch; an outcome when the
  // request cannot be taken on.
  std::optional<AdapterOutcome> takeRequest() {
    std::optional<std::string> serverFile = readHostFile(files_.disk(), settings_.serverFile);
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

    const std::size_t slash = settings_.importFile.rfind('/');
    const std::string importDir =
        slash == std::string::npos ? std::string() : settings_.importFile.substr(0, slash + 1);
    struct stat st;
    if (!importDir.empty() && (files_.disk().stat(importDir, st) != 0 || !S_ISDIR(st.st_mode))) {
      return kept("the directory of FBB's import file " + settings_.importFile + " does not exist");
    }
    if (exists(files_, base_ + ".IN")) {
      return kept(base_ + ".IN waits in the working directory: a batch for kestrail, which " +
                  "must be answered first");
    }
    if (moveAside(files_, outbound_, aside_)) {
      note_ = "; " + outbound_ + " of an earlier run was moved to " + aside_ + ", not imported";
    }
    return std::nullopt;
  }

  // Runs the batch over the inbound file and returns what became of it.
  BatchResult runTheBatch() const {
    SilentConsole console;
    // A failed batch is reported in this program's own line, which says what becomes of the
    // request.
    BatchOptions options = options_;
    options.failureLine = FailureLine::leftToCaller;
    const BatchResult outcome = runBatch(files_, console, diagnostics_, "/X" + base_, options);
    files_.closeAllFiles();
    return outcome;
  }

  // The outcome of a batch that did not answer its request, std::nullopt after a normal end.
  std::optional<AdapterOutcome> batchFailureOutcome(const BatchResult& outcome) const {
    if (outcome == BatchOutcome::noSetupFile) {
      if (exists(files_, base_)) files_.deleteFile(base_);
      return kept("the working directory holds no " + std::string(kSetupFileName));
    }
    std::optional<std::string> failure;
    if (outcome != BatchOutcome::answered) failure = batchFailureText(outcome);
    if (!failure && exists(files_, base_)) failure = "the batch left " + base_ + " unread";
    if (!failure) return std::nullopt;
    std::string what = *failure;
    if (exists(files_, badBatchName(base_))) {
      what += "; the request is kept as " + badBatchName(base_);
    }
    if (moveAside(files_, outbound_, aside_)) what += "; its replies wait in " + aside_;
    return kept(what);
  }

  // Moves the replies of an answered request into FBB's import file.
  AdapterOutcome importReplies(const FileLengths& heldBefore) const {
    std::string replies = exists(files_, outbound_) ? contentOf(files_, outbound_) : "";
    if (replies.empty()) {
      if (exists(files_, outbound_)) files_.deleteFile(outbound_);
      std::string held = grownHeldFiles(heldBefore, heldFileLengths(files_, outbound_));
      return answered(held.empty() ? "no reply to import" : "the reply is held in " + held);
    }
    ImportOutcome imported = ImportOutcome::lockStayed;
    try {
      imported = appendToImportFile(files_.disk(), files_.clock(), settings_.importFile, replies,
                                    settings_.lockPatience);
    } catch (const DosError& error) {
      moveAside(files_, outbound_, aside_);
      return kept("cannot append to " + settings_.importFile + ": " + errorText(error) +
                  "; the replies wait in " + aside_);
    }
    if (imported == ImportOutcome::lockStayed) {
      moveAside(files_, outbound_, aside_);
      return kept(importLockPath(settings_.importFile) + " stayed for " +
                  durationText(settings_.lockPatience) + "; the replies wait in " + aside_);
    }
    files_.deleteFile(outbound_);
    return answered(std::to_string(replies.size()) + " bytes of replies appended to " +
                    settings_.importFile);
  }

  AdapterOutcome answered(const std::string& what) const {
    return {kExitAnswered, subject() + " answered: " + what + note_};
  }
  std::string subject() const { return request_.empty() ? "request" : "request " + request_; }

  FileSystem& files_;
  Diagnostics& diagnostics_;
  const AdapterSettings& settings_;
  const BatchOptions& options_;
  std::string exchangeText_;  // the request in the exchange form
  std::string request_;       // "N0CALL $5001_N0CALL"
  std::string base_;          // the exchange base name, also the bare inbound file's name
  std::string outbound_;      // base_ + ".OUT"
  std::string aside_;         // base_ + ".OLD"
  std::string note_;          // added to the report
};

}  // namespace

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
