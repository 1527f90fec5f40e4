#include "samd/log.h"

#include <cstdio>
#include <string>

namespace kestrail::samd {

void logLine(std::string_view text) {
  std::string line = "samd: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kestrail::samd
