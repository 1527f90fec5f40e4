/*
 * Checks that a work record survives encoding and decoding, that damaged texts are refused, and
 * that a blocked stop signal is noticed without ending the process.
 */
#include "fbb/fbb_work_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "fbb/fbb_stop_signals.h"

namespace kestrail::fbb {
namespace {

TEST(FbbWorkRecord, EveryStateReadsBackAsWritten) {
  const WorkRecord records[] = {
      {"FBB00001.REQ", "MSGXCH", ImportState::notYet, 0, ""},
      {"FBB00002.REQ", "REQSRV", ImportState::appending, 1234, "/var/lib/ax25/fbb/mail/mail.in"},
      {"FBB00003.REQ", "MSGXCH", ImportState::appended, 0, "/fbb/mail in/mail.in"},
  };
  for (const WorkRecord& record : records) {
    EXPECT_EQ(decodeWorkRecord(encodeWorkRecord(record)), record) << record.spoolName;
  }
  EXPECT_EQ(
      encodeWorkRecord(records[1]),
      "ENTRY FBB00002.REQ REQSRV\r\nAPPENDING 1234 /var/lib/ax25/fbb/mail/mail.in\r\nEND\r\n");
}

TEST(FbbWorkRecord, ARecordThatIsNotWholeIsNone) {
  const std::string whole = "ENTRY FBB00002.REQ MSGXCH\r\nAPPENDING 12 /m/mail.in\r\nEND\r\n";
  // Tries each proper prefix, from the empty text to the one lacking just the final LF, as a torn
  // write might leave it.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(decodeWorkRecord(whole.substr(0, length)).has_value()) << length;
  }
  // In turn: no base name, one word too many, a length that is no number, a byte after END, and a
  // wrong first word.
  for (const char* text :
       {"ENTRY A\r\nEND\r\n", "ENTRY A B C\r\nEND\r\n", "ENTRY A B\r\nAPPENDING x /m\r\nEND\r\n",
        "ENTRY A B\r\nEND\r\nX", "JOB A B\r\nEND\r\n"}) {
    EXPECT_FALSE(decodeWorkRecord(text).has_value()) << text;
  }
}

// In a child process, so that the test binary's own signals stay as they are.
TEST(FbbStopSignals, AStopSignalIsHeldBackAndSeen) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    holdBackStopSignals();
    bool before = stopRequested();
    kill(getpid(), SIGTERM);
    // _exit keeps the child from running the exit handlers it inherited from the test binary.
    _exit(!before && stopRequested() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A delivered SIGTERM would have killed the child, and WIFEXITED would be false.
  EXPECT_TRUE(WIFEXITED(status)) << "the signal was not held back";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kestrail::fbb
