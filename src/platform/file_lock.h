#pragma once
// An exclusive lock on a lock file (flock), so that only one run works in a directory at a
// time. The lock is the kernel's: it ends with the process, however that ends.

#include <string>
#include <string_view>

#include "platform/files.h"

namespace kestrail {

enum class LockAttempt { taken, busy, readOnly };

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // releases the lock (the file stays)
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // One try at the lock on `name`, created when missing: busy while another process holds it;
  // readOnly when the file can neither be created nor opened because the directory or the file
  // may not be written. The lock file is the program's own: a symbolic link in its place, or
  // anything but a regular file, raises (75), as does any other failure.
  LockAttempt tryTake(FileSystem& files, std::string_view name);
  // Removes the lock file, then releases the lock; a process that was waiting on the removed
  // file notices and takes the lock on a new one.
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  Disk* disk_ = nullptr;
  int fd_ = -1;
  std::string host_;
};

}  // namespace kestrail
