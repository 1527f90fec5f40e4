#include "run/route_table.h"

#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

std::string routePatternOf(std::string_view line) {
  std::size_t blank = findText(line, " ");
  if (blank == 0) return "";
  return upperCase(trimBlanks(leftPart(line, blank)));
}

bool isRouteComment(std::string_view line) { return leftPart(trimLeadingBlanks(line), 1) == ";"; }

bool routeMatches(std::string_view pattern, std::string_view senderAddress) {
  if (pattern == "LOCAL" && !containsText(senderAddress, ".")) return true;
  if (!pattern.empty() && !containsText(senderAddress, pattern)) return false;
  return (!pattern.empty() && pattern.back() == '.') ||
         rightPart(senderAddress, pattern.size()) == pattern;
}

namespace {

// Takes split size, hold flag and size factor from the rule that matched.
void applyRule(std::string_view line, std::string_view pattern, const RunConfig& config,
               RequestMessage& request) {
  request.splitSize =
      static_cast<Real>(numericValue(trimLeadingBlanks(middlePart(line, pattern.size() + 1))));
  if (containsText(upperCase(line), "HOLD")) request.holdReplies = true;
  std::size_t star = findText(line, "*");
  if (star != 0) {
    Real sizeFactor = static_cast<Real>(numericValue(middlePart(line, star + 1)));
    request.fileSizeLimit = config.defaultFileSizeLimit * sizeFactor;
  }
}

}  // namespace

void lookupRoute(const RunConfig& config, RequestMessage& request) {
  request.fileSizeLimit = config.defaultFileSizeLimit;
  request.holdReplies = false;
  request.splitSize = 0;
  if (findFirstFile(kRouteTableName).size() > 5) {
    TextReader table(kRouteTableName);
    while (!table.atEnd()) {
      std::string line = table.readLine();
      if (isRouteComment(line)) continue;
      std::string pattern = routePatternOf(line);
      if (routeMatches(pattern, request.senderAddress)) {
        applyRule(line, pattern, config, request);
        break;
      }
    }
    table.close();
  }
  if (request.splitSize == 0) request.splitSize = config.defaultSplitSize;
  if (request.fileSizeLimit == 0) request.fileSizeLimit = config.defaultFileSizeLimit;
  if (request.fileSizeLimit < 500) request.fileSizeLimit = 500;
  if (request.fileSizeLimit > 32000) request.fileSizeLimit = 32000;
}

}  // namespace kestrail
