#pragma once
// The inbound message reader: finds the next message in the inbound exchange file and fills
// the header fields of the request from it.

#include <optional>
#include <string>
#include <string_view>

#include "callsign/callsign_lookup.h"
#include "core/request_message.h"
#include "core/run_config.h"
#include "platform/files.h"

namespace kestrail {

// The requester's callsign when `line` has the shape of a command line: the text from the
// second character after the first "<" up to the next blank, which must exist and must not
// be that character itself. std::nullopt otherwise.
std::optional<std::string> commandLineCallsign(std::string_view line);

// The home BBS address in a routing line: what follows its first "@" up to the next blank,
// one leading ":" removed and trailing control characters stripped. "" without an "@".
std::string homeAddressFromLine(std::string_view line);

// True when the line's first character after its leading blanks is above blank.
bool isTextLine(std::string_view line);

enum class MessageFound { no, yes };

// Reads on from the current position to the next command line and fills senderCall,
// senderName (asking `callsign`), subject, homeBbs and senderAddress.
// MessageFound::no when the file ends before a command line; reading past the end after one
// raises 62.
MessageFound readMessageHeader(TextReader& inbound, RequestMessage& request,
                               CallsignClient& callsign);

// replyCommandLine: "SP " + senderAddress (made safe for output) + " < " + replyFromCall.
void settleReplyCommandLine(RequestMessage& request, const RunConfig& config);

// Both: the header, then the reply's command line. The main loop lets the address's parts go
// in between, so a long callsign or home address is held at most twice at a time.
MessageFound readNextMessage(TextReader& inbound, const RunConfig& config, RequestMessage& request,
                             CallsignClient& callsign);

}  // namespace kestrail
