// The kestrail-fbb program: LinFBB's per-message server for Kestrail. FBB runs it in its server
// directory, Kestrail's working directory, as "./kestrail-fbb <data>/l_servNN.in" and reads its
// exit status: 0 marks the request done, 10 keeps it.

#include "fbb/fbb_command.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  kestrail::RealDisk disk;
  kestrail::SystemClock clock;
  kestrail::FileSystem files(disk, clock);
  kestrail::StandardErrorDiagnostics diagnostics;
  return kestrail::fbb::runFbbCommand(argc, argv, files, diagnostics);
}
