#pragma once
#include <string>
#include <string_view>

#include "run/request_message.h"
#include "run/run_config.h"

namespace kestrail {

// Answers a file request: every subject word names a file of filesDir, sent whole with its
// chain of continuation files, or a not-available notice.
void sendFileReply(const RunConfig& config, RequestMessage& request);

// The file a continuation line names (the line with its closing blank appended): the first
// blank-ended token holding a ".", made of its digits, capitals and points only; "" for none.
std::string scanContinuationLine(std::string_view line);

}  // namespace kestrail
