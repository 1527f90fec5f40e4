// FBB's import file and lock are Linux files under FBB's own rules (exact names, no DOS
// conventions), so this unit uses the system calls directly rather than platform/files.h.
#include "fbb/fbb_import_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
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

constexpr std::string_view kLockOwner = "kestrail-fbb ";

// Creates the lock unless it exists; false when somebody else holds it. FBB only looks whether
// the lock exists; the text inside names this process, so that a lock left by a killed run is
// known as such.
bool tryLock(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    raiseErrno(errno);
  }
  std::string owner = std::string(kLockOwner) + std::to_string(::getpid()) + "\n";
  static_cast<void>(::write(fd, owner.data(), owner.size()));
  ::close(fd);
  return true;
}

std::int64_t lengthOf(const std::string& path) {
  struct stat attributes {};
  if (::stat(path.c_str(), &attributes) != 0) {
    if (errno == ENOENT) return 0;
    raiseErrno(errno);
  }
  return attributes.st_size;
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
                                 std::chrono::milliseconds patience, const ImportSteps& steps) {
  std::string lockPath = importLockPath(importPath);
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!tryLock(lockPath)) {
    if (std::chrono::steady_clock::now() >= deadline) return ImportOutcome::lockStayed;
    std::this_thread::sleep_for(kLockPoll);
  }
  HeldLock held(lockPath);
  const std::int64_t lengthBefore = lengthOf(importPath);
  if (steps.lockTaken) steps.lockTaken(lengthBefore);
  appendWhole(importPath, messages);
  if (steps.appended) {
    try {
      steps.appended();
    } catch (...) {
      // Not recorded as imported, so it must not be: FBB has not read it while the lock stood.
      static_cast<void>(::truncate(importPath.c_str(), lengthBefore));
      throw;
    }
  }
  return ImportOutcome::appended;
}

bool lockLeftByAKilledRun(const std::string& importPath) {
  std::string lockPath = importLockPath(importPath);
  int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[64] = {};
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  std::string_view owner(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!owner.starts_with(kLockOwner)) return false;
  long pid = 0;
  for (char c : owner.substr(kLockOwner.size())) {
    if (c < '0' || c > '9') break;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void removeImportLock(const std::string& importPath) {
  if (::unlink(importLockPath(importPath).c_str()) != 0 && errno != ENOENT) raiseErrno(errno);
}

bool cutImportFileBack(const std::string& importPath, std::int64_t length) {
  if (lengthOf(importPath) <= length) return false;
  if (::truncate(importPath.c_str(), length) != 0) raiseErrno(errno);
  return true;
}

}  // namespace kestrail::fbb
