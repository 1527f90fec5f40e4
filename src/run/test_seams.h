#pragma once
// The test settings a program of this build honours at the start of a batch.

namespace kestrail {

// Reads KESTRAIL_TEST_NOW (fixes the clock), KESTRAIL_TEST_FREE_MEMORY (the memory figure) and
// KESTRAIL_TEST_FAIL_WRITE (makes the Nth write fail); none of them is set when a BBS starts
// the program.
void applyTestSeams();

}  // namespace kestrail
