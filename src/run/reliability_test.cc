// Every request answered exactly once, whatever stops a run: a failing file operation at each
// point of a representative batch, kill -9 at random moments, two runs started at once. Each
// case is compared byte for byte with a clean run of the same batch.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/file_lock.h"
#include "run/main_loop.h"
#include "run/run_lock.h"
#include "testing/recording_console.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

extern char** environ;

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::DiskCall;
using testing::TestDir;
using testing::TestHost;
using Lines = std::vector<std::string>;

const std::string kSetup = crlfLines({"N0BBS", "KSTRL", "FILES\\", "HOME\\", "1500", "2000"});

std::string message(const std::string& from, const std::string& subject,
                    const Lines& body = {"R:261221/1400Z @:N1BBS.#REG.ST.USA.NA", "Hello"}) {
  Lines lines = {"SP MSGXCH < " + from + " $BID"};
  lines.push_back(subject);
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("/EX");
  return crlfLines(lines);
}

const std::string kOldOutbound = crlfLines({"SP OLD < KSTRL", "not yet imported", "/EX"});

// A station with every kind of reply: information, found and missing files with a
// continuation chain, an index search, listings, and a held reply file.
void layOutStation(const TestDir& dir) {
  dir.write("KESTRAIL.CFG", kSetup);
  dir.write("CARVELL.CFG", crlfLines({"; rules", "N5BBS 1000 HOLD", "#REG.ST.USA.NA 800 *2"}));
  dir.write("HOME/KESTRAIL.REP", crlfLines({"Kestrail answers requests.", "Send H for help."}));
  dir.write("HOME/KESTRAIL.TRL", crlfLines({"73 de N0BBS"}));
  dir.write("FILES/README.TXT", crlfLines({"Read me first.", "Then the rest."}));
  dir.write("FILES/PART1.TXT", crlfLines({"one", "*** CONTINUED IN PART2.TXT ***"}));
  dir.write("FILES/PART2.TXT", crlfLines(Lines(40, "two: a line long enough to be counted")));
  dir.write("FILES/CAT.IDX", crlfLines({"MODEM.ZIP  A modem program", "EDIT.ZIP  An editor"}));
  dir.write("FILES/MORE.IDX", crlfLines({"MODEM2.ZIP  Another modem program"}));
  dir.write("FILES/NOTES.TXT", crlfLines({"modem notes"}));
  // Not yet imported, with a DOS end marker that the first append cuts away.
  dir.write("MSGXCH.OUT", kOldOutbound + "\x1a");
}

std::string representativeBatch() {
  return message("N0CALL", "HELP") + message("K1ABC", "README.TXT NOPE.TXT") +
         message("N5HLD", "I", {"R:1 @:N5BBS", "held for later"}) + message("W1AW", "PART1.TXT") +
         message("K2XYZ", "INDEX MODEM") + message("N0CALL", "W ?*.TXT") +
         message("K1ABC", "W ?*.TXT MODEM") + message("N5HLD", "INDEX EDIT", {"R:1 @:N5BBS", "x"}) +
         message("W1AW", "");
}

// The files a run leaves that the comparison looks at.
const Lines kResultFiles = {"MSGXCH.OUT", "1000.OUT",   "HOME/KESTRAIL.LOG", "MSGXCH.IN",
                            "MSGXCH.BAD", "MSGXCH.JNL", "MSGXCH.WRK"};

std::size_t separatorsIn(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = log.find(std::string(66, '-')); at != std::string::npos;
       at = log.find(std::string(66, '-'), at + 66)) {
    ++count;
  }
  return count;
}

std::map<std::string, std::string> resultsOf(const TestDir& dir) {
  std::map<std::string, std::string> results;
  for (const std::string& name : kResultFiles) {
    if (dir.exists(name)) results[name] = dir.read(name);
  }
  return results;
}

// Runs the batch in-process in `dir`, as the program does in its working directory, each run
// over a host of its own as each start of the program is.
class InProcessRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    ::setenv("KESTRAIL_MUX_DIR", "/nonexistent/kestrail-no-mux", 1);
  }
  void TearDown() override { std::filesystem::current_path(saved_); }
  // One run over `host`, whose disk may have faults planned. What the batch says became of it
  // must be what it left behind.
  BatchOutcome runIn(const TestDir& dir, TestHost& host) {
    host.disk.skipSyncs(true);  // the order of the disk's writes is the kill test's matter
    std::filesystem::current_path(dir.path());
    testing::RecordingConsole console;
    BatchOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    const BatchOutcome outcome = runBatch(host.files, console, host.diagnostics, "", options);
    std::filesystem::current_path(saved_);
    EXPECT_EQ(outcome == BatchOutcome::keptAsBad, dir.exists("MSGXCH.BAD"));
    if (outcome == BatchOutcome::answered) {
      EXPECT_FALSE(dir.exists("MSGXCH.IN"));
      EXPECT_FALSE(dir.exists("MSGXCH.JNL"));
    }
    if (outcome == BatchOutcome::untouched || outcome == BatchOutcome::leftInPlace) {
      EXPECT_TRUE(dir.exists("MSGXCH.IN"));
    }
    return outcome;
  }
  BatchOutcome runIn(const TestDir& dir) {
    TestHost host;
    return runIn(dir, host);
  }
  // What is left is run once more: the kept batch renamed back, or the inbound file itself.
  void runWhatIsLeft(const TestDir& dir) {
    if (dir.exists("MSGXCH.BAD")) {
      ASSERT_FALSE(dir.exists("MSGXCH.IN"));
      std::filesystem::rename(dir.file("MSGXCH.BAD"), dir.file("MSGXCH.IN"));
    }
    // A batch a failed run had claimed is answered by the next run, as it finds it.
    if (dir.exists("MSGXCH.IN") || dir.exists("MSGXCH.WRK")) runIn(dir);
  }

  std::filesystem::path saved_;
};

struct FaultKind {
  int err;
  const char* name;
};
constexpr FaultKind kFaultKinds[] = {
    {ENOSPC, "disk full"}, {EIO, "I/O error"}, {EACCES, "permission denied"}};

std::string kindName(const ::testing::TestParamInfo<DiskCall>& kind) {
  return std::string(testing::diskCallName(kind.param));
}

// One test per kind of disk call, so that the kinds run side by side.
class EveryFailingDiskCall : public InProcessRuns,
                             public ::testing::WithParamInterface<DiskCall> {};

TEST_P(EveryFailingDiskCall, LeavesWhatARerunCompletesExactlyOnce) {
  const DiskCall operation = GetParam();
  TestDir clean;
  layOutStation(clean);
  clean.write("MSGXCH.IN", representativeBatch());
  TestHost counted;
  ASSERT_EQ(runIn(clean, counted), BatchOutcome::answered);
  const std::int64_t count = counted.disk.count(operation);
  const auto want = resultsOf(clean);
  ASSERT_TRUE(want.contains("1000.OUT"));
  ASSERT_FALSE(want.contains("MSGXCH.IN"));
  ASSERT_FALSE(clean.exists("ERROR.LOG"));

  int absorbed = 0;
  for (std::int64_t n = 1; n <= count; ++n) {
    for (const FaultKind& fault : kFaultKinds) {
      TestDir dir;
      layOutStation(dir);
      dir.write("MSGXCH.IN", representativeBatch());
      TestHost host;
      host.disk.planFault(operation, n, fault.err);
      const BatchOutcome outcome = runIn(dir, host);
      const std::string where = std::string(testing::diskCallName(operation)) + " call " +
                                std::to_string(n) + " fails: " + fault.name;
      // A fault that a local handler took (a listed file that cannot be read ends the
      // listing) changes that reply by design, and says so in one line on standard error and
      // in ERROR.LOG, which holds no entry of a failed run then; every request is still
      // answered once. A fault before the run began leaves the batch untouched.
      const std::string errorLog = dir.exists("ERROR.LOG") ? dir.read("ERROR.LOG") : "";
      if (errorLog.find("*** Kestrail ***") == std::string::npos && !dir.exists("MSGXCH.IN")) {
        ++absorbed;
        if (resultsOf(dir) != want) {
          EXPECT_NE(errorLog.find(" Listing for "), std::string::npos) << where;
          EXPECT_NE(host.diagnostics.text().find("kestrail: the listing for "), std::string::npos)
              << where;
        }
        EXPECT_EQ(errorLog.empty(),
                  host.diagnostics.text().find("the listing") == std::string::npos)
            << where;
        EXPECT_EQ(outcome, BatchOutcome::answered) << where;
        // The claim's rename (the first) that fails for want of permission answers the
        // batch where it lies, as a read-only inbound file is answered.
        const bool claim = operation == DiskCall::rename && n == 1 && fault.err != ENOSPC;
        EXPECT_TRUE(operation != DiskCall::write && operation != DiskCall::truncate &&
                    (operation != DiskCall::rename || claim))
            << where;
        // The one removal that may fail unsaid is the lock file's at the end: the lock ends
        // with its descriptor all the same, and the next run takes it on the file left.
        EXPECT_TRUE(operation != DiskCall::remove || dir.exists("KESTRAIL.LCK")) << where;
        EXPECT_FALSE(dir.exists("MSGXCH.JNL")) << where;
        EXPECT_EQ(separatorsIn(dir.read("HOME/KESTRAIL.LOG")),
                  separatorsIn(want.at("HOME/KESTRAIL.LOG")))
            << where;
        continue;
      }
      runWhatIsLeft(dir);
      EXPECT_EQ(resultsOf(dir), want) << where;
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("%s: %lld calls, %d faults taken by a local handler\n",
              std::string(testing::diskCallName(operation)).c_str(), static_cast<long long>(count),
              absorbed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryFailingDiskCall,
                         ::testing::Values(DiskCall::open, DiskCall::read, DiskCall::write,
                                           DiskCall::seek, DiskCall::truncate, DiskCall::close,
                                           DiskCall::remove, DiskCall::rename, DiskCall::stat,
                                           DiskCall::list, DiskCall::sync, DiskCall::lock),
                         kindName);

TEST_F(InProcessRuns, FailedCutBackIsDoneAtTheNextStart) {
  TestDir clean;
  layOutStation(clean);
  clean.write("MSGXCH.OUT", kOldOutbound);  // no end marker: the only cut is the cut-back
  clean.write("MSGXCH.IN", representativeBatch());
  TestHost counted;
  ASSERT_EQ(runIn(clean, counted), BatchOutcome::answered);
  const std::int64_t writes = counted.disk.count(DiskCall::write);
  const auto want = resultsOf(clean);
  int cutBackFailures = 0;
  for (std::int64_t n = 1; n <= writes; ++n) {
    TestDir dir;
    layOutStation(dir);
    dir.write("MSGXCH.OUT", kOldOutbound);
    dir.write("MSGXCH.IN", representativeBatch());
    TestHost host;
    host.disk.planFault(DiskCall::write, n, ENOSPC);
    host.disk.planFault(DiskCall::truncate, 1, EIO);  // the first cut-back fails
    const BatchOutcome outcome = runIn(dir, host);
    const std::string said = host.diagnostics.text();
    const std::string errorLog = dir.read("ERROR.LOG");
    if (errorLog.find("Cut-back of ") != std::string::npos) {
      ++cutBackFailures;
      // The batch is kept; its journal stays for the cut-back at the next start.
      EXPECT_EQ(outcome, BatchOutcome::keptAsBad) << n;
      EXPECT_TRUE(dir.exists("MSGXCH.JNL")) << n;
      EXPECT_TRUE(said.starts_with("kestrail: Cut-back of ")) << said;
    }
    runWhatIsLeft(dir);
    EXPECT_EQ(resultsOf(dir), want) << "write " << n;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(cutBackFailures, 0);
}

TEST_F(InProcessRuns, TransientDirectoryFailureIsAFailureNotAnAbsence) {
  TestDir dir;
  layOutStation(dir);
  dir.write("MSGXCH.IN", representativeBatch());
  TestHost counted;
  ASSERT_EQ(runIn(dir, counted), BatchOutcome::answered);
  const std::int64_t lists = counted.disk.count(DiskCall::list);
  ASSERT_GT(lists, 10);
  for (std::int64_t n = 1; n <= lists; ++n) {
    TestDir faulty;
    layOutStation(faulty);
    faulty.write("MSGXCH.IN", representativeBatch());
    TestHost host;
    host.disk.planFault(DiskCall::list, n, EIO);
    runIn(faulty, host);
    // No file that exists is ever said to be missing, nor an index search to have found none.
    const std::string out = faulty.read("MSGXCH.OUT");
    for (std::size_t at = out.find("File not found > "); at != std::string::npos;
         at = out.find("File not found > ", at + 1)) {
      EXPECT_EQ(out.substr(at, 25), "File not found > NOPE.TXT") << n;
    }
    EXPECT_EQ(out.find("0 database indexes"), std::string::npos) << n;
    EXPECT_EQ(out.find("No files were found"), std::string::npos) << n;
    // The failure went to the handler, or came before anything was touched, or was the
    // rotating trailer's own (that list is missing here): then every reply is as it should be.
    if (!faulty.exists("ERROR.LOG")) {
      EXPECT_TRUE(faulty.exists("MSGXCH.IN") ? faulty.read("MSGXCH.IN") == representativeBatch() &&
                                                   out == kOldOutbound + "\x1a"
                                             : out == dir.read("MSGXCH.OUT"))
          << n;
    }
  }
}

TEST_F(InProcessRuns, ReadOnlyWorkingDirectoryRunsWithoutTheLock) {
  TestDir dir;
  layOutStation(dir);
  dir.write("MSGXCH.IN", message("N0CALL", "HELP"));
  TestHost host;
  host.disk.planFault(DiskCall::open, 1, EROFS);  // the lock file's open comes first
  EXPECT_EQ(runIn(dir, host), BatchOutcome::answered);
  EXPECT_EQ(
      host.diagnostics.lines,
      (std::vector<std::string>{std::string(kDiagnosticPrefix) + std::string(kReadOnlyMessage),
                                "kestrail: answered 1 request (1 information)"}));
  EXPECT_FALSE(dir.exists("MSGXCH.IN"));
  EXPECT_FALSE(dir.exists("KESTRAIL.LCK"));
  EXPECT_FALSE(dir.exists("MSGXCH.JNL"));
  EXPECT_NE(dir.read("MSGXCH.OUT").find("Kestrail answers requests."), std::string::npos);
}

// ---- Runs of the real binary

std::vector<std::string> binaryEnvironment(const TestDir& dir) {
  return {"KESTRAIL_TEST_NOW=2026-12-21 14:05:07", "KESTRAIL_TEST_FREE_MEMORY=245760",
          "KESTRAIL_MUX_DIR=" + dir.file(".no-mux"), "PATH=/usr/bin:/bin"};
}

struct Child {
  pid_t pid = -1;
};

// Starts kestrail in `dir` with standard output and error to /dev/null.
Child startKestrail(const TestDir& dir, const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env = binaryEnvironment(dir);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string binary = testing::kestrailBinary();
  char* argv[] = {binary.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  Child child;
  if (posix_spawn(&child.pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for the child; its peak resident size in kilobytes.
long waitFor(const Child& child) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return usage.ru_maxrss;
}

std::string bigFile(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "line " + std::to_string(i) + " of a large file that is requested again and again\r\n";
  }
  return text;
}

std::string killBatch() {
  std::string batch;
  const std::string subjects[] = {"HELP",    "README.TXT",         "BIG.TXT", "INDEX MODEM",
                                  "W *.TXT", "PART1.TXT NOPE.TXT", "I"};
  const std::string senders[] = {"N0CALL", "K1ABC", "N5HLD", "W1AW"};
  for (int i = 0; i < 120; ++i) {
    batch += message(senders[i % 4], subjects[i % 7]);
  }
  return batch;
}

void layOutKillStation(const TestDir& dir) {
  layOutStation(dir);
  dir.write("FILES/BIG.TXT", bigFile(10000));  // about 650 kB, so kills land inside messages
  dir.write("MSGXCH.IN", killBatch());
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kKillRounds = 5;  // each run is several times slower
#else
constexpr int kKillRounds = 12;
#endif

TEST(KilledRuns, RunAgainAfterKillAnswersEveryRequestExactlyOnce) {
  TestDir clean;
  layOutKillStation(clean);
  const auto started = std::chrono::steady_clock::now();
  waitFor(startKestrail(clean));
  const auto took = std::chrono::steady_clock::now() - started;
  const auto want = resultsOf(clean);
  ASSERT_FALSE(want.contains("MSGXCH.IN"));
  ASSERT_FALSE(clean.exists("ERROR.LOG"));

  std::mt19937 random(20261221);
  const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::uniform_int_distribution<long long> moment(0, microseconds);
  int killedMidway = 0;
  for (int round = 0; round < kKillRounds; ++round) {
    TestDir dir;
    layOutKillStation(dir);
    Child child = startKestrail(dir);
    const long long at = moment(random);
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    ::kill(child.pid, SIGKILL);
    waitFor(child);
    // The batch waits under the BBS's name, or under the run's own once it was claimed.
    auto waiting = [&dir] { return dir.exists("MSGXCH.IN") || dir.exists("MSGXCH.WRK"); };
    if (waiting()) ++killedMidway;
    // Killed again, at the start of the rerun, for every other round.
    if (round % 2 == 1 && waiting()) {
      Child again = startKestrail(dir);
      std::this_thread::sleep_for(std::chrono::microseconds(at / 4));
      ::kill(again.pid, SIGKILL);
      waitFor(again);
    }
    if (waiting() || dir.exists("MSGXCH.JNL")) waitFor(startKestrail(dir));
    EXPECT_EQ(resultsOf(dir), want) << "killed after " << at << " us";
    EXPECT_FALSE(dir.exists("ERROR.LOG")) << at;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(killedMidway, kKillRounds / 4);
}

TEST(ConcurrentRuns, TwoRunsStartedAtOnceAnswerEachRequestOnce) {
  TestDir clean;
  layOutStation(clean);
  clean.write("MSGXCH.IN", representativeBatch());
  waitFor(startKestrail(clean));
  const auto want = resultsOf(clean);
  for (int pair = 0; pair < 10; ++pair) {
    TestDir dir;
    layOutStation(dir);
    dir.write("MSGXCH.IN", representativeBatch());
    Child first = startKestrail(dir);
    Child second = startKestrail(dir);
    waitFor(first);
    waitFor(second);
    EXPECT_EQ(resultsOf(dir), want) << pair;
    EXPECT_FALSE(dir.exists("KESTRAIL.LCK")) << pair;
  }
}

TEST(ConcurrentRuns, SecondRunGivesUpAfterItsWaitWithoutTouchingAnything) {
  TestDir dir;
  layOutStation(dir);
  dir.write("MSGXCH.IN", representativeBatch());
  TestHost host;
  FileLock held;
  ASSERT_EQ(held.tryTake(host.files, dir.file("KESTRAIL.LCK")), LockAttempt::taken);
  const std::vector<std::string> before = dir.list();
  testing::RunResult result = testing::runKestrail(dir, {}, {{"KESTRAIL_TEST_LOCK_WAIT", "300"}});
  EXPECT_EQ(result.err, std::string(kDiagnosticPrefix) + std::string(kLockBusyMessage) + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(dir.list(), before);
  EXPECT_EQ(dir.read("MSGXCH.IN"), representativeBatch());
  held.release();
  // Once the lock is free the batch is answered.
  result = testing::runKestrail(dir);
  EXPECT_FALSE(dir.exists("MSGXCH.IN"));
  EXPECT_EQ(result.err, "");
}

// ---- The inbound file's end marker

TEST(InboundEndMarker, OnlyADosEndMarkerEndsTheBatch) {
  struct Case {
    const char* what;
    std::string inbound;
    std::size_t wantReplies;
  };
  const std::string first = message("N0CALL", "HELP");
  const std::string second = message("K1ABC", "HELP");
  const std::string longBody(200, 'b');
  const Case cases[] = {
      {"in a stranger's body", message("N0CALL", "HELP", {"R:1 @:N1BBS", "a \x1a b"}) + second, 2},
      {"at a line start far from the end", first + "\x1a" + longBody + "\r\n" + second, 2},
      {"in a subject", message("N0CALL", "HELP \x1a X") + second, 2},
      {"at a line start in the last 128 bytes", first + "\x1a" + "junk after the marker\r\n", 1},
      {"at the very end", first + "\x1a", 1},
  };
  for (const Case& c : cases) {
    TestDir dir;
    layOutStation(dir);
    dir.write("MSGXCH.IN", c.inbound);
    testing::RunResult result = testing::runKestrail(dir);
    const std::string out = dir.read("MSGXCH.OUT");
    std::size_t replies = 0;
    for (std::size_t at = out.find("RE: MSGXCH > "); at != std::string::npos;
         at = out.find("RE: MSGXCH > ", at + 1)) {
      ++replies;
    }
    EXPECT_EQ(replies, c.wantReplies) << c.what;
    EXPECT_FALSE(dir.exists("ERROR.LOG")) << c.what;
    EXPECT_FALSE(dir.exists("MSGXCH.IN")) << c.what;
    // No Ctrl-Z reaches an output file.
    EXPECT_EQ(out.find('\x1a'), std::string::npos) << c.what;
    EXPECT_EQ(dir.read("HOME/KESTRAIL.LOG").find('\x1a'), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace kestrail

// ---- Memory

namespace kestrail {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

bool roomInTemporaryDirectory(std::size_t bytes) {
  struct statvfs info {};
  const char* tmp = std::getenv("TMPDIR");
  if (::statvfs(tmp != nullptr ? tmp : "/tmp", &info) != 0) return false;
  return static_cast<std::size_t>(info.f_bavail) * info.f_frsize > bytes;
}

// Writes prefix, `count` times `fill`, suffix into `path` in pieces, so this process stays small
// (a child's peak counts from the size of the process it was forked from). With `runs` above 1
// the `count` bytes and `between` are written that many times, `between` not after the last.
void writeLong(const std::string& path, const std::string& prefix, char fill, std::size_t count,
               const std::string& suffix, int runs = 1, const std::string& between = "") {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs(prefix.c_str(), file);
  const std::string piece(kMegabyte, fill);
  for (int run = 0; run < runs; ++run) {
    if (run > 0) std::fputs(between.c_str(), file);
    for (std::size_t left = count; left > 0;) {
      const std::size_t now = std::min(left, piece.size());
      ASSERT_EQ(std::fwrite(piece.data(), 1, now, file), now);
      left -= now;
    }
  }
  std::fputs(suffix.c_str(), file);
  ASSERT_EQ(std::fclose(file), 0);
}

// Runs kestrail in `dir` in a forked child; its peak resident size in bytes.
long long peakOfRunIn(const TestDir& dir) {
  std::vector<std::string> env = binaryEnvironment(dir);
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string binary = testing::kestrailBinary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    char* argv[] = {binary.data(), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return static_cast<long long>(waitFor(Child{pid})) * 1024;
}

TEST(RunMemory, PeakStaysNearTwiceTheLongestLine) {
  constexpr std::size_t kLine = 150 * kMegabyte;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory and shadows all of it";
#endif
  if (!roomInTemporaryDirectory(3 * kLine)) GTEST_SKIP() << "not enough room under /tmp";
  struct Case {
    const char* what;
    std::string head;  // before the long line
    char fill;
    std::size_t longestLine;
    std::string tail;
    bool inIndex;   // the long line is an index line; the inbound file is `head`
    double factor;  // peak within factor * longestLine + 64 MB
    int lines = 1;  // long lines, each followed by `between` but the last
    std::string between{};
  };
  const std::string command = "SP MSGXCH < K1ABC $BID\r\n";
  const std::string body = "\r\nHello\r\n/EX\r\n";
  const Case cases[] = {
      {"inbound file without line ends", command + "INDEX MODEM\r\n", 'x', kLine, "", false, 2},
      {"index line", command + "INDEX QQ\r\n/EX\r\n", 'Q', kLine, "\r\n", true, 2},
      // The subject, its first word and the name recorded for an error report.
      {"file request subject", command, 'A', kLine / 3 * 2, "\r\n/EX\r\n", false, 3},
      // The callsign goes into the address, the reply's command line and the log entry.
      {"callsign", "SP MSGXCH < ", 'K', kLine, " $BID\r\nI" + body, false, 2},
      // So does the home address of the last routing line.
      {"routing line naming the home address", command + "I\r\nR:261221/1405Z @:", 'N', kLine, body,
       false, 2},
      // Two long routing lines one after the other: the first is let go as the second is read.
      {"routing lines", command + "I\r\nR:1 @:N1BBS ", 'x', kLine / 2, body, false, 2, 2,
       "\r\nR:2 @:N2BBS "},
  };
  for (const Case& c : cases) {
    TestDir dir;
    layOutStation(dir);
    if (c.inIndex) {
      dir.write("MSGXCH.IN", c.head);
      writeLong(dir.file("FILES/BIG.IDX"), "", c.fill, c.longestLine, c.tail);
    } else {
      writeLong(dir.file("MSGXCH.IN"), c.head, c.fill, c.longestLine, c.tail, c.lines, c.between);
    }
    const auto started = std::chrono::steady_clock::now();
    const long long peak = peakOfRunIn(dir);
    const auto took = std::chrono::steady_clock::now() - started;
    const double bound = c.factor * static_cast<double>(c.longestLine) + 64.0 * kMegabyte;
    EXPECT_LT(static_cast<double>(peak), bound) << c.what << ": " << (peak >> 20) << " MB";
    EXPECT_LT(took, std::chrono::seconds(60)) << c.what;
    EXPECT_FALSE(dir.exists("MSGXCH.IN")) << c.what;
    std::printf("%s: peak %lld MB for a line of %zu MB\n", c.what, peak >> 20,
                c.longestLine / kMegabyte);
  }
}

}  // namespace
}  // namespace kestrail
