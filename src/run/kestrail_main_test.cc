// The kestrail program's first argument: a BBS passes only "/" tails, so a first word that
// begins with "-" is an option or a usage error, and neither touches a file.
#include <gtest/gtest.h>

#include "testing/bbs_fixture.h"
#include "testing/test_dir.h"

namespace kestrail::testing {
namespace {

TEST(KestrailOptions, AnUnknownOptionIsAUsageErrorThatLeavesAWaitingBatchAlone) {
  Bbs bbs;
  const std::string batch = remoteRequest("HELP") + localRequest("README.TXT");
  bbs.dir.write("MSGXCH.IN", batch);
  const std::vector<std::string> before = bbs.dir.list();
  const std::vector<std::vector<std::string>> cases = {
      {"-n"}, {"--dry-run"}, {"-v"},          {"--HELP"},         {"-help"},
      {"-"},  {"-H"},        {"--version=1"}, {"-n", "/XMSGXCH"},
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult result = runKestrail(bbs.dir, args);
    EXPECT_EQ(result.exitStatus, 2) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.err, "kestrail: unknown option " + args[0] +
                              "\n"
                              "usage: kestrail [/XNAME]\n"
                              "       kestrail --help | -h | --version\n");
    EXPECT_EQ(bbs.dir.list(), before) << args[0];
    EXPECT_EQ(bbs.dir.read("MSGXCH.IN"), batch) << args[0];
  }
  // The batch is still there to be answered.
  bbs.launch();
  EXPECT_FALSE(bbs.dir.exists("MSGXCH.IN"));
  EXPECT_NE(bbs.dir.read("MSGXCH.OUT").find("SP N2LOC < N0SRV"), std::string::npos);
}

}  // namespace
}  // namespace kestrail::testing
