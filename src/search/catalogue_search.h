#pragma once
// CatalogueSearch: the one routine behind the index search and the directory listing.

#include <string_view>

#include "core/log_status.h"
#include "core/request_kind.h"
#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"

namespace kestrail {

// Answers an index search, a listing or a filtered listing (`kind`) for `searchArgument`, the
// second subject word. Returns ok, searchTooBroad or noneFound.
LogStatus CatalogueSearch(FileSystem& files, const RunConfig& config, RequestMessage& request,
                          RunJournal& journal, std::string_view searchArgument, RequestKind kind);

}  // namespace kestrail
