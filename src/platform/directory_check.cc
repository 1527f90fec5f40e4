#include "platform/directory_check.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace kestrail {

std::string directoryPrefixHostPath(std::string_view prefix) {
  return prefix.empty() ? std::string(".") : hostPath(prefix);
}

DirectoryProblem directoryPrefixProblem(std::string_view prefix) {
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') {
    return DirectoryProblem::noSeparator;
  }
  std::string host;
  try {
    host = directoryPrefixHostPath(prefix);
  } catch (const DosError&) {
    return DirectoryProblem::unreadable;  // a directory on the way could not be listed
  }
  // Without its closing "/", so that a file of that name is told from a missing directory.
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? DirectoryProblem::missing
                                               : DirectoryProblem::unreadable;
  }
  if (!S_ISDIR(st.st_mode)) return DirectoryProblem::notDirectory;
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return DirectoryProblem::unreadable;
  ::closedir(dir);
  return DirectoryProblem::none;
}

}  // namespace kestrail
