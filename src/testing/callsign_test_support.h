#pragma once
// Shared set-up of the callsign tests: a private multiplex directory in a fresh test directory,
// named by KESTRAIL_MUX_DIR, and SAMAPI unset, so every lookup starts from the defaults. The
// lookup client's diagnostic lines are kept in `reports` instead of going to standard error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "callsign/callsign_lookup.h"
#include "platform/diagnostics.h"
#include "testing/test_dir.h"

namespace kestrail::testing {

class PrivateMuxDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    muxDir = dir.file("mux");
    ::mkdir(muxDir.c_str(), 0700);
    ::setenv("KESTRAIL_MUX_DIR", muxDir.c_str(), 1);
    ::unsetenv("SAMAPI");
    divertDiagnosticsForTesting([this](std::string_view line) { reports.emplace_back(line); });
  }
  void TearDown() override {
    divertDiagnosticsForTesting({});
    ::unsetenv("KESTRAIL_MUX_DIR");
    ::unsetenv("SAMAPI");
  }

  TestDir dir;
  std::string muxDir;
  CallsignClient lookupClient;
  std::vector<std::string> reports;
};

}  // namespace kestrail::testing
