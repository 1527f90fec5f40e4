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

// Entry numbers stay below the number that marks an empty slot of the index.
constexpr std::size_t kMostBlocks = (std::size_t{1} << 12) - 1;
constexpr std::size_t kLongestName = 65535;

// FNV-1a of the upper-cased form.
std::uint64_t upperHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c) >= 'a' && static_cast<unsigned char>(c) <= 'z'
                ? static_cast<unsigned char>(c) - ('a' - 'A')
                : static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

unsigned char upperByte(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// The first eight bytes of the upper-cased form, as one number in their byte order (0 after
// the end of a shorter name).
std::uint64_t upperPrefix(std::string_view name) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < sizeof prefix; ++i) {
    prefix = prefix << 8 | (i < name.size() ? upperByte(static_cast<unsigned char>(name[i])) : 0u);
  }
  return prefix;
}

// < 0, 0, > 0 as the upper-cased form of `name` lies before, is, or lies after `upper`.
int compareUpper(std::string_view name, std::string_view upper) {
  const std::size_t common = std::min(name.size(), upper.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char a = upperByte(static_cast<unsigned char>(name[i]));
    const auto b = static_cast<unsigned char>(upper[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (name.size() == upper.size()) return 0;
  return name.size() < upper.size() ? -1 : 1;
}

// < 0, 0, > 0 for the upper-cased forms of two names.
int compareUpperForms(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = upperByte(static_cast<unsigned char>(a[i]));
    const unsigned char y = upperByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Whether a short name's positions fit the pattern's, without making them: the same answer as
// comparing them with filePositions(name) for every short name.
bool fitsPositions(const FilePositions& pattern, std::string_view name) {
  constexpr std::size_t kNamePositions = 8;
  auto fits = [&pattern](std::size_t k, char c) { return pattern[k] == '?' || pattern[k] == c; };
  std::size_t k = 0;
  std::size_t i = 0;
  for (; i < name.size() && name[i] != '.'; ++i, ++k) {
    if (k >= kNamePositions || !fits(k, upperCaseChar(name[i]))) return false;
  }
  for (; k < kNamePositions; ++k) {
    if (!fits(k, ' ')) return false;
  }
  if (i < name.size()) ++i;  // the "."
  for (; i < name.size(); ++i, ++k) {
    if (k >= pattern.size() || !fits(k, upperCaseChar(name[i]))) return false;
  }
  for (; k < pattern.size(); ++k) {
    if (!fits(k, ' ')) return false;
  }
  return true;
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

void DirectoryListing::add(std::string_view name) {
  name = name.substr(0, kLongestName);
  const std::size_t needed = name.size() + (name.size() >= kLongName ? 3 : 1);
  if (blocks_.empty() || blocks_.back().size() + needed > kBlockSize) {
    if (blocks_.size() >= kMostBlocks) raiseError(kOutOfMemory);
    blocks_.emplace_back().reserve(kBlockSize);  // filled without a copy, cut to size at the end
  }
  std::string& block = blocks_.back();
  if (name.size() >= kLongName) {
    block += static_cast<char>(kLongName);
    block += static_cast<char>(name.size() & 0xff);
    block += static_cast<char>(name.size() >> 8);
  } else {
    block += static_cast<char>(name.size());
  }
  block += name;
  ++count_;
}

std::string DirectoryListing::upperName(std::uint32_t entry) const {
  return upperCase(name(entry));
}

template <typename Each>
void DirectoryListing::forEach(Each each) const {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const std::string& block = blocks_[b];
    std::size_t at = 0;
    while (at < block.size()) {
      const auto entry = static_cast<std::uint32_t>(b << kBlockBits | at);
      const std::string_view found = name(entry);
      each(entry, found);
      at = static_cast<std::size_t>(found.data() - block.data()) + found.size();
    }
  }
}

std::vector<std::uint32_t> DirectoryListing::entries() const {
  std::vector<std::uint32_t> all;
  all.reserve(count_);
  forEach([&all](std::uint32_t entry, std::string_view) { all.push_back(entry); });
  return all;
}

std::size_t DirectoryListing::bytesHeld() const {
  std::size_t bytes = sizeof *this + blocks_.capacity() * sizeof(std::string);
  for (const std::string& block : blocks_) bytes += block.capacity();
  bytes += index_.capacity() * sizeof(std::uint32_t);
  for (const auto& [pattern, found] : matches_) bytes += found->capacity() * sizeof(std::uint32_t);
  return bytes;
}

std::unique_ptr<DirectoryListing> DirectoryListing::read(Disk& disk, const std::string& directory,
                                                         const std::string& spelled) {
  auto listing = std::make_unique<DirectoryListing>();
  const int listed =
      disk.listDirectory(directory, [&listing](std::string_view name) { listing->add(name); });
  if (listed != 0) {
    // Only a missing directory holds no names; one that cannot be opened or read is a failure.
    raiseListingFailure(errno, spelled);
    return nullptr;
  }
  if (!listing->blocks_.empty()) listing->blocks_.back().shrink_to_fit();
  return listing;
}

bool DirectoryListing::before(std::uint32_t a, std::uint32_t b) const {
  const std::string_view nameA = name(a);
  const std::string_view nameB = name(b);
  // The first eight bytes decide most comparisons.
  const std::uint64_t prefixA = upperPrefix(nameA);
  const std::uint64_t prefixB = upperPrefix(nameB);
  if (prefixA != prefixB) return prefixA < prefixB;
  if (const int order = compareUpperForms(nameA, nameB); order != 0) return order < 0;
  return nameA < nameB;  // byte-wise unsigned, as std::char_traits<char> compares
}

void DirectoryListing::sortByName(std::vector<std::uint32_t>& order) const {
  std::sort(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
}

void DirectoryListing::makeIndex() const {
  // A quarter more slots than entries keeps the runs short.
  index_.assign(count_ + count_ / 4 + 1, kNoEntry);
  forEach([this](std::uint32_t entry, std::string_view name) {
    std::size_t slot = upperHash(name) % index_.size();
    while (index_[slot] != kNoEntry) slot = slot + 1 == index_.size() ? 0 : slot + 1;
    index_[slot] = entry;
  });
}

std::vector<std::uint32_t> DirectoryListing::spellings(std::string_view upper) const {
  if (index_.empty()) makeIndex();
  std::vector<std::uint32_t> found;
  for (std::size_t slot = upperHash(upper) % index_.size(); index_[slot] != kNoEntry;
       slot = slot + 1 == index_.size() ? 0 : slot + 1) {
    if (compareUpper(name(index_[slot]), upper) == 0) found.push_back(index_[slot]);
  }
  sortByName(found);
  return found;
}

std::shared_ptr<const std::vector<std::uint32_t>> DirectoryListing::matching(
    const FilePositions& pattern) const {
  if (auto known = matches_.find(pattern); known != matches_.end()) return known->second;
  auto found = std::make_shared<std::vector<std::uint32_t>>();
  forEach([&pattern, &found](std::uint32_t entry, std::string_view name) {
    if (fitsPositions(pattern, name) && isShortFileName(name)) found->push_back(entry);
  });
  found->shrink_to_fit();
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
