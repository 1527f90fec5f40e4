#pragma once
// Support for tests on real files: a fresh directory per test, kept when the test fails so the
// evidence can be read, and runs of the real binaries inside it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrail::testing {

class TestDir {
 public:
  TestDir();   // a new empty directory under the system's temporary directory
  ~TestDir();  // removed unless the current test has failed (then its path is printed)
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` is relative to the directory; parent directories are created.
  std::string file(std::string_view name) const;  // full path
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;  // whole content; "" when missing
  bool exists(std::string_view name) const;
  void makeDir(std::string_view name) const;
  // The names in the directory (not recursive), sorted.
  std::vector<std::string> list(std::string_view subdir = "") const;

 private:
  std::string path_;
};

struct RunResult {
  int exitStatus = -1;  // -1 when the process did not exit normally
  std::string out;      // standard output
  std::string err;      // standard error, without the closing line of a run (see summary)
  // The line a run ends with on standard error, "kestrail: answered ...", with its line feed;
  // "" when the run answered and kept nothing.
  std::string summary;
};

// Runs the kestrail binary with `args` in `dir`. Standard input is /dev/null, standard output
// is not a terminal (so console texts come as plain lines). The environment is cleared except
// PATH and HOME, then KESTRAIL_TEST_NOW="2026-12-21 14:05:07",
// KESTRAIL_TEST_FREE_MEMORY="245760" and KESTRAIL_MUX_DIR=<dir>/.no-mux (no callsign service)
// are set; `env` adds or overrides variables (an empty value removes one).
RunResult runKestrail(const TestDir& dir, const std::vector<std::string>& args = {},
                      const std::map<std::string, std::string>& env = {});

// Runs any program with arguments and environment, in `workDir`, with a time limit in seconds.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const std::map<std::string, std::string>& env,
                     int timeLimitSeconds = 60);

// Paths of the built binaries.
std::string kestrailBinary();
std::string samdBinary();
std::string kestrailCheckBinary();
std::string kestrailReportBinary();

// The lines, each ended by CR LF: crlfLines({"a", "b"}) == "a\r\nb\r\n".
std::string crlfLines(const std::vector<std::string>& lines);

}  // namespace kestrail::testing
