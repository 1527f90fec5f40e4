#include "fbb/fbb_server_file.h"

#include "platform/text.h"

namespace kestrail::fbb {

namespace {

struct Line {
  std::string_view text;  // without its line end
  bool ended = false;     // false only for a last line without LF
};

// Takes the next line off `rest`: up to an LF, a CR directly before it belonging to the end.
Line takeLine(std::string_view& rest) {
  std::size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) {
    Line last{rest, false};
    rest = {};
    return last;
  }
  std::size_t textEnd = lf > 0 && rest[lf - 1] == '\r' ? lf - 1 : lf;
  Line line{rest.substr(0, textEnd), true};
  rest.remove_prefix(lf + 1);
  return line;
}

void appendLine(std::string& into, const Line& line) {
  into.append(line.text);
  if (line.ended) into.append("\r\n");
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool isRoutingLine(std::string_view line) { return startsWith(line, "R:"); }

std::string_view firstLineOf(std::string_view text) { return takeLine(text).text; }

// The routing lines that stand first in `body` (the text after the subject line): the BID
// after the first "$:" that holds one, up to a blank or the line end; "" when none does.
std::string bidOfRoutingLines(std::string_view body) {
  while (!body.empty()) {
    std::string_view line = takeLine(body).text;
    if (!isRoutingLine(line)) break;
    std::size_t field = line.find("$:");
    if (field == std::string_view::npos) continue;
    std::string_view bid = line.substr(field + 2);
    bid = bid.substr(0, bid.find(' '));
    if (!bid.empty()) return std::string(bid);
  }
  return "";
}

// Puts FBB's moved end of a cut subject back: a first body line followed by a routing line,
// after a subject of FBB's full length. `body` then starts at the routing lines.
bool rejoinSubject(Line& subject, std::string& subjectText, std::string_view& body) {
  if (subject.text.size() != kFbbSubjectLength || !subject.ended) return false;
  std::string_view rest = body;
  Line moved = takeLine(rest);
  if (!moved.ended || isRoutingLine(moved.text)) return false;
  if (!isRoutingLine(firstLineOf(rest))) return false;
  subjectText = std::string(subject.text);
  if (!trimBlanks(moved.text).empty()) subjectText += " " + std::string(trimBlanks(moved.text));
  subject.text = subjectText;
  body = rest;
  return true;
}

// The addressee: the second word of the command line, up to a blank, "@" or "<".
std::string addresseeOf(std::string_view commandLine) {
  std::size_t start = commandLine.find(' ');
  if (start == std::string_view::npos) return "";
  start = commandLine.find_first_not_of(' ', start);
  if (start == std::string_view::npos) return "";
  std::size_t end = commandLine.find_first_of(" @<", start);
  if (end == std::string_view::npos) end = commandLine.size();
  return std::string(commandLine.substr(start, end - start));
}

}  // namespace

std::optional<ServerFileMessage> convertServerFile(std::string_view serverFile,
                                                   std::string_view bbsAddress) {
  std::string_view rest = serverFile;
  Line command = takeLine(rest);
  std::string_view line = command.text;
  // The reader skips the character after "<" and takes the callsign up to the next blank.
  std::size_t angle = line.find('<');
  if (angle == std::string_view::npos || angle + 2 >= line.size() || line[angle + 1] != ' ' ||
      line[angle + 2] == ' ') {
    return std::nullopt;
  }
  std::size_t callStart = angle + 2;
  std::size_t callEnd = line.find(' ', callStart);
  if (callEnd == std::string_view::npos) callEnd = line.size();

  ServerFileMessage message;
  message.senderCall = std::string(line.substr(callStart, callEnd - callStart));
  message.serverName = addresseeOf(line.substr(0, angle));

  Line subject = takeLine(rest);
  std::string subjectText;
  message.subjectRejoined = rejoinSubject(subject, subjectText, rest);
  message.bid = bidOfRoutingLines(rest);

  Line converted = command;
  std::string commandLine;
  if (line.find_first_not_of(' ', callEnd) == std::string_view::npos) {
    commandLine = std::string(line.substr(0, callEnd)) + " $" + message.bid;
    converted.text = commandLine;
  }
  message.exchangeText.reserve(serverFile.size() + commandLine.size() + 64);
  appendLine(message.exchangeText, converted);
  appendLine(message.exchangeText, subject);
  if (!bbsAddress.empty() && subject.ended && !isRoutingLine(firstLineOf(rest))) {
    message.exchangeText += "R:@:" + std::string(bbsAddress) + "\r\n";
    message.routingAdded = true;
  }
  while (!rest.empty()) appendLine(message.exchangeText, takeLine(rest));
  return message;
}

std::string exchangeBaseName(std::string_view serverName) {
  auto isNameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  if (serverName.empty() || serverName.size() > 8) return "MSGXCH";
  for (char c : serverName) {
    if (!isNameChar(c)) return "MSGXCH";
  }
  return upperCase(serverName);
}

}  // namespace kestrail::fbb
