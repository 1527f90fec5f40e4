// FBB's import file and lock are Linux files under FBB's own rules (exact names, no DOS
// conventions), so this unit uses the system calls directly rather than platform/files.h.
#include "fbb/fbb_import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/dos_error.h"

namespace kestrail::fbb {

namespace {

constexpr std::chrono::milliseconds kLockPoll{100};

// Removes the lock when it goes out of scope, whatever happened while it was held.
class HeldLock {
 public:
  explicit HeldLock(std::string path) : path_(std::move(path)) {}
  ~HeldLock() { ::unlink(path_.c_str()); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  std::string path_;
};

// Creates the lock unless it exists; false when somebody else holds it.
bool tryLock(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    raiseErrno(errno);
  }
  ::close(fd);
  return true;
}

void appendWhole(const std::string& importPath, std::string_view messages) {
  int fd = ::open(importPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) raiseErrno(errno);
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    int err = errno;
    ::close(fd);
    raiseErrno(err);
  }
  std::size_t written = 0;
  int err = 0;
  while (written < messages.size()) {
    ssize_t n = ::write(fd, messages.data() + written, messages.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err != 0) {
    // FBB must never import a part of a message; the write's failure is the one reported.
    static_cast<void>(::ftruncate(fd, before.st_size));
    ::close(fd);
    raiseErrno(err);
  }
  if (::close(fd) != 0) raiseErrno(errno);
}

}  // namespace

std::string importLockPath(std::string_view importPath) {
  std::size_t slash = importPath.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = importPath.rfind('.');
  std::size_t stemEnd = dot == std::string_view::npos || dot < nameStart ? importPath.size() : dot;
  return std::string(importPath.substr(0, stemEnd)) + ".lck";
}

ImportOutcome appendToImportFile(const std::string& importPath, std::string_view messages,
                                 std::chrono::milliseconds patience) {
  std::string lockPath = importLockPath(importPath);
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!tryLock(lockPath)) {
    if (std::chrono::steady_clock::now() >= deadline) return ImportOutcome::lockStayed;
    std::this_thread::sleep_for(kLockPoll);
  }
  HeldLock held(lockPath);
  appendWhole(importPath, messages);
  return ImportOutcome::appended;
}

}  // namespace kestrail::fbb
