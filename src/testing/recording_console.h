#pragma once
// A console for tests that records every operation as text.

#include <string>
#include <string_view>

#include "platform/console.h"

namespace kestrail::testing {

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
  void setCursor(int row, int column) {
    row_ = row;
    column_ = column;
  }

 private:
  std::string record_;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace kestrail::testing
