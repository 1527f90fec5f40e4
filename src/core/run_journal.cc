/*
 * Keeps a batch run repairable by writing checkpoints as checked text records and cutting files
 * back to the lengths these hold. Lengths pass through three stages: what the files have now, what
 * they had after the last answered request, and what the last commit counted. requestAnswered
 * copies the first to the second, commit syncs the files and copies the second to the third, and a
 * roll-back goes the other way. An earlier checkpoint is adopted before its files are cut back,
 * and no journal is written until startSaving has named it.
 */
#include "core/run_journal.h"

#include <algorithm>
#include <charconv>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace kestrail {

namespace {

constexpr std::string_view kJournalForm = "KESTRAIL JOURNAL 2";
constexpr std::size_t kKeptCapacity = 4096;

// Fills the digits from the right, so the text is always 16 long with leading zeros: 255 gives
// fourteen zeros and "ff".
std::string hexText(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 16; i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

// The number must end at a blank or at the end of the text, so "12x" is refused; one blank after
// it is taken too. On failure `text` stays as it was.
bool takeHex(std::string_view& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value, 16);
  if (error != std::errc() || (rest != end && *rest != ' ')) return false;
  text.remove_prefix(static_cast<std::size_t>(rest - text.data()));
  if (!text.empty()) text.remove_prefix(1);
  return true;
}

// Reads one decimal number (with an optional "-") from the front of `text`, and the blank
// after it when one follows.
bool takeNumber(std::string_view& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || (rest != end && *rest != ' ')) return false;
  text.remove_prefix(static_cast<std::size_t>(rest - text.data()));
  if (!text.empty()) text.remove_prefix(1);
  return true;
}

// Goes through the signed reader, so a value above the signed 64-bit maximum is refused like a
// negative one.
bool takeUnsigned(std::string_view& text, std::uint64_t& value) {
  std::int64_t signedValue = 0;
  if (!takeNumber(text, signedValue) || signedValue < 0) return false;
  value = static_cast<std::uint64_t>(signedValue);
  return true;
}

// The next line of `text` (without its LF); false when no whole line is left.
bool takeLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

bool takeField(std::string_view& line, std::string_view label) {
  if (!line.starts_with(label)) return false;
  line.remove_prefix(label.size());
  return true;
}

}  // namespace

// Feeding the result back in as `digest` continues the sum: two pieces digested in turn give the
// same value as their joined bytes. identityUpTo relies on this to extend a digest without
// rereading.
std::uint64_t digestOf(std::string_view bytes, std::uint64_t digest) {
  for (char c : bytes) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ull;
  }
  return digest;
}

std::string encodeCheckpoint(const Checkpoint& checkpoint) {
  std::string text(kJournalForm);
  text += "\nSEQUENCE " + std::to_string(checkpoint.sequence);
  text += checkpoint.done ? "\nSTATE done" : "\nSTATE working";
  text += "\nINBOUND " + hexText(checkpoint.inbound.digest);
  text += "\nNEXT " + std::to_string(checkpoint.nextMessage) + "\n";
  for (const CheckpointFile& file : checkpoint.files) {
    text += "FILE " + std::to_string(file.length) + " " + file.name + "\n";
  }
  // The sum is taken before this line is appended, so it covers everything up to the LF before
  // "CHECK".
  text += "CHECK " + hexText(digestOf(text)) + "\nEND\n";
  return text;
}

namespace {

// The lines of a record before its check line.
bool decodeBody(std::string_view& text, Checkpoint& checkpoint) {
  std::string_view line;
  if (!takeLine(text, line) || line != kJournalForm) return false;
  if (!takeLine(text, line) || !takeField(line, "SEQUENCE ") ||
      !takeUnsigned(line, checkpoint.sequence) || !line.empty()) {
    return false;
  }
  if (!takeLine(text, line) || (line != "STATE working" && line != "STATE done")) return false;
  checkpoint.done = line == "STATE done";
  BatchIdentity& inbound = checkpoint.inbound;
  if (!takeLine(text, line) || !takeField(line, "INBOUND ") || !takeHex(line, inbound.digest) ||
      !line.empty()) {
    return false;
  }
  if (!takeLine(text, line) || !takeField(line, "NEXT ") ||
      !takeNumber(line, checkpoint.nextMessage) || !line.empty() || checkpoint.nextMessage < 0) {
    return false;
  }
  // The name is whatever follows the length, so blanks in it survive: "FILE 120 A B" gives length
  // 120 and name "A B". A line without a name spoils the record.
  while (text.starts_with("FILE ")) {
    CheckpointFile file;
    if (!takeLine(text, line) || !takeField(line, "FILE ") || !takeNumber(line, file.length) ||
        file.length < 0 || line.empty()) {
      return false;
    }
    file.name = std::string(line);
    checkpoint.files.push_back(std::move(file));
  }
  return true;
}

}  // namespace

std::optional<Checkpoint> decodeCheckpoint(std::string_view text) {
  const std::string_view record = text;
  Checkpoint checkpoint;
  if (!decodeBody(text, checkpoint)) return std::nullopt;
  // decodeBody has shortened `text` by what it read, so the difference in size is exactly the part
  // the check sum covers.
  const std::string_view body = record.substr(0, record.size() - text.size());
  std::string_view line;
  std::uint64_t check = 0;
  if (!takeLine(text, line) || !takeField(line, "CHECK ") || !takeHex(line, check) ||
      !line.empty() || check != digestOf(body)) {
    return std::nullopt;
  }
  // Bytes after this line are ignored, which lets a slot carry padding or the remains of a longer,
  // older record.
  if (!takeLine(text, line) || line != "END") return std::nullopt;
  return checkpoint;
}

std::optional<Checkpoint> newestCheckpoint(std::string_view journalBytes) {
  std::optional<Checkpoint> first = decodeCheckpoint(journalBytes);
  std::optional<Checkpoint> second;
  if (journalBytes.size() > static_cast<std::size_t>(kJournalSlotSize)) {
    second = decodeCheckpoint(journalBytes.substr(static_cast<std::size_t>(kJournalSlotSize)));
  }
  if (first && second) return second->sequence > first->sequence ? second : first;
  return first ? first : second;
}

const std::string& RunJournal::opening(std::string_view name) { return opening("", name); }

const std::string& RunJournal::opening(std::string_view directory, std::string_view name) {
  // A name built from a very long word is not kept allocated once a short one follows.
  if (lastFileOpened_.capacity() > kKeptCapacity) std::string().swap(lastFileOpened_);
  lastFileOpened_.assign(directory);
  lastFileOpened_.append(name);
  return lastFileOpened_;
}

CheckpointFile* RunJournal::currentFile(std::string_view name) {
  for (CheckpointFile& file : current_) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// A file already known only has its present length updated; its checkpoint length stays, as that
// is where a cut-back must end. A new file enters all three lists at its opening length, so either
// kind of cut-back can undo what is written to it.
void RunJournal::replyFileOpened(std::string_view name, std::int64_t lengthAtOpen) {
  if (CheckpointFile* file = currentFile(name)) {
    file->length = lengthAtOpen;
    return;
  }
  checkpoint_.files.push_back({std::string(name), lengthAtOpen});
  current_.push_back({std::string(name), lengthAtOpen});
  answered_.push_back({std::string(name), lengthAtOpen});
  newFiles_.emplace_back(name);
  save();
}

void RunJournal::replyFileClosed(std::string_view name, std::int64_t length) {
  CheckpointFile* file = currentFile(name);
  if (file == nullptr) return;
  // Only growth since the last known length counts towards the group: a file opened at 100 bytes
  // and closed at 150 adds 50.
  if (length > file->length) groupBytes_ += length - file->length;
  file->length = length;
  if (std::find(unsynced_.begin(), unsynced_.end(), name) == unsynced_.end()) {
    unsynced_.emplace_back(name);
  }
}

bool RunJournal::groupIsFull() const {
  if (groupRequests_ >= limits_.requests || groupBytes_ >= limits_.bytes) return true;
  const std::int64_t since = files_.clock().steadyNanoseconds() - groupStarted_;
  return since >= std::chrono::nanoseconds(limits_.time).count();
}

// The first request of a group starts its clock. Copying the present lengths here marks the point
// to which rollBack can return if the next request fails halfway.
void RunJournal::requestAnswered(std::int64_t nextMessage) {
  if (groupRequests_ == 0) groupStarted_ = files_.clock().steadyNanoseconds();
  answeredNext_ = nextMessage;
  answered_ = current_;
  ++groupRequests_;
  if (groupIsFull()) commit();
}

// Moves only forwards, and neither counts as a request nor commits by itself. With nothing
// pending, the committed offset is the one to pass.
void RunJournal::readTo(std::int64_t next) {
  const std::int64_t answered = answeredNext_ >= 0 ? answeredNext_ : checkpoint_.nextMessage;
  if (next <= answered) return;
  answeredNext_ = next;
  answered_ = current_;
}

void RunJournal::commit() {
  // Each file the group wrote is on the disk, and the name of each that joined, before the
  // checkpoint counts their bytes.
  for (const std::string& name : unsynced_) files_.syncFile(name);
  for (const std::string& name : newFiles_) files_.syncDirectoryOf(name);
  unsynced_.clear();
  newFiles_.clear();
  // With nothing answered since the last commit the files are still synced, but the checkpoint
  // stays and no record is written.
  if (answeredNext_ >= 0) {
    // Digests only the newly answered bytes: going from offset 1000 to 1500 reads 500 bytes and
    // continues the committed digest.
    if (std::optional<BatchIdentity> identity =
            identityUpTo(answeredNext_, checkpoint_.nextMessage, checkpoint_.inbound)) {
      checkpoint_.inbound = *identity;
    } else {
      raiseError(kInputPastEnd, batchName_);  // the batch is shorter than what was answered
    }
    checkpoint_.nextMessage = answeredNext_;
    checkpoint_.files = answered_;
    save();
  }
  answeredNext_ = -1;
  groupRequests_ = 0;
  groupBytes_ = 0;
}

// Only ever shortens files. Errors are caught per file, so one that fails does not keep the others
// from being cut, and the first failure is kept for the caller to raise.
void RunJournal::cutBack(const std::vector<CheckpointFile>& lengths) {
  for (const CheckpointFile& file : lengths) {
    try {
      // A file that is gone, or not longer, holds nothing of the unanswered request.
      if (!files_.fileExists(file.name)) continue;
      ByteReader reader(files_, file.name);
      const std::int64_t length = reader.length();
      reader.close();
      if (length > file.length) files_.truncateFile(file.name, file.length);
    } catch (const DosError& error) {
      if (!failedCutBack_) failedCutBack_ = FailedCutBack{file.name, file.length, error.number()};
    }
  }
}

void RunJournal::rollBack() {
  failedCutBack_.reset();
  bool committed = false;
  if (answeredNext_ >= 0) {
    // What was answered completely stays answered: the failed request's part goes, the rest
    // is made durable and counted.
    cutBack(answered_);
    // A commit would count the answered lengths, so it is tried only when every file could be cut
    // to them.
    if (!failedCutBack_) {
      try {
        commit();
        committed = true;
      } catch (const DosError&) {
        // Then the last checkpoint decides, as after a kill.
      }
    }
    // A failure of the first attempt no longer matters; only one from the cut-back below is raised
    // at the end.
    failedCutBack_.reset();
  }
  if (!committed) cutBack(checkpoint_.files);
  current_ = checkpoint_.files;
  answered_ = checkpoint_.files;
  answeredNext_ = -1;
  unsynced_.clear();
  groupRequests_ = 0;
  groupBytes_ = 0;
  if (failedCutBack_) raiseError(failedCutBack_->errorNumber);
}

void RunJournal::cutBackToCheckpoint() {
  failedCutBack_.reset();
  cutBack(checkpoint_.files);
  current_ = checkpoint_.files;
  answered_ = checkpoint_.files;
  if (failedCutBack_) raiseError(failedCutBack_->errorNumber, failedCutBack_->name);
}

std::optional<BatchIdentity> RunJournal::identityUpTo(std::int64_t length, std::int64_t from,
                                                      BatchIdentity start) {
  constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  if (length == from || batchName_.empty()) return start;  // no batch told: nothing to digest
  if (length < from) return std::nullopt;
  ByteReader batch(files_, batchName_);
  for (std::int64_t at = from; at < length;) {
    const auto count = static_cast<std::size_t>(std::min(length - at, kPiece));
    // Read positions count from 1 while `at` counts from 0. Advancing by the size received lets a
    // short read simply continue.
    const std::string piece = batch.read(at + 1, count);
    if (piece.empty()) return std::nullopt;  // the batch ends before
    start.digest = digestOf(piece, start.digest);
    at += static_cast<std::int64_t>(piece.size());
  }
  batch.close();
  return start;
}

// The file lengths and the sequence are kept even when the batch differs, so cutBackToCheckpoint
// can still remove unanswered parts and later records still number higher. A batch shorter than
// the answered part counts as different.
bool RunJournal::adopt(const Checkpoint& earlier) {
  checkpoint_ = earlier;
  checkpoint_.done = false;
  const std::optional<BatchIdentity> identity =
      identityUpTo(earlier.nextMessage, 0, BatchIdentity{});
  const bool same = identity && *identity == earlier.inbound;
  if (!same) {
    checkpoint_.nextMessage = 0;
    checkpoint_.inbound = BatchIdentity{};
  }
  current_ = checkpoint_.files;
  answered_ = checkpoint_.files;
  return same;
}

// The sequence survives because newestCheckpoint picks the higher number; restarting at 0 could
// let an older record win.
void RunJournal::forgetCheckpoint() {
  const std::uint64_t sequence = checkpoint_.sequence;
  checkpoint_ = Checkpoint{};
  checkpoint_.sequence = sequence;
  current_.clear();
  answered_.clear();
  answeredNext_ = -1;
}

void RunJournal::startSaving(std::string_view journalName) {
  journalName_.assign(journalName);
  journalInPlace_ = false;
}

// The commit comes first, so the record marked done already holds the final offset and lengths.
void RunJournal::finish() {
  commit();
  checkpoint_.done = true;
  save();
}

void RunJournal::discard() {
  if (!isSaving()) return;
  if (files_.fileExists(journalName_)) files_.deleteFile(journalName_);
  journalName_.clear();
  journalInPlace_ = false;
}

// Writes the checkpoint as the next record, either as a whole new file or into one slot of the
// existing one. Without a journal name it does nothing, so the sequence does not move either.
void RunJournal::save() {
  if (!isSaving()) return;
  ++checkpoint_.sequence;
  const std::string record = encodeCheckpoint(checkpoint_);
  if (!journalInPlace_ || record.size() > static_cast<std::size_t>(kJournalSlotSize)) {
    // Made whole aside and renamed into place: the journal never exists without a record. Both
    // slots are laid out at once, so writing the second never needs new room on the disk.
    std::string bytes = record;
    // The padding is line feeds, so the second slot holds no record until one is written there.
    bytes.resize(std::max(bytes.size(), static_cast<std::size_t>(2 * kJournalSlotSize)), '\n');
    files_.writeFileAtomically(journalName_, bytes);
    files_.syncDirectoryOf(journalName_);
    files_.hideFile(journalName_);
    // A record too large for a slot leaves this false, so the next save makes the whole file
    // again.
    journalInPlace_ = record.size() <= static_cast<std::size_t>(kJournalSlotSize);
    // Rounds up to even, because the new file's record lies in the first slot: 1 becomes 2, the
    // next save uses 3, and odd numbers go to the second slot.
    checkpoint_.sequence += checkpoint_.sequence % 2;  // the next record goes to the other slot
    return;
  }
  // In place, in the slot that does not hold the newest record.
  BinaryFile journal(files_, journalName_);
  // Even sequences start at position 1 and odd ones at 32769, so successive saves alternate and
  // the previous record stays whole until this one is synced.
  journal.write(static_cast<std::int64_t>(checkpoint_.sequence % 2) * kJournalSlotSize + 1, record);
  journal.syncToDisk();
  journal.close();
}

}  // namespace kestrail
