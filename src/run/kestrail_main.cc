// The kestrail program: runs one batch over the exchange files named on the command line.

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "run/kestrail_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrail::RealDisk disk;
  kestrail::SystemClock clock;
  kestrail::FileSystem files(disk, clock);
  kestrail::StandardErrorDiagnostics diagnostics;
  return kestrail::runKestrailCommand(arguments, files, diagnostics);
}
