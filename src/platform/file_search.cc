#include "platform/file_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrail {

namespace {

// Characters that no short name holds (a "." only ever separates the extension).
bool isShortNameCharacter(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code <= 32 || code == 127) return false;
  return std::string_view("\".*+,/:;<=>?[\\]|").find(c) == std::string_view::npos;
}

}  // namespace

FilePositions filePositions(std::string_view text) {
  constexpr std::size_t kNamePositions = 8;
  FilePositions positions;
  positions.fill(' ');
  const std::size_t dot = text.find('.');
  auto fill = [&positions](std::string_view part, std::size_t from, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(positions.begin() + static_cast<std::ptrdiff_t>(from + i),
                  positions.begin() + static_cast<std::ptrdiff_t>(from + width), '?');
        return;
      }
      positions[from + i] = upperCaseChar(part[i]);
    }
  };
  fill(text.substr(0, dot), 0, kNamePositions);
  if (dot != std::string_view::npos) {
    fill(text.substr(dot + 1), kNamePositions, positions.size() - kNamePositions);
  }
  return positions;
}

bool matchesFilePattern(std::string_view name, std::string_view pattern) {
  const FilePositions want = filePositions(pattern);
  const FilePositions have = filePositions(name);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

NameFault shortNameFault(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view namePart = name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (namePart.empty() || namePart.size() > 8) return NameFault::form;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) {
    return NameFault::form;
  }
  // A second "." is a fault of form, not of a character.
  if (extension.find('.') != std::string_view::npos) return NameFault::form;
  if (!std::all_of(namePart.begin(), namePart.end(), isShortNameCharacter) ||
      !std::all_of(extension.begin(), extension.end(), isShortNameCharacter)) {
    return NameFault::character;
  }
  return NameFault::none;
}

bool isShortFileName(std::string_view name) { return shortNameFault(name) == NameFault::none; }

bool isBareShortName(std::string_view name) {
  return name.find_first_of("/\\:") == std::string_view::npos && isShortFileName(name);
}

namespace {

// The host directory of a pattern or prefix: its part before the last "/" or "\".
std::string hostDirectoryOf(FileSystem& files, std::string_view pattern) {
  std::size_t slash = pattern.find_last_of("/\\");
  std::string_view directoryPart =
      slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
  return directoryPart.empty() ? std::string(".") : files.hostPath(directoryPart);
}

}  // namespace

std::vector<DirectoryEntry> listDirectoryEntries(FileSystem& files,
                                                 std::string_view directoryPrefix) {
  std::vector<std::string> names;
  const std::string directory = hostDirectoryOf(files, directoryPrefix);
  Disk& disk = files.disk();
  if (disk.listDirectory(directory,
                         [&names](std::string_view name) { names.emplace_back(name); }) != 0) {
    // Only a missing directory holds no names; a directory that cannot be read is a failure.
    raiseListingFailure(errno, directory);
    return {};
  }
  std::vector<DirectoryEntry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) {
    std::string full = directory;
    if (full.back() != '/') full += '/';
    full += name;
    struct stat st;
    bool regular = false;
    if (disk.stat(full, st) != 0) {
      // A name that vanished, or a link to nothing, is no file; any other failure is one.
      if (errno != ENOENT) raiseErrno(errno, full);
    } else {
      regular = S_ISREG(st.st_mode);
    }
    entries.push_back({std::move(name), regular});
  }
  return entries;
}

bool directoryExists(FileSystem& files, std::string_view directoryPrefix) {
  struct stat st;
  return files.disk().stat(hostDirectoryOf(files, directoryPrefix), st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool hasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

FoundFile foundFile(const FileSystem& files, std::string name, const struct stat& attributes,
                    std::string path) {
  return {std::move(name),
          attributes.st_size,
          files.opensForReading(attributes),
          {std::move(path), attributes}};
}

// Stats `path`: true with `attributes` filled when it is there; false when it (or the target of
// a link) is missing; any other failure raises.
bool statFound(Disk& disk, const std::string& path, struct stat& attributes) {
  if (disk.stat(path, attributes) == 0) return true;
  if (errno != ENOENT) raiseErrno(errno, path);
  return false;
}

}  // namespace

FileSearch::FileSearch(FileSystem& files, std::string_view pattern, Yield yield)
    : files_(files), yield_(yield) {
  std::size_t slash = pattern.find_last_of("/\\");
  std::string_view namePattern =
      slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (slash != std::string_view::npos) {
    directory_ = files.hostPath(pattern.substr(0, slash + 1));
    if (directory_.back() != '/') directory_ += '/';
  }
  if (!hasWildcard(namePattern) && isShortFileName(namePattern)) {
    // An exact name: found at once when the file has that very (upper-case) spelling.
    // Any failure here is left to the listing, which names it as a search of the directory does.
    const std::string upper = upperCase(namePattern);
    const std::string path = directory_ + upper;
    struct stat attributes;
    std::optional<struct stat> entry;
    bool there = false;
    try {
      there = lookAt(path, attributes, entry);
    } catch (const DosError&) {
      there = false;  // the listing names the failure
    }
    if (there && S_ISREG(attributes.st_mode) && !files.isHidden(attributes)) {
      // The upper-case spelling is the one opening the name reaches: when it is not published,
      // no other spelling is yielded either.
      const bool yielded =
          yield_ == Yield::everyFile ||
          publication(path, attributes, entry ? &*entry : nullptr) == Publication::published;
      exact_ = yielded ? foundFile(files, upper, attributes, path) : FoundFile{};
      return;
    }
  }
  listing_ = files.directories().list(directory_);
  if (listing_) matches_ = listing_->matching(filePositions(namePattern));
}

FoundFile FileSearch::nextFile() {
  if (exact_) {
    FoundFile found = std::move(*exact_);
    exact_.reset();
    matches_.reset();
    return found;
  }
  while (matches_ && position_ < matches_->size()) {
    // The entries of one upper-cased name: the first that is a regular file lets the name be
    // yielded; opening the name reaches the first entry of all (the smallest spelling).
    const std::string upper = listing_->upperName((*matches_)[position_]);
    const std::size_t first = position_;
    struct stat firstAttributes {};
    std::optional<struct stat> firstEntry;
    bool firstSeen = false;
    bool anyThere = false;  // an entry is still there (a link to nothing counts)
    bool regular = false;
    bool hiddenFirst = false;
    for (; position_ < matches_->size() && listing_->upperName((*matches_)[position_]) == upper;
         ++position_) {
      if (regular) continue;
      const std::string path = directory_ + std::string(listing_->name((*matches_)[position_]));
      struct stat attributes;
      std::optional<struct stat> entry;
      const bool seen = lookAt(path, attributes, entry);
      if (seen && files_.isHidden(attributes)) {
        // The program's own file: for the search it is not there at all.
        if (position_ == first) hiddenFirst = true;
        continue;
      }
      if (position_ == first) {
        firstSeen = seen;
        firstAttributes = attributes;
        firstEntry = entry;
      }
      if (!seen) {
        struct stat link;
        if (entry || files_.disk().linkStat(path, link) == 0) anyThere = true;
      }
      anyThere = anyThere || seen;
      regular = seen && S_ISREG(attributes.st_mode);
    }
    // A name that went since the directory was listed is still yielded, as a search that had
    // read the directory before it went would: opening it then fails.
    // Opening the name would reach the program's own file: the name is not there.
    if (hiddenFirst) continue;
    if (!anyThere || (regular && !firstSeen)) {
      if (yield_ == Yield::publishedFiles) continue;  // gone: nothing there to hand out
      return {std::string(upper), 0, false, {}};
    }
    if (!regular) continue;
    const std::string path = directory_ + std::string(listing_->name((*matches_)[first]));
    if (!yields(path, firstAttributes, firstEntry)) continue;
    return foundFile(files_, std::string(upper), firstAttributes, path);
  }
  return {};
}

bool FileSearch::yields(const std::string& path, const struct stat& attributes,
                        const std::optional<struct stat>& entry) {
  if (yield_ != Yield::publishedFiles) return true;
  return S_ISREG(attributes.st_mode) &&
         publication(path, attributes, entry ? &*entry : nullptr) == Publication::published;
}

bool FileSearch::lookAt(const std::string& path, struct stat& attributes,
                        std::optional<struct stat>& entry) {
  entry.reset();
  if (yield_ == Yield::publishedFiles) {
    // For anything but a symbolic link the entry's own stat is the stat of the name.
    struct stat own;
    if (files_.disk().linkStat(path, own) != 0) {
      if (errno != ENOENT) raiseErrno(errno, path);
      return false;
    }
    entry = own;
    if (!S_ISLNK(own.st_mode)) {
      attributes = own;
      return true;
    }
  }
  return statFound(files_.disk(), path, attributes);
}

Publication FileSearch::publication(const std::string& path, const struct stat& attributes,
                                    const struct stat* seen) {
  Disk& disk = files_.disk();
  struct stat entry;
  if (seen != nullptr) {
    entry = *seen;
  } else if (disk.linkStat(path, entry) != 0) {
    // Gone since it was looked at: not there for the search.
    if (errno != ENOENT) raiseErrno(errno, path);
    return Publication::outside;
  }
  if (S_ISLNK(entry.st_mode)) {
    // A name that is no link lies in the directory itself; a link must lead below it.
    if (!realDirectory_) {
      const std::string directory = directory_.empty() ? std::string(".") : directory_;
      std::string real;
      if (disk.resolvePath(directory, real) != 0) raiseErrno(errno, directory);
      realDirectory_ = real.back() == '/' ? real : real + "/";
    }
    std::string target;
    if (disk.resolvePath(path, target) != 0) {
      if (errno != ENOENT) raiseErrno(errno, path);
      return Publication::outside;
    }
    if (!target.starts_with(*realDirectory_)) return Publication::outside;
  }
  return files_.permitsReading(attributes) ? Publication::published : Publication::unreadable;
}

std::string FileSearch::next() { return nextFile().name; }

std::string findFirstFile(FileSystem& files, std::string_view pattern, Yield yield) {
  return FileSearch(files, pattern, yield).next();
}

Publication publicationOf(FileSystem& files, std::string_view directoryPrefix,
                          std::string_view name) {
  const std::string pattern = std::string(directoryPrefix) + std::string(name);
  FileSearch search(files, pattern);
  if (search.next() != upperCase(name)) raiseError(kFileNotFound, files.hostPath(pattern));
  // The entry opening the name reaches, as the search chose it.
  const std::string path = files.hostPath(pattern);
  struct stat attributes;
  if (files.disk().stat(path, attributes) != 0) raiseErrno(errno, path);
  return search.publication(path, attributes);
}

}  // namespace kestrail
