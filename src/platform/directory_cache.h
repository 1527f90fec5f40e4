#pragma once
// The listings of the directories the program looks into, each made once and kept while the
// directory stays unchanged. Before every use one stat of the directory compares its device,
// inode, size, link count and its modification and change times (to the nanosecond) with those
// seen when it was listed; any difference lists it again. A listing made less than two seconds
// after the directory's last change (a tenth of a second where the file system stamps finer
// than whole seconds) is used once and not kept, since a change that follows may bear the same
// time stamp. The program also drops a directory's listing
// whenever it creates, deletes or renames a file in it (platform/files.cc). The cache belongs to
// the run's FileSystem: nothing is kept beyond it, and nothing reaches the disk.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/disk.h"

namespace kestrail {

// Whether what was read at `readAt` (real time in nanoseconds) of a directory or file whose
// stat, just before, said `seen` can be kept: every change after it then bears a later time
// stamp, so one stat tells whether it still holds.
bool isSettled(const struct stat& seen, std::int64_t readAt);

// The 11 matching positions of a name or pattern: 8 of its name part, 3 of its extension.
using FilePositions = std::array<char, 11>;

// The names of one directory (every entry but "." and ".."), as the directory held them, in a
// compact form: the names one after another in blocks of at most 1 MiB, each behind its length
// (one byte; three for a name of 255 bytes or more), and nothing else per name until a look-up
// by name asks for an index of the upper-cased forms (a hash table of 5 bytes a name). A
// directory of a million 8.3 names holds about 13 bytes a name, 18 with the index. Upper-cased
// forms and the matching positions are made as needed.
class DirectoryListing {
 public:
  // An entry is known by a number; the numbers grow in the directory's own order.
  std::size_t size() const { return count_; }
  std::string_view name(std::uint32_t entry) const {
    const std::string& block = blocks_[entry >> kBlockBits];
    std::size_t at = entry & (kBlockSize - 1);
    std::size_t length = static_cast<unsigned char>(block[at++]);
    if (length == kLongName) {
      length = static_cast<unsigned char>(block[at]) |
               static_cast<std::size_t>(static_cast<unsigned char>(block[at + 1])) << 8;
      at += 2;
    }
    return std::string_view(block).substr(at, length);
  }
  std::string upperName(std::uint32_t entry) const;
  // Every entry, in the directory's own order.
  std::vector<std::uint32_t> entries() const;

  // The entries whose upper-cased form is `upper`, smallest name first.
  std::vector<std::uint32_t> spellings(std::string_view upper) const;
  // The entries with short (8.3) names whose positions fit the pattern's (a "?" fits any
  // character), sorted by upper-cased form and then by name, so that the entries of one
  // upper-cased form follow each other, the smallest first. Kept for each pattern.
  std::shared_ptr<const std::vector<std::uint32_t>> matching(const FilePositions& pattern) const;
  // The bytes the listing holds, its kept orders and matches included.
  std::size_t bytesHeld() const;

  // Lists `directory`; nullptr when it is missing, and raises, naming it as `spelled`, when it
  // cannot be read.
  static std::unique_ptr<DirectoryListing> read(Disk& disk, const std::string& directory,
                                                const std::string& spelled);

 private:
  // An entry's number is its block's index times kBlockSize plus its place in the block.
  static constexpr std::size_t kBlockBits = 20;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  static constexpr unsigned char kLongName = 255;  // two length bytes follow
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
  void add(std::string_view name);
  void makeIndex() const;
  // Calls each(entry, name) for every entry in the directory's order.
  template <typename Each>
  void forEach(Each each) const;
  // Byte-wise order of the upper-cased forms, then of the names.
  bool before(std::uint32_t a, std::uint32_t b) const;
  void sortByName(std::vector<std::uint32_t>& order) const;
  std::vector<std::string> blocks_;
  std::size_t count_ = 0;
  // Every entry by a hash of its upper-cased form (open addressing), made when first asked.
  mutable std::vector<std::uint32_t> index_;
  mutable std::map<FilePositions, std::shared_ptr<const std::vector<std::uint32_t>>> matches_;
};

// The listings kept for one run.
class DirectoryCache {
 public:
  DirectoryCache(Disk& disk, Clock& clock) : disk_(disk), clock_(clock) {}

  // The listing of `directory` (a host path; "" is the working directory) as it is now, or
  // nullptr when it is missing or no directory; a directory that cannot be read for another
  // reason raises its error.
  std::shared_ptr<const DirectoryListing> list(std::string_view directory);
  // The listing kept of `directory` when it is still right (one stat), else nullptr: for
  // callers that have a cheaper way than a new listing.
  std::shared_ptr<const DirectoryListing> kept(std::string_view directory);
  // Drops what is kept of `directory`: the program changed its entries.
  void forget(std::string_view directory);
  // Drops every listing.
  void forgetAll() { kept_.clear(); }

 private:
  struct Kept {
    std::shared_ptr<const DirectoryListing> listing;
    struct stat seen;  // the directory as it was just before it was listed
  };
  Disk& disk_;
  Clock& clock_;
  std::unordered_map<std::string, Kept> kept_;
};

}  // namespace kestrail
