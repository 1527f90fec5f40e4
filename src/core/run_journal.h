#pragma once
// RunJournal: what the batch run records as it goes so that the error handler can report and
// repair a failure: the last file opened and the checkpoint of the open reply file. The batch
// run owns it; every routine that opens files records into it.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrail {

class RunJournal {
 public:
  // Records `name` as the last file opened and hands it back, so that an open reads
  // `TextReader file(journal.opening(path));`.
  const std::string& opening(std::string_view name);
  // The name most recently recorded; named in ERROR.LOG.
  const std::string& lastFileOpened() const { return lastFileOpened_; }
  void forgetLastFileOpened() { lastFileOpened_.clear(); }

  // The reply file of the reply routine that is running, with the length it had when that
  // routine last opened it: a failed reply is cut back to that length, so no half-written
  // message is left for the BBS to import.
  void replyFileOpened(std::string_view name, std::int64_t lengthAtOpen);
  // The reply routine has returned: its messages are complete and are never cut.
  void replyFinished();
  // Cuts the recorded reply file back to its recorded length, if one is recorded. The record
  // is forgotten first, so a failing cut is never tried a second time.
  void rollBackFailedReply();

 private:
  std::string lastFileOpened_;
  bool replyRecorded_ = false;
  std::string replyName_;
  std::int64_t replyLengthAtOpen_ = 0;
};

}  // namespace kestrail
