#pragma once
// What a request asks for, as its subject words classify it.

namespace kestrail {

enum class RequestKind {
  information,      // I, INFO, ?, H, HELP or an empty subject
  indexSearch,      // INDEX word
  listing,          // W, WHAT, L, LIST with a pattern
  filteredListing,  // W or INDEX with a pattern and content words
  fileRequest,      // anything else: each word names a file
};

}  // namespace kestrail
