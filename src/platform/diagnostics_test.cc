/*
 * Checks how a diagnostic gets its journal priority, how the journal stream is recognised, and
 * what finally lands on standard error. Temporary files play the journal: their device and inode
 * numbers go into JOURNAL_STREAM, and descriptor 2 is pointed at them while lines are written. Two
 * small guard classes undo the file and the redirection at the end of their scope.
 */
#include "platform/diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrail {
namespace {

TEST(Diagnostics, FailureLinesAreErrorsForTheJournal) {
  struct Case {
    std::string_view text;
    std::string_view priority;
  };
  // The texts lack "kestrail: ", since journalPriority expects the prefix already removed.
  const Case cases[] = {
      {"the run failed with error # 57 (disk full) on MSGXCH.OUT: free space, then rename "
       "MSGXCH.BAD to MSGXCH.IN to answer the batch",
       "<3>"},
      {"error #3 before the run began; nothing was touched", "<3>"},
      {"Cut-back of MSGXCH.OUT to 1234 bytes failed, error # 57; it is done at the next start",
       "<3>"},
      {"another run is still working in this directory after waiting; this run ends without "
       "touching anything",
       "<3>"},
      {"the working directory is read-only; running without the lock and the journal", "<5>"},
      {"the callsign service did not answer within 2 seconds; replies of this run go out without "
       "names",
       "<4>"},
      {"KESTRAIL.CFG: the fifth setting, the file size limit, is \"x\", not a number", "<4>"},
      // Only the beginning counts: a warning that quotes a failure stays a warning.
      {"KESTRAIL.CFG: the home directory \"the run failed\" does not exist", "<4>"},
  };
  for (const Case& c : cases) EXPECT_EQ(journalPriority(c.text), c.priority) << c.text;
}

// A file in the test's temporary directory, open for writing.
class OpenFile {
 public:
  OpenFile() {
    char name[] = "/tmp/kestrail-diagnostics-XXXXXX";
    // mkstemp replaces the X's in the array itself, so the path can be copied only after this
    // call.
    fd_ = ::mkstemp(name);
    path_ = name;
  }
  ~OpenFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // A copy would close the same descriptor and unlink the same path a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  std::string identity() const {
    struct stat st {};
    ::fstat(fd_, &st);
    // Must keep the form isJournalStream builds: both numbers in decimal, joined by a colon.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  std::string text() const {
    std::string all;
    char buffer[512];
    ssize_t n = 0;
    // pread takes its own offset and leaves the descriptor's position alone, so reading starts at
    // 0 although the writes have moved that position to the end.
    for (off_t at = 0; (n = ::pread(fd_, buffer, sizeof buffer, at)) > 0; at += n) {
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

TEST(Diagnostics, TheJournalStreamIsKnownByDeviceAndInode) {
  OpenFile stream, other;
  EXPECT_TRUE(isJournalStream(stream.fd(), stream.identity()));
  EXPECT_FALSE(isJournalStream(stream.fd(), other.identity()));
  EXPECT_FALSE(isJournalStream(stream.fd(), ""));
  // With an extra digit, inode 42 would become 420, so a match on the beginning alone is not
  // enough.
  EXPECT_FALSE(isJournalStream(stream.fd(), stream.identity() + "0"));
  // fstat fails on descriptor -1, which counts as not being the journal even though the name is
  // well formed.
  EXPECT_FALSE(isJournalStream(-1, stream.identity()));
}

// Standard error sent to a file for the test's length.
class StandardErrorTo {
 public:
  // The duplicate is taken in the initializer, before dup2 replaces descriptor 2; the other way
  // round the original stream would be lost.
  explicit StandardErrorTo(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StandardErrorTo() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StandardErrorTo(const StandardErrorTo&) = delete;
  StandardErrorTo& operator=(const StandardErrorTo&) = delete;

 private:
  int saved_;
};

TEST(Diagnostics, LinesToTheJournalStartWithTheirPriority) {
  OpenFile journal, plain;
  ::setenv("JOURNAL_STREAM", journal.identity().c_str(), 1);
  {
    // Has to come before the diagnostics object, whose constructor compares descriptor 2 with
    // JOURNAL_STREAM.
    StandardErrorTo redirected(journal.fd());
    StandardErrorDiagnostics diagnostics;
    writeDiagnostic(diagnostics, "the run failed with error # 57");
    writeDiagnostic(diagnostics, "the callsign service did not answer within 2 seconds");
  }
  {
    StandardErrorTo redirected(plain.fd());  // not the stream JOURNAL_STREAM names
    StandardErrorDiagnostics diagnostics;
    writeDiagnostic(diagnostics, "the run failed with error # 57");
  }
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(journal.text(),
            "<3>kestrail: the run failed with error # 57\n"
            "<4>kestrail: the callsign service did not answer within 2 seconds\n");
  // JOURNAL_STREAM was still set for this line, but it named the other file, so no priority was
  // added.
  EXPECT_EQ(plain.text(), "kestrail: the run failed with error # 57\n");
}

}  // namespace
}  // namespace kestrail
