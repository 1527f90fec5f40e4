/*
 * Checks the failure path from the text of an error number up to a full run of ErrorHandler. The
 * first tests call the text builders directly. The later ones share a fixture that works in a
 * temporary current directory with a journal, a recording console and captured diagnostics. Each
 * of those writes the batch and reply files, tells the journal how far the run had come, then
 * compares the files left behind, the returned fate or the console record.
 */
#include "errors/error_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/run_journal.h"
#include "errors/error_log.h"
#include "errors/error_text_table.h"
#include "platform/files.h"
#include "testing/recording_console.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(ErrorsTextTable, NumbersHaveTheirTextsOrNone) {
  struct Case {
    int number;
    std::string want;
  };
  const Case cases[] = {
      {1, "NEXT without FOR"},
      {7, "Out of memory"},
      {15, ""},
      {21, ""},
      {35, "Subprogram NOT defined"},
      {53, "File NOT found"},
      {60, ""},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {76, "Path not found"},
      {77, ""},
      {88, "Database needs repair"},
      {89, ""},
      {0, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(errorTextFor(c.number), c.want) << c.number;
}

TEST(ErrorsHandler, ConsoleLineAndBadBatchName) {
  // The number brings a blank on both sides and errorConsoleLine adds one more, hence two blanks
  // before the text. Error 15 has no text, so its line ends in those two blanks.
  EXPECT_EQ(errorConsoleLine(53), "Execution Error # 53  File NOT found");
  EXPECT_EQ(errorConsoleLine(15), "Execution Error # 15  ");
  EXPECT_EQ(errorConsoleLine(7), "Execution Error # 7  Out of memory");

  struct Case {
    std::string inboundName;
    std::string want;
  };
  // The stem ends before the first dot: in "MSGXCH.IN" the dot is at position 7, so 6 characters
  // stay. With no dot the whole name is the stem. "MSGXCH.BAD" maps to itself, which is why
  // keepUnansweredBatch compares the names before it deletes and renames.
  const Case cases[] = {{"MSGXCH.IN", "MSGXCH.BAD"},
                        {"MSGXCH", "MSGXCH.BAD"},
                        {"A.B", "A.BAD"},
                        {"MSGXCH.BAD", "MSGXCH.BAD"}};
  for (const Case& c : cases) EXPECT_EQ(badBatchName(c.inboundName), c.want);
}

TEST(ErrorsLog, EntryNamesTheLastFileOnlyWhenOneWasRecorded) {
  // Built here instead of taken from kSeparatorLine, so that a change to the constant fails these
  // tests.
  const std::string separator(66, '-');
  EXPECT_EQ(errorLogEntry(53, "12-21-2026 14:05:07  N0CALL I ** OK **", "FILES\\A.TXT"),
            (std::vector<std::string>{"*** Kestrail *** Execution error # 53", "",
                                      "12-21-2026 14:05:07  N0CALL I ** OK **",
                                      "Last file opened FILES\\A.TXT", separator}));
  // With no file recorded the line is left out, not written empty, and the separator moves up to
  // index 3, where the longer entry has its file name.
  EXPECT_EQ(errorLogEntry(15, "", ""),
            (std::vector<std::string>{"*** Kestrail *** Execution error # 15", "", "", separator}));
  // A requested file's name is a word of a stranger's subject.
  EXPECT_EQ(errorLogEntry(53, "", "FILES\\A\nSP X < Y\x1a\tZ")[3],
            "Last file opened FILES\\A?SP X < Y?\tZ");
}

// The handler works on the current directory, as the program does.
class ErrorsHandlerRun : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so the old one is saved first. inboundName
  // is not set here: tests that leave it alone rely on the RunConfig default being MSGXCH.IN.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    config_.savedCursorRow = 5;
    config_.savedCursorColumn = 7;
    request_.logLine = "12-21-2026 14:05:07  N0CALL I ** OK **";
    // Makes MSGXCH.IN the last file opened, which the entries in ERROR.LOG then name.
    journal.opening("MSGXCH.IN");
  }
  // Without the way back to saved_, the next test would take this test's directory for the one to
  // return to.
  void TearDown() override {
    host_.files.closeAllFiles();
    std::filesystem::current_path(saved_);
    journal.forgetLastFileOpened();
  }
  // Leaves failureLine at its default, so each call also writes the line about the failed run to
  // host_.diagnostics.
  BatchFate handle(const DosError& error) {
    return ErrorHandler(error, FailureContext{host_.files, host_.diagnostics, console_}, config_,
                        request_, journal);
  }

  testing::TestDir dir_;
  std::filesystem::path saved_;
  testing::TestHost host_;
  RunConfig config_;
  RequestMessage request_;
  // Must stay below host_: members are initialised in order of declaration and the journal is
  // built from host_.files.
  RunJournal journal{host_.files};
  testing::RecordingConsole console_;
};

// No request was answered, so the batch is kept whole by a plain rename, after the older
// MSGXCH.BAD is deleted to make room.
TEST_F(ErrorsHandlerRun, ReportsKeepsTheBatchAndRestoresTheCursor) {
  dir_.write("MSGXCH.IN", "the batch\r\n");
  dir_.write("MSGXCH.BAD", "an older batch\r\n");
  dir_.write("ERROR.LOG", "earlier entry\r\n\x1a");
  EXPECT_EQ(handle(DosError(53)), BatchFate::keptAsBad);
  EXPECT_EQ(console_.record(),
            "<clear><at 12,12>Execution Error # 53  File NOT found\n<bell><at 5,7>");
  // The 0x1a that ended the old log is absent here: appending takes its place instead of writing
  // behind it.
  EXPECT_EQ(
      dir_.read("ERROR.LOG"),
      testing::crlfLines({"earlier entry", "*** Kestrail *** Execution error # 53", "",
                          request_.logLine, "Last file opened MSGXCH.IN", std::string(66, '-')}));
  EXPECT_EQ(dir_.read("MSGXCH.BAD"), "the batch\r\n");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"ERROR.LOG", "MSGXCH.BAD"}));
}

TEST_F(ErrorsHandlerRun, BatchWithoutExtensionIsKeptAsBad) {
  dir_.write("MSGXCH", "the batch\r\n");
  config_.inboundName = "MSGXCH";
  handle(DosError(62));
  EXPECT_EQ(dir_.read("MSGXCH.BAD"), "the batch\r\n");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"ERROR.LOG", "MSGXCH.BAD"}));
}

TEST_F(ErrorsHandlerRun, FailedRequestIsCutBackToItsLengthAtOpen) {
  dir_.write("MSGXCH.IN", "the batch\r\n");
  const std::string complete = testing::crlfLines({"SP N0CALL < KSTRL", "Re: X", "/EX"});
  dir_.write("MSGXCH.OUT", complete + "SP K1ABC < KSTRL\r\nRe: half");
  // The journal is told the length before the failed request wrote anything; the roll-back cuts
  // the half message after it.
  journal.replyFileOpened(dir_.file("MSGXCH.OUT"), static_cast<std::int64_t>(complete.size()));
  handle(DosError(61));
  EXPECT_EQ(dir_.read("MSGXCH.OUT"), complete);
  // Once a request is answered, its messages are never cut.
  dir_.write("MSGXCH.OUT", complete + "more");
  // The 4 extra bytes are "more". Closing the file with its new length and then answering the
  // request makes that length the one a later roll-back respects.
  journal.replyFileClosed(dir_.file("MSGXCH.OUT"), static_cast<std::int64_t>(complete.size() + 4));
  journal.requestAnswered(11);
  journal.rollBack();
  EXPECT_EQ(dir_.read("MSGXCH.OUT"), complete + "more");
}

TEST_F(ErrorsHandlerRun, AnsweredRequestIsNotCutNorKept) {
  dir_.write("MSGXCH.IN", "SP MSGXCH < N0CALL\r\nI\r\nbody\r\nSP MSGXCH < K1ABC\r\nW *.TXT\r\n");
  dir_.write("MSGXCH.OUT", "old\r\nnew reply\r\n");
  journal.replyFileOpened(dir_.file("MSGXCH.OUT"), 5);
  journal.replyFileClosed(dir_.file("MSGXCH.OUT"), 16);
  // The first message takes 20 + 3 + 6 = 29 bytes, so offset 29 is where the second one starts.
  // The reply file likewise grew from 5 to 5 + 11 = 16 bytes.
  journal.requestAnswered(29);
  handle(DosError(61));
  EXPECT_EQ(dir_.read("MSGXCH.OUT"), "old\r\nnew reply\r\n");
  // Only the unanswered messages are kept.
  EXPECT_EQ(dir_.read("MSGXCH.BAD"), "SP MSGXCH < K1ABC\r\nW *.TXT\r\n");
  EXPECT_FALSE(dir_.exists("MSGXCH.IN"));
}

TEST_F(ErrorsHandlerRun, BatchAnsweredToItsEndIsDeleted) {
  dir_.write("MSGXCH.IN", "SP MSGXCH < N0CALL\r\nI\r\n");
  // The batch is 20 + 3 = 23 bytes long, so the first unanswered offset equals its length and
  // nothing is left to keep.
  journal.requestAnswered(23);
  EXPECT_EQ(handle(DosError(75)), BatchFate::answered);
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"ERROR.LOG"}));
}

TEST_F(ErrorsHandlerRun, FailedCutBackIsReportedAfterTheEntryAndLeftToTheNextStart) {
  dir_.write("MSGXCH.IN", "the batch\r\n");
  dir_.write("MSGXCH.OUT", "old\r\nhalf");
  // Read-only, so that the cut fails with error 75 while the run itself failed with 61.
  std::filesystem::permissions(dir_.file("MSGXCH.OUT"), std::filesystem::perms::owner_read);
  // From here on the journal is also a file, which the end of this test reads back.
  journal.startSaving("MSGXCH.JNL");
  // Given as a bare name, because the report and the journal record repeat it; 5 is the length of
  // "old" with its line end.
  journal.replyFileOpened("MSGXCH.OUT", 5);
  handle(DosError(61));
  EXPECT_EQ(dir_.read("MSGXCH.OUT"), "old\r\nhalf");
  EXPECT_EQ(dir_.read("ERROR.LOG"),
            testing::crlfLines({"*** Kestrail *** Execution error # 61", "", request_.logLine,
                                "Last file opened MSGXCH.IN", std::string(66, '-'),
                                "Cut-back of MSGXCH.OUT to 5 bytes failed, error # 75; it is done "
                                "at the next start"}));
  // Standard error tells of it first, before the line about the failed run.
  ASSERT_EQ(host_.diagnostics.lines.size(), 2u);
  EXPECT_EQ(host_.diagnostics.lines[0],
            "kestrail: Cut-back of MSGXCH.OUT to 5 bytes failed, error # 75; it is done at the "
            "next start");
  // The journal stays for the next start, which cuts the file back.
  EXPECT_EQ(decodeCheckpoint(dir_.read("MSGXCH.JNL"))->files,
            (std::vector<CheckpointFile>{{"MSGXCH.OUT", 5}}));
  // A failed cut-back holds back only the discarding of the journal; the batch is still renamed.
  EXPECT_EQ(dir_.read("MSGXCH.BAD"), "the batch\r\n");
}

TEST_F(ErrorsHandlerRun, FailingStepsDoNotStopTheRemainingOnes) {
  dir_.write("MSGXCH.IN", "the batch\r\n");
  dir_.makeDir("ERROR.LOG");  // ERROR.LOG cannot be opened for appending
  dir_.makeDir("MSGXCH.OUT");
  journal.replyFileOpened(dir_.file("MSGXCH.OUT"), 0);  // nor can this be cut
  handle(DosError(61));
  // The cursor move is the handler's last step, so its presence shows that the run got past both
  // failures.
  EXPECT_EQ(console_.record(), "<clear><at 12,12>Execution Error # 61  Disk full\n<bell><at 5,7>");
  EXPECT_EQ(dir_.read("MSGXCH.BAD"), "the batch\r\n");
  EXPECT_FALSE(dir_.exists("MSGXCH.IN"));
}

// The handler returns leftInPlace for a batch it may not rename, and the file keeps its name.
TEST_F(ErrorsHandlerRun, InboundNameWithDirectoryOrBlankNameStays) {
  dir_.write("BBS/MSGXCH.IN", "the batch\r\n");
  config_.inboundName = "BBS\\MSGXCH.IN";
  EXPECT_EQ(handle(DosError(62)), BatchFate::leftInPlace);
  EXPECT_EQ(dir_.list("BBS"), (std::vector<std::string>{"MSGXCH.IN"}));

  // Nothing stands before the dot, so the kept name would be a mere ".BAD"; this file stays too.
  dir_.write(".IN", "x");
  config_.inboundName = ".IN";
  EXPECT_EQ(handle(DosError(62)), BatchFate::leftInPlace);
  EXPECT_TRUE(dir_.exists(".IN"));
}

TEST_F(ErrorsHandlerRun, EmptyLastFileGivesAFourLineEntry) {
  journal.forgetLastFileOpened();
  request_.logLine.clear();
  // An empty name does not compare greater than a blank, so the handler skips the batch step
  // altogether.
  config_.inboundName = "";
  handle(DosError(15));
  EXPECT_EQ(dir_.read("ERROR.LOG"), testing::crlfLines({"*** Kestrail *** Execution error # 15", "",
                                                        "", std::string(66, '-')}));
  EXPECT_EQ(console_.record(), "<clear><at 12,12>Execution Error # 15  \n<bell><at 5,7>");
}

}  // namespace
}  // namespace kestrail
