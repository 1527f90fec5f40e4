#pragma once
// The file request reply.

#include <string>
#include <string_view>

#include "core/log_status.h"
#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"

namespace kestrail {

// Answers a file request: every subject word names a file of filesDir, sent whole with its
// chain of continuation files, or a not-available notice. Returns the status to log.
LogStatus sendFileReply(FileSystem& files, const RunConfig& config, RequestMessage& request,
                        RunJournal& journal);

// Whether a file request for `name` sends a file: a bare 8.3 name that the search of the files
// directory gives back unchanged, published there (platform/file_search.h). So wildcards,
// directories, long names and symbolic links leading out of the files directory never reach a
// file outside it, and a file the program may not read is not available.
bool requestedFileAvailable(FileSystem& files, const RunConfig& config, std::string_view name);

// The file a continuation line names (the line with its closing blank appended): the first
// blank-ended token holding a ".", made of its digits, capitals and points only; "" for none.
std::string scanContinuationLine(std::string_view line);

}  // namespace kestrail
