#pragma once
// The reply of one catalogue request while its body is written: the writer, the cutting rule
// and the subject tail of its continuation parts.

#include <optional>
#include <string>
#include <string_view>

#include "core/request_message.h"
#include "core/run_config.h"
#include "reply/reply_writer.h"

namespace kestrail {

inline constexpr std::string_view kSearchPartLabel = "Carvell #";

struct SearchReply {
  const RunConfig& config;
  const RequestMessage& request;
  ReplyWriter& writer;
  PartCutter cutter;
  std::string partSubjectTail;             // " >  " + filesDir + cleaned argument, output-safe
  std::optional<UnreadFile> unreadFile{};  // the file a listing's scan ended at, for run control
};

// Writes the continuation frame that opens part `partNumber`.
void writeSearchPartFrame(SearchReply& reply, int partNumber);

// Writes a body line under the cutting rule: the frame goes first when the line crosses the
// split size.
void writeCountedLine(SearchReply& reply, std::string_view line);

// "Hello " + name + ", here is the information you requested" and an empty line, when the
// requester's name is longer than one character.
void writeResultGreeting(SearchReply& reply);

}  // namespace kestrail
