#pragma once
// Small helpers shared by the fuzz harnesses.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_support {

// A broken expectation of a harness is a finding: stop so that libFuzzer keeps the input.
inline void check(bool condition) {
  if (!condition) std::abort();
}

// Writes `content` as the whole file `name`.
inline void writeFile(const std::string& name, std::string_view content) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  check(file != nullptr);
  check(std::fwrite(content.data(), 1, content.size(), file) == content.size());
  check(std::fclose(file) == 0);
}

}  // namespace fuzz_support
