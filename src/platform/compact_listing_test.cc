// The kept listing of a directory in its compact form: every name found as before, by number,
// by spelling and by pattern, across the blocks it is kept in, and at about its own length in
// bytes per name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/directory_cache.h"
#include "platform/file_search.h"
#include "platform/text.h"

namespace kestrail {
namespace {

// A disk that holds one directory of the given names and nothing else.
class NamesDisk final : public Disk {
 public:
  // Takes its own copy of the names, so a test can go on using its list as the expected result.
  explicit NamesDisk(std::vector<std::string> names) : names_(std::move(names)) {}
  int listDirectory(const std::string&,
                    const std::function<void(std::string_view)>& each) override {
    // Ignores the path and reports the names in the order given, which lets a test compare the
    // listing with its own vector.
    for (const std::string& name : names_) each(name);
    return 0;
  }
  // This and the other operations below fail, so the listings in these tests have to be built from
  // listDirectory alone.
  int open(const std::string&, int, mode_t) override { return none(); }
  int close(int) override { return none(); }
  ssize_t read(int, char*, std::size_t) override { return none(); }
  ssize_t readAt(int, char*, std::size_t, std::int64_t) override { return none(); }
  ssize_t write(int, const char*, std::size_t) override { return none(); }
  ssize_t writeAt(int, const char*, std::size_t, std::int64_t) override { return none(); }
  std::int64_t seek(int, std::int64_t, int) override { return none(); }
  int truncate(int, std::int64_t) override { return none(); }
  int syncData(int) override { return none(); }
  int syncFile(int) override { return none(); }
  int syncDirectory(const std::string&) override { return none(); }
  int statOpen(int, struct stat&) override { return none(); }
  int stat(const std::string&, struct stat&) override { return none(); }
  int linkStat(const std::string&, struct stat&) override { return none(); }
  int resolvePath(const std::string&, std::string&) override { return none(); }
  int rename(const std::string&, const std::string&) override { return none(); }
  int unlink(const std::string&) override { return none(); }
  int makeDirectory(const std::string&, mode_t) override { return none(); }
  int lock(int, int) override { return none(); }
  ssize_t copyRange(int, std::int64_t, int, std::int64_t, std::size_t) override { return none(); }

 private:
  // Fails the way a system call does, with -1 and errno set; the int widens to the larger return
  // types without changing value.
  static int none() {
    errno = ENOSYS;
    return -1;
  }
  std::vector<std::string> names_;
};

// Keeps the order of `entries`, so comparing the result checks the order of the names as well as
// the set.
std::vector<std::string> namesOf(const DirectoryListing& listing,
                                 const std::vector<std::uint32_t>& entries) {
  std::vector<std::string> names;
  for (std::uint32_t entry : entries) names.emplace_back(listing.name(entry));
  return names;
}

TEST(PlatformCompactListing, FindsEveryNameAcrossItsBlocksAsTheDirectoryHoldsIt) {
  // Enough names for several blocks, some of them long, in an order of their own.
  std::vector<std::string> names = {"readme.txt", "README.TXT", "ReadMe.Txt", "a", "\xe9t\xe9.txt"};
  // 7919 and 120000 have no common factor, so the remainders take each value from 0 to 119999
  // exactly once, in scattered order: 0, 7919, 15838 and so on. The largest product, 950272081,
  // still fits an int.
  for (int i = 0; i < 120000; ++i)
    names.push_back("F" + std::to_string(i * 7919 % 120000) + ".DAT");
  // 254, 255 and 256 lie around the largest number a single byte can hold; 1000 is well beyond it.
  for (const std::size_t length :
       {std::size_t{254}, std::size_t{255}, std::size_t{256}, std::size_t{1000}}) {
    names.emplace_back(length, 'L');
  }
  // The only long name in lower case, and the only one of 300 characters, so the search for 300
  // capitals below can match it only by folding case.
  names.emplace_back(300, 'l');
  NamesDisk disk(names);
  const auto listing = DirectoryListing::read(disk, "/d", "/d");
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->size(), names.size());
  const std::vector<std::uint32_t> entries = listing->entries();
  EXPECT_EQ(namesOf(*listing, entries), names) << "in the directory's own order";
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  // There are 120010 names, far fewer than 2^20 = 1048576, so an entry beyond that shows that
  // entry numbers are not plain indices from 0 to size() - 1. They rise in directory order but
  // have gaps.
  EXPECT_GT(entries.back() >> 20, 0u) << "the names fill more than one block";

  // The spellings come back in byte order, not in the directory's order, which began with
  // readme.txt: capitals sort before small letters, first at the second character and then at the
  // first.
  EXPECT_EQ(namesOf(*listing, listing->spellings("README.TXT")),
            (std::vector<std::string>{"README.TXT", "ReadMe.Txt", "readme.txt"}));
  EXPECT_EQ(namesOf(*listing, listing->spellings("F119999.DAT")),
            std::vector<std::string>{"F119999.DAT"});
  // The search text is given in upper case, while the name comes back as the directory spells it.
  EXPECT_EQ(namesOf(*listing, listing->spellings(std::string(300, 'L'))),
            std::vector<std::string>{std::string(300, 'l')});
  EXPECT_EQ(namesOf(*listing, listing->spellings(std::string(255, 'L'))),
            std::vector<std::string>{std::string(255, 'L')});
  EXPECT_EQ(namesOf(*listing, listing->spellings("\xe9T\xe9.TXT")),
            std::vector<std::string>{"\xe9t\xe9.txt"})
      << "only a to z change case";
  // The remainders stop at 119999, so this name was never added.
  EXPECT_TRUE(listing->spellings("F120000.DAT").empty());
  // The first entry is readme.txt, the first name pushed, so its upper-cased form is expected
  // here.
  EXPECT_EQ(listing->upperName(entries[0]), "README.TXT");

  // The matches of a pattern, by upper-cased form and then by name.
  std::vector<std::pair<std::string, std::string>> matches;
  // Works out the expected matches by testing each name singly, as a check on the listing's own
  // search.
  for (const std::string& name : names) {
    if (isShortFileName(name) && matchesFilePattern(name, "F1199*.*")) {
      matches.emplace_back(upperCase(name), name);
    }
  }
  // The order is that of text, not of numbers: F1199.DAT, F11990.DAT, F119900.DAT, because the
  // full stop sorts before the digits.
  std::sort(matches.begin(), matches.end());
  std::vector<std::string> want;
  for (const auto& match : matches) want.push_back(match.second);
  ASSERT_EQ(want.size(), 111u);  // F1199, F11990 to F11999, F119900 to F119999
  EXPECT_EQ(namesOf(*listing, *listing->matching(filePositions("F1199*.*"))), want);
  // A pattern without wildcards still finds all three spellings, in the same order as spellings()
  // gives them.
  EXPECT_EQ(namesOf(*listing, *listing->matching(filePositions("README.TXT"))),
            (std::vector<std::string>{"README.TXT", "ReadMe.Txt", "readme.txt"}));
}

TEST(PlatformCompactListing, AMillionShortNamesTakeAboutTheirLengthInBytes) {
  std::vector<std::string> names;
  names.reserve(1000000);
  // Writes the digits of i from the last place to the first, over a template of zeros: 765432
  // gives F0765432.DAT. Each name is therefore exactly 12 bytes long, which the limits below count
  // on.
  for (int i = 0; i < 1000000; ++i) {
    std::string name = "F0000000.DAT";
    for (int k = 7, n = i; k >= 1; --k, n /= 10)
      name[static_cast<std::size_t>(k)] = static_cast<char>('0' + n % 10);
    names.push_back(std::move(name));
  }
  // The names are moved because the test does not need them again; a second copy would hold
  // another million strings.
  NamesDisk disk(std::move(names));
  const auto listing = DirectoryListing::read(disk, "/d", "/d");
  ASSERT_EQ(listing->size(), 1000000u);
  // 12 bytes of name and one of length, and room left in the last block.
  EXPECT_LT(listing->bytesHeld(), 13u * 1000000 + (1u << 20));
  // This lookup has to come before the second measurement, so that whatever memory a search by
  // name adds is counted in it. The limit then rises from 13 to 18 bytes a name.
  ASSERT_EQ(listing->spellings("F0765432.DAT").size(), 1u);
  EXPECT_LT(listing->bytesHeld(), 18u * 1000000 + (1u << 20)) << "with the index of names";
  // Two free digits give the 100 names from F0765400.DAT to F0765499.DAT.
  EXPECT_EQ(listing->matching(filePositions("F07654??.DAT"))->size(), 100u);
}

}  // namespace
}  // namespace kestrail
