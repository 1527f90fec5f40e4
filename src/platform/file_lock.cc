#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace kestrail {

namespace {

bool isWriteRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Whether `fd` is still the file that `host` names (a releasing run removes the file first).
bool namesSameFile(Disk& disk, int fd, const std::string& host) {
  struct stat held;
  struct stat named;
  if (disk.statOpen(fd, held) != 0) raiseErrno(errno, host);
  if (disk.linkStat(host, named) != 0) {
    if (errno == ENOENT) return false;
    raiseErrno(errno, host);
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Opens the lock file without following a link; -1 with errno as open sets it. A lock file
// that is there but may not be opened is a failure of its own (EACCES), not a read-only
// directory: only a directory where it cannot be created runs without the lock.
int openLockFile(Disk& disk, const std::string& host, bool& readOnlyDirectory) {
  readOnlyDirectory = false;
  const int fd = disk.open(host, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
  if (fd >= 0 || !isWriteRefusal(errno)) return fd;
  const int refusal = errno;
  struct stat st;
  if (disk.linkStat(host, st) != 0 && errno == ENOENT) {
    readOnlyDirectory = true;
  } else if (refusal == EROFS) {
    // A read-only file system: the lock file of an earlier run is there, and taken for reading.
    const int reader = disk.open(host, O_RDONLY | O_NOFOLLOW, 0);
    if (reader >= 0) return reader;
    readOnlyDirectory = errno == EACCES || errno == EROFS;
  }
  errno = refusal;
  return -1;
}

}  // namespace

FileLock::~FileLock() {
  if (fd_ >= 0) disk_->close(fd_);
}

LockAttempt FileLock::tryTake(FileSystem& files, std::string_view name) {
  if (fd_ >= 0) return LockAttempt::taken;
  Disk& disk = files.disk();
  host_ = files.hostPath(name);
  for (;;) {
    bool readOnlyDirectory = false;
    int fd = openLockFile(disk, host_, readOnlyDirectory);
    if (fd < 0) {
      if (readOnlyDirectory) return LockAttempt::readOnly;
      if (errno == ELOOP || errno == EISDIR) raiseError(kPathFileAccessError, host_);
      raiseErrno(errno, host_);
    }
    struct stat st;
    if (disk.statOpen(fd, st) != 0) {
      const int err = errno;
      disk.close(fd);
      raiseErrno(err, host_);
    }
    if (!S_ISREG(st.st_mode)) {
      disk.close(fd);
      raiseError(kPathFileAccessError, host_);
    }
    if (disk.lock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      disk.close(fd);
      if (err == EWOULDBLOCK) return LockAttempt::busy;
      raiseErrno(err, host_);
    }
    try {
      if (namesSameFile(disk, fd, host_)) {
        disk_ = &disk;
        fd_ = fd;
        files.hide(st);
        return LockAttempt::taken;
      }
    } catch (...) {
      disk.close(fd);
      throw;
    }
    disk.close(fd);  // the holder removed this file as it ended: try the new one
  }
}

void FileLock::release() {
  if (fd_ < 0) return;
  disk_->unlink(host_);  // a read-only directory keeps it; the lock still ends
  disk_->close(fd_);
  fd_ = -1;
}

}  // namespace kestrail
