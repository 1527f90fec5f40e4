#pragma once
// One request, refilled for every inbound message. Run control owns it; the reply routines read
// it, change only `trailerLine` and `unreadFile`, and return the status it is logged with.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/log_status.h"
#include "platform/numbers.h"

namespace kestrail {

// A file a directory listing could not examine: its scan ended there, and the reply lists only
// the files collected before it.
struct UnreadFile {
  std::string name;  // as the host names it (else the files directory joined to its name)
  int errorNumber = 0;
};

struct RequestMessage {
  std::string senderCall;        // from the command line; upper-cased by the callsign lookup
  std::string senderName;        // from the callsign lookup; empty when unknown
  std::string homeBbs;           // from the routing lines; empty when none
  std::string senderAddress;     // senderCall + "@" + homeBbs, or senderCall
  std::string subject;           // upper case, blanks kept
  std::string replyCommandLine;  // "SP " + senderAddress + " < " + replyFromCall
  std::array<std::string, 10> subjectWords;  // slots 1 to 7 used
  std::string command;
  LogStatus status = LogStatus::ok;  // noSubject for an empty subject until it is answered
  std::string trailerLine;           // closes every reply; starts each request as bannerText
  std::string logLine;               // the last activity-log entry line written
  Real fileSizeLimit = 1500;         // 500 to 32000
  Real splitSize = 0;
  bool holdReplies = false;
  // Set by a listing whose scan a failure ended; run control tells the sysop and clears it.
  std::optional<UnreadFile> unreadFile;
};

// Text taken from an inbound message, made safe for an output file: every byte below 20h other
// than the tab becomes "?", so a requester cannot end a line or the file early and forge a
// message. Parsing and classification keep using the text unchanged.
std::string outputSafe(std::string_view inboundText);
// Appends outputSafe(inboundText) to `out` without a copy of its own.
void appendOutputSafe(std::string& out, std::string_view inboundText);

}  // namespace kestrail
