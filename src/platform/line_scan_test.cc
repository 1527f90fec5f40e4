/*
 * Checks the two block-wise scans against plain line-by-line reading of the same bytes. A test
 * builds a file's contents, and expectScansAgree() writes them to disk and runs both routes for
 * the lines that hold the word and for the marked copy. Every route opens its own TextReader,
 * because reading moves the reader on and the results are comparable only from the start of the
 * file. The contents aim at places where block and line reading could part: block boundaries, odd
 * line ends and the end of the file. The last test looks instead at how few pieces a plain file is
 * handed out in.
 */
#include "platform/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::TestDir;

constexpr std::size_t kBlock = 64 * 1024;  // the reader's block: where buffered views end

// What readLine gives, line by line: the reference both scans are held against.
std::vector<std::string> linesOf(FileSystem& files, const std::string& path) {
  TextReader reader(files, path);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine());
  return lines;
}

std::vector<std::string> linesHoldingByReadLine(FileSystem& files, const std::string& path,
                                                const std::string& word) {
  std::vector<std::string> held;
  for (const std::string& line : linesOf(files, path)) {
    // Folding both sides to upper case is the definition of a match given with LinesHolding, so
    // the reference follows that wording and not the scan's own search.
    if (containsText(upperCase(line), upperCase(word))) held.push_back(line);
  }
  return held;
}

std::vector<std::string> linesHoldingByScan(FileSystem& files, const std::string& path,
                                            const std::string& word) {
  TextReader reader(files, path);
  LinesHolding scan(reader, word);
  std::vector<std::string> held;
  std::string line;
  while (scan.next(line)) held.push_back(line);
  return held;
}

// The copy the file reply makes: every line with CR LF, a line that holds the word marked.
std::string markedCopy(const std::vector<std::string>& lines, const std::string& word) {
  std::string copy;
  for (const std::string& line : lines) {
    copy += line;
    // The mark goes in before the CR LF, so a line that holds the word differs from its raw bytes,
    // and a block that wrongly took such a line in makes the two copies unequal.
    if (containsText(upperCase(line), upperCase(word))) copy += '#';
    copy += "\r\n";
  }
  return copy;
}

std::string markedCopyByBlocks(FileSystem& files, const std::string& path,
                               const std::string& word) {
  TextReader reader(files, path);
  LineBlocks blocks(reader, word);
  // One piece serves all calls. next() fills only the fields of the kind it returns and leaves the
  // others as they were, so isBlock has to be looked at first. A block of one long line may point
  // into piece.line, so it has to be used before the piece changes.
  LineBlocks::Piece piece;
  std::string copy;
  while (blocks.next(piece)) {
    if (piece.isBlock) {
      // The raw bytes of a block already end in CR LF, so nothing is added here, while a single
      // line gets its line end from markedCopy().
      copy += piece.block;  // never holds the word: the marks would be missing
    } else {
      EXPECT_EQ(piece.lineHoldsWord, containsText(upperCase(piece.line), upperCase(word)));
      copy += markedCopy({piece.line}, word);
    }
  }
  return copy;
}

void expectScansAgree(const TestDir& dir, const std::string& bytes, const std::string& word,
                      const std::string& what) {
  // The same file name is written again for each case; `what` is what tells the cases apart when
  // an expectation fails.
  dir.write("T.TXT", bytes);
  const std::string path = dir.file("T.TXT");
  testing::TestHost host;
  EXPECT_EQ(linesHoldingByScan(host.files, path, word),
            linesHoldingByReadLine(host.files, path, word))
      << what;
  EXPECT_EQ(markedCopyByBlocks(host.files, path, word), markedCopy(linesOf(host.files, path), word))
      << what;
}

// Ordinary CR LF lines filling the file up to `size` bytes.
std::string filler(std::size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) text += "line " + std::to_string(n) + " of filler\r\n";
  text.resize(size);
  return text;
}

TEST(PlatformLineScan, TrickyBytesAroundTheBlockBoundary) {
  // The mixed case makes both the lower-case and the upper-case finds below depend on case being
  // ignored.
  const std::string word = "XyZzY";
  struct Case {
    const char* what;
    std::string around;  // placed so that it straddles the first block boundary
  };
  const Case cases[] = {
      {"a find across the boundary", "\r\nab xyzzy cd\r\n"},
      {"a find in upper case", "\r\nXYZZY\r\n"},
      {"CR just before the find", "\rxyzzy\r\n"},
      {"lone LF before the find", "a\nxyzzy\r\n"},
      {"lone LF after the find", "xyzzy\nmore\r\n"},
      {"LF CR inside a line", "a\n\rxyzzy\r\n"},
      {"CR LF CR", "\r\n\rxyzzy\r\n"},
      {"NUL inside the word", "\r\nxyz\0zy\r\n"},
      {"NUL before the find", "\r\n\0\0xyzzy\r\n"},
      {"Ctrl-Z before the find", "\r\nend\x1axyzzy\r\n"},
      {"Ctrl-Z right after the find", "\r\nxyzzy\x1a\r\n"},
      {"lone CR at the boundary", "abc\rxyzzy"},
      {"CR at the boundary, LF after it", "abc\r\nxyzzy"},
      {"CR NUL LF", "abc\r\0\nxyzzy\r\n"},
      {"only LF line ends", "a\nb\nxyzzy\nc\n"},
      {"no find at all", "\r\nxyzz\r\nyzzy\r\n"},
  };
  TestDir dir;
  for (const Case& c : cases) {
    std::string around(c.around.data(), c.around.size());
    // `shift` is the number of bytes of `around` that lie before the boundary. For the 9 bytes of
    // CR LF, "XYZZY", CR LF a shift of 4 leaves "XY" in the first block and "ZZY" in the second;
    // shifts 0 and 9 put the whole text after or before the boundary.
    for (std::size_t shift = 0; shift <= around.size(); ++shift) {
      const std::string bytes = filler(kBlock - shift) + around + filler(300);
      expectScansAgree(dir, bytes, word, std::string(c.what) + " shift " + std::to_string(shift));
    }
  }
}

TEST(PlatformLineScan, VeryLongLinesAndFileEnds) {
  TestDir dir;
  // More than three blocks, so no single block holds the whole line and LineBlocks has to take its
  // way for a line that runs on past the bytes read ahead.
  const std::string longLine(3 * kBlock + 17, 'q');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a line over several blocks, find at its end", longLine + "xyzzy\r\nnext\r\n"},
      {"a line over several blocks, find at its start", "xyzzy" + longLine + "\r\n"},
      {"a line over several blocks without find", longLine + "\r\n" + longLine},
      {"last line without line end", filler(kBlock + 5) + "xyzzy"},
      {"file ends in NULs", filler(1000) + "xyzzy\r\n" + std::string(40, '\0')},
      {"file ends in a lone CR", filler(kBlock) + "\r"},
      {"empty file", ""},
      {"only a Ctrl-Z", "\x1axyzzy\r\n"},
  };
  // The reference copy ends every line in CR LF. A last line without one must therefore come as a
  // line and not as a raw block, whose bytes would lack the line end.
  for (const auto& c : cases) expectScansAgree(dir, c.bytes, "XYZZY", c.what);
}

TEST(PlatformLineScan, EmptyWordAndWordsWithLineEnds) {
  TestDir dir;
  const std::string bytes = filler(kBlock + 100) + "a\nb\r\n\r\nc\n\rd\r" + filler(500);
  // The empty word keeps both scans off their block paths: LinesHolding reads line by line, and
  // firstStop() gives 0, so that LineBlocks hands out single lines.
  for (const std::string word : {"", "\n", "A\nB", "\n\r", "\r", "\x1a"}) {
    expectScansAgree(dir, bytes, word, "word of " + std::to_string(word.size()) + " bytes");
  }
}

// Random files made mostly of the bytes that matter: the scans must give what readLine gives.
TEST(PlatformLineScan, RandomFilesAgreeWithLineReading) {
  // The fixed seed gives the same files on every run, so a failing round can be repeated.
  std::mt19937 random(20261221);
  // CR LF stands here three times to make it the commonest line end. The word fragments build near
  // misses: "XyZ" and "zzy" in a row give "XyZzzy", which does not hold "xyzzy".
  const std::string pieces[] = {"\r\n", "\r\n",  "\r\n", "\r",  "\n",        std::string(1, '\0'),
                                "\x1a", "xyzzy", "XyZ",  "zzy", "CONTINUED", "contin",
                                "a",    "b c"};
  TestDir dir;
  for (int round = 0; round < 60; ++round) {
    // Every third round starts with filler of 200 bytes less to 199 bytes more than a block, which
    // puts the random pieces near the boundary; the other rounds stay free of that lead.
    const bool large = round % 3 == 0;
    std::string bytes = large ? filler(kBlock - 200 + random() % 400) : "";
    const std::size_t count = 20 + random() % 400;
    for (std::size_t i = 0; i < count; ++i) {
      // Ctrl-Z is rare, so that most files go on past it only now and then.
      const std::string& piece = pieces[random() % std::size(pieces)];
      if (piece == "\x1a" && random() % 8 != 0) continue;
      bytes += piece;
      if (random() % 5 == 0) bytes += filler(random() % 120);
    }
    if (large) bytes += filler(random() % 2000);
    for (const std::string word : {"xyzzy", "CONTINUED", "Z"}) {
      expectScansAgree(dir, bytes, word, "round " + std::to_string(round) + " word " + word);
    }
  }
}

// The clean stretches really come as blocks: a plain file is copied in a few large pieces.
TEST(PlatformLineScan, PlainLinesComeInLargeBlocks) {
  TestDir dir;
  testing::TestHost host;
  dir.write("T.TXT", filler(10 * kBlock) + "\r\n*** CONTINUED IN PART2.TXT ***\r\n" + filler(1000));
  TextReader reader(host.files, dir.file("T.TXT"));
  LineBlocks blocks(reader, "CONTINUED");
  LineBlocks::Piece piece;
  int blockCount = 0;
  std::vector<std::string> lines;
  while (blocks.next(piece)) {
    if (piece.isBlock) {
      ++blockCount;
    } else {
      lines.push_back(piece.line);
    }
  }
  // The filler has about 30,000 lines, so handing them out one by one would break these bounds by
  // far. Both kinds of piece are bounded, as either could hide a fall back to single lines.
  EXPECT_LE(blockCount, 24);
  EXPECT_LE(lines.size(), 24u);
  // The line with the word must come as a line, and without its CR LF.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "*** CONTINUED IN PART2.TXT ***"), lines.end());
}

}  // namespace
}  // namespace kestrail
