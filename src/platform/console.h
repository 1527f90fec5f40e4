#pragma once
// The text console: 80 columns, rows and columns counting from 1.
// On a terminal the operations are ANSI/VT100 sequences; otherwise every text is written as a
// plain line (status lines included) with no escape sequences and no bell.

#include <memory>
#include <string>
#include <string_view>

namespace kestrail {

class Console {
 public:
  virtual ~Console() = default;
  virtual void clearScreen() = 0;
  virtual void moveCursor(int row, int column) = 0;
  virtual int cursorRow() = 0;
  virtual int cursorColumn() = 0;
  virtual void writeText(std::string_view text) = 0;  // no line end
  virtual void writeLine(std::string_view text) = 0;  // text and a line end
  virtual void bell() = 0;
};

// The console for this process's standard output (terminal or plain).
std::unique_ptr<Console> makeHostConsole();

}  // namespace kestrail
