/*
 * Writes lines of a search reply: a counted line goes through the cutter before the writer, so a
 * continuation frame lands ahead of the line that crosses, while the greeting is written without
 * being counted.
 */
#include "search/search_reply.h"

namespace kestrail {

void writeSearchPartFrame(SearchReply& reply, int partNumber) {
  reply.writer.cutPart(kSearchPartLabel, reply.partSubjectTail, partNumber);
}

void writeCountedLine(SearchReply& reply, std::string_view line) {
  if (reply.cutter.count(static_cast<long long>(line.size())))
    writeSearchPartFrame(reply, reply.cutter.partNumber());
  reply.writer.writeLine(line);
}

void writeResultGreeting(SearchReply& reply) {
  const std::string& name = reply.request.senderName;
  if (!nameIsPresentByLength(name)) return;
  reply.writer.writeLine("Hello " + name + ", here is the information you requested" +
                         reply.config.crlf);
}

}  // namespace kestrail
