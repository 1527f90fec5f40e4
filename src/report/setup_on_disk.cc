/*
 * Answers the report's questions with the same request and routing functions the batch uses, so an
 * answer follows the files and rules in place when it is asked.
 */
#include "report/setup_on_disk.h"

#include "reply/file_reply.h"
#include "reply/reply_writer.h"
#include "run/route_table.h"

namespace kestrail::report {

bool SetupOnDisk::fileAvailable(const std::string& name) {
  return requestedFileAvailable(files_, config_, name);
}

std::optional<HeldBy> SetupOnDisk::heldBy(const std::string& address) {
  const RouteChoice choice = chooseRoute(files_, config_, address);
  // An address without a matching rule, or whose rule does not hold replies, has no held file to
  // name.
  if (!choice.ruleMatched || !choice.limits.holdReplies) return std::nullopt;
  std::string file = heldReplyFileName(choice.limits.splitSize);
  if (file.empty()) return std::nullopt;  // the batch sends such replies to the outbound file
  return HeldBy{std::move(file), std::string(kRouteTableName) + " line " +
                                     std::to_string(choice.rule.lineNumber) + ": " +
                                     choice.rule.line};
}

}  // namespace kestrail::report
