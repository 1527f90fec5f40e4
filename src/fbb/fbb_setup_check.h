#pragma once
// What in Kestrail's working directory keeps kestrail-fbb from answering a request now: a
// missing KESTRAIL.CFG, or a files directory that would make every answer wrong ("not
// available", "No files were found"). Such a request is kept in the spool, not answered.

#include <optional>
#include <string>

#include "platform/files.h"

namespace kestrail::fbb {

// Why requests cannot be answered as the set-up stands, or std::nullopt. Reads KESTRAIL.CFG up
// to its third setting only; a file the batch cannot read at all is left to the batch.
std::optional<std::string> setupProblem(FileSystem& files);

}  // namespace kestrail::fbb
