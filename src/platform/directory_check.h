#pragma once
// The check of a directory setting: a prefix joined to file names as it stands, which must
// name a directory that can be listed for any of its files to be found.

#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrail {

enum class DirectoryProblem {
  none,
  missing,       // nothing of that name (or a directory of its path is missing)
  notDirectory,  // a file of that name, not a directory
  unreadable,    // a directory that cannot be listed by this user
  noSeparator,   // a directory named without the closing "\" or "/"
};

// What keeps `prefix` from naming a directory whose files can be found. An empty prefix is
// the current directory. A prefix that does not end in "\" or "/" joins names to its last
// part ("FILES" + "A.TXT" is "FILESA.TXT"), which is never meant: noSeparator.
DirectoryProblem directoryPrefixProblem(FileSystem& files, std::string_view prefix);

// The host path the prefix leads to ("." for the empty prefix), as the error lines name it.
std::string directoryPrefixHostPath(FileSystem& files, std::string_view prefix);

}  // namespace kestrail
