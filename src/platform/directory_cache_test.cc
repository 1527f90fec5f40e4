#include "platform/directory_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_search.h"
#include "platform/files.h"
#include "testing/memory_disk.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using std::chrono::milliseconds;
using testing::TestDir;

// Makes the last change of `directory` lie long enough back for a listing made now to be kept,
// as a real wait would. The directory's modification time is put a minute before the clock's
// time: a stamp of its own that no later change can bear (the file system stamps from a clock
// that moves only every few milliseconds, so a change that follows at once might otherwise bear
// the very stamp the listing saw). Then the clock moves on to at least three seconds past the
// directory's last stamp, beyond the settle time of any file system.
void letTheDirectorySettle(testing::TestHost& host, const std::string& directory) {
  constexpr std::int64_t kSecond = 1000000000;
  const std::int64_t before = host.clock.realNanoseconds() - 60 * kSecond;
  struct timespec times[2] = {{0, UTIME_OMIT}, {before / kSecond, before % kSecond}};
  if (times[1].tv_nsec == 0) times[1].tv_nsec = 1;  // a whole second would look coarse
  ASSERT_EQ(::utimensat(AT_FDCWD, directory.c_str(), times, 0), 0) << directory;
  struct stat now {};
  ASSERT_EQ(::stat(directory.c_str(), &now), 0) << directory;
  // The last stamp, rounded up to a whole second.
  const std::int64_t stamped = (std::max(now.st_mtim.tv_sec, now.st_ctim.tv_sec) + 1) * kSecond;
  const std::int64_t settled = stamped + 3 * kSecond;
  // At least a moment on, so that the next stamp put back differs from this one.
  host.clock.advance(std::chrono::nanoseconds(
      std::max<std::int64_t>(settled - host.clock.realNanoseconds(), 0) + 1000000));
}

std::vector<std::string> allNames(FileSystem& files, const std::string& pattern) {
  FileSearch search(files, pattern);
  std::vector<std::string> names;
  for (std::string name = search.next(); !name.empty(); name = search.next()) names.push_back(name);
  return names;
}

class PlatformDirectoryCache : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("FILES/A.TXT", "a");
    dir_.write("FILES/B.TXT", "bb");
    files_ = dir_.file("FILES") + "/";
  }
  // The listing is kept: a second use hands back the same one.
  bool isKept() { return cache().list(files_) == cache().list(files_); }
  DirectoryCache& cache() { return host_.files.directories(); }
  void letTheDirectorySettle() { kestrail::letTheDirectorySettle(host_, dir_.file("FILES")); }
  std::vector<std::string> allNames(const std::string& pattern) {
    return kestrail::allNames(host_.files, pattern);
  }
  testing::TestHost host_;  // made first: the clock starts before the directory's changes
  TestDir dir_;
  std::string files_;
};

TEST_F(PlatformDirectoryCache, ASettledDirectoryIsListedOnceAndAFreshOneEveryTime) {
  EXPECT_FALSE(isKept()) << "just changed: listed again at every use";
  letTheDirectorySettle();
  EXPECT_TRUE(isKept());
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// Changes by someone else show at the next use, whatever kind they are.
TEST_F(PlatformDirectoryCache, ChangesBySomeoneElseAreSeenAtTheNextUse) {
  struct Case {
    const char* what;
    std::function<void(const TestDir&)> change;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"created",
       [](const TestDir& d) { d.write("FILES/C.TXT", "c"); },
       {"A.TXT", "B.TXT", "C.TXT"}},
      {"deleted", [](const TestDir& d) { ::unlink(d.file("FILES/A.TXT").c_str()); }, {"B.TXT"}},
      {"renamed",
       [](const TestDir& d) {
         ::rename(d.file("FILES/A.TXT").c_str(), d.file("FILES/Z.TXT").c_str());
       },
       {"B.TXT", "Z.TXT"}},
      {"replaced by a directory",
       [](const TestDir& d) {
         ::unlink(d.file("FILES/A.TXT").c_str());
         d.makeDir("FILES/A.TXT");
       },
       {"B.TXT"}},
  };
  for (const Case& c : cases) {
    testing::TestHost host;
    TestDir dir;
    dir.write("FILES/A.TXT", "a");
    dir.write("FILES/B.TXT", "bb");
    const std::string files = dir.file("FILES") + "/";
    kestrail::letTheDirectorySettle(host, dir.file("FILES"));
    EXPECT_EQ(kestrail::allNames(host.files, files + "*.TXT"),
              (std::vector<std::string>{"A.TXT", "B.TXT"}))
        << c.what;
    c.change(dir);
    EXPECT_EQ(kestrail::allNames(host.files, files + "*.TXT"), c.want) << c.what;
    EXPECT_EQ(findFirstFile(host.files, files + "A.TXT"), c.want.front() == "A.TXT" ? "A.TXT" : "")
        << c.what;
  }
}

// The program's own creates, deletes and renames drop the listing at once.
TEST_F(PlatformDirectoryCache, TheProgramsOwnChangesAreSeenAtOnce) {
  letTheDirectorySettle();
  ASSERT_TRUE(isKept());
  TextWriter created(host_.files, files_ + "C.TXT", WriteMode::create);
  created.close();
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  host_.files.renameFile(files_ + "A.TXT", files_ + "Y.TXT");
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"B.TXT", "C.TXT", "Y.TXT"}));
  host_.files.deleteFile(files_ + "B.TXT");
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"C.TXT", "Y.TXT"}));
  host_.files.replaceFile(files_ + "C.TXT", files_ + "Y.TXT");
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"Y.TXT"}));
}

// Lengths and kinds are taken fresh: a file that grows, or is swapped for a directory, without
// its name changing shows as it is now.
TEST_F(PlatformDirectoryCache, LengthsAreTakenFreshForEveryUse) {
  letTheDirectorySettle();
  FileSearch first(host_.files, files_ + "B.TXT");
  EXPECT_EQ(first.nextFile().length, 2);
  const int fd = ::open(dir_.file("FILES/B.TXT").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more", 4), 4);
  ::close(fd);
  FileSearch again(host_.files, files_ + "?.TXT");
  EXPECT_EQ(again.nextFile().name, "A.TXT");
  const FoundFile b = again.nextFile();
  EXPECT_EQ(b.name, "B.TXT");
  EXPECT_EQ(b.length, 6);
  EXPECT_TRUE(b.opensForReading);
}

// A case-blind path resolution sees a spelling that someone else made after it was resolved,
// from the next request on (directory names are looked up once a request).
TEST_F(PlatformDirectoryCache, PathsFollowNewSpellings) {
  dir_.write("HOME/X.TXT", "x");
  const std::string top = dir_.path() + "/";
  // Before each change the top directory's listing is kept, so the change must be seen in it.
  auto settle = [&] {
    kestrail::letTheDirectorySettle(host_, dir_.path());
    cache().list(dir_.path());
    EXPECT_NE(cache().kept(dir_.path()), nullptr);
  };
  settle();
  EXPECT_EQ(host_.files.hostPath(top + "home/x.txt"), top + "HOME/X.TXT");
  dir_.write("Home/X.TXT", "other");
  host_.files.forgetResolvedDirectories();  // larger than "HOME": the smallest match still wins
  EXPECT_EQ(host_.files.hostPath(top + "home/x.txt"), top + "HOME/X.TXT");
  settle();
  dir_.write("home/X.TXT", "exact");  // the exact spelling wins over every other
  EXPECT_EQ(host_.files.hostPath(top + "home/x.txt"), top + "HOME/X.TXT")
      << "within the same request";
  host_.files.forgetResolvedDirectories();
  EXPECT_EQ(host_.files.hostPath(top + "home/x.txt"), top + "home/X.TXT");
  settle();
  ::rename(dir_.file("home").c_str(), dir_.file("gone").c_str());
  host_.files.forgetResolvedDirectories();
  EXPECT_EQ(host_.files.hostPath(top + "home/x.txt"), top + "HOME/X.TXT");
  settle();
  ::rename(dir_.file("HOME").c_str(), dir_.file("away").c_str());
  host_.files.forgetResolvedDirectories();
  EXPECT_EQ(host_.files.hostPath(top + "home/x.txt"), top + "Home/X.TXT");
}

TEST_F(PlatformDirectoryCache, AMissingDirectoryHasNoListing) {
  EXPECT_EQ(cache().list(dir_.file("NONE")), nullptr);
  EXPECT_EQ(cache().list(dir_.file("FILES/A.TXT")), nullptr);
  EXPECT_TRUE(allNames(dir_.file("NONE") + "/*.*").empty());
}

// The settle rule itself, on a disk that stamps from the test's clock: a listing made in the
// same instant as the directory's last change is not kept, since a change that follows may bear
// the same stamp and look like none; one made later is kept until the directory changes.
TEST(PlatformDirectoryCacheRule, AListingIsKeptOnlyOnceTheDirectoryHasSettled) {
  struct Case {
    const char* what;
    bool wholeSeconds;  // stamps in whole seconds: the file system may be coarse
    milliseconds tooSoon, settled;
  };
  const Case cases[] = {
      {"stamps finer than seconds", false, milliseconds(100), milliseconds(101)},
      {"stamps in whole seconds", true, milliseconds(2000), milliseconds(2001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ManualClock clock;
    const std::int64_t fraction = clock.realNanoseconds() % 1000000000;
    clock.advance(
        std::chrono::nanoseconds(c.wholeSeconds ? 1000000000 - fraction : (fraction == 0 ? 1 : 0)));
    testing::MemoryDisk disk(clock);
    disk.putFile("/work/FILES/A.TXT", "a");
    DirectoryCache cache(disk, clock);
    auto names = [&] {
      std::vector<std::string> all;
      auto listing = cache.list("/work/FILES");
      for (std::uint32_t entry : listing->entries()) all.emplace_back(listing->name(entry));
      return all;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"A.TXT"});
    // A rename in the same instant leaves the directory's size and stamps as they were.
    ASSERT_EQ(disk.rename("/work/FILES/A.TXT", "/work/FILES/B.TXT"), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"B.TXT"}) << "a fresh listing was kept";
    clock.advance(c.tooSoon);
    EXPECT_NE(cache.list("/work/FILES"), cache.list("/work/FILES"));
    EXPECT_EQ(cache.kept("/work/FILES"), nullptr);
    clock.advance(c.settled - c.tooSoon);
    const auto kept = cache.list("/work/FILES");
    EXPECT_EQ(cache.list("/work/FILES"), kept);
    EXPECT_EQ(cache.kept("/work/FILES"), kept);
    // A change at any later time stamps the directory anew.
    clock.advance(milliseconds(1));
    ASSERT_EQ(disk.rename("/work/FILES/B.TXT", "/work/FILES/C.TXT"), 0);
    EXPECT_EQ(cache.kept("/work/FILES"), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"C.TXT"});
  }
}

}  // namespace
}  // namespace kestrail
