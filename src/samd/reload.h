#pragma once
// The reload of the callbooks on a thread of its own: the new callbook is built beside the one
// in service, which keeps answering every lookup until the new one is swapped in.

#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "samd/callbook.h"

namespace kestrail::samd {

// Loads every database into `callbook`, logging one line per file and the number of distinct
// calls. Returns false, after logging the failure, when a file cannot be read, and without a
// word when `stop` was requested.
bool loadCallbooks(Disk& disk, const std::vector<std::string>& databases, Callbook& callbook,
                   const std::stop_token& stop = {});

class CallbookReload {
 public:
  explicit CallbookReload(Disk& disk) : disk_(disk) {}
  // Stops a load under way (it ends at its next chunk) and waits for it.
  ~CallbookReload();
  CallbookReload(const CallbookReload&) = delete;
  CallbookReload& operator=(const CallbookReload&) = delete;

  // Readable once a load has ended; -1 while none runs.
  int doneFd() const { return running_ ? done_[0] : -1; }
  bool running() const { return running_; }
  // Starts loading `databases` (as loadCallbooks does, logging each file); no load may be
  // running. False, with errno set, when the load cannot be started.
  bool start(const std::vector<std::string>& databases);
  // After doneFd() became readable: the new callbook, or std::nullopt when a file failed.
  std::optional<Callbook> finish();

 private:
  Disk& disk_;
  int done_[2] = {-1, -1};
  bool running_ = false;
  bool loaded_ = false;  // written by the worker before it signals the end
  Callbook fresh_;       // likewise
  std::jthread worker_;
};

}  // namespace kestrail::samd
