#pragma once
// The disk: the only code that asks the operating system about files and directories. Each call
// is one system call's worth and answers as the system does: -1 with errno set on failure
// (EINTR is retried within). The program makes one RealDisk at its entry and hands it, inside a
// FileSystem (platform/file_system.h), to everything that touches a file; tests hand in a disk
// of their own (testing/memory_disk.h), which can fail any single call or cut the power.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrail {

class Disk {
 public:
  virtual ~Disk() = default;

  // open(2) with the system's flags (O_CLOEXEC is added); the descriptor, or -1.
  virtual int open(const std::string& path, int flags, mode_t mode) = 0;
  virtual int close(int file) = 0;
  // read(2) at the descriptor's position, and pread(2).
  virtual ssize_t read(int file, char* buffer, std::size_t count) = 0;
  virtual ssize_t readAt(int file, char* buffer, std::size_t count, std::int64_t offset) = 0;
  // write(2) at the descriptor's position, and pwrite(2).
  virtual ssize_t write(int file, const char* bytes, std::size_t count) = 0;
  virtual ssize_t writeAt(int file, const char* bytes, std::size_t count, std::int64_t offset) = 0;
  virtual std::int64_t seek(int file, std::int64_t offset, int whence) = 0;
  virtual int truncate(int file, std::int64_t length) = 0;
  // Until these return, the file's data (syncData: fdatasync) or its data and attributes
  // (syncFile: fsync) are on the disk; its name is on the disk only once its directory is.
  virtual int syncData(int file) = 0;
  virtual int syncFile(int file) = 0;
  // The entries of `directory` (created, deleted and renamed names) are on the disk.
  virtual int syncDirectory(const std::string& directory) = 0;
  virtual int statOpen(int file, struct stat& attributes) = 0;
  // stat(2), which follows symbolic links, and lstat(2), which does not.
  virtual int stat(const std::string& path, struct stat& attributes) = 0;
  virtual int linkStat(const std::string& path, struct stat& attributes) = 0;
  // realpath(3): the absolute path of `path` with every symbolic link, "." and ".." resolved
  // into `resolved`; 0, or -1 with errno when a part of it is missing or cannot be looked at.
  virtual int resolvePath(const std::string& path, std::string& resolved) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int makeDirectory(const std::string& path, mode_t mode) = 0;
  // Calls `each` with every name of `directory` but "." and "..", in the directory's order;
  // 0, or -1 with errno when the directory cannot be opened or read.
  virtual int listDirectory(const std::string& directory,
                            const std::function<void(std::string_view)>& each) = 0;
  // flock(2).
  virtual int lock(int file, int operation) = 0;
  // Copies `count` bytes from `from` at `fromOffset` to `to` at `toOffset` within the kernel
  // (copy_file_range); the count copied, 0 at the end of `from`, -1 with errno (EXDEV, ENOSYS,
  // EINVAL: the caller copies by reading and writing instead).
  virtual ssize_t copyRange(int from, std::int64_t fromOffset, int to, std::int64_t toOffset,
                            std::size_t count) = 0;
};

// The machine's own disk.
class RealDisk final : public Disk {
 public:
  int open(const std::string& path, int flags, mode_t mode) override;
  int close(int file) override;
  ssize_t read(int file, char* buffer, std::size_t count) override;
  ssize_t readAt(int file, char* buffer, std::size_t count, std::int64_t offset) override;
  ssize_t write(int file, const char* bytes, std::size_t count) override;
  ssize_t writeAt(int file, const char* bytes, std::size_t count, std::int64_t offset) override;
  std::int64_t seek(int file, std::int64_t offset, int whence) override;
  int truncate(int file, std::int64_t length) override;
  int syncData(int file) override;
  int syncFile(int file) override;
  int syncDirectory(const std::string& directory) override;
  int statOpen(int file, struct stat& attributes) override;
  int stat(const std::string& path, struct stat& attributes) override;
  int linkStat(const std::string& path, struct stat& attributes) override;
  int resolvePath(const std::string& path, std::string& resolved) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int makeDirectory(const std::string& path, mode_t mode) override;
  int listDirectory(const std::string& directory,
                    const std::function<void(std::string_view)>& each) override;
  int lock(int file, int operation) override;
  ssize_t copyRange(int from, std::int64_t fromOffset, int to, std::int64_t toOffset,
                    std::size_t count) override;
};

// The names of `path`, read from the root: "." and empty names left out, ".." taking back the
// name before it, without a look at the disk (a path of a disk that keeps names itself).
std::vector<std::string> lexicalPathParts(std::string_view path);

// The bytes of the file at the exact host path `path` (no letter-case lookup: a path named by
// another program's rules), read whole through `disk`; std::nullopt, errno set, when it cannot
// be opened or read.
std::optional<std::string> readHostFile(Disk& disk, const std::string& path);

}  // namespace kestrail
