/*
 * Answers one multiplex call as a value: answerCall starts from an unchanged copy of the
 * registers, so a call for another identifier or an unknown function goes back as it came. A
 * record request runs through queriedCallsign and then queryRecord, and the reply is cut to the
 * caller's length last.
 */
#include "samd/service.h"

namespace kestrail::samd {

std::string queriedCallsign(std::string_view request) {
  if (request.size() <= 6) return {};
  std::string_view rest = request.substr(6);
  // The explicit length 2 keeps the 00h in the set, which a plain literal would lose; with neither
  // byte found, the whole rest is taken.
  return std::string(rest.substr(0, rest.find_first_of(std::string_view(" \0", 2))));
}

std::string queryRecord(const Callbook& callbook, std::string_view callsign) {
  std::optional<std::string_view> name = callbook.firstName(callsign);
  if (!name) return std::string(kRecordSize, ' ');
  std::string record = normalisedCallsign(callsign);
  record.resize(kNameOffset, ' ');
  record += *name;
  record.resize(kRecordSize, '\0');
  return record;
}

Answer answerCall(const Callbook& callbook, std::uint8_t identifier, const Registers& registers,
                  std::string_view request, std::size_t replyLength) {
  Answer answer{registers, {}};
  if ((registers.ax >> 8) != identifier) return answer;
  auto function = static_cast<std::uint8_t>(registers.ax & 0xFF);
  if (function == 0x00) {
    answer.registers.ax = static_cast<std::uint16_t>(identifier << 8 | 0x01);
  } else if (function == 0x01 && !request.empty() && request[0] == 0x03) {
    answer.bytes = "SAMD Kestrail callsign service, " + std::to_string(callbook.size()) + " calls";
  } else if (function == 0x01 && !request.empty() && request[0] == 0x04) {
    answer.bytes = queryRecord(callbook, queriedCallsign(request));
  }
  if (answer.bytes.size() > replyLength) answer.bytes.resize(replyLength);
  return answer;
}

}  // namespace kestrail::samd
