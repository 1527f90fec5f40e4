/*
 * Replaces control bytes below 0x20, except tab, with "?", keeping the text's length.
 */
#include "run/request_message.h"

namespace kestrail {

std::string outputSafe(std::string_view inboundText) {
  std::string safe(inboundText);
  for (char& c : safe) {
    // Without the cast, a signed char of 0x80 or above would compare below 0x20 and be replaced.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t') c = '?';
  }
  return safe;
}

}  // namespace kestrail
