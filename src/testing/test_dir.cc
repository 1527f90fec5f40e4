/*
 * Gives tests a scratch directory on the real file system and runs real programs in it. A run goes
 * from runKestrail, which settles the environment, to runProgram, which forks, executes and waits,
 * while collectOutput gathers both output streams through pipes. The result carries the exit
 * status, the output and the diagnostics with the closing line split off. Tests write input files
 * before a run and read what the program left behind afterwards, all through the same TestDir.
 */
#include "testing/test_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kestrail::testing {

TestDir::TestDir() {
  std::string tmpl = (fs::temp_directory_path() / "kestrail-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so after the call tmpl holds the real path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TestDir::~TestDir() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "Test files kept in " << path_ << "\n";
    return;
  }
  // Error codes replace exceptions here because a throw from a destructor would end the test
  // program. The walk adds owner rights to a directory before the increment that descends into it.
  std::error_code ignored;
  // Read-only files and directories made by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string TestDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void TestDir::write(std::string_view name, std::string_view bytes) const {
  // Missing parents are created first, so a name such as "HOME/x" works without makeDir. An
  // existing file is replaced, not appended to.
  fs::path p = file(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TestDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  // A missing file and an empty one both give ""; exists tells them apart.
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TestDir::exists(std::string_view name) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(file(name), ec));
}

void TestDir::makeDir(std::string_view name) const { fs::create_directories(file(name)); }

std::vector<std::string> TestDir::list(std::string_view subdir) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(subdir.empty() ? path_ : file(subdir))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void drain(int fd, std::string& into) {
  char buffer[65536];
  // One read per call. End of file and a read error both leave `into` unchanged, which
  // collectOutput takes as the end of that stream.
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

// NULL-ended pointers into `strings`, as execve takes them.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  // The pointers borrow the strings' own buffers, so `strings` must outlive the result and stay
  // unmodified while it is in use.
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes until they close or the time is up; the child is killed when it is.
void collectOutput(pid_t pid, int outFd, int errFd, int timeLimitSeconds, RunResult& result) {
  // The limit covers the whole run: each round polls only for what is left, so steady output does
  // not extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    // Output gathered before the kill stays in `result`, and death by the signal later gives exit
    // status -1.
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll leaves revents at the zeros set above, so the loop below skips both
    // pipes and the next round polls again.
    if (poll(fds, 2, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      bool& open = i == 0 ? outOpen : errOpen;
      // Any event leads to a read, not just POLLIN: a hang-up can arrive while the pipe still
      // holds bytes, and only a read that adds nothing ends the stream.
      if (!open || fds[i].revents == 0) continue;
      std::string& into = i == 0 ? result.out : result.err;
      std::size_t before = into.size();
      drain(fds[i].fd, into);
      if (into.size() == before) open = false;
    }
  }
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const std::map<std::string, std::string>& env,
                     int timeLimitSeconds) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> envStrings;
  for (const auto& [key, value] : env) {
    // An empty value leaves the variable out altogether, which is how a caller of runKestrail
    // removes one of its defaults.
    if (value.empty()) continue;
    std::string entry = key;
    entry += '=';
    entry += value;
    envStrings.push_back(std::move(entry));
  }
  std::vector<char*> envp = pointersTo(envStrings);
  // The program's path doubles as argv[0]. Both pointer arrays are ready before the fork, so the
  // child has nothing to allocate.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointersTo(argStrings);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // The directory changes before execve, so a relative program path is resolved against workDir.
    // Status 126 means the directory could not be entered, 127 that the program could not be
    // started; _exit keeps the child from flushing stdio buffers copied from the parent.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the pipes would not reach end of file after the child
  // exits.
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  collectOutput(pid, outPipe[0], errPipe[0], timeLimitSeconds, result);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The closing line of a run is kept apart, so diagnostics compare as they stand.
  constexpr std::string_view kSummary = "kestrail: answered ";
  std::string err;
  for (std::size_t at = 0; at < result.err.size();) {
    // The end lies just past the line feed, or at the end of the text when the last line has none.
    // For "ab\ncd" the pieces are 0 to 3 and, since find gives npos and size - 1 is 4, 3 to 5.
    const std::size_t end = std::min(result.err.find('\n', at), result.err.size() - 1) + 1;
    const std::string line = result.err.substr(at, end - at);
    (line.starts_with(kSummary) ? result.summary : err) += line;
    at = end;
  }
  result.err = std::move(err);
  return result;
}

RunResult runKestrail(const TestDir& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> full;
  if (const char* path = std::getenv("PATH")) full["PATH"] = path;
  if (const char* home = std::getenv("HOME")) full["HOME"] = home;
  full["KESTRAIL_TEST_NOW"] = "2026-12-21 14:05:07";
  full["KESTRAIL_TEST_FREE_MEMORY"] = "245760";
  full["KESTRAIL_MUX_DIR"] = dir.path() + "/.no-mux";
  // The caller's values go in after the defaults and so win. An empty one stays in the map, so the
  // count check below sees it and does not bring back a sanitizer setting the caller removed.
  for (const auto& [key, value] : env) full[key] = value;
  // Sanitizer settings of the test run reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name); value && !full.count(name)) full[name] = value;
  }
  return runProgram(kestrailBinary(), args, dir.path(), full);
}

std::string kestrailBinary() { return KESTRAIL_BINARY; }
std::string samdBinary() { return SAMD_BINARY; }
std::string kestrailCheckBinary() { return KESTRAIL_CHECK_BINARY; }
std::string kestrailReportBinary() { return KESTRAIL_REPORT_BINARY; }

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  // An empty list gives "", while a list with one empty string gives a bare "\r\n".
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kestrail::testing
