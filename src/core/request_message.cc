/*
 * Replaces control bytes in inbound text by appending it first and rewriting only the appended
 * part, so what `out` already held stays untouched.
 */
#include "core/request_message.h"

namespace kestrail {

std::string outputSafe(std::string_view inboundText) {
  std::string safe;
  appendOutputSafe(safe, inboundText);
  return safe;
}

void appendOutputSafe(std::string& out, std::string_view inboundText) {
  std::size_t from = out.size();
  out += inboundText;
  for (std::size_t i = from; i < out.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x20 && byte != '\t') out[i] = '?';
  }
}

}  // namespace kestrail
