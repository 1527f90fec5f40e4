#pragma once
// Small helpers shared by the fuzz harnesses.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace fuzz_support {

// A broken expectation of a harness is a finding: stop so that libFuzzer keeps the input.
inline void check(bool condition) {
  if (!condition) std::abort();
}

// Writes `content` as the whole file `name`.
inline void writeFile(const std::string& name, std::string_view content) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  check(file != nullptr);
  check(content.empty() || std::fwrite(content.data(), 1, content.size(), file) == content.size());
  check(std::fclose(file) == 0);
}

// Moves into a new private directory under /tmp named after `pattern` (ending in XXXXXX) and
// sets the process up for whole batches there: no callsign service, a fixed memory figure.
inline void enterPrivateBatchDirectory(std::string pattern) {
  char* dir = ::mkdtemp(pattern.data());
  check(dir != nullptr);
  check(::chdir(dir) == 0);
  ::setenv("KESTRAIL_MUX_DIR", "/nonexistent/kestrail-fuzz-mux", 1);
  ::unsetenv("SAMAPI");
  kestrail::setFreeMemoryForTesting(245760);
}

}  // namespace fuzz_support
