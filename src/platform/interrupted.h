#pragma once
// System calls that a signal interrupts (EINTR) are made again, so no call of the programs
// fails because a signal arrived or a tracer stopped them. A close is the one exception: the
// descriptor is released all the same, and closing it again could close another's.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace kestrail {

// Calls `call` again while it fails (a negative result) with EINTR; its result otherwise.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Writes all of `bytes` to `fd`, in as many writes as it takes; false when a write fails.
inline bool writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace kestrail
