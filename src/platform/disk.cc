/*
 * Carries out the disk calls on the operating system, and adds two helpers, one that splits a path
 * by its text alone and one that reads a whole file through any Disk. Most methods wrap one system
 * call in retryInterrupted and hand back its result with errno untouched. Those that must clean up
 * after a failure save errno first, since callers read the reason from it.
 */
#include "platform/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/interrupted.h"

namespace kestrail {

// "/a/./b//../c" gives "a" and "c": the "." and the empty name are skipped, and ".." takes back
// "b". A ".." with nothing before it is dropped, so the result never climbs above the root.
std::vector<std::string> lexicalPathParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin < path.size()) {
    // Without a further "/" find gives npos, which min turns into the path's end; begin then
    // passes the end and the loop stops.
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

std::optional<std::string> readHostFile(Disk& disk, const std::string& path) {
  const int fd = disk.open(path, O_RDONLY, 0);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  ssize_t n = 0;
  // A read may give fewer bytes than asked for, so only 0 means the end of the file.
  while ((n = disk.read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  // Saved because the close may overwrite the errno of a failed read.
  const int err = errno;
  disk.close(fd);
  if (n < 0) {
    errno = err;
    return std::nullopt;
  }
  return bytes;
}

int RealDisk::open(const std::string& path, int flags, mode_t mode) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by exec.
  return retryInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

int RealDisk::close(int file) {
  // A close interrupted by a signal has still released the descriptor: never retried.
  return ::close(file);
}

ssize_t RealDisk::read(int file, char* buffer, std::size_t count) {
  return retryInterrupted([&] { return ::read(file, buffer, count); });
}

ssize_t RealDisk::readAt(int file, char* buffer, std::size_t count, std::int64_t offset) {
  return retryInterrupted([&] { return ::pread(file, buffer, count, static_cast<off_t>(offset)); });
}

// May write fewer bytes than `count`; the caller has to go on with the rest.
ssize_t RealDisk::write(int file, const char* bytes, std::size_t count) {
  return retryInterrupted([&] { return ::write(file, bytes, count); });
}

ssize_t RealDisk::writeAt(int file, const char* bytes, std::size_t count, std::int64_t offset) {
  return retryInterrupted([&] { return ::pwrite(file, bytes, count, static_cast<off_t>(offset)); });
}

std::int64_t RealDisk::seek(int file, std::int64_t offset, int whence) {
  return retryInterrupted([&] { return ::lseek(file, static_cast<off_t>(offset), whence); });
}

int RealDisk::truncate(int file, std::int64_t length) {
  return retryInterrupted([&] { return ::ftruncate(file, static_cast<off_t>(length)); });
}

int RealDisk::syncData(int file) {
  return retryInterrupted([&] { return ::fdatasync(file); });
}

int RealDisk::syncFile(int file) {
  return retryInterrupted([&] { return ::fsync(file); });
}

// A directory is synced through a descriptor of its own, opened just for this; an empty name means
// the working directory.
int RealDisk::syncDirectory(const std::string& directory) {
  const int file =
      open(directory.empty() ? std::string(".") : directory, O_RDONLY | O_DIRECTORY, 0);
  if (file < 0) return -1;
  const int synced = syncFile(file);
  const int err = errno;
  ::close(file);
  errno = err;
  return synced;
}

int RealDisk::statOpen(int file, struct stat& attributes) {
  return retryInterrupted([&] { return ::fstat(file, &attributes); });
}

int RealDisk::stat(const std::string& path, struct stat& attributes) {
  return retryInterrupted([&] { return ::stat(path.c_str(), &attributes); });
}

int RealDisk::linkStat(const std::string& path, struct stat& attributes) {
  return retryInterrupted([&] { return ::lstat(path.c_str(), &attributes); });
}

int RealDisk::resolvePath(const std::string& path, std::string& resolved) {
  // Given nullptr, realpath allocates the result itself, so it is freed here once copied. On
  // failure `resolved` keeps its old value.
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (real == nullptr) return -1;
  resolved = real;
  std::free(real);
  return 0;
}

int RealDisk::rename(const std::string& from, const std::string& to) {
  return retryInterrupted([&] { return ::rename(from.c_str(), to.c_str()); });
}

int RealDisk::unlink(const std::string& path) {
  return retryInterrupted([&] { return ::unlink(path.c_str()); });
}

int RealDisk::makeDirectory(const std::string& path, mode_t mode) {
  return retryInterrupted([&] { return ::mkdir(path.c_str(), mode); });
}

int RealDisk::listDirectory(const std::string& directory,
                            const std::function<void(std::string_view)>& each) {
  DIR* dir = nullptr;
  do {
    dir = ::opendir(directory.empty() ? "." : directory.c_str());
  } while (dir == nullptr && errno == EINTR);
  if (dir == nullptr) return -1;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every pass because `each` may have left a value in it.
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr && errno == EINTR) continue;  // read again from where it stood
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      errno = err;
      return err == 0 ? 0 : -1;
    }
    // Points into the directory stream's own storage, which the next readdir may overwrite: `each`
    // must copy a name it wants to keep.
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // An exception from `each` goes on to the caller, but the stream is closed first so its
    // descriptor does not leak.
    try {
      each(name);
    } catch (...) {
      ::closedir(dir);
      throw;
    }
  }
}

int RealDisk::lock(int file, int operation) {
  // Without LOCK_NB this waits until the lock is free, and a signal does not end the wait.
  return retryInterrupted([&] { return ::flock(file, operation); });
}

ssize_t RealDisk::copyRange(int from, std::int64_t fromOffset, int to, std::int64_t toOffset,
                            std::size_t count) {
  // The kernel advances these local offsets instead of the descriptors' own positions, which stay
  // where they were. Fewer than `count` bytes may be copied, so the caller works out the next
  // offsets from the result.
  auto in = static_cast<off64_t>(fromOffset);
  auto out = static_cast<off64_t>(toOffset);
  return retryInterrupted([&] { return ::copy_file_range(from, &in, to, &out, count, 0); });
}

}  // namespace kestrail
