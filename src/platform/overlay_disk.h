#pragma once
// A disk that reads through to another and keeps every change in memory: files created,
// written, cut, renamed and deleted through it change nothing on the disk below. What it
// holds afterwards can be read back, so a run over it shows what it would have written. It
// answers as the disk below would: opening a file of the disk below for writing is refused
// as the disk refuses it (tried with an open that changes nothing), and names are created,
// renamed and deleted only in directories whose permission bits let this user do so.
// Locks and syncs succeed at once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "platform/permissions.h"

namespace kestrail {

class OverlayDisk final : public Disk {
 public:
  // Over `below`; relative paths are taken from the working directory as it is now.
  explicit OverlayDisk(Disk& below);
  ~OverlayDisk() override;

  // Set-up that the permission bits do not stop: `path` is gone for everything above, as if
  // deleted; `path` holds `bytes`, as if written.
  void hide(const std::string& path);
  void place(const std::string& path, std::string bytes);

  // A file the overlay changed: its path as first named, where its bytes began to differ from
  // the file below (0 for a file the overlay made), and its bytes from there on.
  struct Change {
    std::string path;
    std::int64_t from = 0;
    std::string bytes;
  };
  // Every file the overlay holds changed bytes of and that is there now, in the order first
  // changed; paths are relative to the working directory where they lie in it.
  std::vector<Change> changes();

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

 private:
  struct Content;
  struct Handle;
  // The absolute form of `path`, "." and ".." taken away.
  std::string absolute(std::string_view path) const;
  // The overlay's file at the absolute path `key`; nullptr when it holds none (the disk below
  // decides) or the name was deleted (`deleted` is then set).
  std::shared_ptr<Content> held(const std::string& key, bool& deleted) const;
  // The content for writing `key`, copied on write from the file below when it is there.
  std::shared_ptr<Content> takeOver(const std::string& key, const std::string& path,
                                    const struct stat& below);
  // 0 when this user may create or delete names in the directory that holds `key`, else -1
  // with errno.
  int mayChangeEntries(const std::string& key);
  void fill(const Content& content, struct stat& attributes) const;
  Handle* handle(int file);
  std::shared_ptr<Content> newContent(mode_t mode);

  Disk& below_;
  ProcessUser user_;
  std::string workingDirectory_;  // absolute, without a closing "/"
  // Every name the overlay decides: a file, or nullptr for a name deleted.
  std::map<std::string, std::shared_ptr<Content>> names_;
  std::vector<std::string> directoriesMade_;
  std::map<int, std::unique_ptr<Handle>> handles_;
  int nextHandle_ = 1 << 20;  // apart from the numbers the disk below gives
  std::uint64_t nextInode_ = 1;
  std::uint64_t changeOrder_ = 0;
};

}  // namespace kestrail
