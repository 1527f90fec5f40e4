/*
 * Searches the published index files for a word and writes the matching lines into the reply,
 * grouped by index. Headings are written only once a match turns up, so a search without matches
 * gets a different reply altogether. The bytes of the matched lines are summed across all indexes,
 * and the search ends early with a notice when they come too near the requester's size limit.
 */
#include "search/index_search.h"

#include <string>

#include "platform/clock.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/line_scan.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

namespace {

// The room kept free beside the matched lines when they are held against the size limit.
constexpr long long kLimitReserve = 100;
constexpr std::size_t kPrintZoneWidth = 14;

void writeResultsHead(SearchReply& reply, std::string_view searchWord) {
  writeResultGreeting(reply);
  reply.writer.writeLine("A search of the database indexes at " + reply.config.bbsCall + " on " +
                         dateText(reply.writer.files().clock()) + " at " +
                         timeText(reply.writer.files().clock()));
  reply.writer.writeLine("for { " + outputSafe(searchWord) + " } found the following ");
}

void writeLimitNotice(SearchReply& reply) {
  reply.writer.writeLine("");
  reply.writer.writeLine(
      "The maximum filesize set by the sysop  has been reached,  more files are");
  reply.writer.writeLine(
      "probably available if you narrow the search criteria in the next request");
  reply.writer.writeLine("");
}

void writeNothingFound(SearchReply& reply, std::string_view searchWord, int indexCount) {
  const std::string& name = reply.request.senderName;
  if (nameIsPresentByLength(name)) {
    std::string hello = "Hello " + name;
    // Padding runs to the next multiple of 14 and adds at least one blank. A five-letter name
    // gives 11 characters and 3 blanks; an eight-letter name gives exactly 14 and gets a full 14
    // more.
    hello.append(kPrintZoneWidth - hello.size() % kPrintZoneWidth, ' ');  // the next print zone
    reply.writer.writeLine(hello + " here is the information you requested" + reply.config.crlf);
  }
  reply.writer.writeLine("A search of " + wholeNumberText(indexCount) + " database indexes at " +
                         reply.config.bbsCall + " on " + dateText(reply.writer.files().clock()) +
                         " at " + timeText(reply.writer.files().clock()));
  reply.writer.writeLine("found nothing matching your search criteria of " +
                         outputSafe(searchWord));
}

}  // namespace

void writeIndexSearch(SearchReply& reply, std::string_view searchWord) {
  const std::string& filesDir = reply.config.filesDir;
  const double limit = reply.request.fileSizeLimit;
  // This flag and the byte sum last for the whole search, while the index heading flag starts
  // afresh with each file. An index without matches therefore leaves no heading.
  bool resultsStarted = false;
  long long matchedBytes = 0;
  int indexCount = 0;

  // Only published index files are searched, as only published files are sent.
  FileSearch indexes(reply.writer.files(), filesDir + "*.IDX", Yield::publishedFiles);
  for (std::string name = indexes.next(); !name.empty(); name = indexes.next()) {
    bool indexHeaderWritten = false;
    // Streamed in blocks, so a huge index costs no more memory than its longest line; only the
    // lines that hold the word are built.
    TextReader index(reply.writer.files(), reply.writer.journal().opening(filesDir + name));
    ++indexCount;
    LinesHolding matches(index, searchWord);
    std::string line;
    while (matches.next(line)) {
      if (!resultsStarted) {
        writeResultsHead(reply, searchWord);
        resultsStarted = true;
      }
      if (!indexHeaderWritten) {
        indexHeaderWritten = true;
        reply.writer.writeLine("");
        reply.writer.writeLine("In Index " + name + "             Description ");
      }
      // The line is added before the test, so the one that goes over is not written. With a limit
      // of 1500, a sum of 1400 still passes and 1401 stops. Headings are not part of the sum.
      matchedBytes += static_cast<long long>(line.size());
      if (static_cast<double>(matchedBytes + kLimitReserve) > limit) {
        writeLimitNotice(reply);
        // Returning here leaves the remaining indexes unsearched and skips the nothing-found
        // reply.
        return;
      }
      writeCountedLine(reply, line);
    }
    index.close();
  }
  // This is also reached when there are no index files, and the reply then reports a count of
  // zero.
  if (!resultsStarted) writeNothingFound(reply, searchWord, indexCount);
}

}  // namespace kestrail
