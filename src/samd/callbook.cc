#include "samd/callbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/text.h"

namespace kestrail::samd {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint64_t hashOf(std::string_view callsign) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : callsign) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The `index`-th (0-based) field of a pipe-delimited record; empty when the record is shorter.
std::string_view pipeField(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) return {};
    line.remove_prefix(bar + 1);
  }
  return line.substr(0, line.find('|'));
}

struct FileReader {
  Disk& disk;
  int fd = -1;
  ~FileReader() {
    if (fd >= 0) disk.close(fd);
  }
};

// Takes the lines of one callbook file in turn: settles the format on the first line that holds
// anything, then adds each line's record.
struct LineTaker {
  Callbook& callbook;
  LoadReport& report;
  bool firstLine = true;
  bool formatKnown = false;

  void take(std::string_view line) {
    if (firstLine) line = withoutByteOrderMark(line);
    firstLine = false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!formatKnown && !settleFormat(line)) return;
    if (report.format == CallbookFormat::ulsEn) {
      takeEnRecord(line);
    } else {
      takeListLine(line);
    }
  }

  // False while the line is empty or a comment, so that the next one decides.
  bool settleFormat(std::string_view line) {
    std::string_view start = trimmed(line);
    if (start.empty() || start.front() == '#') return false;
    formatKnown = true;
    report.format = start.starts_with("EN|") ? CallbookFormat::ulsEn : CallbookFormat::plainList;
    return true;
  }

  // Field 5 the call sign, field 9 the first name; other record types are passed over.
  void takeEnRecord(std::string_view line) {
    if (!line.starts_with("EN|")) {
      ++report.skipped;
      return;
    }
    count(callbook.add(trimmed(pipeField(line, 4)), pipeField(line, 8)));
  }

  // "CALLSIGN NAME..." with "#" starting a comment; comments and empty lines are not records.
  void takeListLine(std::string_view line) {
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) return;
    std::size_t end = 0;
    while (end < line.size() && !isSpace(line[end])) ++end;
    count(callbook.add(line.substr(0, end), line.substr(end)));
  }

  void count(bool added) {
    if (added) {
      ++report.entries;
    } else {
      ++report.skipped;
    }
  }
};

// Hands every line of `data` to the taker; a line that runs past the end of `data` is kept in
// `carry` for the next chunk.
void takeChunk(std::string_view data, std::string& carry, LineTaker& taker) {
  for (std::size_t newline; (newline = data.find('\n')) != std::string_view::npos;) {
    if (carry.empty()) {
      taker.take(data.substr(0, newline));
    } else {
      carry.append(data.substr(0, newline));
      taker.take(carry);
      carry.clear();
    }
    data.remove_prefix(newline + 1);
  }
  carry.append(data);
}

// Streams the open file through the taker in large chunks (only a line that spans two chunks is
// copied). Returns the error text, "" when the whole file was read.
std::string readLines(Disk& disk, int fd, LineTaker& taker, const std::stop_token& stop) {
  std::string chunk(std::size_t{1} << 20, '\0');
  std::string carry;
  while (!stop.stop_requested()) {
    ssize_t n = disk.read(fd, chunk.data(), chunk.size());
    if (n < 0) return std::strerror(errno);
    if (n == 0) {
      if (!carry.empty()) taker.take(carry);
      return "";
    }
    takeChunk(std::string_view(chunk.data(), static_cast<std::size_t>(n)), carry, taker);
  }
  return "stopped";
}

}  // namespace

std::string normalisedCallsign(std::string_view text) {
  if (text.empty() || text.size() > kMaxCallsignLength) return {};
  std::string result;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return {};
    result += upper(c);
  }
  return result;
}

std::string normalisedName(std::string_view text) {
  std::string result;
  for (char c : text) {
    bool blank = static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    if (blank) {
      if (!result.empty() && result.back() != ' ') result += ' ';
    } else {
      result += upper(c);
    }
  }
  if (result.size() > kMaxFirstNameLength) result.resize(kMaxFirstNameLength);
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

std::string_view Callbook::callsignAt(std::uint32_t offset) const {
  auto length = static_cast<unsigned char>(arena_[offset]);
  return std::string_view(arena_).substr(offset + 1, length);
}

std::size_t Callbook::slotFor(std::string_view callsign) const {
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashOf(callsign) & mask;
  while (slots_[slot] != 0 && callsignAt(slots_[slot] - 1) != callsign) slot = (slot + 1) & mask;
  return slot;
}

void Callbook::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  for (std::uint32_t entry : old) {
    if (entry != 0) slots_[slotFor(callsignAt(entry - 1))] = entry;
  }
}

bool Callbook::add(std::string_view callsign, std::string_view firstName) {
  std::string call = normalisedCallsign(callsign);
  if (call.empty()) return false;
  std::string name = normalisedName(firstName);
  // Keep the index at most half full so that probes stay short.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  if (arena_.size() + call.size() + name.size() + 2 >= UINT32_MAX) {
    throw std::length_error("callbook larger than 4 GiB");
  }
  auto offset = static_cast<std::uint32_t>(arena_.size());
  arena_ += static_cast<char>(call.size());
  arena_ += call;
  arena_ += static_cast<char>(name.size());
  arena_ += name;
  std::size_t slot = slotFor(call);
  if (slots_[slot] == 0) ++count_;
  slots_[slot] = offset + 1;  // a repeated callsign: the newer entry replaces the older one
  return true;
}

std::optional<std::string_view> Callbook::firstName(std::string_view callsign) const {
  if (slots_.empty()) return std::nullopt;
  std::string call = normalisedCallsign(callsign);
  if (call.empty()) return std::nullopt;
  std::uint32_t entry = slots_[slotFor(call)];
  if (entry == 0) return std::nullopt;
  std::uint32_t nameAt = entry - 1 + 1 + static_cast<unsigned char>(arena_[entry - 1]);
  auto length = static_cast<unsigned char>(arena_[nameAt]);
  return std::string_view(arena_).substr(nameAt + 1, length);
}

const char* formatName(CallbookFormat format) {
  return format == CallbookFormat::ulsEn ? "FCC ULS EN.dat" : "plain list";
}

LoadReport loadCallbookFile(Disk& disk, const std::string& path, Callbook& callbook,
                            const std::stop_token& stop) {
  LoadReport report;
  FileReader file{disk};
  file.fd = disk.open(path, O_RDONLY, 0);
  if (file.fd < 0) {
    report.error = std::strerror(errno);
    return report;
  }
  LineTaker taker{callbook, report};
  report.error = readLines(disk, file.fd, taker, stop);
  return report;
}

}  // namespace kestrail::samd
