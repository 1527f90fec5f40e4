#include "samd/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "callsign/callsign_lookup.h"
#include "core/run_config.h"
#include "mux/multiplex.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"

namespace kestrail::samd {
namespace {

// The lookup client's diagnostics, not looked at here.
class QuietDiagnostics final : public Diagnostics {
 public:
  void writeLine(std::string_view /*line*/) override {}
};

using kestrail::testing::SamdProcess;
using Clock = std::chrono::steady_clock;

// These tests wait for what samd does (a socket in place, a log line, bytes taken, a pipe
// closed), never for a fixed time, so a loaded machine only makes them slower. A wait that
// polls has a bound far beyond what the step takes there: it is there only so that a fault
// ends the test instead of holding it.
constexpr std::chrono::seconds kPatience{60};

// Polls `condition` until it holds; false when it has not within kPatience.
template <typename Condition>
bool eventually(Condition condition) {
  const auto bound = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() >= bound) return false;
    ::usleep(2000);
  }
  return true;
}

// True once the peer has read every byte sent on the connection `fd`: the kernel's count of
// what is queued for it (in bytes of buffer, not of data) is back to nought.
bool takenByPeer(int fd) {
  int queued = -1;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
}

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
  // The client's deadline is generous (a service that never answers fails the lookup all
  // the same): a lookup on a loaded machine is slow, not lost.
  static std::string lookup(std::string callsign) {
    std::string name = "(absent)";
    QuietDiagnostics diagnostics;
    CallsignClient client(diagnostics);
    client.deadline = std::chrono::seconds(10);
    CallsignLookup(client, callsign, name);
    return callsign + " " + name;
  }
  bool exists(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  bool logged(const std::string& log, std::string_view text) const {
    return dir.read(log).find(text) != std::string::npos;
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
  EXPECT_TRUE(eventually([&] { return lookup("K9ABC") == "K9ABC Jack"; }));
  EXPECT_EQ(lookup("N0XYZ"), "N0XYZ ");

  // A callbook that cannot be read on reload leaves the loaded one in service.
  ::unlink(dir.file("calls.txt").c_str());
  samd.signal(SIGHUP);
  EXPECT_TRUE(eventually([&] { return logged("samd.log", "samd: reload failed"); }));
  EXPECT_EQ(lookup("K9ABC"), "K9ABC Jack");
  EXPECT_EQ(samd.stop(), 0);
}

// The service manager's notification socket (NOTIFY_SOCKET) as a test holds it.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The next state told within five seconds, or "(none)".
  std::string next() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return "(none)";
    char text[256];
    ssize_t n = ::recv(fd_, text, sizeof text, 0);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "(none)";
  }

 private:
  int fd_ = -1;
};

TEST_F(SamdProcessTest, TellsTheServiceManagerWhenItListensReloadsAndStops) {
  NotifySocket manager(dir.file("notify.sock"));
  SamdProcess samd(arguments(), dir.file("samd.log"), "");
  ASSERT_EQ(manager.next(), "READY=1");
  // Ready means listening: the first lookup after it is answered.
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");

  dir.write("calls.txt", "K9ABC Jack\n");
  samd.signal(SIGHUP);
  EXPECT_EQ(manager.next(), "RELOADING=1");
  EXPECT_EQ(manager.next(), "READY=1");
  EXPECT_EQ(lookup("K9ABC"), "K9ABC Jack");
  ::unlink(dir.file("calls.txt").c_str());
  samd.signal(SIGHUP);
  EXPECT_EQ(manager.next(), "RELOADING=1");
  EXPECT_EQ(manager.next(), "READY=1");  // the old callbook stays in service
  EXPECT_EQ(samd.stop(), 0);
  EXPECT_EQ(manager.next(), "STOPPING=1");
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
  // The stale socket is in place from the start: the log tells when samd has replaced it.
  ASSERT_TRUE(eventually([&] { return logged("samd.log", "samd: serving identifier"); }));
  EXPECT_NE(dir.read("samd.log").find("samd: removed stale socket"), std::string::npos);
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
  // A deadline longer than the test, so the stuck client is still held during the lookup.
  SamdProcess samd(arguments({"--client-deadline-ms", "600000"}), dir.file("samd.log"), socketPath);
  Connections stuck;
  stuck.fds.push_back(connectTo(socketPath));
  ASSERT_GE(stuck.fds[0], 0);
  ASSERT_EQ(::send(stuck.fds[0], "KMX", 3, 0), 3);                     // and nothing more
  ASSERT_TRUE(eventually([&] { return takenByPeer(stuck.fds[0]); }));  // samd has them
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
  EXPECT_FALSE(closedUnanswered(stuck.fds[0], std::chrono::milliseconds(0)));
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
  EXPECT_TRUE(closedUnanswered(idle.fds.front(), kPatience));
  EXPECT_FALSE(closedUnanswered(idle.fds.back(), std::chrono::milliseconds(0)));
  EXPECT_EQ(samd.stop(), 0);
  // 64 open files leave room for 48 clients beside the service's own descriptors.
  EXPECT_NE(dir.read("samd.log").find("samd: answering up to 48 clients at once"),
            std::string::npos);
}

TEST_F(SamdProcessTest, DropsAClientUnansweredAtItsDeadline) {
  // Longer than the default of 1000 ms, so a service that kept the default drops them early.
  constexpr std::chrono::milliseconds kDeadline{1500};
  SamdProcess samd(arguments({"--client-deadline-ms", std::to_string(kDeadline.count())}),
                   dir.file("samd.log"), socketPath);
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
  // Taken before any connection: samd, idle until the first one comes, starts every deadline
  // later, so none may end before kDeadline has passed from here, however slow the machine.
  const auto start = Clock::now();
  Connections connections;
  for (const Case& c : cases) {
    int fd = connectTo(socketPath);
    ASSERT_GE(fd, 0) << c.what;
    connections.fds.push_back(fd);
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()))
        << c.what;
  }
  for (std::size_t i = 0; i < connections.fds.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(closedUnanswered(connections.fds[i], kPatience));
    auto took = Clock::now() - start;
    EXPECT_GE(took, kDeadline);
    // Not long after it either; a machine under load delays samd by far less than this.
    EXPECT_LT(took, kDeadline + std::chrono::seconds(10));
  }
  EXPECT_EQ(lookup("K9ABC"), "K9ABC John");
}

TEST_F(SamdProcessTest, ASlowClientDoesNotDelayAnother) {
  SamdProcess samd(arguments({"--client-deadline-ms", "600000"}), dir.file("samd.log"), socketPath);
  Connections slow;
  slow.fds.push_back(connectTo(socketPath));
  const int fd = slow.fds[0];
  ASSERT_GE(fd, 0);
  // The slow client's call comes a byte at a time. Once samd has taken each byte, another
  // client's whole lookup is answered while the slow call is still short of its end.
  const std::string call = encodeCall(Registers{0x9900}, "", "");
  for (std::size_t i = 0; i < call.size(); ++i) {
    ASSERT_EQ(::send(fd, &call[i], 1, MSG_NOSIGNAL), 1) << i;
    ASSERT_TRUE(eventually([&] { return takenByPeer(fd); })) << i;
    if (i + 1 < call.size()) {
      ASSERT_EQ(lookup("K9ABC"), "K9ABC John") << "after byte " << i;
    }
  }
  std::string slowAnswer;
  char chunk[64];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
    slowAnswer.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(slowAnswer, encodeAnswer(Registers{0x9901}, ""));
}

// The callbook file as a named pipe whose lines the test writes: the reload that reads it is
// under way until the test closes it, for as long as the test needs, on any machine. SIGPIPE is
// ignored while it lives, so a write after samd has closed its end fails with EPIPE.
class CallbookFeed {
 public:
  explicit CallbookFeed(const std::string& path) : path_(path) {
    ::unlink(path.c_str());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    previous_ = ::signal(SIGPIPE, SIG_IGN);
  }
  ~CallbookFeed() {
    close();
    ::signal(SIGPIPE, previous_);
  }
  CallbookFeed(const CallbookFeed&) = delete;
  CallbookFeed& operator=(const CallbookFeed&) = delete;

  // Opens the writing end once samd's reload has opened the reading end.
  bool open() {
    if (!eventually([&] {
          fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          return fd_ >= 0;
        })) {
      return false;
    }
    return ::fcntl(fd_, F_SETFL, 0) == 0;  // writes wait for samd to read
  }
  // False when samd has closed the reading end.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The end of the file for the reload.
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  std::string path_;
  int fd_ = -1;
  void (*previous_)(int) = SIG_DFL;
};

// A plain list of `count` invented calls T0 ... with `last` as its last line.
std::string largeCallbook(int count, const std::string& last) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    text.append("T").append(number).append(" N").append(number).append("\n");
  }
  return text + last + "\n";
}

// Clients that look up K9ABC, one after another on threads of their own, until the end of the
// test, and count the answers: John from the callbook of the start, Jack from the reloaded one.
class LookupLoad {
 public:
  explicit LookupLoad(int threads) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this] {
        while (!done_) {
          QuietDiagnostics diagnostics;
          CallsignClient client(diagnostics);  // a run of its own for each lookup
          client.deadline = std::chrono::seconds(10);
          std::string callsign = "K9ABC", name = "(absent)";
          CallsignLookup(client, callsign, name);
          if (name == "John") {
            ++john;
          } else if (name == "Jack") {
            ++jack;
          } else {
            ++failed;
          }
        }
      });
    }
  }
  ~LookupLoad() {
    done_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  LookupLoad(const LookupLoad&) = delete;
  LookupLoad& operator=(const LookupLoad&) = delete;

  std::atomic<int> john = 0, jack = 0, failed = 0;

 private:
  std::atomic<bool> done_ = false;
  std::vector<std::thread> threads_;
};

// Large enough that the index of the reloaded callbook grows many times while lookups go on;
// the sanitizer builds load several times slower, so a smaller one does there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLargeCallbookSize = 500000;
#else
constexpr int kLargeCallbookSize = 2500000;
#endif

TEST_F(SamdProcessTest, KeepsAnsweringUnderLoadWhileALargeCallbookIsReloaded) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  const std::string callbook = largeCallbook(kLargeCallbookSize, "K9ABC Jack");
  CallbookFeed feed(dir.file("calls.txt"));
  int duringTheReload = 0;
  {
    LookupLoad load(4);
    samd.signal(SIGHUP);
    ASSERT_TRUE(feed.open());
    ASSERT_TRUE(feed.write(std::string_view(callbook).substr(0, callbook.size() / 2)));
    // The reload has taken half the file and cannot end before the rest comes: the lookups
    // answered now are answered beside it, from the callbook in service.
    const int atTheStart = load.john;
    EXPECT_TRUE(eventually([&] { return load.john - atTheStart >= 20; }));
    duringTheReload = load.john - atTheStart;
    ASSERT_TRUE(feed.write(std::string_view(callbook).substr(callbook.size() / 2)));
    feed.close();
    EXPECT_TRUE(eventually([&] { return load.jack > 0; }));
    EXPECT_EQ(load.failed, 0);
  }
  EXPECT_GE(duringTheReload, 20);
  std::string last = "T" + std::to_string(kLargeCallbookSize - 1);
  EXPECT_EQ(lookup(last), last + " N" + std::to_string(kLargeCallbookSize - 1));
  EXPECT_EQ(samd.stop(), 0);
  std::string log = dir.read("samd.log");
  EXPECT_NE(log.find("samd: reloaded; the new callbook is in service"), std::string::npos) << log;
}

TEST_F(SamdProcessTest, EndsCleanlyDuringAReload) {
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  CallbookFeed feed(dir.file("calls.txt"));
  samd.signal(SIGHUP);
  ASSERT_TRUE(feed.open());
  // Lines for the reload for as long as samd reads them, up to a bound: a load that ignored the
  // end of the service would end only there, at the end of the file.
  std::atomic<std::size_t> fed = 0;
  std::atomic<bool> readToTheEnd = false;
  std::thread feeder([&] {
    const auto bound = Clock::now() + kPatience;
    for (int i = 0; Clock::now() < bound; ++i) {
      std::string lines;
      for (int j = 0; j < 1000; ++j)
        lines += "T" + std::to_string(i) + "X" + std::to_string(j) + " N\n";
      if (!feed.write(lines)) return;  // samd has closed the file
      fed += lines.size();
    }
    readToTheEnd = true;
    feed.close();
  });
  // Well into the reload: several of its chunks read.
  EXPECT_TRUE(eventually([&] { return fed > (std::size_t{4} << 20); }));
  EXPECT_EQ(samd.stop(), 0);  // the load stops at its next chunk
  feeder.join();
  EXPECT_FALSE(readToTheEnd);
  EXPECT_FALSE(exists(socketPath));
  std::string log = dir.read("samd.log");
  EXPECT_NE(log.find("samd: reloading\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("reloaded"), std::string::npos) << log;
  EXPECT_NE(log.find("samd: ended\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrail::samd
