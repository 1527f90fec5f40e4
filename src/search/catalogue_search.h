#pragma once
#include <string>

#include "run/request_message.h"
#include "run/run_config.h"

namespace kestrail {

// Answers an index search ("INDEX" status) or a directory listing. `searchArgument` is the
// second subject word on entry and filesDir + the cleaned argument on return; `status` comes
// back as "OK", "Search too broad " or "None found ".
void CatalogueSearch(const RunConfig& config, RequestMessage& request, std::string& searchArgument,
                     std::string& status);

}  // namespace kestrail
