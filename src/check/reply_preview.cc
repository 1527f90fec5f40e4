/*
 * Answers one request by running the real batch over an overlay of the disk and keeping what it
 * added to the reply files. previewReply() hides the batch files already there, places the text
 * from previewMessage() as the inbound file, runs runBatch() with a console that drops its output
 * and diagnostics that are kept, then picks the reply files out of the overlay's changes.
 * readPreviewAddress() fills in the requester beforehand.
 */
#include "check/reply_preview.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "run/batch_journal.h"
#include "run/startup.h"

namespace kestrail::check {

namespace {

// The batch's console lines are not part of the preview.
class SilentConsole final : public Console {
 public:
  void clearScreen() override {}
  void moveCursor(int, int) override {}
  int cursorRow() override { return 1; }
  int cursorColumn() override { return 1; }
  void writeText(std::string_view) override {}
  void writeLine(std::string_view) override {}
  void bell() override {}
};

class KeptDiagnostics final : public Diagnostics {
 public:
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

bool isAddressPart(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed and be refused
    // as a control byte.
    if (static_cast<unsigned char>(c) <= 32 || c == '@') return false;
  }
  return true;
}

// The remainder keeps the last two digits: 2026 gives "26", 7 gives "07".
std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

bool readPreviewAddress(std::string_view address, PreviewRequest& request) {
  // With no '@' the whole address is the call and the empty home is accepted; "N1X@" has an empty
  // home too but is refused. A second '@' falls into the home part and fails there.
  const std::size_t at = address.find('@');
  const std::string_view call = address.substr(0, at);
  const std::string_view home =
      at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
  if (!isAddressPart(call) || (at != std::string_view::npos && !isAddressPart(home))) {
    return false;
  }
  // Written only once both parts have passed, so a refused address leaves `request` as it was.
  request.call = std::string(call);
  request.homeBbs = std::string(home);
  return true;
}

std::string previewMessage(const PreviewRequest& request, const LocalTime& now) {
  std::string message = "SP MSGXCH < " + request.call + " $PREVIEW\r\n" + request.subject + "\r\n";
  if (!request.homeBbs.empty()) {
    message += "R:" + twoDigits(now.year) + twoDigits(now.month) + twoDigits(now.day) + "/" +
               twoDigits(now.hour) + twoDigits(now.minute) + "Z @:" + request.homeBbs + "\r\n";
  }
  return message + "\r\nA preview of the reply\r\n/EX\r\n";
}

ReplyPreview previewReply(Disk& disk, Clock& clock, const PreviewRequest& request,
                          const BatchOptions& options) {
  OverlayDisk overlay(disk);
  FileSystem files(overlay, clock);
  RunConfig names;
  const ExchangeNames exchange = exchangeNamesFrom("");
  names.baseName = exchange.baseName;
  names.outboundName = exchange.outboundName;
  names.inboundName = exchange.inboundName;
  // Only this request is answered: whatever batch waits, or a run left, is not there for it.
  for (const std::string& name :
       {names.inboundName, names.baseName, claimedBatchName(names), journalFileName(names)}) {
    overlay.hide(files.hostPath(name));
  }
  // Placed after the hiding, since the inbound name is among the hidden ones.
  overlay.place(names.inboundName, previewMessage(request, clock.localTime()));
  files.forgetAll();

  SilentConsole console;
  KeptDiagnostics diagnostics;
  ReplyPreview preview;
  preview.result = runBatch(files, console, diagnostics, "", options);
  files.closeAllFiles();
  preview.diagnostics = std::move(diagnostics.lines);
  // A run also writes files such as its journal; just the changes under a reply file's name are
  // kept, in the overlay's order.
  for (OverlayDisk::Change& change : overlay.changes()) {
    if (isReplyFileName(names, change.path)) preview.replies.push_back(std::move(change));
  }
  return preview;
}

}  // namespace kestrail::check
