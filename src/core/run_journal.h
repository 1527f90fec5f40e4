#pragma once
// RunJournal: what the batch run records as it goes, so that a failure or a killed run can be
// repaired and every request is answered exactly once: the last file opened (named in
// ERROR.LOG) and the checkpoint of the last answered request. The checkpoint holds the inbound
// file's identity, the offset of its first unanswered message, and each file the run appends
// to (reply files, the activity log) with its length at that point. While the run saves it,
// the checkpoint is kept on disk in the journal file beside the inbound file, rewritten in one
// step after every answered request and before a file joins it. The batch run owns it; every
// routine that opens files records into it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrail {

struct CheckpointFile {
  std::string name;
  std::int64_t length = 0;
  bool operator==(const CheckpointFile&) const = default;
};

struct Checkpoint {
  FileIdentity inbound;
  std::int64_t nextMessage = 0;  // the inbound offset of the first unanswered message
  std::vector<CheckpointFile> files;
  bool operator==(const Checkpoint&) const = default;
};

// The journal file's text: a first line naming the form, one line each for the inbound
// identity and the next message, one per file ("FILE <length> <name>"), and "END".
std::string encodeCheckpoint(const Checkpoint& checkpoint);
// std::nullopt for a text that is not a whole journal.
std::optional<Checkpoint> decodeCheckpoint(std::string_view text);

// A cut-back that failed: the file, the length it was to have and the error.
struct FailedCutBack {
  std::string name;
  std::int64_t length = 0;
  int errorNumber = 0;
};

class RunJournal {
 public:
  explicit RunJournal(FileSystem& files) : files_(files) {}

  // Records `name` as the last file opened and hands it back, so that an open reads
  // `TextReader file(journal.opening(path));`.
  const std::string& opening(std::string_view name);
  // The same for `directory` joined to `name`, without a copy of the whole name.
  const std::string& opening(std::string_view directory, std::string_view name);
  // The name most recently recorded; named in ERROR.LOG.
  const std::string& lastFileOpened() const { return lastFileOpened_; }
  void forgetLastFileOpened() { lastFileOpened_.clear(); }

  // A file the run appends to was opened with `lengthAtOpen` bytes. One not yet in the
  // checkpoint joins it with that length, and the checkpoint is saved before anything is
  // written to the file.
  void replyFileOpened(std::string_view name, std::int64_t lengthAtOpen);
  // The length a file the run appends to has now (told when it is closed).
  void replyFileClosed(std::string_view name, std::int64_t length);
  // A request is answered: the files' present lengths and `nextMessage` become the
  // checkpoint, which is saved.
  void requestAnswered(std::int64_t nextMessage);
  // Cuts every file of the checkpoint that is longer back to its checkpoint length, so no part
  // of an unanswered request stays. Every file is tried; the first failure is kept (see
  // failedCutBack) and raised after.
  void rollBack();
  const std::optional<FailedCutBack>& failedCutBack() const { return failedCutBack_; }

  // The inbound file as it was found at start.
  void inboundFound(const FileIdentity& identity) { checkpoint_.inbound = identity; }
  // Takes over the checkpoint of a run that did not end (read from its journal file); its
  // next message counts only for the same inbound file, else the batch starts at its top.
  void adopt(const Checkpoint& earlier);
  const Checkpoint& checkpoint() const { return checkpoint_; }

  // From now on the checkpoint is saved in `journalName`.
  void startSaving(std::string_view journalName);
  bool isSaving() const { return !journalName_.empty(); }
  // Removes the journal file and stops saving: the run has ended and left nothing to repair.
  void discard();

 private:
  void save();
  CheckpointFile* currentFile(std::string_view name);

  FileSystem& files_;
  std::string lastFileOpened_;
  Checkpoint checkpoint_;
  std::vector<CheckpointFile> current_;  // the checkpoint's files with their present lengths
  std::optional<FailedCutBack> failedCutBack_;
  std::string journalName_;
};

}  // namespace kestrail
