// FBB's import file and lock are Linux files under FBB's own rules (exact names, no DOS
// conventions), so this unit uses the disk directly rather than the FileSystem's names.
#include "fbb/fbb_import_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace kestrail::fbb {

namespace {

constexpr std::chrono::milliseconds kLockPoll{100};

// Removes the lock when it goes out of scope, whatever happened while it was held.
class HeldLock {
 public:
  HeldLock(Disk& disk, std::string path) : disk_(disk), path_(std::move(path)) {}
  ~HeldLock() { disk_.unlink(path_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  Disk& disk_;
  std::string path_;
};

// Creates the lock unless it exists; false when somebody else holds it.
bool tryLock(Disk& disk, const std::string& lockPath) {
  int fd = disk.open(lockPath, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    raiseErrno(errno, lockPath);
  }
  disk.close(fd);
  return true;
}

void appendWhole(Disk& disk, const std::string& importPath, std::string_view messages) {
  int fd = disk.open(importPath, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) raiseErrno(errno, importPath);
  struct stat before {};
  if (disk.statOpen(fd, before) != 0) {
    int err = errno;
    disk.close(fd);
    raiseErrno(err, importPath);
  }
  std::size_t written = 0;
  int err = 0;
  while (written < messages.size()) {
    ssize_t n = disk.write(fd, messages.data() + written, messages.size() - written);
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (err == 0 && disk.syncFile(fd) != 0) err = errno;
  if (err != 0) {
    // FBB must never import a part of a message; the write's failure is the one reported.
    static_cast<void>(disk.truncate(fd, before.st_size));
    disk.close(fd);
    raiseErrno(err, importPath);
  }
  if (disk.close(fd) != 0) raiseErrno(errno, importPath);
}

}  // namespace

std::string importLockPath(std::string_view importPath) {
  std::size_t slash = importPath.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = importPath.rfind('.');
  std::size_t stemEnd = dot == std::string_view::npos || dot < nameStart ? importPath.size() : dot;
  return std::string(importPath.substr(0, stemEnd)) + ".lck";
}

ImportOutcome appendToImportFile(Disk& disk, Clock& clock, const std::string& importPath,
                                 std::string_view messages, std::chrono::milliseconds patience) {
  std::string lockPath = importLockPath(importPath);
  const std::int64_t deadline =
      clock.steadyNanoseconds() + std::chrono::nanoseconds(patience).count();
  while (!tryLock(disk, lockPath)) {
    if (clock.steadyNanoseconds() >= deadline) return ImportOutcome::lockStayed;
    clock.sleepFor(kLockPoll);
  }
  HeldLock held(disk, lockPath);
  appendWhole(disk, importPath, messages);
  return ImportOutcome::appended;
}

}  // namespace kestrail::fbb
