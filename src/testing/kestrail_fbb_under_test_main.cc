// kestrail-fbb as the tests run it: the same command over the real disk, with the test settings
// of the environment applied (testing/program_host.h). Never installed.

#include "fbb/fbb_command.h"
#include "testing/program_host.h"

int main(int argc, char** argv) {
  kestrail::testing::ProgramHost program;
  return kestrail::fbb::runFbbCommand(argc, argv, program.files, program.diagnostics,
                                      program.batchOptions());
}
