#include "errors/run_state.h"

#include "platform/files.h"

namespace kestrail {

std::string lastFileOpened;

namespace {

struct RecordedReplyFile {
  bool recorded = false;
  std::string name;
  std::int64_t lengthAtOpen = 0;
};

RecordedReplyFile replyFile;

}  // namespace

void recordReplyFileOpened(const std::string& name, std::int64_t lengthAtOpen) {
  replyFile = RecordedReplyFile{true, name, lengthAtOpen};
}

void forgetReplyFile() { replyFile = RecordedReplyFile{}; }

void rollBackFailedReply() {
  if (!replyFile.recorded) return;
  // Forgotten first, so that a failing cut is never tried a second time.
  RecordedReplyFile failed = replyFile;
  forgetReplyFile();
  truncateFile(failed.name, failed.lengthAtOpen);
}

}  // namespace kestrail
