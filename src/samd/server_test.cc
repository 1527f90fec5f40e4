#include "samd/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "callsign/callsign_lookup.h"
#include "core/run_config.h"
#include "mux/multiplex.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::samd {
namespace {

using kestrail::testing::SamdProcess;
using Clock = std::chrono::steady_clock;

// A blocking connection to the socket at `path`; -1 when nobody listens.
int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closes `fd` within `wait` without sending anything.
bool closedUnanswered(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Connections that are closed at the end of the test.
struct Connections {
  std::vector<int> fds;
  ~Connections() {
    for (int fd : fds) ::close(fd);
  }
};

// Makes room for `count` more open files in this process; false when the hard limit is lower.
bool roomForOpenFiles(rlim_t count) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= count + 64) return true;
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < count + 64) return false;
  files.rlim_cur = count + 64;
  return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
}

TEST(SamdArguments, ReadsIdentifierDirectoryAndDatabases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string wantError;  // "" for usable arguments
    std::uint8_t wantIdentifier;
    std::string wantDirectory;
    std::size_t wantDatabases;
    SamdRequest wantRequest = SamdRequest::serve;
    std::chrono::milliseconds wantDeadline{1000};
  };
  const Case cases[] = {
      {{"calls.txt"}, "", 0x99, "", 1},
      {{"--id", "100", "--dir", "/run/mux", "a", "b"}, "", 0x64, "/run/mux", 2},
      {{"a", "--id", "255"}, "", 0xFF, "", 1},
      {{}, "no callbook file given", 0x99, "", 0},
      {{"--id", "0", "a"}, "--id takes a decimal identifier from 1 to 255, not \"0\"", 0x99, "", 1},
      {{"--id", "256", "a"},
       "--id takes a decimal identifier from 1 to 255, not \"256\"",
       0x99,
       "",
       1},
      {{"--id", "0x99", "a"},
       "--id takes a decimal identifier from 1 to 255, not \"0x99\"",
       0x99,
       "",
       1},
      {{"a", "--id"}, "--id needs a value", 0x99, "", 1},
      {{"--verbose", "a"}, "unknown option --verbose", 0x99, "", 0},
      {{"-x", "a"}, "unknown option -x", 0x99, "", 0},
      {{"-h"}, "", 0x99, "", 0, SamdRequest::help},
      {{"a", "--help"}, "", 0x99, "", 1, SamdRequest::help},
      {{"--version", "--id", "0"}, "", 0x99, "", 0, SamdRequest::version},
      {{"--", "-h", "--id"}, "", 0x99, "", 2},
      {{"-"}, "", 0x99, "", 1},
      {{"--client-deadline-ms", "150", "a"},
       "",
       0x99,
       "",
       1,
       SamdRequest::serve,
       std::chrono::milliseconds(150)},
      {{"a", "--client-deadline-ms", "3600000"},
       "",
       0x99,
       "",
       1,
       SamdRequest::serve,
       std::chrono::hours(1)},
      {{"--client-deadline-ms", "0", "a"},
       "--client-deadline-ms takes milliseconds from 1 to 3600000, not \"0\"",
       0x99,
       "",
       1},
      {{"--client-deadline-ms", "1s", "a"},
       "--client-deadline-ms takes milliseconds from 1 to 3600000, not \"1s\"",
       0x99,
       "",
       1},
      {{"a", "--client-deadline-ms"}, "--client-deadline-ms needs a value", 0x99, "", 1},
  };
  for (const Case& c : cases) {
    SamdOptions options;
    std::string error = parseSamdArguments(c.arguments, options);
    EXPECT_EQ(error, c.wantError);
    if (c.wantError.empty()) {
      EXPECT_EQ(options.identifier, c.wantIdentifier);
      EXPECT_EQ(options.directory, c.wantDirectory);
      EXPECT_EQ(options.databases.size(), c.wantDatabases);
      EXPECT_EQ(options.request, c.wantRequest);
      EXPECT_EQ(options.clientDeadline, c.wantDeadline);
    }
  }
}

TEST(SamdCommandLine, HelpAndVersionGoToStandardOutputAndUsageErrorsToStandardError) {
  struct Case {
    std::vector<std::string> arguments;
    int wantStatus;
    std::string wantOutStart;  // "" for no output
    std::string wantErrStart;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: samd [--id N] [--dir DIR] DATABASE...\n", ""},
      {{"-h"}, 0, "Usage: samd [--id N] [--dir DIR] DATABASE...\n", ""},
      {{"--version"}, 0, "samd (" + RunConfig{}.bannerText + ")\n", ""},
      {{}, 2, "", "samd: no callbook file given\nusage: samd [--id N] [--dir DIR] DATABASE...\n"},
      {{"-x", "calls.txt"}, 2, "", "samd: unknown option -x\nusage: samd"},
  };
  kestrail::testing::TestDir dir;
  for (const Case& c : cases) {
    kestrail::testing::RunResult result =
        kestrail::testing::runProgram(kestrail::testing::samdBinary(), c.arguments, dir.path(), {});
    EXPECT_EQ(result.exitStatus, c.wantStatus) << c.arguments.size();
    EXPECT_TRUE(result.out.starts_with(c.wantOutStart)) << result.out;
    EXPECT_EQ(result.out.empty(), c.wantOutStart.empty()) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.wantErrStart)) << result.err;
    EXPECT_EQ(result.err.empty(), c.wantErrStart.empty()) << result.err;
  }
  EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

class SamdProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("calls.txt", "# invented\nK9ABC John\nN0XYZ Mary Ann\n");
    muxDir = dir.file("mux");
    socketPath = multiplexSocketPath(muxDir, 0x99);
    ::setenv("KESTRAIL_MUX_DIR", muxDir.c_str(), 1);
    ::unsetenv("SAMAPI");
  }
  void TearDown() override {
    ::unsetenv("KESTRAIL_MUX_DIR");
    ::unsetenv("SAMAPI");
  }

  std::vector<std::string> arguments(std::vector<std::string> more = {}) const {
    std::vector<std::string> all{"--dir", muxDir};
    all.insert(all.end(), more.begin(), more.end());
    all.push_back(dir.file("calls.txt"));
    return all;
  }
  static std::string lookup(std::string callsign) {
    std::string name = "(absent)";
    kestrail::testing::RecordingDiagnostics diagnostics;
    CallsignClient client(diagnostics);
    CallsignLookup(client, callsign, name);
    return callsign + " " + name;
  }
  bool exists(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  testing::TestDir dir;
  std::string muxDir, socketPath;
};

TEST_F(SamdProcessTest, AnswersLookupsAndRemovesItsSocketAtTheEnd) {
  for (int endSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(endSignal);
    SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
    ASSERT_TRUE(exists(socketPath));
    struct stat st {};
    ASSERT_EQ(::stat(muxDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(lookup("k9abc"), "K9ABC John");
    EXPECT_EQ(lookup("N0XYZ"), "N0XYZ Mary Ann");
    EXPECT_EQ(lookup("w1aw"), "W1AW ");
    EXPECT_EQ(samd.stop(endSignal), 0);
    EXPECT_FALSE(exists(socketPath));
    EXPECT_EQ(lookup("k9abc"), "k9abc (absent)");
    std::string log = dir.read("samd.log");
    EXPECT_NE(log.find("samd: serving identifier 99h on " + socketPath), std::string::npos) << log;
    EXPECT_NE(log.find("samd: ended"), std::string::npos) << log;
  }
}

TEST_F(SamdProcessTest, ServesTheIdentifierItWasGiven) {
  SamdProcess samd(arguments({"--id", "100"}), dir.file("samd.log"),
                   multiplexSocketPath(muxDir, 0x64));
  EXPECT_EQ(lookup("k9abc"), "k9abc (absent)");
  ::setenv("SAMAPI", "100", 1);
  EXPECT_EQ(lookup("k9abc"), "K9ABC John");
}

TEST_F(SamdProcessTest, ReloadsItsCallbooksOnHangup) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
  dir.write("calls.txt", "K9ABC Jack\n");
  samd.signal(SIGHUP);
  std::string seen;
  for (int i = 0; i < 200 && (seen = lookup("K9ABC")) != "K9ABC Jack"; ++i) ::usleep(10000);
  EXPECT_EQ(seen, "K9ABC Jack");
  EXPECT_EQ(lookup("N0XYZ"), "N0XYZ ");

  // A callbook that cannot be read on reload leaves the loaded one in service.
  ::unlink(dir.file("calls.txt").c_str());
  samd.signal(SIGHUP);
  ::usleep(200000);
  EXPECT_EQ(lookup("K9ABC"), "K9ABC Jack");
  EXPECT_EQ(samd.stop(), 0);
  EXPECT_NE(dir.read("samd.log").find("reload failed"), std::string::npos);
}

TEST_F(SamdProcessTest, ReplacesAStaleSocketButNotALiveService) {
  ::mkdir(muxDir.c_str(), 0700);
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays, nobody listens
  }
  SamdProcess samd(arguments(), dir.file("samd.log"), "");
  for (int i = 0; i < 200 && lookup("K9ABC") != "K9ABC John"; ++i) ::usleep(10000);
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");

  SamdProcess second(arguments(), dir.file("second.log"), "");
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(dir.read("second.log").find("another service is already listening"), std::string::npos);
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
}

TEST_F(SamdProcessTest, RefusesToStartWithoutAPrivateDirectoryOrItsCallbooks) {
  ::mkdir(muxDir.c_str(), 0770);
  ::chmod(muxDir.c_str(), 0770);
  SamdProcess open(arguments(), dir.file("open.log"), "");
  EXPECT_EQ(open.wait(), 1);
  EXPECT_FALSE(exists(socketPath));
  ::chmod(muxDir.c_str(), 0700);

  SamdProcess missing({"--dir", muxDir, dir.file("missing.txt")}, dir.file("missing.log"), "");
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_FALSE(exists(socketPath));
  EXPECT_NE(dir.read("missing.log").find(dir.file("missing.txt") + ": "), std::string::npos);
}

TEST_F(SamdProcessTest, AStuckClientDoesNotHoldTheService) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(stuck, "KMX", 3, 0), 3);  // and nothing more
  ::usleep(50000);
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
  ::close(stuck);
}

TEST_F(SamdProcessTest, AnswersManyLookupsASecond) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(lookup("K9ABC"), "K9ABC John");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(SamdProcessTest, AThousandIdleConnectionsDoNotDelayAGoodLookup) {
  if (!roomForOpenFiles(1000)) GTEST_SKIP() << "needs more than 1000 open files";
  SamdProcess samd(arguments({"--client-deadline-ms", "60000"}), dir.file("samd.log"), socketPath);
  Connections idle;
  for (int i = 0; i < 1000; ++i) {
    int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0) << i;
    idle.fds.push_back(fd);
  }
  auto start = Clock::now();
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  // All of them are still held open: none was closed to make room.
  EXPECT_FALSE(closedUnanswered(idle.fds.front(), std::chrono::milliseconds(0)));
  EXPECT_FALSE(closedUnanswered(idle.fds.back(), std::chrono::milliseconds(0)));
  EXPECT_EQ(samd.stop(), 0);
  EXPECT_NE(dir.read("samd.log").find("samd: answering up to 4096 clients at once"),
            std::string::npos);
}

TEST_F(SamdProcessTest, TheOldestConnectionsMakeRoomWhenTheOpenFilesRunShort) {
  SamdProcess samd(arguments({"--client-deadline-ms", "60000"}), dir.file("samd.log"), socketPath,
                   64);
  Connections idle;
  for (int i = 0; i < 100; ++i) {
    int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0) << i;
    idle.fds.push_back(fd);
  }
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
  EXPECT_TRUE(closedUnanswered(idle.fds.front(), std::chrono::seconds(2)));
  EXPECT_FALSE(closedUnanswered(idle.fds.back(), std::chrono::milliseconds(0)));
  EXPECT_EQ(samd.stop(), 0);
  // 64 open files leave room for 48 clients beside the service's own descriptors.
  EXPECT_NE(dir.read("samd.log").find("samd: answering up to 48 clients at once"),
            std::string::npos);
}

TEST_F(SamdProcessTest, DropsAClientUnansweredAtItsDeadline) {
  SamdProcess samd(arguments({"--client-deadline-ms", "150"}), dir.file("samd.log"), socketPath);
  const std::string call = encodeCall(Registers{0x9900}, "", "");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"part of the magic", "KMX"},
      {"the header of a call with a request",
       encodeCall(Registers{0x9901}, "\x03", "").substr(0, 28)},
      {"all but the last byte", call.substr(0, call.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    auto start = Clock::now();
    EXPECT_TRUE(closedUnanswered(fd, std::chrono::seconds(2)));
    auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    ::close(fd);
  }
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
}

TEST_F(SamdProcessTest, ASlowClientDoesNotDelayAnother) {
  SamdProcess samd(arguments({"--client-deadline-ms", "10000"}), dir.file("samd.log"), socketPath);
  std::atomic<bool> started = false, finished = false;
  std::string slowAnswer;
  std::thread slow([&] {
    int fd = connectTo(socketPath);
    std::string call = encodeCall(Registers{0x9900}, "", "");
    for (char byte : call) {  // one byte every 20 ms, about 0.65 seconds for the whole call
      ::send(fd, &byte, 1, MSG_NOSIGNAL);
      started = true;
      ::usleep(20000);
    }
    char chunk[64];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
      slowAnswer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    finished = true;
  });
  while (!started) ::usleep(1000);
  int lookups = 0;
  Clock::duration longest{};
  while (!finished) {
    auto start = Clock::now();
    EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
    longest = std::max(longest, Clock::now() - start);
    ++lookups;
  }
  slow.join();
  EXPECT_GE(lookups, 5);
  EXPECT_LT(longest, std::chrono::milliseconds(300));
  EXPECT_EQ(slowAnswer, encodeAnswer(Registers{0x9901}, ""));
}

// Big enough that its reload takes longer than a lookup's deadline. The sanitizer build loads
// several times slower, so a smaller one does there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLargeCallbookSize = 500000;
#else
constexpr int kLargeCallbookSize = 2500000;
#endif

// A plain list of kLargeCallbookSize invented calls T0 ... with `last` as its last line.
std::string largeCallbook(const std::string& last) {
  std::string text;
  for (int i = 0; i < kLargeCallbookSize; ++i) {
    std::string number = std::to_string(i);
    text.append("T").append(number).append(" N").append(number).append("\n");
  }
  return text + last + "\n";
}

TEST_F(SamdProcessTest, KeepsAnsweringUnderLoadWhileALargeCallbookIsReloaded) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  dir.write("calls.txt", largeCallbook("K9ABC Jack"));
  std::atomic<int> before = 0, after = 0, failed = 0;
  std::atomic<bool> done = false;
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      while (!done) {
        kestrail::testing::RecordingDiagnostics diagnostics;
        CallsignClient client(diagnostics);                // a run of its own for each lookup
        client.deadline = std::chrono::milliseconds(400);  // well below the time a reload takes
        std::string callsign = "K9ABC", name = "(absent)";
        CallsignLookup(client, callsign, name);
        if (name == "John") {
          ++before;
        } else if (name == "Jack") {
          ++after;
        } else {
          ++failed;
        }
      }
    });
  }
  ::usleep(50000);
  int beforeTheHangup = before;
  samd.signal(SIGHUP);
  auto start = Clock::now();
  while (after == 0 && Clock::now() - start < std::chrono::seconds(60)) ::usleep(1000);
  int duringTheReload = before - beforeTheHangup;
  ::usleep(50000);
  done = true;
  for (std::thread& client : clients) client.join();

  EXPECT_EQ(failed, 0);
  EXPECT_GT(after, 0);
  EXPECT_GE(duringTheReload, 20)
      << "the reload took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
      << " ms";
  std::string last = "T" + std::to_string(kLargeCallbookSize - 1);
  EXPECT_EQ(lookup(last), last + " N" + std::to_string(kLargeCallbookSize - 1));
  EXPECT_EQ(samd.stop(), 0);
  std::string log = dir.read("samd.log");
  EXPECT_NE(log.find("samd: reloaded; the new callbook is in service"), std::string::npos) << log;
}

TEST_F(SamdProcessTest, EndsCleanlyDuringAReload) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  dir.write("calls.txt", largeCallbook("K9ABC Jack"));
  samd.signal(SIGHUP);
  ::usleep(100000);  // well into the reload
  auto start = Clock::now();
  EXPECT_EQ(samd.stop(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));  // the load stops at its next chunk
  EXPECT_FALSE(exists(socketPath));
  std::string log = dir.read("samd.log");
  EXPECT_NE(log.find("samd: reloading\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("reloaded"), std::string::npos) << log;
  EXPECT_NE(log.find("samd: ended\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrail::samd
