#include "run/message_reader.h"

#include <algorithm>

#include "callsign/callsign_lookup.h"
#include "platform/text.h"

namespace kestrail {

std::optional<std::string> commandLineCallsign(std::string_view line) {
  std::size_t angle = findText(line, "<");
  if (angle == 0) return std::nullopt;
  // The character directly after "<" is skipped, whatever it is.
  std::size_t start = angle + 2;
  std::size_t blank = findText(line, " ", start);
  if (blank == 0 || blank == start) return std::nullopt;
  return middlePart(line, start, blank - start);
}

std::string homeAddressFromLine(std::string_view line) {
  std::string padded = std::string(line) + " ";
  std::size_t at = findText(padded, "@");
  if (at == 0) return "";
  std::size_t blank = findText(padded, " ", at + 1);
  std::string address = middlePart(padded, at + 1, blank - at - 1);
  if (leftPart(address, 1) == ":") address.erase(0, 1);
  while (!address.empty() && !isAboveBlank(address.back())) address.pop_back();
  return address;
}

bool isTextLine(std::string_view line) {
  std::string rest = trimLeadingBlanks(line);
  return !rest.empty() && isAboveBlank(rest.front());
}

namespace {

bool endsRoutingWalk(std::string_view line) {
  return upperCase(leftPart(trimLeadingBlanks(line), 3)) == "/EX" || !containsText(line, "R:");
}

// The line that names the requester's home BBS: the last routing line before the first line
// that is not one, or the first text line of the body. std::nullopt when that first text line
// has no "@" (no home address, even if routing lines follow).
std::optional<std::string> homeAddressLine(TextReader& inbound) {
  std::string current;
  // At least one body line is always read.
  do {
    current = inbound.readLine();
  } while (!inbound.atEnd() && !isTextLine(current));
  if (!containsText(current, "@")) return std::nullopt;
  // Lines are moved, never copied: a body line can be very long.
  if (inbound.atEnd()) return current;
  std::string previous;
  while (!inbound.atEnd()) {
    previous = std::move(current);
    current = inbound.readLine();
    if (endsRoutingWalk(current)) break;
  }
  return previous;
}

}  // namespace

MessageFound readNextMessage(TextReader& inbound, const RunConfig& config, RequestMessage& request,
                             CallsignClient& callsign) {
  std::optional<std::string> sender;
  while (!sender) {
    if (inbound.atEnd()) return MessageFound::no;
    sender = commandLineCallsign(inbound.readLine());
  }
  request.senderCall = *sender;
  // A name found for one requester must never greet the next.
  request.senderName = "";
  CallsignLookup(callsign, request.senderCall, request.senderName);
  // Upper-cased where it lies: a subject line can be very long.
  request.subject = inbound.readLine();
  std::transform(request.subject.begin(), request.subject.end(), request.subject.begin(),
                 upperCaseChar);

  request.homeBbs = "";
  request.senderAddress = request.senderCall;
  std::optional<std::string> candidate = homeAddressLine(inbound);
  if (candidate && containsText(*candidate, "@")) {
    request.homeBbs = homeAddressFromLine(*candidate);
    request.senderAddress = request.senderCall + "@" + request.homeBbs;
  }
  // The reply's command line is imported by the BBS as a command: no stranger's byte may end
  // it early.
  request.replyCommandLine =
      "SP " + outputSafe(request.senderAddress) + " < " + config.replyFromCall;
  return MessageFound::yes;
}

}  // namespace kestrail
