/*
 * Tests the file-name search at two levels: tables of cases for the pattern and 8.3-name rules,
 * which need no disk, and whole searches over a directory filled for the test. The fixture fills
 * that directory before each of its tests with names that differ in letter case, collide once
 * upper-cased, break the 8.3 form or are links. Searches are then drained through allNames, or
 * asked for their first name only through findFirstFile.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::TestDir;

// Collects names until the "" that marks the end. No short name is empty, so the mark can't be
// mistaken for a result, and an empty vector means nothing matched.
std::vector<std::string> allNames(FileSystem& files, const std::string& pattern) {
  FileSearch search(files, pattern);
  std::vector<std::string> names;
  for (std::string name = search.next(); !name.empty(); name = search.next()) names.push_back(name);
  return names;
}

TEST(PlatformFileSearch, MatchingRule) {
  struct Case {
    const char* name;
    const char* pattern;
    bool want;
  };
  const Case cases[] = {
      {"TS4FILES.TXT", "TS4*.*", true},
      {"TS4", "TS4*.*", true},
      {"TS3FILES.TXT", "TS4*.*", false},
      {"A", "?*.*", true},
      {"README.TXT", "?*.*", true},
      {"README", "README", true},
      {"README.TXT", "README", false},
      {"READMEX", "README", false},
      {"README", ".*", false},
      {"A.TXT", ".*", false},
      {"README", "*", true},
      {"README", "README.*", true},
      {"README", "*.", true},
      {"README.TXT", "*.", false},
      {"ts4files.txt", "TS4*.*", true},
      {"README.TXT", "*", false},
      {"README.TXT", "*.*", true},
      {"readme.txt", "README.TXT", true},
      {"README.TXT", "readme.Txt", true},
      {"README.TXT", "R?ADME.T?T", true},
      {"README.TX", "README.TX?", true},
      {"README.TX", "README.TXT", false},
      // Whatever follows a "*" within its part is ignored.
      {"TOP.TXT", "T*XYZ.TXT", true},
      {"TOP.DOC", "T*.T*Q", false},
      {"TOP.TAB", "T*.T*Q", true},
      // Longer pattern parts are cut to 8 and 3.
      {"README.TXT", "README.TXTX", true},
      {"LONGNAME.TXT", "LONGNAMEXYZ.TXT", true},
      // "?" also matches the blank padding.
      {"AB", "AB??", true},
      {"AB.C", "AB.???", true},
      {"AB.C", "AB", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesFilePattern(c.name, c.pattern), c.want) << c.name << " / " << c.pattern;
  }
}

TEST(PlatformFileSearch, ShortNames) {
  struct Case {
    const char* name;
    bool want;
  };
  // "ABCDEFGH.IJK" fills both parts to their limits of 8 and 3. The literal with the byte E4 is
  // split because a hex escape would otherwise take in the "bc" that follows.
  const Case cases[] = {
      {"A", true},
      {"README", true},
      {"README.TXT", true},
      {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},
      {"ABCDEFGH.IJKL", false},
      {".HIDDEN", false},
      {".", false},
      {"..", false},
      {"A.", false},
      {"A.B.C", false},
      {"READ ME.TXT", false},
      {"", false},
      {"ts4-1_x.$$$", true},
      {"a*b.txt", false},
      {"a?b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"\xe4"
       "bc.txt",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(isShortFileName(c.name), c.want) << c.name;
}

class PlatformFileSearchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // dup.txt and DUP.TXT must be two separate files here, so the tests need a file system that
    // tells letter case apart.
    for (const char* name : {"TS4FILES.TXT", "ts4a.lst", "README", "Readme.Txt", "AB.TXT",
                             "AB1.TXT", "A_B.TXT", "A-B.TXT", "dup.txt", "DUP.TXT",
                             "LongFileName.txt", ".hidden", "Read Me.txt", "A.B.C", "BAD*.TXT"}) {
      dir_.write(name, "x");
    }
    // Its name is short and matches "TS4*.*", so only its being a directory keeps it out of the
    // results.
    dir_.makeDir("TS4DIR.TXT");
    dir_.write("Sub/Inner.Txt", "i");
    // The target is relative to the link's own directory, so it reaches the regular file there and
    // LINK.TXT is yielded.
    ASSERT_EQ(::symlink("TS4FILES.TXT", dir_.file("LINK.TXT").c_str()), 0);
    ASSERT_EQ(::symlink("GONE.TXT", dir_.file("DEAD.TXT").c_str()), 0);
  }
  std::string in(const std::string& pattern) const { return dir_.path() + "/" + pattern; }
  TestDir dir_;
  testing::TestHost host_;
};

TEST_F(PlatformFileSearchDir, KeepsRegularShortNamesUpperCasedOnceInByteOrder) {
  // Byte order puts "-" (2D) before "B" (42) before "_" (5F), and "." (2E) before "1" (31), hence
  // AB.TXT ahead of AB1.TXT.
  EXPECT_EQ(
      allNames(host_.files, in("?*.*")),
      (std::vector<std::string>{"A-B.TXT", "AB.TXT", "AB1.TXT", "A_B.TXT", "DUP.TXT", "LINK.TXT",
                                "README", "README.TXT", "TS4A.LST", "TS4FILES.TXT"}));
}

TEST_F(PlatformFileSearchDir, Patterns) {
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"TS4*.*", {"TS4A.LST", "TS4FILES.TXT"}},
      {"README", {"README"}},
      {".*", {}},
      {"*", {"README"}},
      {"*.LST", {"TS4A.LST"}},
      {"readme.txt", {"README.TXT"}},
      {"DEAD.TXT", {}},
      {"TS4DIR.TXT", {}},
      {"SUB/*.*", {"INNER.TXT"}},
      {"sub\\INNER.TXT", {"INNER.TXT"}},
      {"NODIR/*.*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(allNames(host_.files, in(c.pattern)), c.want) << c.pattern;
}

TEST_F(PlatformFileSearchDir, RelativePatternsAndTheExistenceTest) {
  // The working directory belongs to the whole process, so it is put back at the end; the returned
  // string is allocated and must be freed.
  char* saved = ::get_current_dir_name();
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(findFirstFile(host_.files, "readme.txt"), "README.TXT");
  EXPECT_EQ(findFirstFile(host_.files, "TS4*.*"), "TS4A.LST");
  EXPECT_EQ(findFirstFile(host_.files, "NONE.TXT"), "");
  EXPECT_EQ(findFirstFile(host_.files, "SUB\\INNER.TXT"), "INNER.TXT");
  EXPECT_EQ(allNames(host_.files, "*.LST"), std::vector<std::string>{"TS4A.LST"});
  EXPECT_EQ(::chdir(saved), 0);
  std::free(saved);
}

TEST_F(PlatformFileSearchDir, TheDirectoryIsListedOnce) {
  FileSearch search(host_.files, in("TS4*.*"));
  // TS4B.TXT would sort between the two names expected below, so its absence shows that the names
  // were fixed when the search was constructed.
  dir_.write("TS4B.TXT", "late");
  EXPECT_EQ(search.next(), "TS4A.LST");
  EXPECT_EQ(search.next(), "TS4FILES.TXT");
  EXPECT_EQ(search.next(), "");
  // Asking again after the end must give "" again.
  EXPECT_EQ(search.next(), "");
}

}  // namespace
}  // namespace kestrail

namespace kestrail {
namespace {

// A file the program hid (its lock, journal or claimed batch) is found by no search until the
// next run starts: its inode may since belong to another file, which must be found then.
TEST(PlatformFileSearch, AHiddenFileStaysHiddenUntilEverythingIsForgotten) {
  TestDir dir;
  dir.write("A.TXT", "a");
  dir.write("B.TXT", "b");
  testing::TestHost host;
  // Hiding records the device and inode of the entry, so the file must already exist; a missing
  // name would be ignored silently.
  host.files.hideFile(dir.file("B.TXT"));
  EXPECT_EQ(allNames(host.files, dir.path() + "/*.TXT"), (std::vector<std::string>{"A.TXT"}));
  // An exact name can be looked up without a listing, so hiding is checked on that route too.
  EXPECT_EQ(findFirstFile(host.files, dir.file("B.TXT")), "");
  host.files.forgetAll();
  EXPECT_EQ(allNames(host.files, dir.path() + "/*.TXT"),
            (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(findFirstFile(host.files, dir.file("B.TXT")), "B.TXT");
}

}  // namespace
}  // namespace kestrail
