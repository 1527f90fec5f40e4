#pragma once
// RouteTable: the per-address rules of CARVELL.CFG (split size, hold flag, file size factor).

#include <string>
#include <string_view>

#include "core/request_message.h"
#include "core/run_config.h"

namespace kestrail {

inline constexpr std::string_view kRouteTableName = "CARVELL.CFG";

// The rule's pattern: the line up to its first blank, trimmed and upper-cased; "" for a line
// without a blank or one that begins with a blank.
std::string routePatternOf(std::string_view line);

// True when a comment line (";" after the leading blanks).
bool isRouteComment(std::string_view line);

// "LOCAL" matches an address without "."; any other pattern must occur in the address and
// either end with "." or end the address. The empty pattern matches every address.
bool routeMatches(std::string_view pattern, std::string_view senderAddress);

// Sets fileSizeLimit, splitSize and holdReplies of the request from the first rule of
// CARVELL.CFG that matches its senderAddress, or from the defaults. The file is read again for
// every request so that edits take effect at once.
void lookupRoute(const RunConfig& config, RequestMessage& request);

}  // namespace kestrail
