// samd: the resident callsign service beside the BBS.
#include <cstdio>
#include <string>
#include <vector>

#include "samd/server.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrail::samd::SamdOptions options;
  std::string error = kestrail::samd::parseSamdArguments(arguments, options);
  if (!error.empty()) {
    std::fprintf(stderr, "samd: %s\nusage: samd [--id N] [--dir DIR] DATABASE...\n", error.c_str());
    return 2;
  }
  return kestrail::samd::runSamd(options);
}
