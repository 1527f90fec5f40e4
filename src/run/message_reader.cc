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

namespace {

// The line after its leading blanks, without a copy: a line can be very long.
std::string_view withoutLeadingBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

}  // namespace

std::string homeAddressFromLine(std::string_view line) {
  // Only the address is copied, never the line: a routing line can be very long.
  const std::size_t at = line.find('@');
  if (at == std::string_view::npos) return "";
  std::string_view address = line.substr(at + 1);
  address = address.substr(0, address.find(' '));
  if (address.starts_with(':')) address.remove_prefix(1);
  while (!address.empty() && !isAboveBlank(address.back())) address.remove_suffix(1);
  return std::string(address);
}

bool isTextLine(std::string_view line) {
  const std::string_view rest = withoutLeadingBlanks(line);
  return !rest.empty() && isAboveBlank(rest.front());
}

namespace {

bool endsRoutingWalk(std::string_view line) {
  return upperCase(withoutLeadingBlanks(line).substr(0, 3)) == "/EX" || !containsText(line, "R:");
}

// The home address the deciding line names: that of the last routing line before the first
// line that is not one, or of the first text line of the body. std::nullopt when that line has
// no "@" (no home address, even if routing lines follow). Only the line being read and the
// address are held, never two lines: a routing line can be very long.
std::optional<std::string> homeAddress(TextReader& inbound) {
  auto addressIn = [](std::string_view line) -> std::optional<std::string> {
    if (!containsText(line, "@")) return std::nullopt;
    return homeAddressFromLine(line);
  };
  std::string current;
  // At least one body line is always read.
  do {
    current = inbound.readLine();
  } while (!inbound.atEnd() && !isTextLine(current));
  if (!containsText(current, "@")) return std::nullopt;
  std::optional<std::string> address = addressIn(current);  // of `current`
  if (inbound.atEnd()) return address;
  std::optional<std::string> chosen;  // of the line before `current`
  while (!inbound.atEnd()) {
    chosen = std::move(address);
    std::string().swap(current);  // gone before the next line is read
    current = inbound.readLine();
    if (endsRoutingWalk(current)) break;
    address = addressIn(current);
  }
  return chosen;
}

}  // namespace

MessageFound readMessageHeader(TextReader& inbound, RequestMessage& request,
                               CallsignClient& callsign) {
  std::optional<std::string> sender;
  while (!sender) {
    if (inbound.atEnd()) return MessageFound::no;
    sender = commandLineCallsign(inbound.readLine());
  }
  request.senderCall = std::move(*sender);
  // A name found for one requester must never greet the next.
  request.senderName = "";
  CallsignLookup(callsign, request.senderCall, request.senderName);
  // Upper-cased where it lies: a subject line can be very long.
  request.subject = inbound.readLine();
  std::transform(request.subject.begin(), request.subject.end(), request.subject.begin(),
                 upperCaseChar);

  request.homeBbs = "";
  std::string& address = request.senderAddress;
  address.clear();
  bool withHome = false;
  if (std::optional<std::string> home = homeAddress(inbound)) {
    withHome = true;
    request.homeBbs = std::move(*home);
  }
  // Made in one piece, so a long callsign or home address is not held twice while it grows.
  address.reserve(request.senderCall.size() + 1 + request.homeBbs.size());
  address += request.senderCall;
  if (withHome) (address += '@') += request.homeBbs;
  return MessageFound::yes;
}

void settleReplyCommandLine(RequestMessage& request, const RunConfig& config) {
  std::string& line = request.replyCommandLine;
  std::string().swap(line);  // a long one of the last request is not kept
  line.reserve(3 + request.senderAddress.size() + 3 + config.replyFromCall.size());
  line += "SP ";
  appendOutputSafe(line, request.senderAddress);
  line += " < ";
  line += config.replyFromCall;
}

MessageFound readNextMessage(TextReader& inbound, const RunConfig& config, RequestMessage& request,
                             CallsignClient& callsign) {
  if (readMessageHeader(inbound, request, callsign) == MessageFound::no) return MessageFound::no;
  settleReplyCommandLine(request, config);
  return MessageFound::yes;
}

}  // namespace kestrail
