#include "platform/directory_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_search.h"
#include "platform/files.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::TestDir;

// A listing is kept only when made a while after the directory's last change; this is longer
// than that while on a file system that stamps in nanoseconds.
void letTheDirectorySettle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

std::vector<std::string> allNames(const std::string& pattern) {
  FileSearch search(pattern);
  std::vector<std::string> names;
  for (std::string name = search.next(); !name.empty(); name = search.next()) names.push_back(name);
  return names;
}

class PlatformDirectoryCache : public ::testing::Test {
 protected:
  void SetUp() override {
    forgetAllDirectoryListings();
    dir_.write("FILES/A.TXT", "a");
    dir_.write("FILES/B.TXT", "bb");
    files_ = dir_.file("FILES") + "/";
  }
  void TearDown() override { forgetAllDirectoryListings(); }
  // The listing is kept: a second use hands back the same one.
  bool isKept() { return listDirectory(files_) == listDirectory(files_); }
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
    TestDir dir;
    dir.write("FILES/A.TXT", "a");
    dir.write("FILES/B.TXT", "bb");
    const std::string files = dir.file("FILES") + "/";
    letTheDirectorySettle();
    EXPECT_EQ(allNames(files + "*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT"})) << c.what;
    c.change(dir);
    EXPECT_EQ(allNames(files + "*.TXT"), c.want) << c.what;
    EXPECT_EQ(findFirstFile(files + "A.TXT"), c.want.front() == "A.TXT" ? "A.TXT" : "") << c.what;
  }
}

// The program's own creates, deletes and renames drop the listing at once.
TEST_F(PlatformDirectoryCache, TheProgramsOwnChangesAreSeenAtOnce) {
  letTheDirectorySettle();
  ASSERT_TRUE(isKept());
  TextWriter created(files_ + "C.TXT", WriteMode::create);
  created.close();
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  renameFile(files_ + "A.TXT", files_ + "Y.TXT");
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"B.TXT", "C.TXT", "Y.TXT"}));
  deleteFile(files_ + "B.TXT");
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"C.TXT", "Y.TXT"}));
  replaceFile(files_ + "C.TXT", files_ + "Y.TXT");
  EXPECT_EQ(allNames(files_ + "*.TXT"), (std::vector<std::string>{"Y.TXT"}));
}

// Lengths and kinds are taken fresh: a file that grows, or is swapped for a directory, without
// its name changing shows as it is now.
TEST_F(PlatformDirectoryCache, LengthsAreTakenFreshForEveryUse) {
  letTheDirectorySettle();
  FileSearch first(files_ + "B.TXT");
  EXPECT_EQ(first.nextFile().length, 2);
  const int fd = ::open(dir_.file("FILES/B.TXT").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more", 4), 4);
  ::close(fd);
  FileSearch again(files_ + "?.TXT");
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
  letTheDirectorySettle();
  const std::string top = dir_.path() + "/";
  EXPECT_EQ(hostPath(top + "home/x.txt"), top + "HOME/X.TXT");
  dir_.write("Home/X.TXT", "other");
  forgetResolvedDirectories();  // larger than "HOME": the smallest match still wins
  EXPECT_EQ(hostPath(top + "home/x.txt"), top + "HOME/X.TXT");
  dir_.write("home/X.TXT", "exact");  // the exact spelling wins over every other
  EXPECT_EQ(hostPath(top + "home/x.txt"), top + "HOME/X.TXT") << "within the same request";
  forgetResolvedDirectories();
  EXPECT_EQ(hostPath(top + "home/x.txt"), top + "home/X.TXT");
  ::rename(dir_.file("home").c_str(), dir_.file("gone").c_str());
  forgetResolvedDirectories();
  EXPECT_EQ(hostPath(top + "home/x.txt"), top + "HOME/X.TXT");
  ::rename(dir_.file("HOME").c_str(), dir_.file("away").c_str());
  forgetResolvedDirectories();
  EXPECT_EQ(hostPath(top + "home/x.txt"), top + "Home/X.TXT");
}

TEST_F(PlatformDirectoryCache, AMissingDirectoryHasNoListing) {
  EXPECT_EQ(listDirectory(dir_.file("NONE")), nullptr);
  EXPECT_EQ(listDirectory(dir_.file("FILES/A.TXT")), nullptr);
  EXPECT_TRUE(allNames(dir_.file("NONE") + "/*.*").empty());
}

}  // namespace
}  // namespace kestrail
