#pragma once
// A disk in memory for tests: every call is recorded, any single call can fail with any errno,
// and the power can be cut after any call. What a power cut keeps is what the disk had made
// durable: a file's bytes as of its last syncData or syncFile, and a directory's names as of its
// last syncDirectory. restartAfterPowerCut then shows one of the states a real disk may come
// back in: every name change since the directory's last sync lost, or every one kept (a rename
// either happened or did not); in both, bytes never synced are gone.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/disk.h"

namespace kestrail::testing {

enum class NamesAfterPowerCut {
  asLastSynced,  // every create, rename and delete not yet synced with its directory is undone
  asLastSeen,    // every one of them survived (only the bytes not synced are lost)
};

class MemoryDisk final : public Disk {
 public:
  // The working directory is /work; its time stamps come from `clock`.
  explicit MemoryDisk(Clock& clock);
  ~MemoryDisk() override;

  // Set-up, all durable at once: a file with `bytes` (directories of its path are made), a
  // directory. Paths are absolute or relative to /work.
  void putFile(const std::string& path, std::string_view bytes, mode_t mode = 0644);
  void putDirectory(const std::string& path);
  // The file's bytes as the program would read them now; std::nullopt when it is not there.
  std::optional<std::string> contentOf(const std::string& path) const;
  // The names of a directory now, sorted.
  std::vector<std::string> namesIn(const std::string& path) const;

  // The calls made so far ("open MSGXCH.IN", "syncData 5", ...), one per call.
  const std::vector<std::string>& calls() const { return calls_; }
  // Call number `index` (1 = the first call from the start) fails with `err` and does nothing.
  void failCall(std::int64_t index, int err);
  // After `calls` more calls the power goes: from then on every call fails with EIO and
  // changes nothing, as if the program had died with the machine.
  void cutPowerAfter(std::int64_t calls);
  bool powerIsCut() const { return powerCut_; }
  // Comes back from the power cut with what was durable (and the names as `names` says); every
  // descriptor is closed, every fault plan ends and the power is on again.
  void restartAfterPowerCut(NamesAfterPowerCut names);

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
  struct Node;
  struct Open;
  // Records the call; false (errno set) when it is to fail or the power is cut.
  bool admit(std::string call);
  Node* find(const std::string& path) const;
  // The directory that is to hold `path`'s last name, and that name; nullptr (errno set) when
  // the path leads nowhere.
  Node* parentOf(const std::string& path, std::string& name) const;
  Open* openFile(int file);
  void stamp(Node& node);
  void fill(const Node& node, struct stat& attributes) const;
  Node& makeNode(bool directory, mode_t mode);

  Clock& clock_;
  std::map<std::uint64_t, std::unique_ptr<Node>> nodes_;
  std::uint64_t nextInode_ = 1;
  Node* root_ = nullptr;
  std::map<int, std::unique_ptr<Open>> open_;
  int nextDescriptor_ = 3;
  std::vector<std::string> calls_;
  std::map<std::int64_t, int> failures_;  // call number -> errno
  std::optional<std::int64_t> cutAt_;     // the last call number made before the cut
  bool powerCut_ = false;
};

}  // namespace kestrail::testing
