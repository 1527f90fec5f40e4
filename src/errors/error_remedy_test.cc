/*
 * Pins the exact wording of the failed-run line, first from the formatter alone and then through
 * the error handler. The first test passes a table of errors and batch fates straight to
 * failedRunDiagnostic. The second puts a batch file in a temporary current directory, then checks
 * the handler's returned fate, the recorded diagnostics and ERROR.LOG.
 */
#include "errors/error_remedy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors/error_handler.h"
#include "platform/diagnostics.h"
#include "testing/recording_console.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

// Whole strings are compared, so a reworded remedy or changed punctuation must be changed here
// too. Error 7 carries no file name, and its line drops the " on ..." part.
TEST(ErrorsRemedy, FailedRunLineNamesNumberTextFileRemedyAndTheBatch) {
  struct Case {
    DosError error;
    // The .BAD name comes from this one with or without an extension: both MSGXCH.IN and MSGXCH
    // give MSGXCH.BAD.
    std::string inboundName;
    // Selects the closing advice: rename the kept batch, run again, or learn that it is lost.
    BatchFate fate;
    std::string want;
  };
  const Case cases[] = {
      {DosError(61, "MSGXCH.OUT"), "MSGXCH.IN", BatchFate::keptAsBad,
       "the run failed with error 61 (Disk full) on MSGXCH.OUT: the disk is full: free space, "
       "then rename MSGXCH.BAD to MSGXCH.IN to answer the batch"},
      {DosError(62, "KESTRAIL.CFG", "it holds 4 of the six settings"), "MSGXCH",
       BatchFate::keptAsBad,
       "the run failed with error 62 (Input past end of file) on KESTRAIL.CFG: it holds 4 of the "
       "six settings, then rename MSGXCH.BAD to MSGXCH to answer the batch"},
      {DosError(76, "home/KESTRAIL.LOG"), "BBS\\MSGXCH.IN", BatchFate::leftInPlace,
       "the run failed with error 76 (Path not found) on home/KESTRAIL.LOG: a directory of its "
       "path is missing: create it or correct the directory settings in KESTRAIL.CFG, then run "
       "kestrail again to answer the batch (BBS\\MSGXCH.IN stays)"},
      {DosError(7), "MSGXCH.IN", BatchFate::deleted,
       "the run failed with error 7 (Out of memory): the program ran out of memory: give it more "
       "(free memory, raise ulimit -v or ulimit -d); the unanswered batch could not be kept and "
       "is lost"},
      // A number without a text or a remedy of its own.
      {DosError(15, "X"), "MSGXCH.IN", BatchFate::keptAsBad,
       "the run failed with error 15 on X: see ERROR.LOG for the request that failed, then "
       "rename MSGXCH.BAD to MSGXCH.IN to answer the batch"},
      // The name of a requested file holds a word of a stranger's subject.
      {DosError(57, "files/A\nB"), "MSGXCH.IN", BatchFate::keptAsBad,
       "the run failed with error 57 (Device I/O error) on files/A?B: the disk reported an I/O "
       "error: check the disk and the file system, then rename MSGXCH.BAD to MSGXCH.IN to answer "
       "the batch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failedRunDiagnostic(c.error, c.inboundName, c.fate), c.want);
  }
}

TEST(ErrorsRemedy, TheHandlerPrintsTheLineOnceWithWhatBecameOfTheBatch) {
  testing::TestDir dir;
  // Taken before the switch, since the batch and the logs are found by relative name.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::TestHost host;
  dir.write("MSGXCH.IN", "the batch\r\n");
  RunConfig config;
  RequestMessage request;
  RunJournal journal(host.files);
  journal.opening("HOME\\ROTATE.TRL");  // ERROR.LOG names the last file recorded, as ever
  testing::RecordingConsole console;
  // EXPECT rather than ASSERT: a mismatch must not return before the working directory is restored
  // below.
  EXPECT_EQ(
      ErrorHandler(DosError(61, "MSGXCH.OUT"),
                   FailureContext{host.files, host.diagnostics, console}, config, request, journal),
      BatchFate::keptAsBad);
  host.files.closeAllFiles();
  std::filesystem::current_path(saved);
  // Comparing the whole list also catches a second line.
  EXPECT_EQ(host.diagnostics.lines,
            (std::vector<std::string>{
                "kestrail: the run failed with error 61 (Disk full) on MSGXCH.OUT: the "
                "disk is full: free space, then rename MSGXCH.BAD to MSGXCH.IN to answer "
                "the batch"}));
  // The journal's file differs from the error's MSGXCH.OUT, so mixing up the two would fail a
  // check.
  EXPECT_NE(dir.read("ERROR.LOG").find("Last file opened HOME\\ROTATE.TRL"), std::string::npos);
}

}  // namespace
}  // namespace kestrail
