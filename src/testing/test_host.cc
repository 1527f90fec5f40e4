#include "testing/test_host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/interrupted.h"

namespace kestrail::testing {

namespace {

// Indexed by the enumerator's value, so the order must match DiskCall; a new kind needs its name
// at the same position and a larger kDiskCallKinds.
constexpr std::array<std::string_view, kDiskCallKinds> kCallNames = {
    "open",   "read",   "write", "seek", "truncate", "close",
    "remove", "rename", "stat",  "list", "sync",     "lock"};

struct ErrnoName {
  std::string_view name;
  int number;
};
// These are the only names planFaultsFromText accepts; another errno needs an entry here first.
constexpr ErrnoName kErrnoNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES},
                                     {"EDQUOT", EDQUOT}, {"EINTR", EINTR},   {"ENOENT", ENOENT},
                                     {"EMFILE", EMFILE}, {"EROFS", EROFS},   {"EPERM", EPERM},
                                     {"EXDEV", EXDEV},   {"ENOLCK", ENOLCK}, {"EBUSY", EBUSY}};

}  // namespace

std::string_view diskCallName(DiskCall call) { return kCallNames[static_cast<std::size_t>(call)]; }

// `call` is written only on success, so callers must check the result before using it.
bool diskCallFromName(std::string_view name, DiskCall& call) {
  for (std::size_t i = 0; i < kCallNames.size(); ++i) {
    if (kCallNames[i] == name) {
      call = static_cast<DiskCall>(i);
      return true;
    }
  }
  return false;
}

ManualClock::ManualClock() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit type.
  real_ = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void InterposedDisk::planFault(DiskCall call, std::int64_t n, int err) {
  // `n` becomes the countdown that fails decrements, so it must be at least 1; a fault starting at
  // 0 would step past the zero it fires on.
  faults_.push_back({call, n, err});
}

bool InterposedDisk::planFaultsFromText(std::string_view text) {
  // Faults gather here and join faults_ only once the whole text has parsed, so a bad item leaves
  // earlier plans as they were. Empty text plans nothing and returns true.
  std::vector<Fault> planned;
  while (!text.empty()) {
    // Without a further comma the item runs to the end of the text, and the clamped remove_prefix
    // then empties it and ends the loop.
    const std::size_t comma = std::min(text.find(','), text.size());
    const std::string_view item = text.substr(0, comma);
    text.remove_prefix(std::min(comma + 1, text.size()));
    // "write:2:ENOSPC" splits at 5 and 7 into the kind "write", the count "2" and the name
    // "ENOSPC", making the second write from now fail.
    const std::size_t first = item.find(':');
    const std::size_t second = item.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    DiskCall call;
    if (!diskCallFromName(item.substr(0, first), call)) return false;
    const std::string number(item.substr(first + 1, second - first - 1));
    char* end = nullptr;
    const long long n = std::strtoll(number.c_str(), &end, 10);
    // The end check rejects trailing characters, as in "2x", and the empty check catches
    // "write::EIO", where strtoll would stop at once and return 0.
    if (number.empty() || *end != '\0' || n < 1) return false;
    int err = 0;
    for (const ErrnoName& known : kErrnoNames) {
      if (known.name == item.substr(second + 1)) err = known.number;
    }
    // Errno values are positive, so 0 can mark a name that was not found.
    if (err == 0) return false;
    planned.push_back({call, n, err});
  }
  faults_.insert(faults_.end(), planned.begin(), planned.end());
  return true;
}

std::int64_t InterposedDisk::count() const {
  std::int64_t all = 0;
  for (std::int64_t n : counts_) all += n;
  return all;
}

void InterposedDisk::fixFreeMemory(std::int64_t bytes) {
  // Whole kilobytes as /proc/meminfo gives them, and the bytes beyond after a "+".
  standIn("/proc/meminfo",
          "MemTotal:       16000000 kB\nMemAvailable:   " + std::to_string(bytes / 1024) + "+" +
              std::to_string(bytes % 1024) + " kB\n");
}

bool InterposedDisk::fails(DiskCall call) {
  // Counting comes before the fault check, so calls made to fail are counted too.
  ++counts_[static_cast<std::size_t>(call)];
  for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
    // The countdown moves only on calls of its own kind. With 2 remaining, the first matching call
    // leaves 1 and goes through; the second reaches 0, sets errno and removes the fault, so it
    // fires once.
    if (fault->call == call && --fault->remaining == 0) {
      errno = fault->err;
      faults_.erase(fault);
      return true;
    }
  }
  return false;
}

bool InterposedDisk::fails(DiskCall call, const std::string& path) {
  // The counting overload runs first, so the call is counted once whichever list makes it fail.
  // Path faults are not used up: they last until clearFaults, and the path must match as text.
  if (fails(call)) return true;
  for (const PathFault& fault : pathFaults_) {
    if (fault.call == call && fault.path == path) {
      errno = fault.err;
      return true;
    }
  }
  return false;
}

int InterposedDisk::open(const std::string& path, int flags, mode_t mode) {
  if (auto standIn = standIns_.find(path); standIn != standIns_.end()) {
    const int fd = ::memfd_create("stand-in", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const std::string& content = standIn->second;
    // Writing leaves the position at the end; without the seek back to 0 the first read would find
    // nothing.
    if (!writeWhole(fd, content) ||
        retryInterrupted([&] { return ::lseek(fd, 0, SEEK_SET); }) != 0) {
      ::close(fd);
      return -1;
    }
    standInFiles_.push_back(fd);
    return fd;
  }
  return fails(DiskCall::open, path) ? -1 : inner_.open(path, flags, mode);
}

bool InterposedDisk::isStandIn(int file) const {
  return std::find(standInFiles_.begin(), standInFiles_.end(), file) != standInFiles_.end();
}

int InterposedDisk::close(int file) {
  if (isStandIn(file)) {
    standInFiles_.erase(std::find(standInFiles_.begin(), standInFiles_.end(), file));
    return ::close(file);
  }
  // A failing close still releases the descriptor, as the system's does.
  const bool failing = fails(DiskCall::close);
  // The inner close may change errno, so the planned value is saved and put back before returning.
  const int err = errno;
  const int result = inner_.close(file);
  if (!failing) return result;
  errno = err;
  return -1;
}

ssize_t InterposedDisk::read(int file, char* buffer, std::size_t count) {
  if (isStandIn(file)) return retryInterrupted([&] { return ::read(file, buffer, count); });
  return fails(DiskCall::read) ? -1 : inner_.read(file, buffer, count);
}

ssize_t InterposedDisk::readAt(int file, char* buffer, std::size_t count, std::int64_t offset) {
  // Counts as a read, so one planned read fault can hit either form; writeAt shares the write kind
  // in the same way.
  return fails(DiskCall::read) ? -1 : inner_.readAt(file, buffer, count, offset);
}

ssize_t InterposedDisk::write(int file, const char* bytes, std::size_t count) {
  return fails(DiskCall::write) ? -1 : inner_.write(file, bytes, count);
}

ssize_t InterposedDisk::writeAt(int file, const char* bytes, std::size_t count,
                                std::int64_t offset) {
  return fails(DiskCall::write) ? -1 : inner_.writeAt(file, bytes, count, offset);
}

std::int64_t InterposedDisk::seek(int file, std::int64_t offset, int whence) {
  return fails(DiskCall::seek) ? -1 : inner_.seek(file, offset, whence);
}

int InterposedDisk::truncate(int file, std::int64_t length) {
  return fails(DiskCall::truncate) ? -1 : inner_.truncate(file, length);
}

int InterposedDisk::syncData(int file) {
  // The fault check comes before the skip, so syncs are still counted and can still fail when
  // skipSyncs is on.
  if (fails(DiskCall::sync)) return -1;
  return skipSyncs_ ? 0 : inner_.syncData(file);
}

int InterposedDisk::syncFile(int file) {
  if (fails(DiskCall::sync)) return -1;
  return skipSyncs_ ? 0 : inner_.syncFile(file);
}

int InterposedDisk::syncDirectory(const std::string& directory) {
  if (fails(DiskCall::sync)) return -1;
  return skipSyncs_ ? 0 : inner_.syncDirectory(directory);
}

int InterposedDisk::statOpen(int file, struct stat& attributes) {
  return fails(DiskCall::stat) ? -1 : inner_.statOpen(file, attributes);
}

int InterposedDisk::stat(const std::string& path, struct stat& attributes) {
  return fails(DiskCall::stat, path) ? -1 : inner_.stat(path, attributes);
}

int InterposedDisk::linkStat(const std::string& path, struct stat& attributes) {
  return fails(DiskCall::stat, path) ? -1 : inner_.linkStat(path, attributes);
}

int InterposedDisk::resolvePath(const std::string& path, std::string& resolved) {
  // Counted as a stat but without the path, so failPath does not affect it; only countdown faults
  // do.
  return fails(DiskCall::stat) ? -1 : inner_.resolvePath(path, resolved);
}

int InterposedDisk::rename(const std::string& from, const std::string& to) {
  return fails(DiskCall::rename) ? -1 : inner_.rename(from, to);
}

int InterposedDisk::unlink(const std::string& path) {
  return fails(DiskCall::remove) ? -1 : inner_.unlink(path);
}

int InterposedDisk::makeDirectory(const std::string& path, mode_t mode) {
  // Shares the open kind, so creating a directory moves the countdown of a planned open fault.
  return fails(DiskCall::open) ? -1 : inner_.makeDirectory(path, mode);
}

int InterposedDisk::listDirectory(const std::string& directory,
                                  const std::function<void(std::string_view)>& each) {
  return fails(DiskCall::list) ? -1 : inner_.listDirectory(directory, each);
}

int InterposedDisk::lock(int file, int operation) {
  return fails(DiskCall::lock) ? -1 : inner_.lock(file, operation);
}

ssize_t InterposedDisk::copyRange(int from, std::int64_t fromOffset, int to, std::int64_t toOffset,
                                  std::size_t count) {
  // Counted as one write whatever the length; the reading side is not counted.
  return fails(DiskCall::write) ? -1 : inner_.copyRange(from, fromOffset, to, toOffset, count);
}

std::string RecordingDiagnostics::text() const {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

}  // namespace kestrail::testing
