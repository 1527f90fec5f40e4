#pragma once
// The host of a whole program under test: the real disk interposed and a clock, set from the
// KESTRAIL_TEST_* variables of the environment. Only the tests' own entry points use it.

#include <memory>

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "run/main_loop.h"
#include "testing/test_host.h"

namespace kestrail::testing {

struct ProgramHost {
  ProgramHost();
  // The batch's settings with the deadline and lock wait of the environment.
  BatchOptions batchOptions() const;

  RealDisk realDisk;
  InterposedDisk disk;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<FileSystem> filesOfProgram;
  FileSystem& files;
  StandardErrorDiagnostics diagnostics;
};

}  // namespace kestrail::testing
