#pragma once
// The spool of kestrail-fbb in Kestrail's working directory: one file per request that was
// taken on and not yet answered, FBB00001.REQ, FBB00002.REQ, ..., each holding the request in
// the exchange form. FBB offers a request to its server once only (a kept one is never offered
// again), so the spool is what answers a request that could not be answered when it came: the
// next run that can answers the spooled requests first, oldest first. A request leaves the
// spool only once its replies are in FBB's import file (or held).

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrail::fbb {

// The names of the spooled requests, oldest first.
std::vector<std::string> spooledRequests(FileSystem& files);

// Spools `exchangeText` and returns the name of its file, written in one step; a request
// already spooled with the same text is not spooled twice (its name is returned).
std::string spoolRequest(FileSystem& files, std::string_view exchangeText);

// The request a spool file holds.
std::string spooledText(FileSystem& files, const std::string& name);

// Removes a spooled request once it is answered.
void unspool(FileSystem& files, const std::string& name);

}  // namespace kestrail::fbb
