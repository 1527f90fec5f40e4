// Lines that go out as they lie in a file: the pieces LineBlocks gives across the bytes read
// ahead, and TextWriter::copyLines copying them within the system where blocks can be shared,
// with every way of falling back writing the very same bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/line_scan.h"
#include "testing/memory_disk.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::DiskCall;

// Lines of 1000 bytes with CR LF; line 66 runs across the first 64 KiB read ahead.
std::string plainLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(998, static_cast<char>('a' + i % 26));
    text += line + "\r\n";
  }
  return text;
}

constexpr std::size_t kAcross = 65 * 1000 + 700;  // a byte of the line that runs across

struct Host {
  testing::ManualClock clock;
  testing::MemoryDisk memory{clock};
  testing::InterposedDisk disk{memory};
  FileSystem files{disk, clock};
};

struct Piece {
  bool isBlock;
  std::int64_t offset;
  std::size_t size;
};

std::vector<Piece> piecesOf(FileSystem& files, const std::string& name) {
  TextReader reader(files, name);
  LineBlocks blocks(reader, "CONTINUED");
  LineBlocks::Piece piece;
  std::vector<Piece> pieces;
  while (blocks.next(piece)) {
    pieces.push_back({piece.isBlock, piece.isBlock ? piece.offset : -1,
                      piece.isBlock ? piece.block.size() : piece.line.size()});
  }
  return pieces;
}

TEST(PlatformLineBlocks, ALineRunningPastTheBytesReadAheadIsABlockWhenItLiesAsCopied) {
  Host host;
  const std::string text = plainLines(140);
  host.memory.putFile("/w/SRC.TXT", text);
  const std::vector<Piece> pieces = piecesOf(host.files, "/w/SRC.TXT");
  std::int64_t next = 0;
  for (const Piece& piece : pieces) {
    ASSERT_TRUE(piece.isBlock);
    EXPECT_EQ(piece.offset, next) << "the blocks follow on";
    next += static_cast<std::int64_t>(piece.size);
  }
  EXPECT_EQ(next, static_cast<std::int64_t>(text.size()));
  EXPECT_GT(pieces.size(), 2u) << "the line across the read-ahead is a block of its own";

  // The same line with what a copy would not give as it stands: a line of its own.
  struct Case {
    const char* what;
    std::string bytes;  // put over the line's byte kAcross
  } cases[] = {
      {"a NUL", std::string(1, '\0')}, {"a lone CR", "\r"},       {"a lone LF", "\n"},
      {"the word", "Continued"},       {"an end marker", "\x1a"},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    changed.replace(kAcross, c.bytes.size(), c.bytes);
    host.memory.putFile("/w/SRC.TXT", changed);
    bool lineSeen = false;
    for (const Piece& piece : piecesOf(host.files, "/w/SRC.TXT")) lineSeen |= !piece.isBlock;
    EXPECT_TRUE(lineSeen) << c.what;
  }
}

// Sends the file's lines after `prefix` bytes of OUT, as the file reply does; the error raised.
int send(Host& host, std::size_t prefix, const std::string& text) {
  host.memory.putFile("/w/SRC.TXT", text);
  host.memory.putFile("/w/OUT", std::string(prefix, 'p'));
  try {
    TextReader source(host.files, "/w/SRC.TXT");
    TextWriter out(host.files, "/w/OUT", WriteMode::append);
    out.writeLine("Located > SRC.TXT");
    LineBlocks blocks(source, "CONTINUED");
    LineBlocks::Piece piece;
    while (blocks.next(piece)) {
      if (piece.isBlock) {
        out.copyLines(source, piece.block, piece.offset);
      } else {
        out.writeLine(piece.line);
      }
    }
    source.close();
    out.writeLine("/EX");
    out.close();
  } catch (const DosError& error) {
    return error.number();
  }
  return 0;
}

int copiesMade(const Host& host) {
  int copies = 0;
  for (const std::string& call : host.memory.calls()) copies += call.starts_with("copyRange");
  return copies;
}

TEST(PlatformFileCopy, CopiesWhereBlocksCanBeSharedAndWritesTheSameBytesElsewhere) {
  const std::string text = plainLines(600);  // 600 KB: runs of 256 KiB
  struct Case {
    const char* what;
    std::size_t prefix;  // OUT's length before the reply
    int fault;           // of the first write call (the first copy), 0 for none
    bool copied;
    int error;
  } cases[] = {
      // The header line is 19 bytes: the source's first byte lands at prefix + 19.
      {"both at the same place in a block", 4096 - 19, 0, true, 0},
      {"at different places", 100, 0, false, 0},
      {"another file system", 4096 - 19, EXDEV, false, 0},
      {"no such call", 4096 - 19, ENOSYS, false, 0},
      {"files it cannot copy", 4096 - 19, EINVAL, false, 0},
      {"a full disk", 4096 - 19, ENOSPC, false, kDiskFull},
  };
  for (const Case& c : cases) {
    Host host;
    // The first write call is the header's, made as the first run begins; the second is the
    // first copy.
    if (c.fault != 0) host.disk.planFault(DiskCall::write, 2, c.fault);
    EXPECT_EQ(send(host, c.prefix, text), c.error) << c.what;
    if (c.error != 0) continue;
    EXPECT_EQ(host.memory.contentOf("/w/OUT"),
              std::string(c.prefix, 'p') + "Located > SRC.TXT\r\n" + text + "/EX\r\n")
        << c.what;
    EXPECT_EQ(copiesMade(host) > 0, c.copied) << c.what;
    if (c.copied) {
      EXPECT_LE(copiesMade(host), 3) << "runs of lines are copied together";
    }
  }
}

}  // namespace
}  // namespace kestrail
