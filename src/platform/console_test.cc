/*
 * Exercises the console operations against a recording console, the plain console and the terminal
 * console. The last two tests swap descriptor 1 for a file or a pseudo-terminal before calling
 * makeHostConsole, which picks its class by asking isatty about that descriptor, and put the saved
 * descriptor back before they compare what was written.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/recording_console.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

TEST(PlatformConsole, RecordingConsoleRecordsEveryOperation) {
  testing::RecordingConsole console;
  console.setCursor(5, 7);
  EXPECT_EQ(console.cursorRow(), 5);
  EXPECT_EQ(console.cursorColumn(), 7);
  console.moveCursor(24, 1);
  console.writeText("Kestrail");
  console.writeLine(" start");
  console.bell();
  EXPECT_EQ(console.cursorRow(), 24);
  EXPECT_EQ(console.cursorColumn(), 1);
  console.clearScreen();
  // setCursor and the cursor queries leave no trace in the record, which starts with the move to
  // 24,1.
  EXPECT_EQ(console.record(), "<at 24,1>Kestrail start\n<bell><clear>");
  EXPECT_EQ(console.cursorRow(), 1);
}

TEST(PlatformConsole, WithoutATerminalEveryTextIsAPlainLine) {
  testing::TestDir dir;
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int file = ::open(dir.file("OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  {
    std::unique_ptr<Console> console = makeHostConsole();
    console->clearScreen();
    console->moveCursor(24, 1);
    console->writeText("status line");
    console->writeLine("a line");
    console->bell();
    EXPECT_EQ(console->cursorRow(), 1);
    EXPECT_EQ(console->cursorColumn(), 1);
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Clearing, moving and the bell add nothing here, and writeText ends its line just as writeLine
  // does.
  EXPECT_EQ(dir.read("OUT"), "status line\na line\n");
}

TEST(PlatformConsole, OnATerminalTheOperationsAreAnsiSequences) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  struct termios raw;
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);  // no output processing, so the bytes arrive as written
  ::tcsetattr(terminal, TCSANOW, &raw);
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(terminal, STDOUT_FILENO);
  ::close(terminal);
  {
    std::unique_ptr<Console> console = makeHostConsole();
    console->clearScreen();
    console->moveCursor(24, 1);
    console->writeText("status");
    console->writeLine("line");
    console->bell();
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string got;
  char buffer[256];
  struct pollfd wait = {master, POLLIN, 0};
  // Ends after 100 ms without data, or when read returns 0 or an error, as on Linux once the
  // terminal side is closed and drained.
  while (::poll(&wait, 1, 100) > 0) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  // Only writeLine adds CR LF, so "status" and "line" run together.
  EXPECT_EQ(got, "\x1b[2J\x1b[1;1H\x1b[24;1Hstatusline\r\n\x07");
}

}  // namespace
}  // namespace kestrail
