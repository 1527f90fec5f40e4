/*
 * Finds the CARVELL.CFG rule for a sender address and turns it into the limits of one request.
 * lookupRoute calls chooseRoute, which pulls rules from a RouteTableReader until routeMatches
 * accepts one; routeLimits then reads the numbers and the flag out of that rule's line. Positions
 * from findText count from 1, with 0 for not found. The order of the rules matters, as the first
 * match ends the search.
 */
#include "run/route_table.h"

#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

std::string routePatternOf(std::string_view line) {
  // In "N0BBS. 3000" the blank is at 7, so seven characters are taken and the trim drops the
  // blank.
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

bool routeTableExists(FileSystem& files) {
  return findFirstFile(files, kRouteTableName).size() > 5;
}

// Exactly one of lines_ and file_ is set here, and atEnd and readLine rely on it: without lines_
// they use file_ unchecked.
RouteTableReader::RouteTableReader(FileSystem& files, const RecentStat& seen)
    : text_(files.keptText(kRouteTableName, KeptOpen::read, kMostKeptBytes, seen)) {
  if (text_) {
    lines_.emplace(*text_, std::string(kRouteTableName));
  } else {
    file_.emplace(files, kRouteTableName);
  }
}

bool RouteTableReader::atEnd() { return lines_ ? lines_->atEnd() : file_->atEnd(); }

std::string RouteTableReader::readLine() { return lines_ ? lines_->readLine() : file_->readLine(); }

bool RouteTableReader::next(RouteRule& rule) {
  while (!atEnd()) {
    std::string line = readLine();
    ++lineNumber_;
    // A file saved with a byte-order mark: the mark is no part of the first rule.
    if (lineNumber_ == 1) line = std::string(withoutByteOrderMark(line));
    if (isRouteComment(line)) continue;
    rule.lineNumber = lineNumber_;
    // The pattern must be taken before the line is moved from.
    rule.pattern = routePatternOf(line);
    rule.line = std::move(line);
    return true;
  }
  return false;
}

void RouteTableReader::close() {
  if (file_) file_->close();
}

RouteLimits routeLimits(const RunConfig& config, const RouteRule* rule) {
  RouteLimits limits{config.defaultFileSizeLimit, 0, false};
  if (rule != nullptr) {
    const std::string& line = rule->line;
    // For "N0BBS. 3000 *3" the pattern has 6 characters, so reading starts at 7, just past it, and
    // gives 3000.
    limits.splitSize = static_cast<Real>(
        numericValue(trimLeadingBlanks(middlePart(line, rule->pattern.size() + 1))));
    if (containsText(upperCase(line), "HOLD")) limits.holdReplies = true;
    std::size_t star = findText(line, "*");
    if (star != 0) {
      Real sizeFactor = static_cast<Real>(numericValue(middlePart(line, star + 1)));
      limits.fileSizeLimit = config.defaultFileSizeLimit * sizeFactor;
    }
  }
  // Zeros are replaced before the limit is clamped, or "*0" would end at 500 instead of the
  // default. With a default of 1500, "*50" gives 75000, held to 32000, and "*-2" gives -3000,
  // raised to 500.
  if (limits.splitSize == 0) limits.splitSize = config.defaultSplitSize;
  if (limits.fileSizeLimit == 0) limits.fileSizeLimit = config.defaultFileSizeLimit;
  if (limits.fileSizeLimit < 500) limits.fileSizeLimit = 500;
  if (limits.fileSizeLimit > 32000) limits.fileSizeLimit = 32000;
  return limits;
}

RouteChoice chooseRoute(FileSystem& files, const RunConfig& config,
                        std::string_view senderAddress) {
  RouteChoice choice;
  const FoundFile found = FileSearch(files, kRouteTableName).nextFile();
  if (found.name.size() > 5) {  // the search finds CARVELL.CFG: the table is there
    RouteTableReader table(files, found.seen);
    RouteRule rule;
    // An indented or empty line has an empty pattern, which matches every address, so no rule
    // after it is reached.
    while (table.next(rule)) {
      if (routeMatches(rule.pattern, senderAddress)) {
        choice.ruleMatched = true;
        choice.rule = std::move(rule);
        break;
      }
    }
    table.close();
  }
  choice.limits = routeLimits(config, choice.ruleMatched ? &choice.rule : nullptr);
  return choice;
}

void lookupRoute(FileSystem& files, const RunConfig& config, RequestMessage& request) {
  const RouteLimits limits = chooseRoute(files, config, request.senderAddress).limits;
  request.fileSizeLimit = limits.fileSizeLimit;
  request.splitSize = limits.splitSize;
  request.holdReplies = limits.holdReplies;
}

}  // namespace kestrail
