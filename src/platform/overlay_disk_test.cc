/*
 * Runs the overlay over a real directory and checks both sides. What is written through it must
 * read back through it and come out of changes(), while the files on disk stay as they were. Two
 * tests work through FileSystem and its readers and writers; the last opens files on the overlay
 * directly to check errno.
 */
#include "platform/overlay_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using testing::TestDir;

// The overlay reads the working directory when it is constructed, so SetUp() moves there first and
// each test makes its overlay afterwards. TearDown() goes back to the saved directory.
class OverlayDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.write("OLD.TXT", "old bytes\r\n");
    dir.write("KEEP.TXT", "kept\r\n");
    dir.makeDir("SUB");
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  TestDir dir;
  RealDisk real;
  testing::ManualClock clock;

 private:
  std::filesystem::path saved_;
};

TEST_F(OverlayDiskTest, WritesRenamesAndDeletesStayInMemory) {
  OverlayDisk overlay(real);
  {
    FileSystem files(overlay, clock);
    TextWriter append(files, "OLD.TXT", WriteMode::append);
    append.writeLine("appended");
    append.close();
    TextWriter made(files, "SUB/NEW.TXT", WriteMode::create);
    made.writeLine("new");
    made.close();
    // Moves only the name; the bytes stay the same, which is why changes() has two entries below
    // and not three.
    files.renameFile("KEEP.TXT", "MOVED.TXT");
    files.deleteFile("SUB/NEW.TXT");
    // Made again after deletion, so the file must hold only the new line.
    TextWriter again(files, "SUB/NEW.TXT", WriteMode::create);
    again.writeLine("made again");
    again.close();

    // Seen through the overlay, the files are as written.
    TextReader old(files, "OLD.TXT");
    EXPECT_EQ(old.readLine(), "old bytes");
    EXPECT_EQ(old.readLine(), "appended");
    EXPECT_TRUE(old.atEnd());
    old.close();
    EXPECT_FALSE(files.fileExists("KEEP.TXT"));
    EXPECT_TRUE(files.fileExists("MOVED.TXT"));
    std::vector<std::string> names;
    overlay.listDirectory(".", [&names](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    // SUB/NEW.TXT is not among them because only direct entries are listed.
    EXPECT_EQ(names, (std::vector<std::string>{"MOVED.TXT", "OLD.TXT", "SUB"}));
  }
  // The disk below is as it was.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"KEEP.TXT", "OLD.TXT", "SUB"}));
  EXPECT_EQ(dir.read("OLD.TXT"), "old bytes\r\n");
  EXPECT_EQ(dir.list("SUB"), std::vector<std::string>{});

  // What changed: from where each file began to differ.
  std::vector<OverlayDisk::Change> changes = overlay.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].path, "OLD.TXT");
  // The old line is 9 characters and CR LF, so the append starts at offset 11.
  EXPECT_EQ(changes[0].from, 11);
  EXPECT_EQ(changes[0].bytes, "appended\r\n");
  EXPECT_EQ(changes[1].path, "SUB/NEW.TXT");
  EXPECT_EQ(changes[1].bytes, "made again\r\n");
}

TEST_F(OverlayDiskTest, ACutBackAndAnOverwriteShowFromTheirFirstByte) {
  OverlayDisk overlay(real);
  FileSystem files(overlay, clock);
  files.truncateFile("OLD.TXT", 3);
  BinaryFile file(files, "OLD.TXT");
  file.write(2, "ID");
  file.close();
  std::vector<OverlayDisk::Change> changes = overlay.changes();
  ASSERT_EQ(changes.size(), 1u);
  // The cut leaves "old" and position 2 is offset 1, so the file becomes "oID"; of the cut at 3
  // and the write at 1 the lesser offset counts.
  EXPECT_EQ(changes[0].from, 1);
  EXPECT_EQ(changes[0].bytes, "ID");
  EXPECT_EQ(dir.read("OLD.TXT"), "old bytes\r\n");
}

TEST_F(OverlayDiskTest, RefusesWhatTheDiskBelowRefuses) {
  OverlayDisk overlay(real);
  // A directory where a file is written, as on the disk itself.
  EXPECT_LT(overlay.open("SUB", O_RDWR | O_CREAT, 0666), 0);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_LT(overlay.open("MISSING/X.TXT", O_RDWR | O_CREAT, 0666), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_LT(overlay.open("NONE.TXT", O_RDONLY, 0), 0);
  EXPECT_EQ(errno, ENOENT);
  // Each open failed before an entry was made in the overlay.
  EXPECT_TRUE(overlay.changes().empty());
}

}  // namespace
}  // namespace kestrail
