#include "samd/server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "callsign/callsign_lookup.h"
#include "core/run_config.h"
#include "mux/multiplex.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"

namespace kestrail::samd {
namespace {

using kestrail::testing::SamdProcess;

TEST(SamdArguments, ReadsIdentifierDirectoryAndDatabases) {
  struct Case {
    std::vector<std::string> arguments;
    std::string wantError;  // "" for usable arguments
    std::uint8_t wantIdentifier;
    std::string wantDirectory;
    std::size_t wantDatabases;
    SamdRequest wantRequest = SamdRequest::serve;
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
    CallsignClient client;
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

}  // namespace
}  // namespace kestrail::samd
