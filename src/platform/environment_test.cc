/*
 * Checks environment lookup and the free-memory figure against the process's own variables and
 * limits, and against a disk with a fixed figure.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(PlatformEnvironment, LookupIsExact) {
  ::setenv("KESTRAIL_PLATFORM_TEST", "153", 1);
  EXPECT_EQ(environmentValue("KESTRAIL_PLATFORM_TEST"), "153");
  // Case and length both count: a lower-case spelling or a name one letter short finds nothing.
  EXPECT_EQ(environmentValue("kestrail_platform_test"), "");
  EXPECT_EQ(environmentValue("KESTRAIL_PLATFORM_TES"), "");
  EXPECT_EQ(environmentValue(""), "");
  // A name holding "=" is no variable's name, even where an entry begins with it.
  ::setenv("KESTRAIL_PLATFORM_PAIR", "A=B", 1);
  EXPECT_EQ(environmentValue("KESTRAIL_PLATFORM_PAIR=A"), "");
  EXPECT_EQ(environmentValue("KESTRAIL_PLATFORM_PAIR"), "A=B");
  ::unsetenv("KESTRAIL_PLATFORM_PAIR");
  ::unsetenv("KESTRAIL_PLATFORM_TEST");
  EXPECT_EQ(environmentValue("KESTRAIL_PLATFORM_TEST"), "");
}

TEST(PlatformEnvironment, FreeMemory) {
  RealDisk real;
  testing::InterposedDisk disk(real);
  disk.fixFreeMemory(245760);
  // Holds only while the process's own RLIMIT_AS and RLIMIT_DATA are not below 245760, since
  // freeMemory returns the smallest figure.
  EXPECT_EQ(freeMemory(disk), 245760);
  EXPECT_GT(freeMemory(real), 0);
}

TEST(PlatformEnvironment, FreeMemoryIsBoundedByTheDataLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings exceed any small data limit";
#else
  RealDisk disk;
  std::int64_t unbounded = freeMemory(disk);
  ASSERT_GT(unbounded, 2);
  // Half leaves room for available memory to shift before the child measures it, with the limit
  // still the smaller figure.
  rlim_t bound = static_cast<rlim_t>(unbounded / 2);
  // A lowered limit would stay in force for later tests, so a child takes it and answers by exit
  // status: 0 equal, 1 different, 2 limit not set.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit;
    ::getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = bound;
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(2);
    ::_exit(freeMemory(disk) == static_cast<std::int64_t>(bound) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace kestrail
