/*
 * Turns the work record into CR LF lines and back, and keeps it in one file that is replaced
 * whole. The decoder eats the text from the front, one line at a time, and copies each field into
 * the record. A missing, malformed or surplus line gives std::nullopt, so a damaged record counts
 * as none.
 */
#include "fbb/fbb_work_record.h"

#include "platform/files.h"

namespace kestrail::fbb {

namespace {

// The next line of `text` without its CR LF; false when no whole line is left.
bool takeLine(std::string_view& text, std::string_view& line) {
  std::size_t end = text.find("\r\n");
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 2);
  return true;
}

// Splits "<word> <rest>" at the first blank.
bool splitWord(std::string_view line, std::string_view& word, std::string_view& rest) {
  std::size_t blank = line.find(' ');
  // Both parts must hold something: "END", " x" and "ENTRY " are all refused.
  if (blank == std::string_view::npos || blank == 0 || blank + 1 >= line.size()) return false;
  word = line.substr(0, blank);
  rest = line.substr(blank + 1);
  return true;
}

std::optional<std::int64_t> lengthOf(std::string_view digits) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string encodeWorkRecord(const WorkRecord& record) {
  std::string text = "ENTRY " + record.spoolName + " " + record.baseName + "\r\n";
  if (record.import != ImportState::notYet) {
    text += std::string(record.import == ImportState::appending ? "APPENDING " : "APPENDED ") +
            std::to_string(record.importLengthBefore) + " " + record.importFile + "\r\n";
  }
  return text + "END\r\n";
}

std::optional<WorkRecord> decodeWorkRecord(std::string_view text) {
  std::string_view line, word, rest, value;
  if (!takeLine(text, line) || !splitWord(line, word, rest) || word != "ENTRY") {
    return std::nullopt;
  }
  WorkRecord record;
  // `rest` may be input and output at once because splitWord takes the line by value. A further
  // blank is refused, as in "A B C".
  if (!splitWord(rest, value, rest) || rest.find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  record.spoolName = std::string(value);
  record.baseName = std::string(rest);
  if (!takeLine(text, line)) return std::nullopt;
  // "END" has no blank, so it fails splitWord, the state stays notYet and the line goes to the
  // check at the end.
  if (splitWord(line, word, rest) && (word == "APPENDING" || word == "APPENDED")) {
    record.import = word == "APPENDING" ? ImportState::appending : ImportState::appended;
    if (!splitWord(rest, value, rest)) return std::nullopt;
    std::optional<std::int64_t> length = lengthOf(value);
    if (!length) return std::nullopt;
    record.importLengthBefore = *length;
    // The remainder is taken whole, so the path may contain blanks.
    record.importFile = std::string(rest);
    if (!takeLine(text, line)) return std::nullopt;
  }
  if (line != "END" || !text.empty()) return std::nullopt;
  return record;
}

std::optional<WorkRecord> readWorkRecord(FileSystem& files) {
  if (!files.fileExists(kWorkRecordName)) return std::nullopt;
  ByteReader file(files, kWorkRecordName);
  std::string text = file.read(1, static_cast<std::size_t>(file.length()));
  file.close();
  return decodeWorkRecord(text);
}

void writeWorkRecord(FileSystem& files, const WorkRecord& record) {
  files.writeFileAtomically(kWorkRecordName, encodeWorkRecord(record));
  files.syncDirectoryOf(kWorkRecordName);
}

void removeWorkRecord(FileSystem& files) {
  if (files.fileExists(kWorkRecordName)) files.deleteFile(kWorkRecordName);
}

}  // namespace kestrail::fbb
