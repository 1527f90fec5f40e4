/*
 * Serves report lines from a file or a list; at the end, `line` keeps its old text.
 */
#include "report/line_source.h"

namespace kestrail::report {

bool TextFileLines::next(std::string& line) {
  if (file_.atEnd()) return false;
  line = file_.readLine();
  return true;
}

bool ListedLines::next(std::string& line) {
  if (at_ == lines_.size()) return false;
  line = lines_[at_++];
  return true;
}

}  // namespace kestrail::report
