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

// A console that records everything into text, for tests. Operations are written as
// "<clear>", "<at R,C>", "<bell>"; texts as they are, line ends as "\n".
class RecordingConsole : public Console {
 public:
  void clearScreen() override;
  void moveCursor(int row, int column) override;
  int cursorRow() override { return row_; }
  int cursorColumn() override { return column_; }
  void writeText(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void bell() override;
  const std::string& record() const { return record_; }
  void setCursor(int row, int column) { row_ = row; column_ = column; }

 private:
  std::string record_;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace kestrail
