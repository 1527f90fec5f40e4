#pragma once
// kestrail-check --request: the messages the batch would append for one request, found by
// running the batch itself over a copy-on-write overlay of the disk (platform/overlay_disk.h),
// so nothing changes on the disk: no rotation step, no log entry, no file created.

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/overlay_disk.h"
#include "run/main_loop.h"

namespace kestrail::check {

// The request to preview: its subject as the BBS passes it, and the requester.
struct PreviewRequest {
  std::string subject;
  std::string call = "N0CALL";
  std::string homeBbs;  // "" for a requester of this BBS (no routing line)
};

// Reads "CALL" or "CALL@HOME.BBS" into `request`; false when it is no such address (empty
// parts, blanks or control bytes).
bool readPreviewAddress(std::string_view address, PreviewRequest& request);

// The inbound message the preview answers, as a BBS exports it: the command line, the subject,
// a routing line naming the home BBS (when there is one), a text line and "/EX".
std::string previewMessage(const PreviewRequest& request, const LocalTime& now);

struct ReplyPreview {
  BatchResult result;
  // What the batch appended to the outbound file and the held reply files (bytes from where
  // the file began to differ), in the order it wrote them.
  std::vector<OverlayDisk::Change> replies;
  std::vector<std::string> diagnostics;  // the batch's lines for the sysop
};

// Answers `request` as a batch of its own in the current directory, over an overlay of `disk`:
// the waiting batch, a claimed batch and a journal of an earlier run are left out of it, so the
// preview shows this request's reply alone.
ReplyPreview previewReply(Disk& disk, Clock& clock, const PreviewRequest& request,
                          const BatchOptions& options = {});

}  // namespace kestrail::check
