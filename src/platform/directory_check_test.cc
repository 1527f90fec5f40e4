/*
 * Checks which reason directoryPrefixProblem gives for a prefix, using directories made for the
 * test. The first test covers prefixes whose path is at fault or in order. The other two keep the
 * directory from being reached, once by taking the descriptors and once by failing one planned
 * disk call, and expect unreadable, not missing.
 */
#include "platform/directory_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/all_descriptors_taken.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(PlatformDirectoryCheck, TellsWhatKeepsAPrefixFromNamingADirectory) {
  testing::TestDir dir;
  testing::TestHost host;
  dir.makeDir("srv/files");
  dir.write("srv/NOTES", "a file");
  const std::string root = dir.path();
  struct Case {
    std::string prefix;
    DirectoryProblem want;
  };
  // The closing separator is cut off before the stat, so "/SRV/NOTES/" finds the file and is
  // notDirectory. In "/SRV/NOTES/DEEPER/" the file stands in the middle of the path, which counts
  // as missing.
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
  for (const Case& c : cases)
    EXPECT_EQ(directoryPrefixProblem(host.files, c.prefix), c.want) << c.prefix;
  // The host path keeps its closing "/"; only the check itself trims it.
  EXPECT_EQ(directoryPrefixHostPath(host.files, root + "/SRV/FILES/"), root + "/srv/files/");
  EXPECT_EQ(directoryPrefixHostPath(host.files, ""), ".");
}

TEST(PlatformDirectoryCheck, ADirectoryThatCannotBeListedIsUnreadable) {
  if (!testing::kCanTakeAllDescriptors) GTEST_SKIP() << "runs in the plain build";
  testing::TestDir dir;
  testing::TestHost host;
  dir.makeDir("files");
  // Made after the directory exists and declared last, so it is destroyed before the host and the
  // directory are.
  testing::AllDescriptorsTaken taken;
  EXPECT_EQ(directoryPrefixProblem(host.files, dir.file("FILES") + "/"),
            DirectoryProblem::unreadable);
  // The exact spelling gets past the stat, which needs no descriptor, and fails at the open.
  EXPECT_EQ(directoryPrefixProblem(host.files, dir.file("files") + "/"),
            DirectoryProblem::unreadable);
}

// The same in every build, through the disk: a failure to look at, list or open the directory is
// no missing directory.
TEST(PlatformDirectoryCheck, ADirectoryThatFailsToBeReachedIsUnreadable) {
  testing::TestDir dir;
  dir.makeDir("files");
  struct Case {
    const char* prefix;
    testing::DiskCall call;
    int err;
  };
  const Case cases[] = {
      {"FILES/", testing::DiskCall::list, EMFILE},  // listed to find its spelling
      {"files/", testing::DiskCall::open, EACCES},
      {"files/", testing::DiskCall::open, EMFILE},
      {"files/", testing::DiskCall::stat, EIO},
  };
  for (const Case& c : cases) {
    // A new host for each case, so that no planned fault or listing carries over from the case
    // before.
    testing::TestHost host;
    host.disk.planFault(c.call, 1, c.err);
    EXPECT_EQ(directoryPrefixProblem(host.files, dir.path() + "/" + c.prefix),
              DirectoryProblem::unreadable)
        << c.prefix << " " << testing::diskCallName(c.call);
    // The fault hits only the first such call, so asking the same host again must succeed: the
    // failure was not remembered.
    EXPECT_EQ(directoryPrefixProblem(host.files, dir.path() + "/" + c.prefix),
              DirectoryProblem::none)
        << c.prefix << " " << testing::diskCallName(c.call);
  }
}

}  // namespace
}  // namespace kestrail
