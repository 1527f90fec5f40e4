// FBB's import file and lock are Linux files under FBB's own rules (exact names, no DOS
// conventions), so this unit uses the disk directly rather than the FileSystem's names.
#include "fbb/fbb_import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include "platform/dos_error.h"

namespace kestrail::fbb {

namespace {

constexpr std::chrono::milliseconds kLockPoll{100};
constexpr std::string_view kLockOwner = "kestrail-fbb ";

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

// Creates the lock unless it exists; false when somebody else holds it. FBB only looks whether
// the lock exists; the text inside names this process, so that a lock left by a killed run is
// known as such.
bool tryLock(Disk& disk, const std::string& lockPath) {
  int fd = disk.open(lockPath, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    raiseErrno(errno, lockPath);
  }
  const std::string owner = std::string(kLockOwner) + std::to_string(::getpid()) + "\n";
  static_cast<void>(disk.write(fd, owner.data(), owner.size()));
  disk.close(fd);
  return true;
}

// The length of the file at `path`, 0 when there is none.
std::int64_t lengthOf(Disk& disk, const std::string& path) {
  struct stat attributes {};
  if (disk.stat(path, attributes) != 0) {
    if (errno == ENOENT) return 0;
    raiseErrno(errno, path);
  }
  return attributes.st_size;
}

// Cuts the file at `path` back to `length`; the errno of a failure, or 0.
int cutBack(Disk& disk, const std::string& path, std::int64_t length) {
  int fd = disk.open(path, O_WRONLY, 0);
  if (fd < 0) return errno;
  int err = disk.truncate(fd, length) == 0 ? 0 : errno;
  if (err == 0 && disk.syncFile(fd) != 0) err = errno;
  disk.close(fd);
  return err;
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
                                 std::string_view messages, std::chrono::milliseconds patience,
                                 const ImportSteps& steps) {
  std::string lockPath = importLockPath(importPath);
  const std::int64_t deadline =
      clock.steadyNanoseconds() + std::chrono::nanoseconds(patience).count();
  while (!tryLock(disk, lockPath)) {
    if (clock.steadyNanoseconds() >= deadline) return ImportOutcome::lockStayed;
    clock.sleepFor(kLockPoll);
  }
  HeldLock held(disk, lockPath);
  const std::int64_t lengthBefore = lengthOf(disk, importPath);
  if (steps.lockTaken) steps.lockTaken(lengthBefore);
  appendWhole(disk, importPath, messages);
  if (steps.appended) {
    try {
      steps.appended();
    } catch (...) {
      // Not recorded as imported, so it must not be: FBB has not read it while the lock stood.
      static_cast<void>(cutBack(disk, importPath, lengthBefore));
      throw;
    }
  }
  return ImportOutcome::appended;
}

bool lockLeftByAKilledRun(Disk& disk, const std::string& importPath) {
  std::optional<std::string> text = readHostFile(disk, importLockPath(importPath));
  if (!text) return false;
  std::string_view owner = *text;
  if (!owner.starts_with(kLockOwner)) return false;
  long pid = 0;
  for (char c : owner.substr(kLockOwner.size())) {
    if (c < '0' || c > '9' || pid > 99999999) break;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void removeImportLock(Disk& disk, const std::string& importPath) {
  const std::string lockPath = importLockPath(importPath);
  if (disk.unlink(lockPath) != 0 && errno != ENOENT) raiseErrno(errno, lockPath);
}

bool cutImportFileBack(Disk& disk, const std::string& importPath, std::int64_t length) {
  if (lengthOf(disk, importPath) <= length) return false;
  if (int err = cutBack(disk, importPath, length); err != 0) raiseErrno(err, importPath);
  return true;
}

}  // namespace kestrail::fbb
