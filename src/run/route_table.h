#pragma once
// RouteTable: the per-address rules of CARVELL.CFG (split size, hold flag, file size factor).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/request_message.h"
#include "core/run_config.h"
#include "platform/files.h"
#include "platform/numbers.h"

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

// One rule line of CARVELL.CFG: its line number (counting from 1, comments included), the
// line as it stands and its pattern.
struct RouteRule {
  long long lineNumber = 0;
  std::string line;
  std::string pattern;
};

// True when CARVELL.CFG is there to be read (a file-name search finds it).
bool routeTableExists(FileSystem& files);

// Reads the rules of CARVELL.CFG in the current directory in file order, passing over comments.
// The table is read once a run while it stays unchanged (FileSystem::keptText); `seen` is the
// stat a search for it just made.
class RouteTableReader {
 public:
  // Opens CARVELL.CFG; 53 when it is missing.
  explicit RouteTableReader(FileSystem& files, const RecentStat& seen = {});
  // The next rule; false at the end of the file.
  bool next(RouteRule& rule);
  void close();

 private:
  bool atEnd();
  std::string readLine();
  std::shared_ptr<const std::string> text_;
  std::optional<TextLines> lines_;  // over text_
  std::optional<TextReader> file_;  // a table too long to be kept
  long long lineNumber_ = 0;
};

// What a requester gets: the file size limit (500 to 32000), the split size and the hold flag.
struct RouteLimits {
  Real fileSizeLimit = 0;
  Real splitSize = 0;
  bool holdReplies = false;
};

// The limits `rule` gives the requesters it matches, or the defaults for `rule` null: the split
// size after the pattern, HOLD anywhere in the line, the default limit times the number after
// "*"; then a split size of 0 becomes the default, a limit of 0 the default limit, and the limit
// is held to 500 to 32000.
RouteLimits routeLimits(const RunConfig& config, const RouteRule* rule);

// The rule that decides for `senderAddress` (the first that matches; none when no rule does or
// there is no CARVELL.CFG) and the limits it gives.
struct RouteChoice {
  bool ruleMatched = false;
  RouteRule rule;
  RouteLimits limits;
};
RouteChoice chooseRoute(FileSystem& files, const RunConfig& config, std::string_view senderAddress);

// Sets fileSizeLimit, splitSize and holdReplies of the request from the first rule of
// CARVELL.CFG that matches its senderAddress, or from the defaults. The file is read again for
// every request so that edits take effect at once.
void lookupRoute(FileSystem& files, const RunConfig& config, RequestMessage& request);

}  // namespace kestrail
