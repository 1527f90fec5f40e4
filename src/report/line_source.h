#pragma once
// LineSource: the lines the report reads, one at a time, from wherever the program took them.
// The report's counting never opens a file itself; the program opens each log in one place and
// hands its lines on, and tests hand lines in directly.

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrail::report {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Puts the next line, without its line end, into `line`; false at the end.
  virtual bool next(std::string& line) = 0;
};

// The lines of a text file opened by the caller, read as the batch reads every text file.
class TextFileLines : public LineSource {
 public:
  explicit TextFileLines(TextReader& file) : file_(file) {}
  bool next(std::string& line) override;

 private:
  TextReader& file_;
};

// The lines of a list held in memory (tests, and the empty source of a missing log).
class ListedLines : public LineSource {
 public:
  explicit ListedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool next(std::string& line) override;

 private:
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
};

}  // namespace kestrail::report
