#pragma once
// The information and help reply.

#include "core/log_status.h"
#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"

namespace kestrail {

// Answers an information or help request with homeDir + "KESTRAIL.REP", cut into "Split #"
// parts. Returns the request's status, except that an empty subject (noSubject) answered with
// the text is logged as blankSubject.
LogStatus sendInformationReply(FileSystem& files, const RunConfig& config, RequestMessage& request,
                               RunJournal& journal);

}  // namespace kestrail
