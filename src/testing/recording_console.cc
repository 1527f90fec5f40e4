/*
 * Appends each console operation to one text record; the cursor follows clearScreen, moveCursor
 * and setCursor, while writing text leaves its row and column as they were.
 */
#include "testing/recording_console.h"

namespace kestrail::testing {

void RecordingConsole::clearScreen() {
  record_ += "<clear>";
  row_ = 1;
  column_ = 1;
}

void RecordingConsole::moveCursor(int row, int column) {
  record_ += "<at " + std::to_string(row) + "," + std::to_string(column) + ">";
  row_ = row;
  column_ = column;
}

void RecordingConsole::writeText(std::string_view text) { record_ += text; }

void RecordingConsole::writeLine(std::string_view text) {
  record_ += text;
  record_ += "\n";
}

void RecordingConsole::bell() { record_ += "<bell>"; }

}  // namespace kestrail::testing
