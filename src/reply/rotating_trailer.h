#pragma once
#include <string>

#include "run/run_config.h"

namespace kestrail {

// The next line of homeDir + "ROTATE.TRL" with CR LF appended, or "" when there is none.
// Handles every failure of its own.
std::string takeRotatingLine(const RunConfig& config);

}  // namespace kestrail
