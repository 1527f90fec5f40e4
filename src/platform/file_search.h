#pragma once
// The file-name search: a pattern with "*" and "?" and an optional directory prefix.
// Regular files (symbolic links followed) with valid 8.3 names are yielded, upper-cased, each
// upper-cased name once, in ascending byte order. That order is the directory's own order for
// the whole system. Long names are invisible. The names come from the directory's listing
// (platform/directory_cache.h), checked by one stat of the directory when the search starts;
// whether a name is a regular file, and its length, are taken fresh as the name is yielded. A
// name that went after the search started is still yielded (opening it fails), as it was when
// the search read the whole directory at its start.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_cache.h"
#include "platform/files.h"

namespace kestrail {

// A name the search yields, with what its stat showed of the entry that opening the name
// reaches (the byte-wise smallest of the entries with that upper-cased name).
struct FoundFile {
  std::string name;  // "" at the end
  std::int64_t length = 0;
  // That entry is a regular file this program may read and does not hold open for writing:
  // opening it for reading would succeed as it stands.
  bool opensForReading = false;
  // The stat of that entry, with the host path it was made of (for FileSystem::keptText).
  RecentStat seen;
};

// Whether a file of a directory may be handed to a requester, and if not, why. A file the
// sysop put in the files directory is published; a symbolic link there that leads out of the
// directory (to /etc/passwd, say) is not, nor a file this program may not read.
enum class Publication {
  published,
  outside,     // its real path, symbolic links followed, lies outside the directory and the
               // directories below it
  unreadable,  // its permission bits keep this program from reading it (mode 000, say)
};

// Which names a search yields.
enum class Yield {
  everyFile,       // every regular file
  publishedFiles,  // only the published ones: the others are not there for the search
};

class FileSearch {
 public:
  // Looks in the directory of `pattern` (its part before the last "/" or "\") for the names
  // that match its last part. A missing directory gives no names; a directory that cannot be
  // listed, or a name that cannot be looked at, raises its error. An exact 8.3 name is looked
  // up without a listing when the file has that very (upper-case) spelling.
  FileSearch(FileSystem& files, std::string_view pattern, Yield yield = Yield::everyFile);
  // The next matching bare name (upper case, no directory), or "" at the end.
  std::string next();
  // The same, with what the search learned of the file.
  FoundFile nextFile();
  FileSystem& files() { return files_; }
  // Whether the file at `path` (in the directory searched), of these attributes, is published;
  // the directory's real path is resolved once.
  // `entry`, when given, is the lstat of `path` just made.
  Publication publication(const std::string& path, const struct stat& attributes,
                          const struct stat* entry = nullptr);

 private:
  FileSystem& files_;
  // Looks at `path` as a stat does; a search for published files looks at the entry itself
  // first, and keeps that in `entry`.
  bool lookAt(const std::string& path, struct stat& attributes, std::optional<struct stat>& entry);
  // Whether the search yields the regular file at `path` (with its stat and, when looked at,
  // its entry's own): any, or a published one for a search of published files.
  bool yields(const std::string& path, const struct stat& attributes,
              const std::optional<struct stat>& entry);
  Yield yield_;
  std::string directory_;                     // the host directory, "" or ending in "/"
  std::optional<std::string> realDirectory_;  // its real path, once resolved
  std::optional<FoundFile> exact_;
  std::shared_ptr<const DirectoryListing> listing_;
  std::shared_ptr<const std::vector<std::uint32_t>> matches_;
  std::size_t position_ = 0;
};

// The first name a search for `pattern` yields, or "".
std::string findFirstFile(FileSystem& files, std::string_view pattern,
                          Yield yield = Yield::everyFile);

// Whether the file `name` that a search of `directoryPrefix` (as in a pattern: "" or ending in
// "/" or "\") finds is published. A name the search does not find raises 53.
Publication publicationOf(FileSystem& files, std::string_view directoryPrefix,
                          std::string_view name);

// The 11-position matching rule: pattern and name are split at their first "." into name and
// extension, "*" becomes "?" to the end of its part, parts are padded to 8 and 3 (or cut), and
// each position must hold "?" or the same character, ignoring letter case.
bool matchesFilePattern(std::string_view name, std::string_view pattern);
// The 11 positions of a name or pattern under that rule, upper-cased.
FilePositions filePositions(std::string_view text);

// 1 to 8 name characters, optionally "." and 1 to 3 extension characters, no blank, no second
// ".", not starting with ".".
bool isShortFileName(std::string_view name);
// A short file name without a directory or drive part.
bool isBareShortName(std::string_view name);

// Why a name is no short name: none; its form (too long, no name part, a second "."); or a
// character no short name holds (a blank, a control byte, one of "*+,/:;<=>?[\]|).
enum class NameFault { none, form, character };
NameFault shortNameFault(std::string_view name);

// One entry of a directory as stored, with whether it is a regular file (links followed).
struct DirectoryEntry {
  std::string name;
  bool regularFile = false;
};

// Every entry of the directory `directoryPrefix` names (its part before the last "/" or "";
// "" for the current directory) other than "." and "..", in the directory's order. A missing
// or unreadable directory gives none; one that fails for another reason raises its number.
std::vector<DirectoryEntry> listDirectoryEntries(FileSystem& files,
                                                 std::string_view directoryPrefix);

// True when the directory `directoryPrefix` names exists ("" is the current directory).
bool directoryExists(FileSystem& files, std::string_view directoryPrefix);

}  // namespace kestrail
