#include "core/run_journal.h"

#include "platform/files.h"

namespace kestrail {

const std::string& RunJournal::opening(std::string_view name) {
  lastFileOpened_.assign(name);
  return lastFileOpened_;
}

void RunJournal::replyFileOpened(std::string_view name, std::int64_t lengthAtOpen) {
  replyRecorded_ = true;
  replyName_.assign(name);
  replyLengthAtOpen_ = lengthAtOpen;
}

void RunJournal::replyFinished() {
  replyRecorded_ = false;
  replyName_.clear();
  replyLengthAtOpen_ = 0;
}

void RunJournal::rollBackFailedReply() {
  if (!replyRecorded_) return;
  const std::string name = replyName_;
  const std::int64_t length = replyLengthAtOpen_;
  replyFinished();
  truncateFile(name, length);
}

}  // namespace kestrail
