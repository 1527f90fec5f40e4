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

namespace kestrail {
namespace {

using testing::TestDir;

int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error.number();
  }
  return 0;
}

std::vector<std::string> allLines(const std::string& path) {
  TextReader reader(path);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine());
  return lines;
}

void makeReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }

// Changes the working directory for one test and goes back afterwards.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : saved_(::get_current_dir_name()) {
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
  ~WorkingDirectory() {
    EXPECT_EQ(::chdir(saved_), 0);
    std::free(saved_);
  }

 private:
  char* saved_;
};

TEST(PlatformLines, ReadingRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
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
    EXPECT_EQ(allLines(dir.file("T.TXT")), c.want) << ::testing::PrintToString(c.bytes);
  }
}

TEST(PlatformLines, EndTestAndReadingPastTheEnd) {
  TestDir dir;
  dir.write("T.TXT", std::string("only\r\n\0\0", 8));
  TextReader reader(dir.file("T.TXT"));
  EXPECT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "only");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(errorOf([&] { reader.readLine(); }), 62);
  reader.close();
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(errorOf([&] { reader.atEnd(); }), 52);
  EXPECT_EQ(errorOf([&] { reader.readLine(); }), 52);
  reader.close();  // closing a closed file is no error
}

TEST(PlatformLines, LongLinesAreReadWhole) {
  TestDir dir;
  const std::string longLine(300000, 'x');
  const std::string other(200000, 'y');
  dir.write("LONG.TXT", longLine + "\r\n" + other + "\n" + longLine);
  EXPECT_EQ(allLines(dir.file("LONG.TXT")), (std::vector<std::string>{longLine, other, longLine}));
}

TEST(PlatformLines, LineEndsAcrossTheReadBuffer) {
  // The reader fetches 64 KiB at a time; these pairs straddle the first boundary.
  const std::string head(64 * 1024 - 1, 'a');
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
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
    EXPECT_EQ(allLines(dir.file("T.TXT")), c.want) << c.bytes.substr(head.size());
  }
}

TEST(PlatformLines, ReadingAMissingFile) {
  TestDir dir;
  EXPECT_EQ(errorOf([&] { TextReader reader(dir.file("NONE.TXT")); }), 53);
  EXPECT_EQ(errorOf([&] { TextReader reader(dir.file("NODIR/NONE.TXT")); }), 76);
  EXPECT_EQ(errorOf([&] { ByteReader reader(dir.file("NONE.TXT")); }), 53);
  dir.makeDir("SUB");
  EXPECT_EQ(errorOf([&] { TextReader reader(dir.file("SUB")); }), 75);
  EXPECT_EQ(errorOf([&] { TextReader reader(""); }), 64);
  EXPECT_EQ(errorOf([&] { TextWriter writer(dir.file("NODIR/NEW.TXT"), WriteMode::create); }), 76);
  EXPECT_EQ(errorOf([&] { TextWriter writer(dir.file("SUB"), WriteMode::append); }), 75);
  EXPECT_EQ(errorOf([&] { BinaryFile file(dir.file("NODIR/NEW.BIN")); }), 76);
}

TEST(PlatformWriting, LinesItemsAndPrintZones) {
  TestDir dir;
  {
    TextWriter writer(dir.file("OUT.TXT"), WriteMode::create);
    EXPECT_EQ(writer.lengthAtOpen(), 0);
    writer.writeText("A");
    writer.writeText("B");
    writer.nextPrintZone();
    writer.writeText("C");
    writer.writeLine("");
    writer.writeText(std::string(14, 'x'));
    writer.nextPrintZone();
    writer.writeLine("y");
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

TEST(PlatformWriting, LongTextsKeepTheirPlaceAmongShortOnes) {
  TestDir dir;
  const std::string longText(10000, 'L');
  {
    TextWriter writer(dir.file("OUT.TXT"), WriteMode::create);
    writer.writeText("a");
    writer.writeLine(longText);
    writer.writeText(longText + "\r\nxy");
    writer.nextPrintZone();
    writer.writeLine("b");
    writer.close();
  }
  EXPECT_EQ(dir.read("OUT.TXT"),
            "a" + longText + "\r\n" + longText + "\r\nxy" + std::string(12, ' ') + "b\r\n");
}

TEST(PlatformWriting, CreateEmptiesAnExistingFile) {
  TestDir dir;
  dir.write("OUT.TXT", "old content\r\n");
  TextWriter writer(dir.file("OUT.TXT"), WriteMode::create);
  writer.writeLine("new");
  writer.close();
  EXPECT_EQ(dir.read("OUT.TXT"), "new\r\n");
}

TEST(PlatformWriting, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  struct Case {
    std::string before;
    std::int64_t lengthAtOpen;
    std::string after;
  };
  const std::string body(200, 'b');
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
    if (!c.before.empty()) dir.write("LOG.TXT", c.before);
    TextWriter writer(dir.file("LOG.TXT"), WriteMode::append);
    EXPECT_EQ(writer.lengthAtOpen(), c.lengthAtOpen) << ::testing::PrintToString(c.before);
    writer.writeLine("new");
    writer.close();
    EXPECT_EQ(dir.read("LOG.TXT"), c.after) << ::testing::PrintToString(c.before);
  }
}

TEST(PlatformWriting, AppendThatWritesNothingLeavesTheFileAsItWas) {
  // Making sure a file exists opens it for appending and closes it again: a DOS end marker
  // stays, and so does whatever follows it.
  const std::string body(200, 'b');
  const std::string cases[] = {"73 de N0SRV\r\n\x1a", "old\x1a\r\n\x1a junk", "plain\r\n", "\x1a",
                               body + "\x1a" + body.substr(0, 20)};
  for (const std::string& before : cases) {
    TestDir dir;
    dir.write("KEEP.TXT", before);
    {
      TextWriter writer(dir.file("KEEP.TXT"), WriteMode::append);
      writer.writeText("");
      writer.close();
    }
    { TextWriter dropped(dir.file("KEEP.TXT"), WriteMode::append); }
    EXPECT_EQ(dir.read("KEEP.TXT"), before) << ::testing::PrintToString(before);
  }
  TestDir dir;
  TextWriter(dir.file("NEW.TXT"), WriteMode::append).close();
  EXPECT_TRUE(dir.exists("NEW.TXT"));
  EXPECT_EQ(dir.read("NEW.TXT"), "");
}

TEST(PlatformWriting, AppendCutsTheEndMarkerAtItsFirstWriteOnly) {
  TestDir dir;
  dir.write("LOG.TXT", "old\r\n\x1a junk");
  TextWriter writer(dir.file("LOG.TXT"), WriteMode::append);
  EXPECT_EQ(writer.lengthAtOpen(), 5);
  EXPECT_EQ(dir.read("LOG.TXT"), "old\r\n\x1a junk");  // nothing written yet
  writer.writeText(std::string(5000, 'x'));            // long texts go out at once
  writer.writeLine("");
  writer.writeText(std::string(9000, 'y'));
  writer.close();
  EXPECT_EQ(dir.read("LOG.TXT"),
            "old\r\n" + std::string(5000, 'x') + "\r\n" + std::string(9000, 'y'));
}

TEST(PlatformWriting, BinaryPositionsCountFromOne) {
  TestDir dir;
  dir.write("DATA.BIN", "0123456789");
  BinaryFile file(dir.file("DATA.BIN"));
  EXPECT_EQ(file.length(), 10);
  EXPECT_EQ(file.read(1, 3), "012");
  EXPECT_EQ(file.read(9, 5), "89");
  EXPECT_EQ(file.read(11, 5), "");
  file.write(3, "ab");
  file.write(12, "Z");
  EXPECT_EQ(file.length(), 12);
  EXPECT_EQ(errorOf([&] { file.read(0, 1); }), 63);
  file.close();
  EXPECT_EQ(dir.read("DATA.BIN"), std::string("01ab456789\0Z", 12));
  EXPECT_EQ(errorOf([&] { file.length(); }), 52);

  BinaryFile created(dir.file("NEW.BIN"));
  EXPECT_EQ(created.length(), 0);
  created.close();
  EXPECT_TRUE(dir.exists("NEW.BIN"));

  ByteReader reader(dir.file("DATA.BIN"));
  EXPECT_EQ(reader.length(), 12);
  EXPECT_EQ(reader.read(11, 10), std::string("\0Z", 2));
}

TEST(PlatformFiles, ReadOnlyFilesRefuseChangesEvenForRoot) {
  TestDir dir;
  dir.write("RO.TXT", "keep\r\n");
  makeReadOnly(dir.file("RO.TXT"));
  const std::string ro = dir.file("RO.TXT");
  struct Case {
    const char* what;
    std::function<void()> operation;
  };
  const Case cases[] = {
      {"create", [&] { TextWriter writer(ro, WriteMode::create); }},
      {"append", [&] { TextWriter writer(ro, WriteMode::append); }},
      {"binary", [&] { BinaryFile file(ro); }},
      {"delete", [&] { deleteFile(ro); }},
      {"rename", [&] { renameFile(ro, dir.file("OTHER.TXT")); }},
      {"truncate", [&] { truncateFile(ro, 0); }},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.operation), 75) << c.what;
  EXPECT_EQ(dir.read("RO.TXT"), "keep\r\n");
  EXPECT_EQ(allLines(ro), std::vector<std::string>{"keep"});
  ByteReader reader(ro);
  EXPECT_EQ(reader.length(), 6);
}

TEST(PlatformFiles, AlreadyOpen) {
  TestDir dir;
  dir.write("F.TXT", "x\r\n");
  const std::string f = dir.file("F.TXT");
  {
    TextReader first(f);
    TextReader second(dir.file("f.txt"));  // the same file through another spelling
    ByteReader third(f);
    EXPECT_EQ(errorOf([&] { TextWriter writer(f, WriteMode::append); }), 55);
    EXPECT_EQ(errorOf([&] { BinaryFile file(f); }), 55);
  }
  {
    TextWriter writer(f, WriteMode::append);
    EXPECT_EQ(errorOf([&] { TextReader reader(f); }), 55);
    EXPECT_EQ(errorOf([&] { ByteReader reader(f); }), 55);
    EXPECT_EQ(errorOf([&] { TextWriter again(f, WriteMode::create); }), 55);
    writer.writeLine("y");
  }
  // The refused create did not empty the file.
  EXPECT_EQ(dir.read("F.TXT"), "x\r\ny\r\n");
  TextWriter reopened(f, WriteMode::create);  // closed objects left the registry
}

TEST(PlatformFiles, CloseAllClosesEveryOpenFile) {
  TestDir dir;
  dir.write("IN.TXT", "a\r\nb\r\n");
  TextReader reader(dir.file("IN.TXT"));
  TextWriter writer(dir.file("OUT.TXT"), WriteMode::create);
  BinaryFile binary(dir.file("B.BIN"));
  writer.writeLine("buffered");
  closeAllFiles();
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(writer.isOpen());
  EXPECT_FALSE(binary.isOpen());
  EXPECT_EQ(errorOf([&] { reader.readLine(); }), 52);
  EXPECT_EQ(errorOf([&] { writer.writeText("x"); }), 52);
  EXPECT_EQ(errorOf([&] { binary.write(1, "x"); }), 52);
  EXPECT_EQ(dir.read("OUT.TXT"), "buffered\r\n");
  TextWriter again(dir.file("IN.TXT"), WriteMode::append);
  closeAllFiles();
  closeAllFiles();
}

TEST(PlatformFiles, DeleteRenameTruncate) {
  TestDir dir;
  dir.write("A.TXT", "aaa");
  dir.write("B.TXT", "bbb");
  EXPECT_EQ(errorOf([&] { renameFile(dir.file("A.TXT"), dir.file("B.TXT")); }), 58);
  EXPECT_EQ(errorOf([&] { renameFile(dir.file("A.TXT"), dir.file("b.txt")); }), 58);
  EXPECT_EQ(errorOf([&] { renameFile(dir.file("NONE.TXT"), dir.file("C.TXT")); }), 53);
  EXPECT_EQ(errorOf([&] { renameFile(dir.file("A.TXT"), dir.file("NODIR/C.TXT")); }), 76);
  renameFile(dir.file("a.txt"), dir.file("C.TXT"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"B.TXT", "C.TXT"}));
  EXPECT_EQ(dir.read("C.TXT"), "aaa");

  truncateFile(dir.file("C.TXT"), 1);
  EXPECT_EQ(dir.read("C.TXT"), "a");
  EXPECT_EQ(errorOf([&] { truncateFile(dir.file("NONE.TXT"), 0); }), 53);

  deleteFile(dir.file("b.TXT"));
  EXPECT_FALSE(dir.exists("B.TXT"));
  EXPECT_EQ(errorOf([&] { deleteFile(dir.file("B.TXT")); }), 53);
  EXPECT_EQ(errorOf([&] { deleteFile(dir.file("NODIR/B.TXT")); }), 76);
  dir.makeDir("SUB");
  EXPECT_EQ(errorOf([&] { deleteFile(dir.file("SUB")); }), 75);
}

TEST(PlatformFiles, HostPathResolvesEveryComponentWithoutRegardToCase) {
  TestDir dir;
  dir.write("srv/bbs/Files/Readme.Txt", "r");
  dir.write("srv/bbs/Files/ts4.lst", "t");
  dir.write("mix/NOTE.TXT", "upper");
  dir.write("mix/note.txt", "lower");
  dir.write("mix/Note.txt", "mixed");
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string root = dir.path();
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
  for (const Case& c : cases) EXPECT_EQ(hostPath(c.name), c.want) << c.name;

  TextReader reader(root + "/SRV/BBS/FILES/README.TXT");
  EXPECT_EQ(reader.readLine(), "r");
}

TEST(PlatformFiles, RelativeNamesStayRelative) {
  TestDir dir;
  dir.write("Files/Index.Idx", "i");
  WorkingDirectory here(dir.path());
  EXPECT_EQ(hostPath("FILES\\INDEX.IDX"), "Files/Index.Idx");
  EXPECT_EQ(hostPath("INDEX.IDX"), "INDEX.IDX");
  EXPECT_EQ(hostPath("C:\\FILES\\INDEX.IDX"), "C:/FILES/INDEX.IDX");
  {
    TextWriter writer("Files\\New.Out", WriteMode::create);
    writer.writeLine("n");
  }
  EXPECT_EQ(dir.list("Files"), (std::vector<std::string>{"Index.Idx", "New.Out"}));
}

TEST(PlatformFiles, WriteFailuresRaiseTheirNumber) {
  TestDir dir;
  {
    failNthWrite(2);
    TextWriter writer(dir.file("OUT.TXT"), WriteMode::create);
    writer.writeLine("first");
    EXPECT_EQ(errorOf([&] { writer.writeLine("second"); }), 61);
    writer.writeLine("third");
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "first\r\nthird\r\n");
  {
    failNthWrite(1, 57);
    BinaryFile file(dir.file("B.BIN"));
    EXPECT_EQ(errorOf([&] { file.write(1, "x"); }), 57);
    file.write(1, "y");
  }
  EXPECT_EQ(dir.read("B.BIN"), "y");
  failNthWrite(3);
  failNthWrite(0);
  {
    TextWriter writer(dir.file("OUT.TXT"), WriteMode::create);
    for (int i = 0; i < 5; ++i) writer.writeText("x");
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "xxxxx");
}

TEST(PlatformFiles, DiskFullRaises61) {
  // /dev/full refuses every write with ENOSPC.
  TextWriter writer("/dev/full", WriteMode::create);
  writer.writeLine("buffered until close");
  EXPECT_EQ(errorOf([&] { writer.close(); }), 61);
  EXPECT_FALSE(writer.isOpen());
  {
    TextWriter large("/dev/full", WriteMode::append);
    EXPECT_EQ(errorOf([&] { large.writeText(std::string(100000, 'x')); }), 61);
    large.close();  // the failed text is not written a second time
  }
  EXPECT_EQ(errorOf([&] { BinaryFile("/dev/full").write(1, "x"); }), 61);
}

DosError failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DosError& error) {
    return error;
  }
  return DosError(0);
}

TEST(PlatformErrors, EveryFailureNamesTheFileOfItsOperation) {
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
  const Case cases[] = {
      {"read a missing file", [&] { TextReader(root + "NONE.TXT"); }, 53, root + "NONE.TXT"},
      {"read below a missing directory", [&] { ByteReader(root + "NODIR/A.TXT"); }, 76,
       root + "NODIR/A.TXT"},
      {"read a directory", [&] { TextReader(root + "sub"); }, 75, root + "SUB"},
      {"append to a read-only file", [&] { TextWriter(root + "readonly.txt", WriteMode::append); },
       75, root + "READONLY.TXT"},
      {"create below a missing directory",
       [&] { TextWriter(root + "NODIR/NEW.TXT", WriteMode::create); }, 76, root + "NODIR/NEW.TXT"},
      {"read past the end",
       [&] {
         TextReader reader(root + "ONE.TXT");
         reader.readLine();
         reader.readLine();
       },
       62, root + "ONE.TXT"},
      {"write to a full disk",
       [&] {
         TextWriter full("/dev/full", WriteMode::create);
         full.writeLine("x");
         full.close();
       },
       61, "/dev/full"},
      {"delete a missing file", [&] { deleteFile(root + "NONE.TXT"); }, 53, root + "NONE.TXT"},
      {"rename onto an existing file", [&] { renameFile(root + "ONE.TXT", root + "SUB"); }, 58,
       root + "SUB"},
      {"the write seam",
       [&] {
         failNthWrite(1, 57);
         BinaryFile(root + "B.BIN").write(1, "x");
       },
       57, root + "B.BIN"},
  };
  for (const Case& c : cases) {
    const DosError error = failureOf(c.operation);
    EXPECT_EQ(error.number(), c.wantNumber) << c.what;
    EXPECT_EQ(error.fileName(), c.wantName) << c.what;
    closeAllFiles();
  }
  failNthWrite(0);
  EXPECT_EQ(DosError(53).fileName(), "");
  EXPECT_EQ(DosError(62, "KESTRAIL.CFG", "it holds 4").detail(), "it holds 4");
}

TEST(PlatformErrors, ADirectoryThatCannotBeListedKeepsItsOwnNumber) {
  // Too many open files is no missing file: the lookup of "files/readme.txt" and the search of
  // its directory raise 67 and name the directory they could not list.
  if (!testing::kCanTakeAllDescriptors) GTEST_SKIP() << "runs in the plain build";
  TestDir dir;
  dir.write("files/readme.txt", "r");
  const std::string root = dir.path() + "/";
  DosError lookup(0), search(0);
  {
    testing::AllDescriptorsTaken taken;
    lookup = failureOf([&] { ByteReader(root + "FILES/README.TXT"); });
    search = failureOf([&] { FileSearch(root + "files/*.TXT"); });
  }
  EXPECT_EQ(lookup.number(), 67);
  EXPECT_EQ(lookup.fileName(), dir.path());
  EXPECT_EQ(search.number(), 67);
  EXPECT_EQ(search.fileName(), root + "files/");
  // A directory that is missing or whose path is no valid name holds nothing, and says so by
  // finding nothing.
  EXPECT_EQ(findFirstFile(root + "NODIR/*.*"), "");
  EXPECT_EQ(findFirstFile(root + std::string(5000, 'A') + "/*.*"), "");
  EXPECT_EQ(hostPath(root + "NODIR/X"), root + "NODIR/X");
}

TEST(PlatformErrors, ErrnoMapping) {
  constexpr MissingPart kFile = MissingPart::file;
  struct Case {
    int err;
    MissingPart missing;
    int want;
  };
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
  EXPECT_EQ(errorOf([] { raiseError(15); }), 15);
  EXPECT_EQ(DosError(53).number(), 53);
}

}  // namespace
}  // namespace kestrail
