// What the file layer keeps of the files it reads and appends to again and again: the whole
// text of small files (FileSystem::keptText), the tail of a file the program appended to, and
// the opens for writing that look at a file only after opening it. Each test counts the disk
// calls that the keeping saves and shows that a change is still seen.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::DiskCall;
using namespace std::chrono_literals;

// The raised number of `action`, 0 when it raises nothing.
template <typename Action>
int errorOf(Action action) {
  // A DosError is the sole exception caught here; anything else leaves errorOf and fails the test,
  // so a wrong kind of error can't pass as 0 or as a number.
  try {
    action();
  } catch (const DosError& error) {
    return error.number();
  }
  return 0;
}

// A temporary directory and a host that counts disk calls, both fresh for each test. Files written
// through `dir` bypass `host.files`, so they stand for changes made by other programs. Members are
// destroyed in reverse order, so `host` goes before `dir`.
class KeptFilesTest : public ::testing::Test {
 protected:
  // A file the run reads well after its last change, as the sysop's files are: the stamps
  // that follow any later change are then sure to differ.
  void writeSettled(const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    // Two clocks are at work: the sleep spaces the stamps the system puts on files, while the
    // advance below moves the host's own clock, which a real sleep doesn't touch. Without the
    // advance the file counts as just changed, and the tests that expect a saved read would see it
    // opened again.
    std::this_thread::sleep_for(20ms);  // a later change bears a later stamp
    host.clock.advance(1s);
  }
  std::string kept(const std::string& name, KeptOpen how = KeptOpen::read,
                   std::size_t most = kMostKeptBytes) {
    // A null result becomes "(not kept)", so an empty file, which gives "", stays distinct from
    // one too long to keep. Errors pass through to errorOf.
    auto text = host.files.keptText(dir.file(name), how, most);
    return text ? *text : std::string("(not kept)");
  }
  // Opens since the last resetCounts, or since the test began when there was none.
  std::int64_t opens() const { return host.disk.count(DiskCall::open); }

  testing::TestDir dir;
  testing::TestHost host;
};

TEST_F(KeptFilesTest, ReadOnceARunWhileOneStatShowsItUnchangedAndNotAtAllAgainInARequest) {
  writeSettled("KESTRAIL.TRL", "73 de N0SRV\r\n");
  host.files.beginRequest();
  EXPECT_EQ(kept("KESTRAIL.TRL"), "73 de N0SRV\r\n");
  EXPECT_EQ(opens(), 1);
  host.disk.resetCounts();
  EXPECT_EQ(kept("KESTRAIL.TRL"), "73 de N0SRV\r\n");
  EXPECT_EQ(host.disk.count(), 0) << "the same request asks again";
  // A later request: one stat of the file, besides what finding its directory again costs.
  host.files.beginRequest();
  host.disk.resetCounts();
  // Measures what finding the directory costs in a new request. The beginRequest after it drops
  // what this lookup learned, so that kept() has to pay the same stats again and the difference is
  // the file's own.
  host.files.hostPath(dir.path() + "/");
  const std::int64_t directoryStats = host.disk.count(DiskCall::stat);
  host.files.beginRequest();
  host.disk.resetCounts();
  EXPECT_EQ(kept("KESTRAIL.TRL"), "73 de N0SRV\r\n");
  EXPECT_EQ(host.disk.count(DiskCall::stat), directoryStats + 1);
  // The total equals the count of stats, so nothing was opened or read: the text came from memory.
  EXPECT_EQ(host.disk.count(), directoryStats + 1);
}

TEST_F(KeptFilesTest, EveryChangeSeenByTheStatIsReadAgain) {
  // "first!", "second" and "other!" with their line ends are 8 bytes each, so in two of the cases
  // the length gives no hint of the change. The longer text has 12.
  struct Case {
    const char* what;
    void (*change)(const testing::TestDir& dir);
    std::string want;
  } cases[] = {
      {"the same length written anew",
       [](const testing::TestDir& d) { d.write("F.TXT", "second\r\n"); }, "second\r\n"},
      {"a longer text", [](const testing::TestDir& d) { d.write("F.TXT", "longer one\r\n"); },
       "longer one\r\n"},
      {"another file renamed into its place",
       [](const testing::TestDir& d) {
         d.write("OTHER.TXT", "other!\r\n");
         // ASSERT_EQ leaves just this lambda when the rename fails; the test goes on and then
         // fails at the comparison of the text.
         ASSERT_EQ(::rename(d.file("OTHER.TXT").c_str(), d.file("F.TXT").c_str()), 0);
       },
       "other!\r\n"},
  };
  for (const Case& c : cases) {
    writeSettled("F.TXT", "first!\r\n");
    host.files.beginRequest();
    ASSERT_EQ(kept("F.TXT"), "first!\r\n") << c.what;
    c.change(dir);
    // A new request is needed here: within the same one the first answer stands, without a look at
    // the disk.
    host.files.beginRequest();
    EXPECT_EQ(kept("F.TXT"), c.want) << c.what;
  }
}

TEST_F(KeptFilesTest, AFileReadSoonAfterItsChangeIsReadAgainByEveryRequest) {
  dir.write("F.TXT", "fresh\r\n");  // the clock has not moved: a change may yet bear this stamp
  for (int request = 1; request <= 3; ++request) {
    host.files.beginRequest();
    EXPECT_EQ(kept("F.TXT"), "fresh\r\n");
    EXPECT_EQ(kept("F.TXT"), "fresh\r\n");
    // The count is never reset, so it runs 1, 2, 3: the first ask of a request opens the file and
    // the second adds nothing.
    EXPECT_EQ(opens(), request) << "once a request, not once a run";
  }
}

TEST_F(KeptFilesTest, WithoutARequestEveryAskLooksAtTheFile) {
  writeSettled("F.TXT", "text\r\n");
  kept("F.TXT");
  host.disk.resetCounts();
  kept("F.TXT");
  kept("F.TXT");
  // Two asks, two stats: with no request begun, no answer is taken over from the ask before.
  EXPECT_EQ(host.disk.count(DiskCall::stat), 2);
}

TEST_F(KeptFilesTest, OpensAsTheModeAsksWithTheSameRefusals) {
  writeSettled("RO.TXT", "read only\r\n");
  ASSERT_EQ(::chmod(dir.file("RO.TXT").c_str(), 0444), 0);
  dir.makeDir("DIR.TXT");
  // Read-only, yet readable: taken for reading, refused for writing.
  EXPECT_EQ(kept("RO.TXT"), "read only\r\n");
  EXPECT_EQ(errorOf([&] { kept("RO.TXT", KeptOpen::createForWriting); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { kept("DIR.TXT"); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { kept("DIR.TXT", KeptOpen::createForWriting); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { kept("MISSING.TXT"); }), kFileNotFound);
  EXPECT_FALSE(dir.exists("MISSING.TXT"));
  // Gives an empty text rather than "(not kept)", the file having been made by the ask itself.
  EXPECT_EQ(kept("MADE.TXT", KeptOpen::createForWriting), "");
  EXPECT_TRUE(dir.exists("MADE.TXT")) << "created empty, as an append creates it";
}

TEST_F(KeptFilesTest, AChmodAfterTheReadRefusesTheFileAgain) {
  writeSettled("KESTRAIL.TRL", "73\r\n");
  host.files.beginRequest();
  EXPECT_EQ(kept("KESTRAIL.TRL", KeptOpen::createForWriting), "73\r\n");
  // A chmod changes neither the bytes, the length nor the time of the last write, so a check of
  // those alone would hand out the kept text and miss the refusal.
  ASSERT_EQ(::chmod(dir.file("KESTRAIL.TRL").c_str(), 0444), 0);
  host.files.beginRequest();
  EXPECT_EQ(errorOf([&] { kept("KESTRAIL.TRL", KeptOpen::createForWriting); }),
            kPathFileAccessError);
}

TEST_F(KeptFilesTest, AFileThisProgramHoldsOpenIsRefusedAsItsOpenWouldBe) {
  writeSettled("F.TXT", "text\r\n");
  host.files.beginRequest();
  // Keeps the text before the file is held, so the refusals below must come even though the answer
  // is already in memory.
  kept("F.TXT", KeptOpen::createForWriting);
  TextReader reader(host.files, dir.file("F.TXT"));
  EXPECT_EQ(kept("F.TXT"), "text\r\n") << "two readers share a file";
  EXPECT_EQ(errorOf([&] { kept("F.TXT", KeptOpen::createForWriting); }), kFileAlreadyOpen);
  // The reader has to go first, or the append's own open would be refused with kFileAlreadyOpen.
  reader.close();
  TextWriter writer(host.files, dir.file("F.TXT"), WriteMode::append);
  EXPECT_EQ(errorOf([&] { kept("F.TXT"); }), kFileAlreadyOpen);
}

TEST_F(KeptFilesTest, TheProgramsOwnWritesAreReadBackInTheSameRequest) {
  writeSettled("F.TXT", "one\r\n");
  host.files.beginRequest();
  kept("F.TXT");
  TextWriter writer(host.files, dir.file("F.TXT"), WriteMode::append);
  writer.writeLine("two");
  writer.close();
  // No request begins in between, so no stat is due: the append itself has to make the kept text
  // give way. The writer is closed first, since an open one would refuse this ask.
  EXPECT_EQ(kept("F.TXT"), "one\r\ntwo\r\n");
}

TEST_F(KeptFilesTest, ALongFileIsOpenedAndCheckedButNotKept) {
  writeSettled("LONG.TXT", std::string(100, 'x'));
  host.files.beginRequest();
  // The limit is inclusive: 100 bytes are refused at 99 and kept at 100. With a limit of 0 an
  // empty file still fits, and a missing one still raises its error.
  EXPECT_EQ(kept("LONG.TXT", KeptOpen::read, 99), "(not kept)");
  EXPECT_EQ(kept("LONG.TXT", KeptOpen::read, 100), std::string(100, 'x'));
  EXPECT_EQ(kept("NEW.TXT", KeptOpen::createForWriting, 0), "");
  EXPECT_EQ(errorOf([&] { kept("MISSING.TXT", KeptOpen::read, 0); }), kFileNotFound);
}

// ---- TextLines reads as TextReader does

TEST(TextLinesTest, GivesTheLinesTextReaderGivesForTheSameBytes) {
  using namespace std::string_literals;
  // The `s` suffix keeps the bytes after a NUL, where a plain literal would end. The space in
  // "a\x1a b" ends the hex escape, which would otherwise take the b as a digit.
  const std::string texts[] = {
      "",         "a",          "a\r\nb",    "a\rb\nc",   "a\n\rb",   "a\r\0\nb"s,     "\0\0"s,
      "a\x1a b",  "\x1a",       "a\r\n\x1a", "x\0y\r\n"s, "\r\n\r\n", "a\n",           "a\r",
      "\0a\r\0"s, "one\r\ntwo", "\r",        "\n\n\n",    "a\r\n\0"s, "tab\there\r\n",
  };
  testing::TestDir dir;
  testing::TestHost host;
  for (const std::string& text : texts) {
    dir.write("T.TXT", text);
    std::vector<std::string> fromFile;
    TextReader reader(host.files, dir.file("T.TXT"));
    while (!reader.atEnd()) fromFile.push_back(reader.readLine());
    reader.close();
    std::vector<std::string> fromText;
    TextLines lines(text, "T.TXT");
    while (!lines.atEnd()) fromText.push_back(lines.readLine());
    // TextReader's lines are the measure, so no expected lines are spelled out. PrintToString
    // shows the control bytes of a failing text.
    EXPECT_EQ(fromText, fromFile) << ::testing::PrintToString(text);
    EXPECT_EQ(errorOf([&] { lines.readLine(); }), kInputPastEnd);
  }
}

// ---- Appends

class AppendTailTest : public ::testing::Test {
 protected:
  // Opens and closes the file for each line, so that each call goes through the check of the tail.
  // An empty `line` writes nothing at all, not an empty line.
  void append(const std::string& line) {
    TextWriter writer(host.files, dir.file("OUT"), WriteMode::append);
    if (!line.empty()) writer.writeLine(line);
    writer.close();
  }
  testing::TestDir dir;
  testing::TestHost host;
};

TEST_F(AppendTailTest, TheTailIsReadOnceAsLongAsTheFileHasTheLengthTheProgramLeftItAt) {
  dir.write("OUT", "old\r\n");
  append("one");
  // The first append doesn't know how the file ends and reads its tail once. The next two find the
  // length the program left and skip that read.
  EXPECT_EQ(host.disk.count(DiskCall::read), 1);
  host.disk.resetCounts();
  append("two");
  append("three");
  EXPECT_EQ(host.disk.count(DiskCall::read), 0);
  EXPECT_EQ(host.disk.count(DiskCall::stat), 2) << "one fstat an open, no stat before it";
  EXPECT_EQ(dir.read("OUT"), "old\r\none\r\ntwo\r\nthree\r\n");
}

TEST_F(AppendTailTest, AnEndMarkerPutThereByAnotherProgramIsStillCut) {
  struct Case {
    const char* what;
    std::string written;  // by the other program, after the first append
    std::string want;
  } cases[] = {
      {"a marker appended", "\x1a", "one\r\ntwo\r\n"},
      {"a line and a marker", "bbs\r\n\x1a\x1a", "one\r\nbbs\r\ntwo\r\n"},
      {"a marker and a padding", "\x1a\x1a\x1a\x1a", "one\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    std::remove(dir.file("OUT").c_str());
    append("one");
    // Written past the host, so the file is longer than the 5 bytes the first append left: 6, 12
    // and 9 in the three cases. That difference makes the next append read the tail again, and it
    // cuts all the markers at the end, not just the last.
    dir.write("OUT", dir.read("OUT") + c.written);
    append("two");
    EXPECT_EQ(dir.read("OUT"), c.want) << c.what;
  }
}

TEST_F(AppendTailTest, AMarkerLeftByAnAppendThatWroteNothingIsCutByTheNext) {
  dir.write("OUT", "old\r\n\x1a");
  append("");
  // The marker is cut by the first write, not by the open. The length is still the one the program
  // closed the file at, yet the next append must not take that for a tail without a marker.
  EXPECT_EQ(dir.read("OUT"), "old\r\n\x1a");
  append("new");
  EXPECT_EQ(dir.read("OUT"), "old\r\nnew\r\n");
}

TEST_F(AppendTailTest, ACutOrAnOverwriteByTheProgramIsNotTakenForTheTailItLeft) {
  append("one");
  append("two");
  host.files.truncateFile(dir.file("OUT"), 5);
  dir.write("OUT", dir.read("OUT") + "\x1a\r\n\r\n\r\n");  // the old length again, with a marker
  append("three");
  // The cut runs from the marker to the end, so the line ends behind it go too and 5 bytes remain
  // before "three".
  EXPECT_EQ(dir.read("OUT"), "one\r\nthree\r\n");
  BinaryFile overwrite(host.files, dir.file("OUT"));
  // Positions count from 1: "one\r\nthree\r\n" has 12 bytes, so 12 is the last one. As the length
  // is unchanged, it can't reveal the marker; the program's own overwrite has to make the next
  // append look again. That append cuts the marker and writes "four" right after the CR.
  overwrite.write(12, "\x1a");  // over the last LF: the length stays
  overwrite.close();
  append("four");
  EXPECT_EQ(dir.read("OUT"), "one\r\nthree\rfour\r\n");
}

// ---- Opens for writing: opened first, then looked at

TEST(OpenForWritingTest, RefusesAsBeforeAndTellsAFileItCreated) {
  testing::TestDir dir;
  testing::TestHost host;
  dir.write("RO.TXT", "keep\r\n");
  ASSERT_EQ(::chmod(dir.file("RO.TXT").c_str(), 0444), 0);
  dir.makeDir("SUB");
  ASSERT_EQ(::symlink(dir.file("TARGET.TXT").c_str(), dir.file("LINK.TXT").c_str()), 0);
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"RO.TXT", kPathFileAccessError},
      {"SUB", kPathFileAccessError},
      {"SUB/", kPathFileAccessError},
      {"NODIR/NEW.TXT", kPathNotFound},
      {"NEW.TXT", 0},
      {"LINK.TXT", 0},
  };
  for (const Case& c : cases) {
    // The writer is a temporary, gone at the end of its statement, so the BinaryFile below doesn't
    // find the name held. For NEW.TXT and LINK.TXT the writer makes the file and the BinaryFile
    // then opens an existing one.
    EXPECT_EQ(errorOf([&] { TextWriter(host.files, dir.file(c.name), WriteMode::append); }),
              c.error)
        << c.name;
    EXPECT_EQ(errorOf([&] { BinaryFile(host.files, dir.file(c.name)); }), c.error) << c.name;
  }
  EXPECT_EQ(dir.read("RO.TXT"), "keep\r\n");
  EXPECT_TRUE(dir.exists("TARGET.TXT")) << "a link to nothing: its target is made";
  EXPECT_EQ(errorOf([&] { BinaryFile(host.files, dir.file("GONE.TXT"), MissingFile::raise); }),
            kFileNotFound);
  EXPECT_FALSE(dir.exists("GONE.TXT"));
  // A created file has its name synced with its data; an existing one only its data.
  for (const bool existing : {false, true}) {
    host.disk.resetCounts();
    TextWriter writer(host.files, dir.file("SYNCED.TXT"), WriteMode::append);
    writer.writeLine("x");
    writer.syncToDisk();
    writer.close();
    EXPECT_EQ(host.disk.count(DiskCall::sync), existing ? 1 : 2) << existing;
  }
}

TEST(OpenForWritingTest, AFileHeldOpenIsRefusedAndLeftAsItIs) {
  testing::TestDir dir;
  testing::TestHost host;
  dir.write("F.TXT", "held\r\n");
  TextReader reader(host.files, dir.file("F.TXT"));
  EXPECT_EQ(errorOf([&] { TextWriter(host.files, dir.file("F.TXT"), WriteMode::append); }),
            kFileAlreadyOpen);
  // Create mode would empty the file, so the refusal has to come before anything is cut; the
  // reader's line and the bytes on disk below show that it does.
  EXPECT_EQ(errorOf([&] { TextWriter(host.files, dir.file("F.TXT"), WriteMode::create); }),
            kFileAlreadyOpen);
  EXPECT_EQ(errorOf([&] { BinaryFile(host.files, dir.file("F.TXT")); }), kFileAlreadyOpen);
  EXPECT_EQ(reader.readLine(), "held");
  EXPECT_EQ(dir.read("F.TXT"), "held\r\n");
}

}  // namespace
}  // namespace kestrail
