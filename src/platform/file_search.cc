#include "platform/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrail {

namespace {

// The 11 matching positions of one name or pattern: 8 of the name part, 3 of the extension.
std::string matchPositions(std::string_view text) {
  std::size_t dot = text.find('.');
  std::string_view namePart = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  auto positions = [](std::string_view part, std::size_t width) {
    std::string result;
    for (char c : part) {
      if (result.size() == width) break;
      if (c == '*') {
        result.append(width - result.size(), '?');
        break;
      }
      result += upperCaseChar(c);
    }
    result.append(width - result.size(), ' ');
    return result;
  };
  return positions(namePart, 8) + positions(extension, 3);
}

// Characters that no short name holds (a "." only ever separates the extension).
bool isNameCharacter(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code <= 32 || code == 127) return false;
  return std::string_view("\".*+,/:;<=>?[\\]|").find(c) == std::string_view::npos;
}

}  // namespace

bool matchesFilePattern(std::string_view name, std::string_view pattern) {
  std::string want = matchPositions(pattern);
  std::string have = matchPositions(name);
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
  if (!std::all_of(namePart.begin(), namePart.end(), isNameCharacter) ||
      !std::all_of(extension.begin(), extension.end(), isNameCharacter)) {
    return NameFault::character;
  }
  return NameFault::none;
}

bool isShortFileName(std::string_view name) { return shortNameFault(name) == NameFault::none; }

namespace {

// The host directory of a pattern or prefix: its part before the last "/" or "\".
std::string hostDirectoryOf(std::string_view pattern) {
  std::size_t slash = pattern.find_last_of("/\\");
  std::string_view directoryPart =
      slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
  return directoryPart.empty() ? std::string(".") : hostPath(directoryPart);
}

}  // namespace

namespace {

// Adds every entry of the open directory `dir` to `entries`.
void readEntries(DIR* dir, const std::string& directory, std::vector<DirectoryEntry>& entries) {
  for (;;) {
    errno = 0;
    struct dirent* entry = faulted(FileOperation::list) ? nullptr : ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) raiseErrno(errno, directory);
      return;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = directory.back() == '/' ? directory + name : directory + "/" + name;
    struct stat st;
    bool regular = false;
    if (faulted(FileOperation::stat) || ::stat(full.c_str(), &st) != 0) {
      // A name that vanished, or a link to nothing, is no file; any other failure is one.
      if (errno != ENOENT) raiseErrno(errno, full);
    } else {
      regular = S_ISREG(st.st_mode);
    }
    entries.push_back({std::move(name), regular});
  }
}

}  // namespace

std::vector<DirectoryEntry> listDirectoryEntries(std::string_view directoryPrefix) {
  std::vector<DirectoryEntry> entries;
  std::string directory = hostDirectoryOf(directoryPrefix);
  DIR* dir = faulted(FileOperation::list) ? nullptr : ::opendir(directory.c_str());
  if (dir == nullptr) {
    // Only a missing directory holds no names; a directory that cannot be read is a failure.
    raiseListingFailure(errno, directory);
    return entries;
  }
  try {
    readEntries(dir, directory, entries);
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
  return entries;
}

bool directoryExists(std::string_view directoryPrefix) {
  struct stat st;
  return ::stat(hostDirectoryOf(directoryPrefix).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileSearch::FileSearch(std::string_view pattern) {
  std::size_t slash = pattern.find_last_of("/\\");
  std::string_view namePattern =
      slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  for (const DirectoryEntry& entry : listDirectoryEntries(pattern)) {
    if (!entry.regularFile || !isShortFileName(entry.name) ||
        !matchesFilePattern(entry.name, namePattern)) {
      continue;
    }
    names_.push_back(upperCase(entry.name));
  }
  std::sort(names_.begin(), names_.end(),
            [](const std::string& a, const std::string& b) { return compareTexts(a, b) < 0; });
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

std::string FileSearch::next() {
  if (position_ >= names_.size()) return "";
  return names_[position_++];
}

std::string findFirstFile(std::string_view pattern) { return FileSearch(pattern).next(); }

}  // namespace kestrail
