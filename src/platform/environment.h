#pragma once
// Environment lookup and the free-memory figure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace kestrail {

// The variable's value, exact name match; "" when absent.
std::string environmentValue(std::string_view name);

// Bytes of memory the program could still obtain: MemAvailable of /proc/meminfo, bounded by
// RLIMIT_AS or RLIMIT_DATA when one is set.
std::int64_t freeMemory(Disk& disk);

}  // namespace kestrail
