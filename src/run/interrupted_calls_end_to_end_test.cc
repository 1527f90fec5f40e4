// The real kestrail binary with every system call of its own interrupted once (EINTR, as a
// signal or a tracer leaves it): strace fails the first call of each kind the program makes
// after the dynamic loader, then every other one, so each call the program retries goes
// through on its second try. The run must leave what a run without interruptions leaves, byte
// for byte, its lookups of the callsign service included.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mux/multiplex.h"
#include "testing/bbs_fixture.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::RunResult;
using testing::TestDir;

constexpr const char* kStrace = "/usr/bin/strace";

// The calls the program makes through the disk, the console, standard error and the callsign
// client. close is not among them: it is never made again (platform/interrupted.h).
const std::set<std::string> kInterruptible = {
    "read",      "write",   "openat", "pread64", "pwrite64",   "newfstatat",
    "fstat",     "statx",   "lseek",  "flock",   "fsync",      "fdatasync",
    "ftruncate", "rename",  "unlink", "mkdir",   "getdents64", "copy_file_range",
    "poll",      "connect", "sendto", "recvfrom"};

// A station with an information text, files, an index and a held reply file, and a batch
// that asks for each kind of reply.
void layOut(const TestDir& dir) {
  dir.write("KESTRAIL.CFG", crlfLines({"N0BBS", "KSTRL", "FILES\\", "HOME\\", "1500", "2000"}));
  dir.write("CARVELL.CFG", crlfLines({"N5BBS 1000 HOLD"}));
  dir.write("HOME/KESTRAIL.REP", crlfLines({"Kestrail answers requests."}));
  dir.write("FILES/README.TXT", crlfLines({"Read me first."}));
  dir.write("FILES/CAT.IDX", crlfLines({"MODEM.ZIP  A modem program"}));
  std::string batch;
  for (const char* subject : {"HELP", "README.TXT NOPE.TXT", "INDEX MODEM", "W R*.*"}) {
    batch += testing::requestMessage("K9ABC", subject, {"R:261221/1400Z @:N1BBS.#REG", "Hi"});
  }
  batch += testing::requestMessage("N5HLD", "I", {"R:1 @:N5BBS", "held"});
  dir.write("MSGXCH.IN", batch);
}

std::map<std::string, std::string> resultsOf(const TestDir& dir) {
  std::map<std::string, std::string> results;
  for (const char* name :
       {"MSGXCH.OUT", "1000.OUT", "HOME/KESTRAIL.LOG", "MSGXCH.IN", "MSGXCH.BAD", "ERROR.LOG"}) {
    if (dir.exists(name)) results[name] = dir.read(name);
  }
  return results;
}

// How many calls of each interruptible kind the dynamic loader made before the program's own
// first, read from a trace: the loader is done at the first munmap after the last shared
// object it opened. Empty when the trace does not show that.
std::map<std::string, int> loaderCalls(const std::string& trace) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  std::size_t lastObject = 0;
  for (std::string line; std::getline(lines, line);) {
    // "PID name(arguments) = result"
    const std::size_t start = line.find(' ');
    const std::size_t paren = line.find('(');
    if (start == std::string::npos || paren == std::string::npos || paren < start) continue;
    calls.push_back(line.substr(start + 1, paren - start - 1));
    while (!calls.back().empty() && calls.back().front() == ' ') calls.back().erase(0, 1);
    if (calls.back() == "openat" && line.find(".so") != std::string::npos) {
      lastObject = calls.size();
    }
  }
  std::map<std::string, int> counts;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i >= lastObject && calls[i] == "munmap") return counts;
    if (kInterruptible.contains(calls[i])) ++counts[calls[i]];
  }
  return {};
}

TEST(InterruptedCalls, ARunWhoseEveryCallIsInterruptedOnceLeavesWhatACleanRunLeaves) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own start-up calls would be interrupted too";
#endif
  struct stat st {};
  if (::stat(kStrace, &st) != 0) GTEST_SKIP() << "strace is not installed";
  TestDir probe;
  if (testing::runProgram(kStrace, {"-o", "/dev/null", "/bin/true"}, probe.path(), {}).exitStatus !=
      0) {
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  }
  TestDir service;
  service.write("calls.txt", "K9ABC John\n");
  const std::string muxDir = service.file("mux");
  testing::SamdProcess samd({"--dir", muxDir, service.file("calls.txt")}, service.file("samd.log"),
                            multiplexSocketPath(muxDir, 0x99));
  const std::map<std::string, std::string> env = {{"KESTRAIL_TEST_NOW", "2026-12-21 14:05:07"},
                                                  {"KESTRAIL_TEST_FREE_MEMORY", "245760"},
                                                  {"KESTRAIL_MUX_DIR", muxDir}};

  TestDir clean;
  layOut(clean);
  const std::string tracePath = service.file("trace.txt");
  const RunResult want = testing::runProgram(
      kStrace, {"-f", "-qq", "-o", tracePath, testing::kestrailBinary()}, clean.path(), env);
  ASSERT_EQ(want.exitStatus, 0) << want.err;
  ASSERT_FALSE(clean.exists("MSGXCH.IN"));
  ASSERT_NE(clean.read("MSGXCH.OUT").find("Hello John"), std::string::npos);
  std::ifstream traced(tracePath);
  const std::string trace((std::istreambuf_iterator<char>(traced)), {});
  const std::map<std::string, int> before = loaderCalls(trace);
  ASSERT_FALSE(before.empty()) << "the loader's end is not in the trace";

  std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null"};
  std::set<std::string> used;
  for (const std::string& call : kInterruptible) {
    if (trace.find(" " + call + "(") == std::string::npos) continue;  // none, or another name
    const auto loader = before.find(call);
    const int first = (loader == before.end() ? 0 : loader->second) + 1;
    args.push_back("-e");
    args.push_back("inject=" + call + ":error=EINTR:when=" + std::to_string(first) + "+2");
    used.insert(call);
  }
  ASSERT_TRUE(used.contains("read") && used.contains("newfstatat") && used.contains("connect"));
  args.push_back(testing::kestrailBinary());
  TestDir interrupted;
  layOut(interrupted);
  const RunResult got = testing::runProgram(kStrace, args, interrupted.path(), env);
  EXPECT_EQ(got.exitStatus, want.exitStatus);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.summary, want.summary);
  EXPECT_EQ(resultsOf(interrupted), resultsOf(clean));
}

}  // namespace
}  // namespace kestrail
