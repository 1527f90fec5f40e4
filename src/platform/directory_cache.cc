#include "platform/directory_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrail {

namespace {

// A listing made this soon after the directory's last change may miss a change that follows
// with the same time stamp. Stamps in whole seconds (FAT, HFS+, ext file systems with small
// inodes) may stand still for two seconds; finer stamps come from a clock that moves every few
// milliseconds (one jiffy on Linux, 10 ms on exFAT, 15.6 ms on Windows servers).
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kUnsureCoarse = 2 * kNanosecondsPerSecond;
constexpr std::int64_t kUnsureFine = kNanosecondsPerSecond / 10;
constexpr std::size_t kMostDirectories = 64;  // beyond this the oldest knowledge is dropped
constexpr std::size_t kMostPatterns = 256;    // matches kept per listing

// One spelling for every name of the same directory: no trailing "/", "." for "".
std::string directoryKey(std::string_view directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
  return directory.empty() ? std::string(".") : std::string(directory);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool unchanged(const struct stat& was, const struct stat& now) {
  return was.st_dev == now.st_dev && was.st_ino == now.st_ino && was.st_size == now.st_size &&
         was.st_nlink == now.st_nlink && sameTime(was.st_mtim, now.st_mtim) &&
         sameTime(was.st_ctim, now.st_ctim);
}

// Byte-wise unsigned order (that of compareTexts: std::char_traits<char> compares as unsigned).
bool byUpperThenName(const DirectoryListing& listing, std::uint32_t a, std::uint32_t b) {
  const std::string_view upperA = listing.upperName(a);
  const std::string_view upperB = listing.upperName(b);
  if (upperA != upperB) return upperA < upperB;
  return listing.name(a) < listing.name(b);
}

}  // namespace

bool isSettled(const struct stat& seen, std::int64_t readAt) {
  auto nanoseconds = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
  };
  const bool coarse = seen.st_mtim.tv_nsec == 0 || seen.st_ctim.tv_nsec == 0;
  const std::int64_t changed = std::max(nanoseconds(seen.st_mtim), nanoseconds(seen.st_ctim));
  return readAt - changed > (coarse ? kUnsureCoarse : kUnsureFine);
}

std::unique_ptr<DirectoryListing> DirectoryListing::read(Disk& disk, const std::string& directory,
                                                         const std::string& spelled) {
  auto listing = std::make_unique<DirectoryListing>();
  const int listed = disk.listDirectory(directory, [&listing](std::string_view name) {
    Entry entry{static_cast<std::uint32_t>(listing->pool_.size()),
                static_cast<std::uint16_t>(name.size()),
                isShortFileName(name),
                {}};
    if (entry.isShortName) entry.positions = filePositions(name);
    listing->pool_ += name;
    listing->pool_ += upperCase(name);
    listing->entries_.push_back(entry);
  });
  if (listed != 0) {
    // Only a missing directory holds no names; one that cannot be opened or read is a failure.
    raiseListingFailure(errno, spelled);
    return nullptr;
  }
  return listing;
}

void DirectoryListing::sortByName(std::vector<std::uint32_t>& order) const {
  // The first eight bytes of the upper-cased form, as one number, decide most comparisons.
  struct Keyed {
    std::uint64_t prefix;
    std::uint32_t entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(order.size());
  for (std::uint32_t entry : order) {
    const std::string_view upper = upperName(entry);
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < sizeof prefix; ++i) {
      prefix = prefix << 8 | (i < upper.size() ? static_cast<unsigned char>(upper[i]) : 0u);
    }
    keyed.push_back({prefix, entry});
  }
  std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return byUpperThenName(*this, a.entry, b.entry);
  });
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].entry;
}

std::vector<std::uint32_t> DirectoryListing::spellings(std::string_view upper) const {
  if (sorted_.size() != entries_.size()) {
    sorted_.resize(entries_.size());
    for (std::uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
    sortByName(sorted_);
  }
  auto first = std::lower_bound(
      sorted_.begin(), sorted_.end(), upper,
      [this](std::uint32_t entry, std::string_view wanted) { return upperName(entry) < wanted; });
  std::vector<std::uint32_t> found;
  for (; first != sorted_.end() && upperName(*first) == upper; ++first) found.push_back(*first);
  return found;
}

std::shared_ptr<const std::vector<std::uint32_t>> DirectoryListing::matching(
    const FilePositions& pattern) const {
  if (auto known = matches_.find(pattern); known != matches_.end()) return known->second;
  auto found = std::make_shared<std::vector<std::uint32_t>>();
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.isShortName) continue;
    bool fits = true;
    for (std::size_t k = 0; k < pattern.size() && fits; ++k) {
      fits = pattern[k] == '?' || pattern[k] == entry.positions[k];
    }
    if (fits) found->push_back(i);
  }
  sortByName(*found);
  if (matches_.size() < kMostPatterns) matches_.emplace(pattern, found);
  return found;
}

std::shared_ptr<const DirectoryListing> DirectoryCache::kept(std::string_view directory) {
  const std::string key = directoryKey(directory);
  const auto known = kept_.find(key);
  if (known == kept_.end()) return nullptr;
  struct stat now {};
  if (disk_.stat(key, now) == 0 && unchanged(known->second.seen, now)) {
    return known->second.listing;
  }
  kept_.erase(known);
  return nullptr;
}

std::shared_ptr<const DirectoryListing> DirectoryCache::list(std::string_view directory) {
  const std::string key = directoryKey(directory);
  struct stat now {};
  // A directory that cannot be looked at is listed anew: the listing says what is wrong.
  const bool seen = disk_.stat(key, now) == 0;
  if (!seen) kept_.erase(key);
  if (auto known = kept_.find(key); seen && known != kept_.end()) {
    if (unchanged(known->second.seen, now)) return known->second.listing;
    kept_.erase(known);
  }
  const std::int64_t listedAt = clock_.realNanoseconds();
  std::shared_ptr<const DirectoryListing> listing =
      DirectoryListing::read(disk_, key, directory.empty() ? key : std::string(directory));
  if (listing && seen && S_ISDIR(now.st_mode) && isSettled(now, listedAt)) {
    if (kept_.size() >= kMostDirectories) kept_.clear();
    kept_.emplace(key, Kept{listing, now});
  }
  return listing;
}

void DirectoryCache::forget(std::string_view directory) { kept_.erase(directoryKey(directory)); }

}  // namespace kestrail
