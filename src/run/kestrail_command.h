#pragma once
// kestrail's command line: --help and --version answered without touching a file, otherwise
// one batch for the command tail. The exit status is 0, as a BBS expects, unless
// KESTRAIL_FAILURE_STATUS asks for another after a run that failed or could not begin.

#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "run/main_loop.h"

namespace kestrail {

int runKestrailCommand(const std::vector<std::string>& arguments, FileSystem& files,
                       Diagnostics& diagnostics, const BatchOptions& options = {});

}  // namespace kestrail
