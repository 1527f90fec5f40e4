#pragma once
// kestrail-fbb's command line: the options, the server file FBB names, the request answered and
// one line on standard error; returns the exit status FBB reads (0 answered, 10 kept).

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "run/main_loop.h"

namespace kestrail::fbb {

int runFbbCommand(int argc, char** argv, FileSystem& files, Diagnostics& diagnostics,
                  const BatchOptions& options = {});

}  // namespace kestrail::fbb
