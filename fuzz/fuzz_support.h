#pragma once
// Small helpers shared by the fuzz harnesses.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/main_loop.h"
#include "testing/recording_console.h"
#include "testing/test_host.h"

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
// sets the process up for whole batches there: no callsign service.
inline void enterPrivateBatchDirectory(std::string pattern) {
  char* dir = ::mkdtemp(pattern.data());
  check(dir != nullptr);
  check(::chdir(dir) == 0);
  ::setenv("KESTRAIL_MUX_DIR", "/nonexistent/kestrail-fuzz-mux", 1);
  ::unsetenv("SAMAPI");
}

// One whole batch in the current directory over `host` (its fixed memory figure and clock),
// with the waits for the disk skipped: the order of the disk's writes is not the fuzzers'
// matter. Checks that what the batch says became of it is what it left: an answered batch is
// gone, a batch kept as bad lies under its ".BAD" name.
inline kestrail::BatchOutcome runBatchHere(kestrail::testing::TestHost& host) {
  host.disk.skipSyncs(true);
  kestrail::testing::RecordingConsole console;
  const kestrail::BatchOutcome outcome =
      kestrail::runBatch(host.files, console, host.diagnostics, "");
  host.files.closeAllFiles();
  if (outcome == kestrail::BatchOutcome::answered) {
    check(::access("MSGXCH.IN", F_OK) != 0 && ::access("MSGXCH.BAD", F_OK) != 0);
  }
  if (outcome == kestrail::BatchOutcome::keptAsBad) check(::access("MSGXCH.BAD", F_OK) == 0);
  return outcome;
}

}  // namespace fuzz_support
