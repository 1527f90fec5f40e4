#pragma once
// Shared set-up of the callsign tests: a private multiplex directory in a fresh test directory,
// named by KESTRAIL_MUX_DIR, and SAMAPI unset, so every lookup starts from the defaults. The
// lookup client's diagnostic lines are kept in `reports`.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "callsign/callsign_lookup.h"
#include "platform/diagnostics.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::testing {

class PrivateMuxDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    muxDir = dir.file("mux");
    ::mkdir(muxDir.c_str(), 0700);
    ::setenv("KESTRAIL_MUX_DIR", muxDir.c_str(), 1);
    ::unsetenv("SAMAPI");
  }
  void TearDown() override {
    ::unsetenv("KESTRAIL_MUX_DIR");
    ::unsetenv("SAMAPI");
  }

  TestDir dir;
  std::string muxDir;
  RecordingDiagnostics diagnostics;
  CallsignClient lookupClient{diagnostics};
  // The client's diagnostic lines.
  std::vector<std::string>& reports = diagnostics.lines;
};

}  // namespace kestrail::testing
