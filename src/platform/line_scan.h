#pragma once
// Scans of a text file that pass over its ordinary lines in whole blocks: they give exactly the
// lines TextReader::readLine() gives, but build only the lines the caller has to look at.
//
// Both work on the reader's buffered bytes. A block is skipped or handed on whole only up to a
// place where a line surely starts: after a line feed, or after a carriage return that is
// followed by neither a line feed nor a NUL. Every line that holds a NUL, a lone carriage
// return or line feed (for the copy), or the word looked for, and the line that runs over the
// end of a buffered block, is read by readLine() itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/word_finder.h"

namespace kestrail {

// The first place at or after a file position where a search of the buffered bytes succeeded,
// kept by file position so that bytes once searched are not searched again.
struct ScanMark {
  std::int64_t from = -1;  // the search started here
  std::int64_t at = -1;    // and found its place here, or ran to here (the end of the view)
  bool found = false;
};

// The lines that hold a word, ignoring ASCII letter case: the lines for which
// containsText(upperCase(line), upperCase(word)) holds, in file order.
class LinesHolding {
 public:
  LinesHolding(TextReader& reader, std::string_view word);
  // The next such line into `line`; false at the end of the file.
  bool next(std::string& line);

 private:
  bool nextByLines(std::string& line);  // line by line, for words with line-end or NUL bytes
  TextReader& reader_;
  CaseBlindFinder finder_;
  bool blockScan_;
  ScanMark word_;
  ScanMark nul_;
};

// The pieces in which a text file is copied line by line with CR LF after every line: a block
// of whole lines that each end in CR LF and hold no NUL, no other CR or LF and not `word`
// (their raw bytes are exactly that copy, at `offset` in the file; a line that runs on past
// the bytes read ahead is such a block of one line when it is so), or else one line as
// readLine() gives it.
class LineBlocks {
 public:
  struct Piece {
    bool isBlock = false;
    std::string_view block;   // lasts until the next call of next()
    std::int64_t offset = 0;  // where the block lies in the file
    std::string line;
    bool lineHoldsWord = false;
  };
  LineBlocks(TextReader& reader, std::string_view word);
  // The next piece; false at the end of the file.
  bool next(Piece& piece);

 private:
  // The first place of `view` where the word may begin or a byte that needs a line of its own
  // stands (a NUL, a CR or LF that is not part of a CR LF pair), or npos.
  std::size_t firstStop(std::string_view view) const;
  TextReader& reader_;
  CaseBlindFinder finder_;
  ScanMark stop_;
};

}  // namespace kestrail
