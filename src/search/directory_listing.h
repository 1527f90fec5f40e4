#pragma once
// The directory listing: the files of the files directory that match a pattern, with their
// lengths, sorted and laid out four to a line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_status.h"
#include "core/run_journal.h"
#include "platform/file_search.h"
#include "platform/numbers.h"
#include "search/search_reply.h"

namespace kestrail {

inline constexpr std::size_t kMaxListingEntries = 600;
// From this many entries on the requester is told to narrow the search.
inline constexpr std::size_t kMoreDataEntries = 599;
inline constexpr std::size_t kGridCellWidth = 20;
inline constexpr std::size_t kGridLineWidth = 79;

// The name padded with blanks to 13 characters, then the length in decimal: "TS4ANT.TXT   2345".
std::string listingEntry(std::string_view name, std::int64_t length);

// True when the pattern could name a file outside the files directory.
bool patternLeavesFilesDirectory(std::string_view pattern);

struct ListingScan {
  std::vector<std::string> entries;      // in directory order
  int oversizeCount = 0;                 // matched but longer than the limit
  int namesMeasured = 0;                 // names opened and measured, oversize ones included
  std::optional<UnreadFile> unreadFile;  // the file whose failure ended the scan
};

// Examines the names `search` yields, in its order, until it ends or kMaxListingEntries entries
// are collected. Lengths come from the search; files over `limit` are counted but never read;
// with `contentText` a file is kept only when its bytes but the last, upper-cased, hold that
// text. A file that cannot be opened or read ends the scan; the entries collected before it are
// kept, and the file and its error are in `unreadFile`. Every file examined is recorded in
// `journal` as if opened.
ListingScan scanListing(FileSearch& search, std::string_view filesDir, Real limit,
                        const std::optional<std::string>& contentText, RunJournal& journal);

// One step of writing the grid: an output line, or the frame that opens part `partNumber`.
struct GridStep {
  enum class Kind { line, cut };
  Kind kind;
  std::string text;  // the line, for Kind::line
  int partNumber;    // for Kind::cut
};

// Lays out the sorted entries in cells of 20 characters, four cells to a line of 79
// characters, counting each cell against the split size from a count of 120.
std::vector<GridStep> layOutGrid(const std::vector<std::string>& entries, PartCutter& cutter);

// Writes the body of a listing reply for the cleaned `pattern`; returns ok, searchTooBroad or
// noneFound. A file the scan could not examine is left in `reply.unreadFile`.
LogStatus writeDirectoryListing(SearchReply& reply, std::string_view pattern,
                                const std::optional<std::string>& contentText);

}  // namespace kestrail
