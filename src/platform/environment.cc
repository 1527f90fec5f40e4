#include "platform/environment.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace kestrail {

namespace {

// MemAvailable of /proc/meminfo, read through the disk.
std::int64_t availableMemory(Disk& disk) {
  const int fd = disk.open("/proc/meminfo", O_RDONLY, 0);
  if (fd >= 0) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = disk.read(fd, chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<std::size_t>(n));
    disk.close(fd);
    constexpr std::string_view kKey = "MemAvailable:";
    const std::size_t at = text.find(kKey);
    if (at != std::string::npos) {
      std::size_t digit = text.find_first_not_of(' ', at + kKey.size());
      std::int64_t kilobytes = 0;
      while (digit < text.size() && text[digit] >= '0' && text[digit] <= '9') {
        kilobytes = kilobytes * 10 + (text[digit++] - '0');
      }
      // Bytes beyond the whole kilobytes after a "+" ("4+904 kB"): how a test's figure is given.
      std::int64_t bytes = 0;
      if (digit < text.size() && text[digit] == '+') {
        while (++digit < text.size() && text[digit] >= '0' && text[digit] <= '9') {
          bytes = bytes * 10 + (text[digit] - '0');
        }
      }
      return kilobytes * 1024 + bytes;
    }
  }
  // Without /proc, the free pages are the nearest figure.
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<std::int64_t>(pages) * pageSize;
  return 0;
}

}  // namespace

std::string environmentValue(std::string_view name) {
  // Each entry's name ends at its first "="; getenv would let "A=B" find the entry "A=B=C".
  if (name.empty()) return "";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    std::size_t equals = variable.find('=');
    if (equals != std::string_view::npos && variable.substr(0, equals) == name) {
      return std::string(variable.substr(equals + 1));
    }
  }
  return "";
}

std::int64_t freeMemory(Disk& disk) {
  std::int64_t bytes = availableMemory(disk);
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      auto bound = limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(limit.rlim_cur);
      bytes = std::min(bytes, bound);
    }
  }
  return bytes;
}

}  // namespace kestrail
