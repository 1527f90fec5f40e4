/*
 * Exercises the readers, writers and name handling of the file layer against files on the real
 * disk, and compares lines, bytes and error numbers with the expected ones. Tests prepare their
 * files through a TestDir, act through the fixture's FileSystem, and look at the result through
 * the TestDir again, usually after the writer is closed, since short texts stay buffered until
 * then. Failures are caught by two helpers that turn a raised DosError into a value to compare.
 * Disk faults are planned on the counted disk of the same fixture, so a plan has to be made just
 * before the call it is meant to hit and cleared before the next case.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "testing/all_descriptors_taken.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::TestDir;

// Gives 0 when nothing is raised, so a test that expects a number also fails when the operation
// succeeds. An exception of another type passes through. Files opened inside the operation are
// closed again by their destructors before the number comes back, so the next check finds them
// free.
int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error.number();
  }
  return 0;
}

// The end is tested before each line because readLine raises 62 at the end. An empty file, or one
// of NULs only, therefore gives an empty vector. The reader closes on return, which lets a loop
// rewrite the same file for its next case.
std::vector<std::string> allLines(FileSystem& files, const std::string& path) {
  TextReader reader(files, path);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine());
  return lines;
}

// Mode 0444 clears the owner-write bit, the one the file layer takes as read-only. ASSERT_EQ
// returns from the function it stands in, so it needs a void function and ends only this helper,
// not the test that called it.
void makeReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }

// Changes the working directory for one test and goes back afterwards.
class WorkingDirectory {
 public:
  // The old directory is taken in the initializer, before the body changes it. The checks here and
  // in the destructor are EXPECT, since an ASSERT returns from its function in a way that
  // constructors and destructors do not allow.
  explicit WorkingDirectory(const std::string& path) : saved_(::get_current_dir_name()) {
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
  ~WorkingDirectory() {
    EXPECT_EQ(::chdir(saved_), 0);
    // get_current_dir_name allocates its result with malloc, so it is released with free and not
    // with delete.
    std::free(saved_);
  }

 private:
  char* saved_;
};

// The file layer of one test over the real disk, every disk call counted, syncs not waited for.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() { host.disk.skipSyncs(true); }
  testing::TestHost host;
  // A reference into `host`, so it must be declared after it: members are initialized in the order
  // of their declaration.
  FileSystem& files = host.files;
};

// The four empty classes only sort the tests under separate suite names. GoogleTest makes a new
// fixture for each test, so open files, kept names and planned faults do not pass from one test to
// another.
class PlatformLines : public FilesTest {};
class PlatformWriting : public FilesTest {};
class PlatformFiles : public FilesTest {};
class PlatformErrors : public FilesTest {};

TEST_F(PlatformLines, ReadingRules) {
  struct Case {
    // Cases that hold a NUL give their length explicitly, because a string made from a bare
    // literal would stop at the first NUL.
    std::string bytes;
    std::vector<std::string> want;
  };
  // Each case fixes how neighbouring line ends pair up. In "a\r\r\nb" the first CR ends "a" alone
  // and the following CR LF ends one empty line. In "a\r\0\nb" the NUL is dropped first, so CR and
  // LF still count as one line end and no empty line appears. Some literals are split after \x1a
  // because a hex escape takes in all hex digits that follow: "\x1ac" would be one escape, not
  // Ctrl-Z and "c".
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb\r\n", {"a", "", "b"}},
      {"a\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\rb\r\n", {"a", "", "b"}},
      {"a\n\r\r\n", {"a", "", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"last line", {"last line"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\x1a\nb", {"a"}},
      {std::string("a\n\0\nb", 5), {"a", "", "b"}},
      {std::string("a\0\nb\0", 6), {"a", "b"}},
      {"a\r\x1a\nb", {"a"}},
      {"a\r\nlast", {"a", "last"}},
      {std::string("a\0b\r\n\0\0", 7), {"ab"}},
      {std::string("\0\0\0", 3), {}},
      {std::string("a\r\0\nb", 5), {"a", "b"}},
      {"a\r\nb\x1a"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"a\r\n\x1a"
       "b",
       {"a"}},
      {"\x1a"
       "a\r\n",
       {}},
      {"", {}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"\t x \x80\xff\r\n", {"\t x \x80\xff"}},
  };
  TestDir dir;
  for (const Case& c : cases) {
    dir.write("T.TXT", c.bytes);
    EXPECT_EQ(allLines(files, dir.file("T.TXT")), c.want) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(PlatformLines, EndTestAndReadingPastTheEnd) {
  TestDir dir;
  // The length 8 is 4 letters, CR LF and 2 NULs. The NULs come after the last line end and are
  // dropped, so they must not count as the start of another line.
  dir.write("T.TXT", std::string("only\r\n\0\0", 8));
  TextReader reader(files, dir.file("T.TXT"));
  EXPECT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "only");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(errorOf([&] { reader.readLine(); }), 62);
  reader.close();
  EXPECT_FALSE(reader.isOpen());
  // A closed reader raises 52 even though it stood at its end when it was closed; the closed state
  // is reported before the end of the file, which gave 62 above.
  EXPECT_EQ(errorOf([&] { reader.atEnd(); }), 52);
  EXPECT_EQ(errorOf([&] { reader.readLine(); }), 52);
  reader.close();  // closing a closed file is no error
}

TEST_F(PlatformLines, LongLinesAreReadWhole) {
  TestDir dir;
  // Both lengths exceed the 64 KiB read block, so a line has to be put together from several
  // blocks: 300000 bytes reach into a fifth one (4 * 65536 = 262144). The last line has no line
  // end and must still come back whole.
  const std::string longLine(300000, 'x');
  const std::string other(200000, 'y');
  dir.write("LONG.TXT", longLine + "\r\n" + other + "\n" + longLine);
  EXPECT_EQ(allLines(files, dir.file("LONG.TXT")),
            (std::vector<std::string>{longLine, other, longLine}));
}

TEST_F(PlatformLines, LineEndsAcrossTheReadBuffer) {
  // The reader fetches 64 KiB at a time; these pairs straddle the first boundary.
  const std::string head(64 * 1024 - 1, 'a');
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  // The head is 65535 bytes long, so the byte after it is the last of the first block and the rest
  // lies in the second. For "\r\0\nb" the reader must remember the CR, fetch the next block, drop
  // the NUL and only then see the LF; otherwise an extra empty line would appear.
  const Case cases[] = {
      {head + "\r\nb", {head, "b"}},
      {head + "\n\rc\r\n", {head, "", "c"}},
      {head + "\nb", {head, "b"}},
      {head + "\r\rb", {head, "", "b"}},
      {head + std::string("\r\0\nb", 4), {head, "b"}},
      {head + std::string("\0\r\n", 3), {head}},
      {head + "\x1a"
              "tail",
       {head}},
  };
  TestDir dir;
  for (const Case& c : cases) {
    dir.write("T.TXT", c.bytes);
    // The message shows only what follows the head, as 65535 equal letters would bury the part
    // that differs.
    EXPECT_EQ(allLines(files, dir.file("T.TXT")), c.want) << c.bytes.substr(head.size());
  }
}

TEST_F(PlatformLines, ReadingAMissingFile) {
  TestDir dir;
  // The number tells which part of the path is missing: 53 for the last component, 76 for a
  // directory above it. The same split holds for the writers further down.
  EXPECT_EQ(errorOf([&] { TextReader reader(files, dir.file("NONE.TXT")); }), 53);
  EXPECT_EQ(errorOf([&] { TextReader reader(files, dir.file("NODIR/NONE.TXT")); }), 76);
  EXPECT_EQ(errorOf([&] { ByteReader reader(files, dir.file("NONE.TXT")); }), 53);
  dir.makeDir("SUB");
  // A directory is no file to read and raises 75 rather than 53, as the name does exist.
  EXPECT_EQ(errorOf([&] { TextReader reader(files, dir.file("SUB")); }), 75);
  EXPECT_EQ(errorOf([&] { TextReader reader(files, ""); }), 64);
  EXPECT_EQ(
      errorOf([&] { TextWriter writer(files, dir.file("NODIR/NEW.TXT"), WriteMode::create); }), 76);
  EXPECT_EQ(errorOf([&] { TextWriter writer(files, dir.file("SUB"), WriteMode::append); }), 75);
  EXPECT_EQ(errorOf([&] { BinaryFile file(files, dir.file("NODIR/NEW.BIN")); }), 76);
}

TEST_F(PlatformWriting, LinesItemsAndPrintZones) {
  TestDir dir;
  {
    TextWriter writer(files, dir.file("OUT.TXT"), WriteMode::create);
    EXPECT_EQ(writer.lengthAtOpen(), 0);
    writer.writeText("A");
    writer.writeText("B");
    // "AB" leaves the column at 2, so 12 blanks lead to 14.
    writer.nextPrintZone();
    writer.writeText("C");
    writer.writeLine("");
    writer.writeText(std::string(14, 'x'));
    // The column is already a multiple of 14 here, and the padding is a whole zone of 14 blanks,
    // not none.
    writer.nextPrintZone();
    writer.writeLine("y");
    // The line end before this set the column back to 0, which again gives 14 blanks.
    writer.nextPrintZone();
    writer.writeLine(std::string(20, 'z'));
    writer.close();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(errorOf([&] { writer.writeLine("late"); }), 52);
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "AB            C\r\n" + std::string(14, 'x') +
                                     std::string(14, ' ') + "y\r\n" + std::string(14, ' ') +
                                     std::string(20, 'z') + "\r\n");
}

TEST_F(PlatformWriting, LongTextsKeepTheirPlaceAmongShortOnes) {
  TestDir dir;
  const std::string longText(10000, 'L');
  {
    TextWriter writer(files, dir.file("OUT.TXT"), WriteMode::create);
    // This one byte is still buffered when the long text arrives. It has to be handed on before or
    // together with it, or the "a" would land behind the 10000 letters.
    writer.writeText("a");
    writer.writeLine(longText);
    // The print zone counts from the last line end inside the text. After "\r\nxy" the column is 2
    // and 12 blanks follow; counting all 10004 bytes of the text would give another number.
    writer.writeText(longText + "\r\nxy");
    writer.nextPrintZone();
    writer.writeLine("b");
    writer.close();
  }
  EXPECT_EQ(dir.read("OUT.TXT"),
            "a" + longText + "\r\n" + longText + "\r\nxy" + std::string(12, ' ') + "b\r\n");
}

TEST_F(PlatformWriting, CreateEmptiesAnExistingFile) {
  TestDir dir;
  dir.write("OUT.TXT", "old content\r\n");
  TextWriter writer(files, dir.file("OUT.TXT"), WriteMode::create);
  writer.writeLine("new");
  writer.close();
  EXPECT_EQ(dir.read("OUT.TXT"), "new\r\n");
}

TEST_F(PlatformWriting, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  struct Case {
    std::string before;
    std::int64_t lengthAtOpen;
    std::string after;
  };
  const std::string body(200, 'b');
  // The window is the last 128 bytes. "x", Ctrl-Z and 127 letters make 129 bytes, so the window
  // starts at offset 1, just on the Ctrl-Z, and the append goes on from there. With the Ctrl-Z at
  // offset 0 of 129 bytes it is ordinary content and the append starts at 129. Where two lie in
  // the window the first one counts, hence length 3 for "old".
  const Case cases[] = {
      {"", 0, "new\r\n"},
      {"old\r\n", 5, "old\r\nnew\r\n"},
      {"old\r\n\x1a", 5, "old\r\nnew\r\n"},
      {"old\x1a\r\n\x1a junk", 3, "oldnew\r\n"},
      {body + "\x1a", 200, body + "new\r\n"},
      // A Ctrl-Z 128 bytes before the end is inside the window, 129 bytes is outside.
      {"x\x1a" + std::string(127, 'c'), 1, "xnew\r\n"},
      {"\x1a" + std::string(128, 'c'), 129, "\x1a" + std::string(128, 'c') + "new\r\n"},
  };
  for (const Case& c : cases) {
    TestDir dir;
    // The empty case writes no file at all, so it covers an append that has to create its file.
    if (!c.before.empty()) dir.write("LOG.TXT", c.before);
    TextWriter writer(files, dir.file("LOG.TXT"), WriteMode::append);
    EXPECT_EQ(writer.lengthAtOpen(), c.lengthAtOpen) << ::testing::PrintToString(c.before);
    writer.writeLine("new");
    writer.close();
    EXPECT_EQ(dir.read("LOG.TXT"), c.after) << ::testing::PrintToString(c.before);
  }
}

TEST_F(PlatformWriting, AppendThatWritesNothingLeavesTheFileAsItWas) {
  // Making sure a file exists opens it for appending and closes it again: a DOS end marker
  // stays, and so does whatever follows it.
  const std::string body(200, 'b');
  // The last case puts the Ctrl-Z at offset 200 of 221 bytes, inside the window, so a write would
  // cut it and the 20 bytes behind it.
  const std::string cases[] = {"73 de N0SRV\r\n\x1a", "old\x1a\r\n\x1a junk", "plain\r\n", "\x1a",
                               body + "\x1a" + body.substr(0, 20)};
  for (const std::string& before : cases) {
    TestDir dir;
    dir.write("KEEP.TXT", before);
    {
      TextWriter writer(files, dir.file("KEEP.TXT"), WriteMode::append);
      // An empty text is no write: it must not set off the cut of the end marker.
      writer.writeText("");
      writer.close();
    }
    { TextWriter dropped(files, dir.file("KEEP.TXT"), WriteMode::append); }
    EXPECT_EQ(dir.read("KEEP.TXT"), before) << ::testing::PrintToString(before);
  }
  TestDir dir;
  TextWriter(files, dir.file("NEW.TXT"), WriteMode::append).close();
  EXPECT_TRUE(dir.exists("NEW.TXT"));
  EXPECT_EQ(dir.read("NEW.TXT"), "");
}

TEST_F(PlatformWriting, AppendCutsTheEndMarkerAtItsFirstWriteOnly) {
  TestDir dir;
  dir.write("LOG.TXT", "old\r\n\x1a junk");
  TextWriter writer(files, dir.file("LOG.TXT"), WriteMode::append);
  // The length already leaves out the marker although the file still holds it; only the first
  // write brings the two into line.
  EXPECT_EQ(writer.lengthAtOpen(), 5);
  EXPECT_EQ(dir.read("LOG.TXT"), "old\r\n\x1a junk");  // nothing written yet
  writer.writeText(std::string(5000, 'x'));            // long texts go out at once
  writer.writeLine("");
  // A second large write goes out after the cut. Were the file cut back to 5 bytes again, the 5000
  // letters before it would be lost.
  writer.writeText(std::string(9000, 'y'));
  writer.close();
  EXPECT_EQ(dir.read("LOG.TXT"),
            "old\r\n" + std::string(5000, 'x') + "\r\n" + std::string(9000, 'y'));
}

TEST_F(PlatformWriting, BinaryPositionsCountFromOne) {
  TestDir dir;
  dir.write("DATA.BIN", "0123456789");
  BinaryFile file(files, dir.file("DATA.BIN"));
  EXPECT_EQ(file.length(), 10);
  EXPECT_EQ(file.read(1, 3), "012");
  // Position 9 is the byte at offset 8, so only two bytes are left and the read comes back short
  // instead of failing.
  EXPECT_EQ(file.read(9, 5), "89");
  // Position 11 is just past the 10 bytes, which gives an empty string and no error.
  EXPECT_EQ(file.read(11, 5), "");
  file.write(3, "ab");
  // Position 12 is offset 11, one beyond the end. The skipped byte at offset 10 becomes a NUL, as
  // a write past the end leaves a gap that reads as zero, and the length grows to 12.
  file.write(12, "Z");
  EXPECT_EQ(file.length(), 12);
  // Positions count from 1, so 0 is refused with 63 instead of being read as an offset.
  EXPECT_EQ(errorOf([&] { file.read(0, 1); }), 63);
  file.close();
  EXPECT_EQ(dir.read("DATA.BIN"), std::string("01ab456789\0Z", 12));
  EXPECT_EQ(errorOf([&] { file.length(); }), 52);

  BinaryFile created(files, dir.file("NEW.BIN"));
  EXPECT_EQ(created.length(), 0);
  created.close();
  EXPECT_TRUE(dir.exists("NEW.BIN"));

  ByteReader reader(files, dir.file("DATA.BIN"));
  EXPECT_EQ(reader.length(), 12);
  EXPECT_EQ(reader.read(11, 10), std::string("\0Z", 2));
}

TEST_F(PlatformFiles, ReadOnlyFilesRefuseChangesEvenForRoot) {
  TestDir dir;
  dir.write("RO.TXT", "keep\r\n");
  makeReadOnly(dir.file("RO.TXT"));
  const std::string ro = dir.file("RO.TXT");
  struct Case {
    const char* what;
    std::function<void()> operation;
  };
  // The rename goes to a name that does not exist, so its 75 can come only from the read-only
  // source.
  const Case cases[] = {
      {"create", [&] { TextWriter writer(files, ro, WriteMode::create); }},
      {"append", [&] { TextWriter writer(files, ro, WriteMode::append); }},
      {"binary", [&] { BinaryFile file(files, ro); }},
      {"delete", [&] { files.deleteFile(ro); }},
      {"rename", [&] { files.renameFile(ro, dir.file("OTHER.TXT")); }},
      {"truncate", [&] { files.truncateFile(ro, 0); }},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.operation), 75) << c.what;
  // The refused create must raise before it empties the file, and the refused truncate before it
  // cuts.
  EXPECT_EQ(dir.read("RO.TXT"), "keep\r\n");
  EXPECT_EQ(allLines(files, ro), std::vector<std::string>{"keep"});
  ByteReader reader(files, ro);
  EXPECT_EQ(reader.length(), 6);
}

TEST_F(PlatformFiles, AlreadyOpen) {
  TestDir dir;
  dir.write("F.TXT", "x\r\n");
  const std::string f = dir.file("F.TXT");
  {
    TextReader first(files, f);
    // Open files are told apart by device and inode, so another spelling is still the same file.
    // Readers share it, and all three stay open for the checks that follow.
    TextReader second(files, dir.file("f.txt"));  // the same file through another spelling
    ByteReader third(files, f);
    EXPECT_EQ(errorOf([&] { TextWriter writer(files, f, WriteMode::append); }), 55);
    EXPECT_EQ(errorOf([&] { BinaryFile file(files, f); }), 55);
  }
  {
    TextWriter writer(files, f, WriteMode::append);
    EXPECT_EQ(errorOf([&] { TextReader reader(files, f); }), 55);
    EXPECT_EQ(errorOf([&] { ByteReader reader(files, f); }), 55);
    EXPECT_EQ(errorOf([&] { TextWriter again(files, f, WriteMode::create); }), 55);
    // The line stays in the buffer until the writer is destroyed at the end of the block, which is
    // why the file is compared only after it.
    writer.writeLine("y");
  }
  // The refused create did not empty the file.
  EXPECT_EQ(dir.read("F.TXT"), "x\r\ny\r\n");
  TextWriter reopened(files, f, WriteMode::create);  // closed objects left the registry
}

TEST_F(PlatformFiles, CloseAllClosesEveryOpenFile) {
  TestDir dir;
  dir.write("IN.TXT", "a\r\nb\r\n");
  TextReader reader(files, dir.file("IN.TXT"));
  TextWriter writer(files, dir.file("OUT.TXT"), WriteMode::create);
  BinaryFile binary(files, dir.file("B.BIN"));
  writer.writeLine("buffered");
  files.closeAllFiles();
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(writer.isOpen());
  EXPECT_FALSE(binary.isOpen());
  EXPECT_EQ(errorOf([&] { reader.readLine(); }), 52);
  EXPECT_EQ(errorOf([&] { writer.writeText("x"); }), 52);
  EXPECT_EQ(errorOf([&] { binary.write(1, "x"); }), 52);
  // closeAllFiles hands on what a writer still buffers; the line was never flushed by the test
  // itself.
  EXPECT_EQ(dir.read("OUT.TXT"), "buffered\r\n");
  // Opening the reader's file for appending would raise 55 if the closed reader were still
  // registered.
  TextWriter again(files, dir.file("IN.TXT"), WriteMode::append);
  files.closeAllFiles();
  // With nothing left open the call does nothing, and the destructors of the closed objects later
  // find nothing to close either.
  files.closeAllFiles();
}

TEST_F(PlatformFiles, DeleteRenameTruncate) {
  TestDir dir;
  dir.write("A.TXT", "aaa");
  dir.write("B.TXT", "bbb");
  EXPECT_EQ(errorOf([&] { files.renameFile(dir.file("A.TXT"), dir.file("B.TXT")); }), 58);
  // "b.txt" does not exist under that spelling, but the lookup finds B.TXT, so the target counts
  // as taken.
  EXPECT_EQ(errorOf([&] { files.renameFile(dir.file("A.TXT"), dir.file("b.txt")); }), 58);
  EXPECT_EQ(errorOf([&] { files.renameFile(dir.file("NONE.TXT"), dir.file("C.TXT")); }), 53);
  EXPECT_EQ(errorOf([&] { files.renameFile(dir.file("A.TXT"), dir.file("NODIR/C.TXT")); }), 76);
  // The source is found without regard to case, while the new name is created as spelled.
  files.renameFile(dir.file("a.txt"), dir.file("C.TXT"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"B.TXT", "C.TXT"}));
  EXPECT_EQ(dir.read("C.TXT"), "aaa");

  files.truncateFile(dir.file("C.TXT"), 1);
  EXPECT_EQ(dir.read("C.TXT"), "a");
  EXPECT_EQ(errorOf([&] { files.truncateFile(dir.file("NONE.TXT"), 0); }), 53);

  files.deleteFile(dir.file("b.TXT"));
  EXPECT_FALSE(dir.exists("B.TXT"));
  EXPECT_EQ(errorOf([&] { files.deleteFile(dir.file("B.TXT")); }), 53);
  EXPECT_EQ(errorOf([&] { files.deleteFile(dir.file("NODIR/B.TXT")); }), 76);
  dir.makeDir("SUB");
  EXPECT_EQ(errorOf([&] { files.deleteFile(dir.file("SUB")); }), 75);
}

TEST_F(PlatformFiles, HostPathResolvesEveryComponentWithoutRegardToCase) {
  TestDir dir;
  dir.write("srv/bbs/Files/Readme.Txt", "r");
  dir.write("srv/bbs/Files/ts4.lst", "t");
  // These three names differ only in case, so the test needs a file system that tells case apart.
  dir.write("mix/NOTE.TXT", "upper");
  dir.write("mix/note.txt", "lower");
  dir.write("mix/Note.txt", "mixed");
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string root = dir.path();
  // A doubled separator shrinks to one, but a "." component stays. For nOTE.TXT there is no exact
  // match, and NOTE.TXT wins over Note.txt and note.txt because capital letters have smaller byte
  // values.
  const Case cases[] = {
      {root + "/SRV/BBS/FILES/README.TXT", root + "/srv/bbs/Files/Readme.Txt"},
      {root + "\\SRV\\BBS\\FILES\\TS4.LST", root + "/srv/bbs/Files/ts4.lst"},
      {root + "/SRV/BBS/FILES/", root + "/srv/bbs/Files/"},
      {root + "/SRV//BBS/./FILES", root + "/srv/bbs/./Files"},
      // A missing component keeps its spelling, and so does everything below it.
      {root + "/SRV/BBS/FILES/NEW.TXT", root + "/srv/bbs/Files/NEW.TXT"},
      {root + "/SRV/NONE/FILES/X", root + "/srv/NONE/FILES/X"},
      // An exact match wins; otherwise the byte-wise smallest match.
      {root + "/MIX/note.txt", root + "/mix/note.txt"},
      {root + "/MIX/Note.txt", root + "/mix/Note.txt"},
      {root + "/MIX/NOTE.TXT", root + "/mix/NOTE.TXT"},
      {root + "/MIX/nOTE.TXT", root + "/mix/NOTE.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(files.hostPath(c.name), c.want) << c.name;

  TextReader reader(files, root + "/SRV/BBS/FILES/README.TXT");
  EXPECT_EQ(reader.readLine(), "r");
}

TEST_F(PlatformFiles, RelativeNamesStayRelative) {
  TestDir dir;
  dir.write("Files/Index.Idx", "i");
  // Declared after `dir`, so it is destroyed first and the process has left the directory before
  // the TestDir goes.
  WorkingDirectory here(dir.path());
  EXPECT_EQ(files.hostPath("FILES\\INDEX.IDX"), "Files/Index.Idx");
  // The file lies in Files, not in the working directory, so nothing matches and the name stays as
  // spelled.
  EXPECT_EQ(files.hostPath("INDEX.IDX"), "INDEX.IDX");
  // "C:" gets no drive meaning: it is a component that does not exist, and what follows it keeps
  // its spelling.
  EXPECT_EQ(files.hostPath("C:\\FILES\\INDEX.IDX"), "C:/FILES/INDEX.IDX");
  {
    TextWriter writer(files, "Files\\New.Out", WriteMode::create);
    writer.writeLine("n");
  }
  EXPECT_EQ(dir.list("Files"), (std::vector<std::string>{"Index.Idx", "New.Out"}));
}

TEST_F(PlatformFiles, WriteFailuresRaiseTheirNumber) {
  using testing::DiskCall;
  TestDir dir;
  {
    // Short lines are buffered: each sync hands them to the system in one write.
    host.disk.planFault(DiskCall::write, 2, ENOSPC);
    TextWriter writer(files, dir.file("OUT.TXT"), WriteMode::create);
    writer.writeLine("first");
    writer.syncToDisk();
    writer.writeLine("second");
    // The failed bytes are dropped, not kept for another try: "second" is missing from the file
    // below, while "third" is written in its place.
    EXPECT_EQ(errorOf([&] { writer.syncToDisk(); }), 61);
    writer.writeLine("third");
    writer.close();
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "first\r\nthird\r\n");
  {
    host.disk.planFault(DiskCall::write, 1, EIO);
    BinaryFile file(files, dir.file("B.BIN"));
    EXPECT_EQ(errorOf([&] { file.write(1, "x"); }), 57);
    // A planned fault hits once, so the same write now succeeds. Its count starts at the plan: 1
    // means the next write, whatever was written before.
    file.write(1, "y");
  }
  EXPECT_EQ(dir.read("B.BIN"), "y");
  // Planned and withdrawn at once: the five writes below would fail at the third if clearFaults
  // left the plan standing.
  host.disk.planFault(DiskCall::write, 3, ENOSPC);
  host.disk.clearFaults();
  {
    BinaryFile file(files, dir.file("X.BIN"));
    for (int i = 1; i <= 5; ++i) file.write(i, "x");
  }
  EXPECT_EQ(dir.read("X.BIN"), "xxxxx");
}

TEST_F(PlatformFiles, DiskFullRaises61) {
  // /dev/full refuses every write with ENOSPC.
  TextWriter writer(files, "/dev/full", WriteMode::create);
  // Raises nothing yet, as the short line is only buffered. The full disk shows at the close,
  // which still leaves the writer closed.
  writer.writeLine("buffered until close");
  EXPECT_EQ(errorOf([&] { writer.close(); }), 61);
  EXPECT_FALSE(writer.isOpen());
  {
    TextWriter large(files, "/dev/full", WriteMode::append);
    // A text this long does not wait in the buffer, so the failure comes from writeText itself.
    EXPECT_EQ(errorOf([&] { large.writeText(std::string(100000, 'x')); }), 61);
    large.close();  // the failed text is not written a second time
  }
  EXPECT_EQ(errorOf([&] { BinaryFile(files, "/dev/full").write(1, "x"); }), 61);
}

// Like errorOf, but keeps the whole error, so that its file name can be checked as well.
// DosError(0) stands for no failure.
DosError failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error;
  }
  return DosError(0);
}

TEST_F(PlatformErrors, EveryFailureNamesTheFileOfItsOperation) {
  TestDir dir;
  dir.write("READONLY.TXT", "r");
  makeReadOnly(dir.file("READONLY.TXT"));
  dir.write("ONE.TXT", "only\r\n");
  dir.makeDir("SUB");
  const std::string root = dir.path() + "/";
  struct Case {
    const char* what;
    std::function<void()> operation;
    int wantNumber;
    std::string wantName;
  };
  // The expected names are host paths: "sub" is reported as SUB and "readonly.txt" as
  // READONLY.TXT, the spelling on the disk. A rename onto a taken name reports the target, since
  // that is the file in the way.
  const Case cases[] = {
      {"read a missing file", [&] { TextReader(files, root + "NONE.TXT"); }, 53, root + "NONE.TXT"},
      {"read below a missing directory", [&] { ByteReader(files, root + "NODIR/A.TXT"); }, 76,
       root + "NODIR/A.TXT"},
      {"read a directory", [&] { TextReader(files, root + "sub"); }, 75, root + "SUB"},
      {"append to a read-only file",
       [&] { TextWriter(files, root + "readonly.txt", WriteMode::append); }, 75,
       root + "READONLY.TXT"},
      {"create below a missing directory",
       [&] { TextWriter(files, root + "NODIR/NEW.TXT", WriteMode::create); }, 76,
       root + "NODIR/NEW.TXT"},
      {"read past the end",
       [&] {
         TextReader reader(files, root + "ONE.TXT");
         reader.readLine();
         reader.readLine();
       },
       62, root + "ONE.TXT"},
      {"write to a full disk",
       [&] {
         TextWriter full(files, "/dev/full", WriteMode::create);
         full.writeLine("x");
         full.close();
       },
       61, "/dev/full"},
      {"delete a missing file", [&] { files.deleteFile(root + "NONE.TXT"); }, 53,
       root + "NONE.TXT"},
      {"rename onto an existing file", [&] { files.renameFile(root + "ONE.TXT", root + "SUB"); },
       58, root + "SUB"},
      {"a write that fails",
       [&] {
         host.disk.planFault(testing::DiskCall::write, 1, EIO);
         BinaryFile(files, root + "B.BIN").write(1, "x");
       },
       57, root + "B.BIN"},
  };
  for (const Case& c : cases) {
    const DosError error = failureOf(c.operation);
    EXPECT_EQ(error.number(), c.wantNumber) << c.what;
    EXPECT_EQ(error.fileName(), c.wantName) << c.what;
    // Nothing left open or planned may reach the next case: an open file could raise 55 there, and
    // an unused fault would hit the wrong call.
    files.closeAllFiles();
    host.disk.clearFaults();
  }
  EXPECT_EQ(DosError(53).fileName(), "");
  EXPECT_EQ(DosError(62, "KESTRAIL.CFG", "it holds 4").detail(), "it holds 4");
}

// A disk call that fails raises the number of its errno, naming the file the operation was
// about (the directory, for a listing).
TEST_F(PlatformErrors, EveryFailingDiskCallNamesTheFileOfItsOperation) {
  using testing::DiskCall;
  TestDir dir;
  dir.write("ONE.TXT", "only\r\n");
  dir.makeDir("SUB");
  const std::string root = dir.path() + "/";
  const std::string one = root + "ONE.TXT";
  const std::string out = root + "OUT.TXT";
  // Plans a failure of the next call of one kind. The cases call it inside their operation, after
  // the preparation, so that the preparing calls do not use it up.
  auto fail = [&](DiskCall call, int err) { host.disk.planFault(call, 1, err); };
  struct Case {
    const char* what;
    std::function<void()> operation;
    int wantNumber;
    std::string wantName;
  };
  const Case cases[] = {
      {"open",
       [&] {
         fail(DiskCall::open, EMFILE);
         TextReader(files, one);
       },
       67, one},
      {"read",
       [&] {
         fail(DiskCall::read, EIO);
         TextReader(files, one).readLine();
       },
       57, one},
      {"write at the close",
       [&] {
         TextWriter writer(files, out, WriteMode::create);
         writer.writeLine("x");
         // "x" is still buffered, so the next write is the one that close makes.
         fail(DiskCall::write, ENOSPC);
         writer.close();
       },
       61, out},
      {"close",
       [&] {
         TextWriter writer(files, out, WriteMode::create);
         fail(DiskCall::close, EIO);
         writer.close();
       },
       57, out},
      {"sync",
       [&] {
         TextWriter writer(files, out, WriteMode::append);
         writer.writeLine("x");
         // The fixture skips the wait for syncs, yet a planned sync fault still raises.
         fail(DiskCall::sync, EIO);
         writer.syncToDisk();
       },
       57, out},
      {"truncate",
       [&] {
         fail(DiskCall::truncate, EIO);
         files.truncateFile(one, 1);
       },
       57, one},
      {"delete",
       [&] {
         fail(DiskCall::remove, EACCES);
         files.deleteFile(one);
       },
       75, one},
      {"rename",
       [&] {
         // EXDEV is what the system gives for a rename across file systems. The error names the
         // new path, not the file being moved.
         fail(DiskCall::rename, EXDEV);
         files.renameFile(one, root + "TWO.TXT");
       },
       74, root + "TWO.TXT"},
      {"stat",
       [&] {
         files.hostPath(one);  // the directories of its path are known from here on
         fail(DiskCall::stat, EIO);
         files.fileExists(one);
       },
       57, one},
      {"list",
       [&] {
         fail(DiskCall::list, EIO);
         FileSearch(files, root + "SUB/*.*");
       },
       57, root + "SUB/"},
  };
  for (const Case& c : cases) {
    const DosError error = failureOf(c.operation);
    EXPECT_EQ(error.number(), c.wantNumber) << c.what;
    EXPECT_EQ(error.fileName(), c.wantName) << c.what;
    files.closeAllFiles();
    host.disk.clearFaults();
  }
  // The failed truncate, delete and rename must have left the file as it was, and no TWO.TXT may
  // exist. OUT.TXT is there because creating it succeeded before the later calls failed.
  EXPECT_EQ(dir.read("ONE.TXT"), "only\r\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ONE.TXT", "OUT.TXT", "SUB"}));
}

TEST_F(PlatformErrors, ADirectoryThatCannotBeListedKeepsItsOwnNumber) {
  // Too many open files is no missing file: the lookup of "files/readme.txt" and the search of
  // its directory raise 67 and name the directory they could not list.
  if (!testing::kCanTakeAllDescriptors) GTEST_SKIP() << "runs in the plain build";
  TestDir dir;
  dir.write("files/readme.txt", "r");
  const std::string root = dir.path() + "/";
  // Declared outside the block so that the results are checked after the descriptors are given
  // back.
  DosError lookup(0), search(0);
  {
    testing::AllDescriptorsTaken taken;
    lookup = failureOf([&] { ByteReader(files, root + "FILES/README.TXT"); });
    search = failureOf([&] { FileSearch(files, root + "files/*.TXT"); });
  }
  EXPECT_EQ(lookup.number(), 67);
  // FILES has to be matched in its parent, so the lookup fails on listing the parent. The search
  // spells "files" exactly and fails only on listing that directory itself, named with its
  // trailing slash.
  EXPECT_EQ(lookup.fileName(), dir.path());
  EXPECT_EQ(search.number(), 67);
  EXPECT_EQ(search.fileName(), root + "files/");
  // A directory that is missing or whose path is no valid name holds nothing, and says so by
  // finding nothing.
  EXPECT_EQ(findFirstFile(files, root + "NODIR/*.*"), "");
  // A component of 5000 letters is longer than the system allows, so it cannot exist and counts as
  // holding nothing.
  EXPECT_EQ(findFirstFile(files, root + std::string(5000, 'A') + "/*.*"), "");
  EXPECT_EQ(files.hostPath(root + "NODIR/X"), root + "NODIR/X");
}

// The same in every build, through the disk: whatever keeps a directory from being listed keeps
// its own number, for the lookup of a name in it and for a search of it alike.
TEST_F(PlatformErrors, AListingThatFailsKeepsItsOwnNumber) {
  TestDir dir;
  dir.write("files/readme.txt", "r");
  const std::string root = dir.path() + "/";
  struct Case {
    int err;
    int wantNumber;
  };
  const Case cases[] = {{EMFILE, 67}, {EACCES, 75}, {EIO, 57}};
  for (const Case& c : cases) {
    host.disk.planFault(testing::DiskCall::list, 1, c.err);
    const DosError lookup = failureOf([&] { ByteReader(files, root + "FILES/README.TXT"); });
    // Planned again because the lookup above used up the first fault.
    host.disk.planFault(testing::DiskCall::list, 1, c.err);
    const DosError search = failureOf([&] { FileSearch(files, root + "files/*.TXT"); });
    EXPECT_EQ(lookup.number(), c.wantNumber) << c.err;
    EXPECT_EQ(lookup.fileName(), dir.path()) << c.err;
    EXPECT_EQ(search.number(), c.wantNumber) << c.err;
    EXPECT_EQ(search.fileName(), root + "files/") << c.err;
  }
  // The failed listings must not be remembered as empty: with the faults spent, the same file is
  // found. The name comes back in capitals although the disk holds it in small letters.
  EXPECT_EQ(findFirstFile(files, root + "FILES/README.TXT"), "README.TXT");
}

TEST_F(PlatformErrors, ErrnoMapping) {
  constexpr MissingPart kFile = MissingPart::file;
  struct Case {
    int err;
    MissingPart missing;
    int want;
  };
  // ENOENT alone does not tell what is missing, so the caller's MissingPart chooses between 53 and
  // 76; ENOTDIR gives 76 even when the file is named as missing. EINVAL and ELOOP share 57 with
  // EIO.
  const Case cases[] = {
      {ENOENT, kFile, 53},  {ENOENT, MissingPart::directory, 76},
      {ENOTDIR, kFile, 76}, {EACCES, kFile, 75},
      {EPERM, kFile, 75},   {EROFS, kFile, 75},
      {EISDIR, kFile, 75},  {ENOSPC, kFile, 61},
      {EDQUOT, kFile, 61},  {EMFILE, kFile, 67},
      {ENFILE, kFile, 67},  {EIO, kFile, 57},
      {EXDEV, kFile, 74},   {EBUSY, kFile, 70},
      {ETXTBSY, kFile, 70}, {ENAMETOOLONG, kFile, 64},
      {EINVAL, kFile, 57},  {ELOOP, kFile, 57},
  };
  for (const Case& c : cases) EXPECT_EQ(errorNumberFromErrno(c.err, c.missing), c.want) << c.err;
  EXPECT_EQ(errorOf([] { raiseErrno(ENOSPC); }), 61);
  // raiseError takes the number as it is, whereas raiseErrno above maps an errno first.
  EXPECT_EQ(errorOf([] { raiseError(15); }), 15);
  EXPECT_EQ(DosError(53).number(), 53);
}

}  // namespace
}  // namespace kestrail
