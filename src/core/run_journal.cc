#include "core/run_journal.h"

#include <charconv>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace kestrail {

namespace {

constexpr std::string_view kJournalForm = "KESTRAIL JOURNAL 1";
constexpr std::size_t kKeptCapacity = 4096;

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

std::string encodeCheckpoint(const Checkpoint& checkpoint) {
  const FileIdentity& inbound = checkpoint.inbound;
  std::string text(kJournalForm);
  text += "\nINBOUND " + std::to_string(inbound.device) + " " + std::to_string(inbound.inode) +
          " " + std::to_string(inbound.size) + " " + std::to_string(inbound.modifiedNanoseconds);
  text += "\nNEXT " + std::to_string(checkpoint.nextMessage) + "\n";
  for (const CheckpointFile& file : checkpoint.files) {
    text += "FILE " + std::to_string(file.length) + " " + file.name + "\n";
  }
  text += "END\n";
  return text;
}

std::optional<Checkpoint> decodeCheckpoint(std::string_view text) {
  Checkpoint checkpoint;
  std::string_view line;
  if (!takeLine(text, line) || line != kJournalForm) return std::nullopt;
  FileIdentity& inbound = checkpoint.inbound;
  if (!takeLine(text, line) || !takeField(line, "INBOUND ") ||
      !takeUnsigned(line, inbound.device) || !takeUnsigned(line, inbound.inode) ||
      !takeNumber(line, inbound.size) || !takeNumber(line, inbound.modifiedNanoseconds) ||
      !line.empty()) {
    return std::nullopt;
  }
  if (!takeLine(text, line) || !takeField(line, "NEXT ") ||
      !takeNumber(line, checkpoint.nextMessage) || !line.empty()) {
    return std::nullopt;
  }
  while (takeLine(text, line)) {
    if (line == "END") return text.empty() ? std::optional(checkpoint) : std::nullopt;
    CheckpointFile file;
    if (!takeField(line, "FILE ") || !takeNumber(line, file.length) || line.empty()) {
      return std::nullopt;
    }
    file.name = std::string(line);
    checkpoint.files.push_back(std::move(file));
  }
  return std::nullopt;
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

void RunJournal::replyFileOpened(std::string_view name, std::int64_t lengthAtOpen) {
  if (CheckpointFile* file = currentFile(name)) {
    file->length = lengthAtOpen;
    return;
  }
  checkpoint_.files.push_back({std::string(name), lengthAtOpen});
  current_.push_back({std::string(name), lengthAtOpen});
  save();
}

void RunJournal::replyFileClosed(std::string_view name, std::int64_t length) {
  if (CheckpointFile* file = currentFile(name)) file->length = length;
}

void RunJournal::requestAnswered(std::int64_t nextMessage) {
  checkpoint_.nextMessage = nextMessage;
  checkpoint_.files = current_;
  save();
}

void RunJournal::rollBack() {
  failedCutBack_.reset();
  for (const CheckpointFile& file : checkpoint_.files) {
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
  current_ = checkpoint_.files;
  if (failedCutBack_) raiseError(failedCutBack_->errorNumber);
}

void RunJournal::adopt(const Checkpoint& earlier) {
  const FileIdentity inbound = checkpoint_.inbound;
  checkpoint_ = earlier;
  if (!(earlier.inbound == inbound)) checkpoint_.nextMessage = 0;
  checkpoint_.inbound = inbound;
  current_ = checkpoint_.files;
}

void RunJournal::startSaving(std::string_view journalName) { journalName_.assign(journalName); }

void RunJournal::discard() {
  if (!isSaving()) return;
  if (files_.fileExists(journalName_)) files_.deleteFile(journalName_);
  journalName_.clear();
}

void RunJournal::save() {
    if (!isSaving()) return;
  files_.writeFileAtomically(journalName_, encodeCheckpoint(checkpoint_));
  // The new journal's name is on the disk before the run goes on.
  files_.syncDirectoryOf(journalName_);
}

}  // namespace kestrail
