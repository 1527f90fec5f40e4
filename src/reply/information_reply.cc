/*
 * Builds the reply to an information request: command line, subject, optional greeting, the
 * sysop's text in parts, then the trailer block. A single ReplyWriter takes the lines in order,
 * while a PartCutter counts the characters of the text and says when the writer must start another
 * part. The rotating line is taken first because it changes request.trailerLine, which closes the
 * reply. A missing text ends the reply early with a notice, which is not cut into parts and gets
 * no static trailer.
 */
#include "reply/information_reply.h"

#include "platform/file_search.h"
#include "platform/files.h"
#include "reply/reply_writer.h"
#include "reply/rotating_trailer.h"

namespace kestrail {

namespace {

constexpr long long kGreetingCount = 60;  // the greeting counts as a flat 60 characters

// The lines of the information text, cut into "Split #" parts. The text is read once a run
// while it stays unchanged; a very long one as a stream.
void writeInformationText(FileSystem& files, ReplyWriter& writer, PartCutter& cutter,
                          const std::string& name, const RecentStat& seen) {
  auto writeText = [&writer, &cutter](auto& information) {
    while (!information.atEnd()) {
      const std::string line = information.readLine();
      // The test comes before the write, so the line that passes the split size opens the next
      // part. With size 100 and a greeting of 60, a first line of 30 makes 90 and stays, a second
      // makes 120 and moves to part 2.
      if (cutter.count(static_cast<long long>(line.size()))) {
        writer.cutPart("Split #", " > Information", cutter.partNumber());
      }
      writer.writeLine(line);
    }
  };
  if (const auto text = files.keptText(name, KeptOpen::read, kMostKeptBytes, seen)) {
    TextLines information(*text, name);
    writeText(information);
  } else {
    TextReader information(files, name);
    writeText(information);
    information.close();
  }
}

}  // namespace

LogStatus sendInformationReply(FileSystem& files, const RunConfig& config, RequestMessage& request,
                               RunJournal& journal) {
  LogStatus status = request.status;
  // The rotation advances on every information reply, also when the text is missing.
  const std::string rotatingLine = takeRotatingLine(files, config, journal);
  // A line that was taken brings its own CR LF, so an empty trailer line still goes in front and
  // only a rotation that gave nothing is skipped.
  if (!rotatingLine.empty()) request.trailerLine = rotatingLine + request.trailerLine;

  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::yes, RecordName::yes);
  writer.writeLine(request.replyCommandLine);
  writer.ensureStaticTrailer();

  const std::string informationName = journal.opening(config.homeDir + "KESTRAIL.REP");
  const FoundFile found = FileSearch(files, informationName).nextFile();
  if (found.name != "KESTRAIL.REP") {
    writer.writeLine("File not found > Information");
    if (nameIsPresentStrict(request.senderName)) {
      writer.writeLine("Sorry, " + request.senderName);
      writer.writeLine("");
    }
    writer.writeLine("The information file has not been provided by the sysop at this time");
    writer.finishReply();
    return status;
  }

  if (status == LogStatus::noSubject) {
    writer.writeLine("No request > Sent Information");
    status = LogStatus::blankSubject;
  } else {
    writer.writeLine("RE: " + config.baseName + " > Information");
  }

  long long initialCount = 0;
  if (nameIsPresentStrict(request.senderName)) {
    writer.writeLine("Hello " + request.senderName + ", here is the information you requested");
    writer.writeLine("");
    initialCount = kGreetingCount;
  }

  PartCutter cutter(request.splitSize, initialCount);
  writeInformationText(files, writer, cutter, informationName, found.seen);
  writer.copyStaticTrailer();
  writer.finishReply();
  return status;
}

}  // namespace kestrail
