#pragma once
#include <string>

#include "run/request_message.h"
#include "run/run_config.h"

namespace kestrail {

// Answers an information or help request with homeDir + "KESTRAIL.REP", cut into "Split #"
// parts; `status` "NS" becomes "Blank Subject" when the text is sent.
void sendInformationReply(const RunConfig& config, RequestMessage& request, std::string& status);

}  // namespace kestrail
