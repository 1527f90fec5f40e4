#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/interrupted.h"

namespace kestrail {

namespace {

// Straight to the descriptor, whole, each write retried when a signal interrupts it (the C
// library's streams give up on an interrupted write and drop the text).
void writeOut(std::string_view text) { writeWhole(STDOUT_FILENO, text); }

struct CursorPosition {
  int row = 1;
  int column = 1;
};

// Asks the terminal for the cursor ("ESC [ 6 n", answered by "ESC [ row ; col R").
// A terminal that does not answer within a short time leaves the position at row 1, column 1.
CursorPosition queryCursor() {
  CursorPosition position;
  int fd = retryInterrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return position;
  struct termios saved;
  if (retryInterrupted([&] { return ::tcgetattr(fd, &saved); }) != 0) {
    ::close(fd);
    return position;
  }
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &raw); });
  std::string reply;
  if (writeWhole(fd, "\x1b[6n")) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (reply.find('R') == std::string::npos && reply.size() < 32) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) break;
      struct pollfd wait = {fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;  // the time left is taken again
      if (ready <= 0) break;
      char c;
      if (retryInterrupted([&] { return ::read(fd, &c, 1); }) != 1) break;
      reply += c;
    }
  }
  retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &saved); });
  ::close(fd);
  int row = 0, column = 0;
  std::size_t start = reply.find("\x1b[");
  if (start != std::string::npos &&
      std::sscanf(reply.c_str() + start, "\x1b[%d;%dR", &row, &column) == 2 && row > 0 &&
      column > 0) {
    position.row = row;
    position.column = column;
  }
  return position;
}

class TerminalConsole : public Console {
 public:
  void clearScreen() override { send("\x1b[2J\x1b[1;1H"); }
  void moveCursor(int row, int column) override {
    send("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
  int cursorRow() override { return position().row; }
  int cursorColumn() override { return position().column; }
  void writeText(std::string_view text) override { send(text); }
  void writeLine(std::string_view text) override { send(std::string(text) + "\r\n"); }
  void bell() override { send("\x07"); }

 private:
  // One question to the terminal answers both the row and the column, until the next output.
  CursorPosition position() {
    if (!known_) known_ = queryCursor();
    return *known_;
  }
  void send(std::string_view text) {
    known_.reset();
    writeOut(text);
  }
  std::optional<CursorPosition> known_;
};

// Standard output is a file or a pipe: every text becomes a plain line.
class PlainConsole : public Console {
 public:
  void clearScreen() override {}
  void moveCursor(int, int) override {}
  int cursorRow() override { return 1; }
  int cursorColumn() override { return 1; }
  void writeText(std::string_view text) override { writeOut(std::string(text) + "\n"); }
  void writeLine(std::string_view text) override { writeOut(std::string(text) + "\n"); }
  void bell() override {}
};

}  // namespace

std::unique_ptr<Console> makeHostConsole() {
  if (::isatty(STDOUT_FILENO)) return std::make_unique<TerminalConsole>();
  return std::make_unique<PlainConsole>();
}

}  // namespace kestrail
