#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/file_faults.h"
#include "platform/files.h"

namespace kestrail {

namespace {

bool isWriteRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Whether `fd` is still the file that `host` names (a releasing run removes the file first).
bool namesSameFile(int fd, const std::string& host) {
  struct stat held;
  struct stat named;
  if (::fstat(fd, &held) != 0) raiseErrno(errno);
  if (::stat(host.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    raiseErrno(errno);
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

LockAttempt FileLock::tryTake(std::string_view name) {
  if (fd_ >= 0) return LockAttempt::taken;
  host_ = hostPath(name);
  for (;;) {
    int fd = faulted(FileOperation::open)
                 ? -1
                 : ::open(host_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && isWriteRefusal(errno)) fd = ::open(host_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (isWriteRefusal(errno) || errno == ENOENT) return LockAttempt::readOnly;
      raiseErrno(errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK || err == EINTR) return LockAttempt::busy;
      raiseErrno(err);
    }
    try {
      if (namesSameFile(fd, host_)) {
        fd_ = fd;
        return LockAttempt::taken;
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);  // the holder removed this file as it ended: try the new one
  }
}

void FileLock::release() {
  if (fd_ < 0) return;
  ::unlink(host_.c_str());  // a read-only directory keeps it; the lock still ends
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kestrail
