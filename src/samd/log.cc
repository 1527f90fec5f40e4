#include "samd/log.h"

#include <unistd.h>

#include <string>

#include "platform/interrupted.h"

namespace kestrail::samd {

void logLine(std::string_view text) {
  std::string line = "samd: ";
  line += text;
  line += '\n';
  writeWhole(STDERR_FILENO, line);  // one write a line, retried when a signal interrupts it
}

}  // namespace kestrail::samd
