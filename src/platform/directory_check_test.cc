#include "platform/directory_check.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/all_descriptors_taken.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

TEST(PlatformDirectoryCheck, TellsWhatKeepsAPrefixFromNamingADirectory) {
  testing::TestDir dir;
  dir.makeDir("srv/files");
  dir.write("srv/NOTES", "a file");
  const std::string root = dir.path();
  struct Case {
    std::string prefix;
    DirectoryProblem want;
  };
  const Case cases[] = {
      {root + "/SRV/FILES/", DirectoryProblem::none},
      {root + "\\SRV\\FILES\\", DirectoryProblem::none},
      {root + "/", DirectoryProblem::none},
      {"", DirectoryProblem::none},  // the working directory
      {root + "/SRV/FILES", DirectoryProblem::noSeparator},
      {root + "/SRV/NONE/", DirectoryProblem::missing},
      {root + "/NONE/FILES/", DirectoryProblem::missing},
      {"C:\\BBS\\FILES\\", DirectoryProblem::missing},  // drive letters mean nothing here
      {root + "/SRV/NOTES/", DirectoryProblem::notDirectory},
      {root + "/SRV/NOTES/DEEPER/", DirectoryProblem::missing},
  };
  for (const Case& c : cases) EXPECT_EQ(directoryPrefixProblem(c.prefix), c.want) << c.prefix;
  EXPECT_EQ(directoryPrefixHostPath(root + "/SRV/FILES/"), root + "/srv/files/");
  EXPECT_EQ(directoryPrefixHostPath(""), ".");
}

TEST(PlatformDirectoryCheck, ADirectoryThatCannotBeListedIsUnreadable) {
  if (!testing::kCanTakeAllDescriptors) GTEST_SKIP() << "runs in the plain build";
  testing::TestDir dir;
  dir.makeDir("files");
  testing::AllDescriptorsTaken taken;
  EXPECT_EQ(directoryPrefixProblem(dir.file("FILES") + "/"), DirectoryProblem::unreadable);
  EXPECT_EQ(directoryPrefixProblem(dir.file("files") + "/"), DirectoryProblem::unreadable);
}

}  // namespace
}  // namespace kestrail
