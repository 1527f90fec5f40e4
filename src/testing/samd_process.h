#pragma once
// Test support: the real samd binary as a background process of a test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_dir.h"

extern char** environ;

namespace kestrail::testing {

class SamdProcess {
 public:
  // Starts samd with `arguments`, standard error into `logPath`, and waits up to five seconds
  // for `socketPath` to appear (not at all when it is empty). With `openFileLimit` above 0, samd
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
    struct stat st {};
    for (int i = 0; i < 500 && pid_ > 0 && ::stat(socketPath.c_str(), &st) != 0; ++i) {
      ::usleep(10000);
    }
  }
  ~SamdProcess() {
    if (pid_ > 0) stop(SIGKILL);
  }
  SamdProcess(const SamdProcess&) = delete;
  SamdProcess& operator=(const SamdProcess&) = delete;

  void signal(int number) const { ::kill(pid_, number); }
  // Sends `number` and waits for the end; the exit status, or -1 after a signal.
  int stop(int number = SIGTERM) {
    ::kill(pid_, number);
    return wait();
  }
  // Waits for the end; the exit status, or -1 after a signal.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace kestrail::testing
