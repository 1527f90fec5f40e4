#pragma once
// The callbook of the callsign service: callsign -> first name, loaded from callbook files and
// kept in one byte arena with an open-addressing hash index, so that a full FCC ULS EN.dat
// (about 1.5 million records) fits in a few tens of MB and loads in seconds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace kestrail::samd {

inline constexpr std::size_t kMaxCallsignLength = 15;
inline constexpr std::size_t kMaxFirstNameLength = 11;  // the name field holds 11 + 00h

class Callbook {
 public:
  // Adds or replaces the entry for `callsign` (normalised as normalisedCallsign and
  // normalisedName say). Returns false, adding nothing, when the callsign is not usable.
  bool add(std::string_view callsign, std::string_view firstName);
  // The first name recorded for `callsign` (any letter case), upper case, at most 11 bytes.
  std::optional<std::string_view> firstName(std::string_view callsign) const;
  std::size_t size() const { return count_; }

 private:
  std::size_t slotFor(std::string_view callsign) const;  // its slot, or the empty one to use
  void grow();
  std::string_view callsignAt(std::uint32_t offset) const;

  std::string arena_;                 // per entry: length byte, callsign, length byte, name
  std::vector<std::uint32_t> slots_;  // arena offset + 1; 0 marks an empty slot
  std::size_t count_ = 0;
};

// Upper case (a-z only); empty when the text is not a usable callsign: 1 to 15 bytes, each
// above blank, no DEL.
std::string normalisedCallsign(std::string_view text);

// Upper case (a-z only), control bytes and tabs as blanks, runs of blanks as one, trimmed,
// cut to 11 bytes (and trimmed again).
std::string normalisedName(std::string_view text);

enum class CallbookFormat { ulsEn, plainList };

struct LoadReport {
  std::string error;  // empty when the file was read
  CallbookFormat format = CallbookFormat::plainList;
  std::size_t entries = 0;  // records taken from the file
  std::size_t skipped = 0;  // lines that held no usable record
};

// Reads one callbook file into `callbook`; the format is detected from its first line that is
// neither empty nor a "#" comment: "EN|" starts an FCC ULS EN.dat file (pipe-delimited EN
// records, field 5 the call sign, field 9 the first name; other record types are passed over),
// anything else a plain list of "CALLSIGN NAME..." lines where "#" starts a comment.
// Later entries for a callsign replace earlier ones. A UTF-8 byte-order mark at the start of
// the file is passed over. When `stop` is requested the reading ends with the error "stopped".
LoadReport loadCallbookFile(Disk& disk, const std::string& path, Callbook& callbook,
                            const std::stop_token& stop = {});

const char* formatName(CallbookFormat format);

}  // namespace kestrail::samd
