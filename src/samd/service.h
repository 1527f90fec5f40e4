#pragma once
// The answers of the callsign service to the multiplex calls it receives.

#include <cstdint>
#include <string>
#include <string_view>

#include "mux/multiplex.h"
#include "samd/callbook.h"

namespace kestrail::samd {

struct Answer {
  Registers registers;
  std::string bytes;  // replaces the start of the caller's reply buffer
};

// The answer to one call for `identifier`:
// - installation check (AH = identifier, AL = 00h): AX = identifier * 256 + 01h;
// - request 03h (AL = 01h): a short identification text;
// - request 04h (AL = 01h): the record for the callsign after the six leading bytes;
// - anything else: the registers unchanged and no bytes.
// `bytes` is never longer than `replyLength`.
Answer answerCall(const Callbook& callbook, std::uint8_t identifier, const Registers& registers,
                  std::string_view request, std::size_t replyLength);

// The 82-byte record: the callsign at offset 0, blank-padded to offset 70, then the first name
// ended by 00h and padded with 00h to 12 bytes. Without an entry: 82 blanks, no callsign.
std::string queryRecord(const Callbook& callbook, std::string_view callsign);

// The callsign of a 04h request: from offset 6 up to the first blank or 00h.
std::string queriedCallsign(std::string_view request);

}  // namespace kestrail::samd
