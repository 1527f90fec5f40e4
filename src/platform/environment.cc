#include "platform/environment.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>

namespace kestrail {

namespace {

std::optional<std::int64_t> gFixedFreeMemory;

std::int64_t availableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long long kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return static_cast<std::int64_t>(kilobytes) * 1024;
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

std::int64_t freeMemory() {
  if (gFixedFreeMemory) return *gFixedFreeMemory;
  std::int64_t bytes = availableMemory();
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

void setFreeMemoryForTesting(std::optional<std::int64_t> bytes) { gFixedFreeMemory = bytes; }

}  // namespace kestrail
