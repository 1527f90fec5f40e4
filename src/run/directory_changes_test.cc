// Whole batches in which files come and go between two requests: every request sees the files
// directory as it is when the request is answered, whether the program itself or someone else
// changed it, and however the directory's listing is kept between requests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "testing/fake_mux_service.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::FakeMuxService;
using testing::MuxCall;
using testing::runKestrail;
using testing::TestDir;

// A request from N0CALL at `home` (an address without "." is a local one).
std::string request(const std::string& subject, const std::string& home = "N0BBS") {
  return crlfLines({"SP MSGXCH < N0CALL $BID", subject, "R:261221/1400Z @:" + home + " #:1",
                    "Please answer", "/EX"});
}

// The grid lines of every listing in a reply file, in order.
std::vector<std::string> listedLines(const std::string& replies) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = replies.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = replies.substr(at, end - at);
    if (line.find(".TXT  ") != std::string::npos || line.find(".OUT  ") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The names of a grid line, without their lengths.
std::vector<std::string> namesIn(const std::string& gridLine) {
  std::vector<std::string> names;
  for (std::size_t cell = 0; cell < gridLine.size(); cell += 20) {
    std::string name = gridLine.substr(cell, 13);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  return names;
}

std::string cells(std::initializer_list<std::string> entries) {
  std::string line;
  for (const std::string& entry : entries) line += entry + std::string(20 - entry.size(), ' ');
  return line.size() > 79 ? line.substr(0, 79) : line;
}

// Someone else creates, deletes and renames files while the batch runs: the callsign service,
// asked once before each request is answered, makes the change meant for that request.
TEST(BatchDirectoryChanges, ChangesBySomeoneElseBetweenRequestsAreSeen) {
  TestDir dir;
  const std::string muxDir = dir.file("mux");
  ASSERT_EQ(::mkdir(muxDir.c_str(), 0700), 0);
  dir.write("KESTRAIL.CFG", crlfLines({"N0BBS", "N0SRV", "FILES\\", "HOME\\", "32000", "5000"}));
  dir.makeDir("HOME");
  dir.write("FILES/A.TXT", "a");
  dir.write("FILES/B.TXT", "bb");
  const std::string home = "N0BBS.#REG.ST.USA.NA";
  dir.write("MSGXCH.IN", request("W ?*.TXT", home) + request("W ?*.TXT", home) +
                             request("W ?*.TXT", home) + request("C.TXT", home) +
                             request("W ?*.TXT", home));
  std::atomic<int> checks{0};
  FakeMuxService sam(muxDir, 0x99, [&](const MuxCall& call) -> std::optional<std::string> {
    if ((call.registers.ax & 0xFF) == 0) {
      switch (++checks) {
        case 2:
          dir.write("FILES/C.TXT", crlfLines({"see"}));
          break;
        case 3:
          ::unlink(dir.file("FILES/A.TXT").c_str());
          ::rename(dir.file("FILES/B.TXT").c_str(), dir.file("FILES/D.TXT").c_str());
          break;
        case 5:
          dir.write("FILES/D.TXT", "longer now");
          break;
      }
    }
    return testing::muxAnswer(call.registers, "");  // no database installed: no names
  });
  // A directory left alone for a while has its listing kept from one request to the next.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  testing::RunResult result = runKestrail(dir, {}, {{"KESTRAIL_MUX_DIR", muxDir}});
  ASSERT_EQ(result.exitStatus, 0);
  ASSERT_EQ(checks.load(), 5);
  const std::string outbound = dir.read("MSGXCH.OUT");
  EXPECT_EQ(listedLines(outbound),
            (std::vector<std::string>{cells({"A.TXT        1", "B.TXT        2"}),
                                      cells({"A.TXT        1", "B.TXT        2", "C.TXT        5"}),
                                      cells({"C.TXT        5", "D.TXT        2"}),
                                      cells({"C.TXT        5", "D.TXT        10"})}));
  EXPECT_NE(outbound.find("Located > C.TXT\r\nHere is the file you requested\r\nsee\r\n"),
            std::string::npos);
}

// The program's own new files, in the working directory that is also the files directory here:
// a held reply file made by one request and the outbound file made by the next are listed by
// the requests after them. (A reply file is not listed while its own reply is written: it is
// open for writing then, and the scan ends at it.)
TEST(BatchDirectoryChanges, FilesTheProgramCreatesAreSeenByTheNextRequest) {
  TestDir dir;
  dir.write("KESTRAIL.CFG", crlfLines({"N0BBS", "N0SRV", ".\\", "HOME\\", "32000", "5000"}));
  dir.makeDir("HOME");
  dir.write("CARVELL.CFG", crlfLines({"LOCAL 1200 HOLD"}));
  const std::string remote = "N0BBS.#REG.ST.USA.NA";
  dir.write("MSGXCH.IN", request("W M?*.OUT") + request("W 1?*.OUT", remote) +
                             request("W M?*.OUT") + request("W ?*.OUT", remote));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  testing::RunResult result = runKestrail(dir);
  ASSERT_EQ(result.exitStatus, 0);
  const std::string held = dir.read("1200.OUT");
  const std::vector<std::string> heldGrid = listedLines(held);
  const std::vector<std::string> outboundGrid = listedLines(dir.read("MSGXCH.OUT"));
  EXPECT_NE(held.find("No files were found that matched your search criteria of W M?*.OUT"),
            std::string::npos);
  ASSERT_EQ(heldGrid.size(), 1u);
  ASSERT_EQ(outboundGrid.size(), 2u);
  EXPECT_EQ(namesIn(outboundGrid[0]), (std::vector<std::string>{"1200.OUT"}));
  EXPECT_EQ(namesIn(heldGrid[0]), (std::vector<std::string>{"MSGXCH.OUT"}));
  EXPECT_EQ(namesIn(outboundGrid[1]), (std::vector<std::string>{"1200.OUT"}));  // then its own
}

}  // namespace
}  // namespace kestrail
