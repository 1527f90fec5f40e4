/*
 * Checks a run from its smallest step outwards: a subject split into word slots, the request kind
 * chosen from those slots, then whole runs through runBatch. The classification tests feed
 * splitSubject's result straight into classifyRequest, so they rely on the splitting being right.
 * The whole-run tests prepare a setup file and an inbound file, run the batch, and compare exact
 * console text, log text and the outcome. One of them works in a real temporary directory, the
 * other on a memory disk where a single disk call can be made to fail.
 */
#include "run/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "run/activity_log.h"
#include "testing/bbs_fixture.h"
#include "testing/memory_disk.h"
#include "testing/recording_console.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

using Words = std::vector<std::string>;

// Takes slots 1 to 7; the end iterator, slot 8, is itself left out.
Words wordsOf(const std::array<std::string, 10>& slots) {
  return Words(slots.begin() + 1, slots.begin() + 8);
}

TEST(RunMainLoop, SubjectIsSplitIntoSevenSlots) {
  struct Case {
    std::string subject;
    Words want;
  };
  // The byte 0xE9 comes back unchanged while the "t" beside it becomes "T": upper-casing must
  // leave bytes outside ASCII alone.
  const Case cases[] = {
      {"", {"", "", "", "", "", "", ""}},
      {"     ", {"", "", "", "", "", "", ""}},
      {"  w   *.zip  ", {"W", "*.ZIP", "", "", "", "", ""}},
      {"INDEX PACKET RADIO", {"INDEX", "PACKET", "RADIO", "", "", "", ""}},
      {"A B C D E F G", {"A", "B", "C", "D", "E", "F", "G"}},
      {"A B C D E F G H I",
       {"A", "B", "C", "D", "E", "F", "G"}},  // words after the seventh dropped
      {"A B C D E F GGG HHH", {"A", "B", "C", "D", "E", "F", "GGG"}},
      {"\tX Y Z", {"\tXYZ", "", "", "", "", "", ""}},  // a tab word never closes
      {"a\x01 b", {"A\x01", "B", "", "", "", "", ""}},
      {"\xe9t\xe9", {"\xe9T\xe9", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    std::array<std::string, 10> slots;
    // The filler shows two things at once: unused slots among 1 to 7 must be overwritten with "",
    // and slots 0 and 8 must not be touched, even when the subject has nine words.
    slots.fill("stale");
    splitSubject(c.subject, slots);
    EXPECT_EQ(wordsOf(slots), c.want) << c.subject;
    EXPECT_EQ(slots[0], "stale");
    EXPECT_EQ(slots[8], "stale");
  }
}

TEST(RunMainLoop, ClassificationChoosesKindAndStatus) {
  struct Case {
    std::string subject;
    RequestKind kind;
    std::string command;
    std::string status;
  };
  // Keywords match as whole words, so "HELPME" is a file name although "HELP" is a keyword. A
  // third word turns "W" into a filtered listing but leaves "L" and "WHAT" plain listings.
  const Case cases[] = {
      {"", RequestKind::information, "I", "NS"},
      {"   ", RequestKind::information, "I", "NS"},
      {"I", RequestKind::information, "I", "OK"},
      {"info", RequestKind::information, "INFO", "OK"},
      {"?", RequestKind::information, "?", "OK"},
      {"h", RequestKind::information, "H", "OK"},
      {"Help me please", RequestKind::information, "HELP", "OK"},
      {"HELPME", RequestKind::fileRequest, "HELPME", "OK"},
      {"README.TXT", RequestKind::fileRequest, "README.TXT", "OK"},
      {"INDEX PACKET", RequestKind::indexSearch, "W", "OK"},
      {"INDEX PACKET RADIO", RequestKind::filteredListing, "W", "OK"},
      {"W *.TXT RADIO", RequestKind::filteredListing, "W", "OK"},
      {"L *.TXT RADIO", RequestKind::listing, "L", "OK"},
      {"WHAT *.TXT RADIO", RequestKind::listing, "WHAT", "OK"},
      {"list", RequestKind::listing, "LIST", "OK"},
      {"W", RequestKind::listing, "W", "OK"},
      {"\tW", RequestKind::fileRequest, "\tW", "OK"},
  };
  for (const Case& c : cases) {
    RequestMessage request;
    // All cases start from the same status, so the differing "NS" and "OK" can only come from
    // classifyRequest.
    request.status = LogStatus::blankSubject;
    splitSubject(c.subject, request.subjectWords);
    EXPECT_EQ(classifyRequest(request), c.kind) << c.subject;
    EXPECT_EQ(request.command, c.command) << c.subject;
    EXPECT_EQ(logStatusText(request.status), c.status) << c.subject;
  }
}

TEST(RunMainLoop, EmptySubjectBecomesAnInformationRequest) {
  RequestMessage request;
  splitSubject("", request.subjectWords);
  classifyRequest(request);
  // The word slot itself is rewritten, not just the command, so later readers of the slots see "I"
  // too.
  EXPECT_EQ(request.subjectWords[1], "I");
}

TEST(RunBatch, ConsoleLinesAndCursorOfEachKindOfEnd) {
  struct Case {
    const char* name;
    bool withSetup;
    std::string inbound;
    long long freeMemory;
    int row, column;
    std::string want;
    BatchOutcome outcome;
  };
  const std::string start = "<at 24,1>" + startLine("Kestrail V2.13A", 245760);
  const std::string end = "<at 24,1>" + endLine("Kestrail V2.13A", 245760);
  // "no request" has no "<", so no message is found and the batch still counts as answered. In the
  // failure case "<" is character 11, the callsign starts at 13 and the blank before "X" is 16,
  // giving the three characters "A1A"; reading the subject line then runs past the end of the
  // file. Without the trailing " X" no callsign would be found and nothing would fail.
  const Case cases[] = {
      {"nothing to answer", true, "no request\r\n", 245760, 24, 3,
       start + end + "<at 25,3><at 25,3>", BatchOutcome::answered},
      {"failure", true, "SP MSGXCH < A1A X\r\n", 245760, 10, 2,
       start + "<clear><at 12,12>Execution Error # 62  Input past end of file\n<bell><at 10,2>",
       BatchOutcome::keptAsBad},
      {"no setup file", false, "no request\r\n", 245760, 10, 2,
       "<bell>*** Kestrail ERROR *** Can't find setup file, have you edited Kestrail.cfg ? \n",
       BatchOutcome::noSetupFile},
      {"low memory", true, "no request\r\n", 9999, 7, 1,
       "<at 24,1>" + startLine("Kestrail V2.13A", 9999) +
           "<bell> Insufficient memory available, aborting \n<at 24,1>" +
           endLine("Kestrail V2.13A", 9999) + "<at 7,1><at 7,1>",
       BatchOutcome::keptAsBad},
  };
  std::filesystem::path saved = std::filesystem::current_path();
  for (const Case& c : cases) {
    testing::TestDir dir;
    if (c.withSetup) dir.write("KESTRAIL.CFG", "N0BBS\r\nKSTRL\r\n \r\n \r\n1500\r\n2000\r\n");
    dir.write("MSGXCH.IN", c.inbound);
    // The run finds its files by bare name, so the working directory must be the case's own.
    // EXPECT checks do not leave the loop on a mismatch, so the saved directory is still restored
    // before the temporary one goes away.
    std::filesystem::current_path(dir.path());
    testing::TestHost host;
    // The start and end lines print the free memory, so it has to be fixed for an exact
    // comparison.
    host.disk.fixFreeMemory(c.freeMemory);
    testing::RecordingConsole console;
    console.setCursor(c.row, c.column);
    EXPECT_EQ(runBatch(host.files, console, host.diagnostics, ""), c.outcome) << c.name;
    EXPECT_EQ(console.record(), c.want) << c.name;
    std::filesystem::current_path(saved);
  }
}

// A listing that cannot look at a file of the files directory: the reply is as the scan's own
// handler makes it (the files before it, or "No files were found" when it was the first), and
// the sysop reads one line naming the file on standard error and one in ERROR.LOG.
TEST(RunBatch, ListingThatCannotReadAFileSaysSoOnceInEachPlace) {
  struct Case {
    const char* unreadable;
    bool listed;  // PA.TXT, which comes before PB.TXT, is listed
  };
  const Case cases[] = {{"FILES/PA.TXT", false}, {"FILES/PB.TXT", true}};
  for (const Case& c : cases) {
    ::setenv("KESTRAIL_MUX_DIR", "/nonexistent/kestrail-mux", 1);
    testing::ManualClock clock;
    testing::MemoryDisk memory(clock);
    memory.putFile("KESTRAIL.CFG", testing::BbsSettings{}.config());
    memory.putDirectory("HOME");
    memory.putFile("FILES/PA.TXT", "first\r\n");
    memory.putFile("FILES/PB.TXT", "second\r\n");
    memory.putFile("MSGXCH.IN", testing::remoteRequest("W P*.*"));
    memory.putFile("/proc/meminfo", "MemAvailable:   240 kB\n");
    testing::InterposedDisk disk(memory);
    // Only the stat of this one path is made to fail; EIO is what appears below as error 57.
    disk.failPath(testing::DiskCall::stat, c.unreadable, EIO);
    FileSystem files(disk, clock);
    testing::RecordingConsole console;
    testing::RecordingDiagnostics diagnostics;
    // A listing cut short is still a reply: the run does not fail, and the inbound file is gone
    // afterwards.
    EXPECT_EQ(runBatch(files, console, diagnostics, ""), BatchOutcome::answered) << c.unreadable;

    const std::string out = memory.contentOf("MSGXCH.OUT").value_or("");
    // Comparing with c.listed checks both directions: the "No files were found" text must be there
    // when nothing was listed and absent when PA.TXT was.
    EXPECT_EQ(out.find("No files were found") == std::string::npos, c.listed) << out;
    EXPECT_EQ(out.find("PA.TXT") != std::string::npos, c.listed) << out;
    // PB.TXT is missing in both cases: either the scan stopped earlier at PA.TXT, or PB.TXT is the
    // unreadable file itself.
    EXPECT_EQ(out.find("PB.TXT"), std::string::npos) << out;
    const std::string log = memory.contentOf("HOME/KESTRAIL.LOG").value_or("");
    EXPECT_EQ(log.find("None found") == std::string::npos, c.listed) << log;

    const std::string rest = " could not read " + std::string(c.unreadable);
    const std::string told = "kestrail: the listing for N1REQ@N1BBS.#REG" + rest +
                             " (error #57 Device I/O error); it lists only the files found "
                             "before it";
    EXPECT_EQ(std::count(diagnostics.lines.begin(), diagnostics.lines.end(), told), 1)
        << diagnostics.text();
    // The whole content is compared, so a second line in ERROR.LOG would fail the test as surely
    // as a missing one.
    EXPECT_EQ(memory.contentOf("ERROR.LOG"),
              "12-21-2026 14:05:07 Listing for N1REQ@N1BBS.#REG" + rest +
                  ", error # 57; it lists only the files found before it\r\n");
    EXPECT_FALSE(memory.contentOf("MSGXCH.IN"));
  }
}

}  // namespace
}  // namespace kestrail
