#pragma once
// RunJournal: what the batch run records as it goes, so that a failure, a killed run or a power
// cut can be repaired and every request is answered exactly once: the last file opened (named
// in ERROR.LOG) and the checkpoint. The checkpoint holds the batch's identity (a digest of its
// answered part), the offset of its first unanswered message, and each file the run
// appends to (reply files, the activity log) with its length at that point.
//
// The journal file (MSGXCH.JNL beside the batch) holds two records, in two slots written in
// turn, each with a sequence number and a check sum: a write torn by a power cut spoils only
// the slot being written, and the other still holds the checkpoint before. The file is made
// once per run (written aside, synced, renamed into place, the directory synced), so it never
// exists without a whole record, and then written in place.
//
// Group commit: the replies and log entries of answered requests are made durable together,
// once per group (see GroupLimits; and always at the end of the run), by one sync of each file the
// group touched, and only then does the checkpoint move. A run that is killed or loses its power is
// cut back to the last checkpoint and answers the rest of that group again. A run that fails
// commits what it answered completely before the handler keeps the rest, so a failure never makes a
// request answered a second time.
//
// At the end of a run the journal says "done" durably before the batch is deleted, so no
// later run can take a journal left behind for its own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrail {

// When a group of answered requests is committed: at this many requests, at this many bytes
// written, or this long after its first request, whichever comes first.
struct GroupLimits {
  std::int64_t requests = 64;
  std::int64_t bytes = std::int64_t{4} << 20;
  std::chrono::milliseconds time{1000};
};

struct CheckpointFile {
  std::string name;
  std::int64_t length = 0;
  bool operator==(const CheckpointFile&) const = default;
};

// Which batch a checkpoint belongs to: a digest of its answered part, the bytes before the
// checkpoint's next message. Neither a copy under a new inode, nor a reboot, nor an export
// appended after it changes that; a batch rewritten no longer matches.
struct BatchIdentity {
  std::uint64_t digest = 14695981039346656037ull;  // of no bytes
  bool operator==(const BatchIdentity&) const = default;
};

struct Checkpoint {
  std::uint64_t sequence = 0;
  bool done = false;  // the run ended: nothing to repair
  BatchIdentity inbound;
  std::int64_t nextMessage = 0;  // the inbound offset of the first unanswered message
  std::vector<CheckpointFile> files;
  bool operator==(const Checkpoint&) const = default;
};

// One record of the journal's text: "KESTRAIL JOURNAL 2", the sequence, the state, the batch's
// identity, the next message, one line per file ("FILE <length> <name>"), a check sum of all
// of it and "END", each line ended by LF.
std::string encodeCheckpoint(const Checkpoint& checkpoint);
// std::nullopt for a text that does not begin with one whole record whose check sum holds.
std::optional<Checkpoint> decodeCheckpoint(std::string_view text);

// The two slots of the journal file and where each begins.
inline constexpr std::int64_t kJournalSlotSize = 32768;
// The newest record of the journal's bytes; std::nullopt when neither slot holds a whole one.
std::optional<Checkpoint> newestCheckpoint(std::string_view journalBytes);

// A cut-back that failed: the file, the length it was to have and the error.
struct FailedCutBack {
  std::string name;
  std::int64_t length = 0;
  int errorNumber = 0;
};

// FNV-1a, 64 bits, of `bytes` continued from `digest`.
std::uint64_t digestOf(std::string_view bytes, std::uint64_t digest = 14695981039346656037ull);

class RunJournal {
 public:
  explicit RunJournal(FileSystem& files) : files_(files) {}
  void setGroupLimits(const GroupLimits& limits) { limits_ = limits; }

  // Records `name` as the last file opened and hands it back, so that an open reads
  // `TextReader file(files, journal.opening(path));`.
  const std::string& opening(std::string_view name);
  // The same for `directory` joined to `name`, without a copy of the whole name.
  const std::string& opening(std::string_view directory, std::string_view name);
  // The name most recently recorded; named in ERROR.LOG.
  const std::string& lastFileOpened() const { return lastFileOpened_; }
  void forgetLastFileOpened() { lastFileOpened_.clear(); }

  // A file the run appends to was opened with `lengthAtOpen` bytes. One not yet in the
  // checkpoint joins it with that length, and the journal is saved before anything is written
  // to the file.
  void replyFileOpened(std::string_view name, std::int64_t lengthAtOpen);
  // The length a file the run appends to has now (told when it is closed).
  void replyFileClosed(std::string_view name, std::int64_t length);
  // A request is answered: its replies and log entry are complete. The group is committed
  // when it is full (see above).
  void requestAnswered(std::int64_t nextMessage);
  // The batch was read to `next` after its last answered request, with no request in it: the
  // checkpoint goes there with the next commit, so what is left holds no request.
  void readTo(std::int64_t next);
  // Makes every answered request durable: each file synced, then the checkpoint saved.
  void commit();
  // After a failure: the requests answered completely are committed when that can be done
  // (the failed request's part cut off first), else every file is cut back to the last
  // checkpoint. Every file is tried; the first failure is kept (see failedCutBack) and raised
  // after. checkpoint() then tells where the batch stands.
  void rollBack();
  // A run that takes up a journal: every file of the checkpoint that is longer is cut back to
  // its checkpoint length (a link is never followed), so no part of an unanswered request stays.
  void cutBackToCheckpoint();
  const std::optional<FailedCutBack>& failedCutBack() const { return failedCutBack_; }

  // The batch the run answers: its answered part is digested as the checkpoint moves.
  void inboundFound(std::string_view batchName) { batchName_.assign(batchName); }
  // Takes over the checkpoint of a run that did not end (read from its journal file); its
  // next message counts only when the batch's first bytes are the answered part it names,
  // else the batch starts at its top. True when the batch goes on.
  bool adopt(const Checkpoint& earlier);
  // Starts again from no checkpoint: the batch at its top, no files.
  void forgetCheckpoint();
  // The last committed checkpoint.
  const Checkpoint& checkpoint() const { return checkpoint_; }

  // From now on the checkpoint is saved in `journalName`.
  void startSaving(std::string_view journalName);
  bool isSaving() const { return !journalName_.empty(); }
  // Commits and saves the checkpoint as done: the batch can go, nothing is left to repair.
  void finish();
  // Removes the journal file and stops saving.
  void discard();

 private:
  void save();
  void cutBack(const std::vector<CheckpointFile>& lengths);
  // The identity of the batch's first `length` bytes, going on from `start`, the identity of
  // its first `from` bytes; std::nullopt when the batch is shorter.
  std::optional<BatchIdentity> identityUpTo(std::int64_t length, std::int64_t from,
                                            BatchIdentity start);
  bool groupIsFull() const;
  CheckpointFile* currentFile(std::string_view name);

  FileSystem& files_;
  GroupLimits limits_;
  std::string lastFileOpened_;
  Checkpoint checkpoint_;                 // committed: the files are durable to these lengths
  std::int64_t answeredNext_ = -1;        // the next message after the last answered request
  std::vector<CheckpointFile> answered_;  // the files' lengths after the last answered request
  std::vector<CheckpointFile> current_;   // the files' present lengths
  std::vector<std::string> unsynced_;     // files written since the last commit
  std::vector<std::string> newFiles_;     // files that joined since the last commit
  std::int64_t groupRequests_ = 0;
  std::int64_t groupBytes_ = 0;
  std::int64_t groupStarted_ = 0;  // steady nanoseconds of the first request of the group
  std::optional<FailedCutBack> failedCutBack_;
  std::string journalName_;
  std::string batchName_;
  bool journalInPlace_ = false;  // this run's journal file exists; written in place
};

}  // namespace kestrail
