#include "samd/clients.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "callsign/callsign_lookup.h"
#include "mux/multiplex.h"
#include "platform/diagnostics.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"

namespace kestrail::samd {
namespace {

using Clock = std::chrono::steady_clock;
using kestrail::testing::SamdProcess;

// What the lookups of these tests would tell the sysop.
class QuietDiagnostics final : public Diagnostics {
 public:
  void writeLine(std::string_view) override {}
};

// One lookup as a run makes it: a fresh client with the run's deadline.
std::string lookup(std::string callsign, std::chrono::milliseconds deadline) {
  QuietDiagnostics diagnostics;
  CallsignClient client(diagnostics);
  client.deadline = deadline;
  std::string name = "(absent)";
  CallsignLookup(client, callsign, name);
  return callsign + " " + name;
}

// A non-blocking connection to `path`, or -1 (the backlog full, say).
int connectQuickly(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SamdFloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("calls.txt", "# invented\nK9ABC John\n");
    muxDir = dir.file("mux");
    socketPath = multiplexSocketPath(muxDir, 0x99);
    ::setenv("KESTRAIL_MUX_DIR", muxDir.c_str(), 1);
    ::unsetenv("SAMAPI");
  }
  void TearDown() override { ::unsetenv("KESTRAIL_MUX_DIR"); }

  std::vector<std::string> arguments() const { return {"--dir", muxDir, dir.file("calls.txt")}; }

  testing::TestDir dir;
  std::string muxDir, socketPath;
};

// Runs `flood` in a child process, a peer of its own; waits for it and gives its exit status.
class FloodProcess {
 public:
  template <typename Flood>
  explicit FloodProcess(Flood flood) {
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(flood());
  }
  ~FloodProcess() { wait(); }
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// In a child: `threads` threads each open up to `perSecond` connections a second to `path`,
// deliver `bytes` and close at once, until `stop` becomes readable (its writer closes) or
// `longest` has passed. Ends with 0 when the flood came at 2000 connections a second at the
// least, 1 otherwise.
int floodWithShortConnections(const std::string& path, const std::string& bytes, int threads,
                              long perSecond, int stop, std::chrono::milliseconds longest) {
  std::atomic<long> made = 0;
  std::atomic<bool> stopped = false;
  const auto start = Clock::now();
  std::vector<std::thread> floods;
  for (int t = 0; t < threads; ++t) {
    floods.emplace_back([&] {
      for (long tried = 0; !stopped && Clock::now() - start < longest;) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (tried >= elapsed.count() * perSecond / 1000000) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          continue;
        }
        ++tried;
        const int fd = connectQuickly(path);
        if (fd < 0) continue;
        [[maybe_unused]] ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::close(fd);
        ++made;
      }
    });
  }
  pollfd until{stop, POLLIN, 0};
  ::poll(&until, 1, static_cast<int>(longest.count()));
  stopped = true;
  for (std::thread& flood : floods) flood.join();
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(made) >= 2000 * seconds ? 0 : 1;
}

// One peer opens short connections as fast as it is allowed (each delivers half a call and is
// closed) all the while the runs of another make their lookups: every lookup is answered within
// a run's deadline.
TEST_F(SamdFloodTest, AFloodOfShortConnectionsFromOnePeerStarvesNoLookup) {
  constexpr int kFloodThreads = 4;
  constexpr long kFloodPerThreadPerSecond = 32000;
  constexpr int kRuns = 10;
  constexpr int kLookupsEach = 20;
  SamdProcess samd(arguments(), dir.file("samd.log"), socketPath);
  const std::string halfCall =
      encodeCall(Registers{0x9901}, "\x03", std::string(100, ' ')).substr(0, 40);

  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  FloodProcess flood([&] {
    ::close(stop[1]);
    return floodWithShortConnections(socketPath, halfCall, kFloodThreads, kFloodPerThreadPerSecond,
                                     stop[0], std::chrono::seconds(60));
  });
  ::close(stop[0]);
  // The flood is under way before the first lookup.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::atomic<int> answered = 0;
  std::vector<std::thread> runs;
  for (int t = 0; t < kRuns; ++t) {
    runs.emplace_back([&] {
      for (int i = 0; i < kLookupsEach; ++i) {
        if (lookup("k9abc", std::chrono::milliseconds(2000)) == "K9ABC John") ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  for (std::thread& run : runs) run.join();
  ::close(stop[1]);  // the flood ends
  EXPECT_EQ(flood.wait(), 0) << "the flood came slower than 2000 connections a second";
  EXPECT_EQ(answered, kRuns * kLookupsEach);
  EXPECT_EQ(lookup("k9abc", std::chrono::milliseconds(2000)), "K9ABC John");
  EXPECT_EQ(samd.stop(), 0);
}

// A blocking connection to `path` that has sent part of a call and is held open; -1 when
// none could be made.
int heldConnection(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, "KMX", 3, MSG_NOSIGNAL) != 3) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the service has closed `fd` (it reads as ended at once).
bool closedByService(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// The service is full: room is made by the peer holding the most connections, not by whoever
// came first, so a peer that holds many idle connections never pushes out another's.
TEST_F(SamdFloodTest, WhenFullThePeerHoldingTheMostConnectionsMakesRoom) {
  // 64 open files leave room for 48 clients; idle ones are held for the whole test.
  SamdProcess samd({"--client-deadline-ms", "600000", "--dir", muxDir, dir.file("calls.txt")},
                   dir.file("samd.log"), socketPath, 64);
  std::vector<int> mine;
  for (int i = 0; i < 10; ++i) mine.push_back(heldConnection(socketPath));
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  FloodProcess hog([&] {
    std::vector<int> held;
    for (int i = 0; i < 100; ++i) held.push_back(heldConnection(socketPath));
    [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
    char byte;
    n = ::read(release[0], &byte, 1);  // until the test has looked
    return 0;
  });
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(lookup("k9abc", std::chrono::milliseconds(2000)), "K9ABC John");
  for (std::size_t i = 0; i < mine.size(); ++i) {
    ASSERT_GE(mine[i], 0);
    EXPECT_FALSE(closedByService(mine[i])) << i;
  }
  [[maybe_unused]] ssize_t n = ::write(release[1], "x", 1);
  EXPECT_EQ(hog.wait(), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  for (int fd : mine) ::close(fd);
  EXPECT_EQ(samd.stop(), 0);
}

}  // namespace
}  // namespace kestrail::samd
