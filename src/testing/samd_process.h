#pragma once
// Test support: the real samd binary as a background process of a test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/test_dir.h"

extern char** environ;

namespace kestrail::testing {

class SamdProcess {
 public:
  // Starts samd with `arguments`, standard error into `logPath`, and waits for `socketPath` to
  // appear (not at all when it is empty): samd renames its socket into place only once it
  // listens, so a lookup can follow at once. The wait ends early when samd ends; its bound, a
  // minute, is there only so that a service that never comes up cannot hold the test for ever,
  // and is far beyond a start on a loaded machine. With `openFileLimit` above 0, samd
  // runs with that many open files at most (RLIMIT_NOFILE, soft and hard), set by a shell that
  // then becomes samd.
  SamdProcess(const std::vector<std::string>& arguments, const std::string& logPath,
              const std::string& socketPath, int openFileLimit = 0) {
    std::vector<std::string> argv{samdBinary()};
    if (openFileLimit > 0) {
      argv = {"/bin/sh", "-c",
              "ulimit -n " + std::to_string(openFileLimit) + " && exec \"$0\" \"$@\"",
              samdBinary()};
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (socketPath.empty()) return;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat st {};
    while (pid_ > 0 && ::stat(socketPath.c_str(), &st) != 0 && !ended() &&
           std::chrono::steady_clock::now() < bound) {
      ::usleep(1000);
    }
  }
  ~SamdProcess() {
    if (pid_ > 0) stop(SIGKILL);
  }
  SamdProcess(const SamdProcess&) = delete;
  SamdProcess& operator=(const SamdProcess&) = delete;

  // Never with a pid of -1 or 0: kill() would take those as "every process" or "the group".
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // Sends `number` and waits for the end; the exit status, or -1 after a signal.
  int stop(int number = SIGTERM) {
    signal(number);
    return wait();
  }
  // Waits for the end; the exit status, or -1 after a signal.
  int wait() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // True once samd has ended (its status is kept for wait()).
  bool ended() {
    if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // not an exit status: a samd that never started ended "after a signal"
};

}  // namespace kestrail::testing
