#include "platform/directory_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace kestrail {

std::string directoryPrefixHostPath(FileSystem& files, std::string_view prefix) {
  return prefix.empty() ? std::string(".") : files.hostPath(prefix);
}

DirectoryProblem directoryPrefixProblem(FileSystem& files, std::string_view prefix) {
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') {
    return DirectoryProblem::noSeparator;
  }
  std::string host;
  try {
    host = directoryPrefixHostPath(files, prefix);
  } catch (const DosError&) {
    return DirectoryProblem::unreadable;  // a directory on the way could not be listed
  }
  // Without its closing "/", so that a file of that name is told from a missing directory.
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  Disk& disk = files.disk();
  struct stat st;
  if (disk.stat(host, st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? DirectoryProblem::missing
                                               : DirectoryProblem::unreadable;
  }
  if (!S_ISDIR(st.st_mode)) return DirectoryProblem::notDirectory;
  const int dir = disk.open(host, O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) return DirectoryProblem::unreadable;
  disk.close(dir);
  return DirectoryProblem::none;
}

}  // namespace kestrail
