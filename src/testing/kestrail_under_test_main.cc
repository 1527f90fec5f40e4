// kestrail as the end-to-end tests run it: the same command over the real disk, with the test
// settings of the environment applied. Never installed.
//
//   KESTRAIL_TEST_NOW="YYYY-MM-DD HH:MM:SS"   the local time every text is stamped with
//   KESTRAIL_TEST_FREE_MEMORY=N                 the free memory figure
//   KESTRAIL_TEST_FAULT=<call>:<n>:<errno>,...  disk calls that fail (testing/test_host.h)
//   KESTRAIL_TEST_MUX_DEADLINE_MS=N             the callsign service's deadline
//   KESTRAIL_TEST_LOCK_WAIT=N                   how long a second run waits (milliseconds)

#include <string>
#include <vector>

#include "run/kestrail_command.h"
#include "testing/program_host.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrail::testing::ProgramHost program;
  return kestrail::runKestrailCommand(arguments, program.files, program.diagnostics,
                                      program.batchOptions());
}
