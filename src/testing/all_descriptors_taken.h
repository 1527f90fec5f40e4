#pragma once
// Takes every free file descriptor of the test process, with its limit lowered, so that the
// next open or directory listing fails with "too many open files" until the holder goes.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace kestrail::testing {

// The sanitizers test memory through a pipe of their own, which cannot be made while every
// descriptor is taken, so their builds report a false error there: tests that take every
// descriptor run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanTakeAllDescriptors = false;
#else
inline constexpr bool kCanTakeAllDescriptors = true;
#endif

class AllDescriptorsTaken {
 public:
  AllDescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit low = saved_;
    low.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
      held_.push_back(fd);
    }
  }
  ~AllDescriptorsTaken() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  AllDescriptorsTaken(const AllDescriptorsTaken&) = delete;
  AllDescriptorsTaken& operator=(const AllDescriptorsTaken&) = delete;

 private:
  struct rlimit saved_;
  std::vector<int> held_;
};

}  // namespace kestrail::testing
