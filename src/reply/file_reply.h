#pragma once
#include "run/request_message.h"
#include "run/run_config.h"

namespace kestrail {

// Answers a file request: every subject word names a file of filesDir, sent whole with its
// chain of continuation files, or a not-available notice.
void sendFileReply(const RunConfig& config, RequestMessage& request);

}  // namespace kestrail
