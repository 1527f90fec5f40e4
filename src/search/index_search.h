#pragma once
// The index search: every catalogue line of the files directory's *.IDX files that holds the
// search word, within the requester's file size limit.

#include <string_view>

#include "search/search_reply.h"

namespace kestrail {

// Writes the body of an index-search reply (greeting, heading, matched lines or the not-found
// lines). The reply's head is already written; its trailer block follows.
void writeIndexSearch(SearchReply& reply, std::string_view searchWord);

}  // namespace kestrail
