#pragma once
// The test settings a program of this build honours at the start of a batch.

#include "run/main_loop.h"

namespace kestrail {

// Reads KESTRAIL_TEST_NOW (fixes the clock), KESTRAIL_TEST_FREE_MEMORY (the memory figure) and
// KESTRAIL_TEST_FAIL_WRITE (makes the Nth write fail); none of them is set when a BBS starts
// the program.
void applyTestSeams();

// The batch's settings with KESTRAIL_TEST_MUX_DEADLINE_MS (milliseconds, 1 to 3600000) as the
// callsign service's deadline; the defaults when it is not set.
BatchOptions testBatchOptions();

}  // namespace kestrail
