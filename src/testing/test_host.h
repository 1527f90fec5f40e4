#pragma once
// What a test hands a run in place of the machine: the real disk with every call counted and
// any chosen call failing, a clock that stands still unless the test moves it, and diagnostics
// that are recorded.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace kestrail::testing {

// The kinds of disk call a test counts and fails.
enum class DiskCall {
  open,
  read,
  write,
  seek,
  truncate,
  close,
  remove,
  rename,
  stat,
  list,
  sync,
  lock,
};
inline constexpr int kDiskCallKinds = 12;

// "open", "write", ... and back; false for an unknown name.
std::string_view diskCallName(DiskCall call);
bool diskCallFromName(std::string_view name, DiskCall& call);

// The date and time every test run stamps: 2026-12-21 14:05:07.
inline constexpr LocalTime kTestTime{2026, 12, 21, 14, 5, 7};

// A clock whose local time is fixed and whose real and steady times move only by sleepFor and
// advance; the real time starts at the machine's, so the file system's stamps compare with it.
class ManualClock final : public Clock {
 public:
  ManualClock();
  LocalTime localTime() override { return localTime_; }
  std::int64_t realNanoseconds() override { return real_; }
  std::int64_t steadyNanoseconds() override { return steady_; }
  void sleepFor(std::chrono::nanoseconds duration) override { advance(duration); }
  void advance(std::chrono::nanoseconds duration) {
    real_ += duration.count();
    steady_ += duration.count();
  }
  void setLocalTime(LocalTime time) { localTime_ = time; }

 private:
  LocalTime localTime_ = kTestTime;
  std::int64_t real_;
  std::int64_t steady_ = 0;
};

// The machine's clock with the local time fixed: for whole programs under test, whose waits are
// real (a second run waits on the first).
class FixedTimeClock final : public Clock {
 public:
  explicit FixedTimeClock(LocalTime time) : time_(time) {}
  LocalTime localTime() override { return time_; }
  std::int64_t realNanoseconds() override { return system_.realNanoseconds(); }
  std::int64_t steadyNanoseconds() override { return system_.steadyNanoseconds(); }
  void sleepFor(std::chrono::nanoseconds duration) override { system_.sleepFor(duration); }

 private:
  LocalTime time_;
  SystemClock system_;
};

// Any disk with every call counted by its kind and chosen calls failing with a chosen errno
// (the call is then not made); a file's content can be stood in for (the free memory figure of
// /proc/meminfo, say).
class InterposedDisk final : public Disk {
 public:
  explicit InterposedDisk(Disk& inner) : inner_(inner) {}

  // The `n`th call of `call` from now (1 = the next) fails with `err`; each planned fault fires
  // once, and several can be planned at once.
  void planFault(DiskCall call, std::int64_t n, int err);
  // Every call of `call` (open or stat) that names `path`, as the disk is given it, fails
  // with `err`: a file the program cannot open or look at.
  void failPath(DiskCall call, const std::string& path, int err) {
    pathFaults_.push_back({call, path, err});
  }
  void clearFaults() {
    faults_.clear();
    pathFaults_.clear();
  }
  // Reads "<call>:<n>:<errno name>" separated by ","; false (nothing planned) when malformed.
  bool planFaultsFromText(std::string_view text);
  std::int64_t count(DiskCall call) const { return counts_[static_cast<std::size_t>(call)]; }
  std::int64_t count() const;
  void resetCounts() { counts_.fill(0); }
  // Syncs go ahead without waiting for the disk (tests of the logic on a real file system).
  void skipSyncs(bool skip) { skipSyncs_ = skip; }
  // Opening `path` for reading gives `content` instead of the file.
  void standIn(const std::string& path, std::string content) {
    standIns_[path] = std::move(content);
  }
  // MemAvailable of /proc/meminfo as `bytes`.
  void fixFreeMemory(std::int64_t bytes);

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
  struct Fault {
    DiskCall call;
    std::int64_t remaining;
    int err;
  };
  struct PathFault {
    DiskCall call;
    std::string path;
    int err;
  };
  // Counts a call of `call`; true (errno set) when it is to fail.
  bool fails(DiskCall call);
  // The same for a call that names `path`.
  bool fails(DiskCall call, const std::string& path);
  Disk& inner_;
  std::array<std::int64_t, kDiskCallKinds> counts_{};
  std::vector<Fault> faults_;
  std::vector<PathFault> pathFaults_;
  bool skipSyncs_ = false;
  std::map<std::string, std::string> standIns_;
  std::vector<int> standInFiles_;  // descriptors of stand-ins: not counted, never failed
  bool isStandIn(int file) const;
};

// Diagnostics kept as lines.
class RecordingDiagnostics final : public Diagnostics {
 public:
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  std::string text() const;  // every line with a line feed
  std::vector<std::string> lines;
};

// The real disk, interposed, with a manual clock and recorded diagnostics, as one run's host.
struct TestHost {
  TestHost() : disk(realDisk), files(disk, clock) { disk.fixFreeMemory(245760); }
  RealDisk realDisk;
  InterposedDisk disk;
  ManualClock clock;
  FileSystem files;
  RecordingDiagnostics diagnostics;
};

}  // namespace kestrail::testing
