#include "reply/file_reply.h"

#include <set>
#include <string>

#include "errors/run_state.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/text.h"
#include "reply/reply_writer.h"
#include "reply/rotating_trailer.h"

namespace kestrail {

namespace {

constexpr std::size_t kLastWordSlot = 7;

bool isNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '.';
}

// Trailer line and "/EX": the end of a message that another of the same request follows.
void writeShortEnding(const RequestMessage& request, ReplyWriter& writer) {
  writer.writeLine(request.trailerLine);
  writer.writeLine("/EX");
}

// Static trailer, rotating line (with the empty line its CR LF makes), trailer line, "/EX".
void writeFullEnding(const RunConfig& config, const RequestMessage& request, ReplyWriter& writer) {
  writer.copyStaticTrailer();
  const std::string rotatingLine = takeRotatingLine(config);
  if (!rotatingLine.empty()) writer.writeLine(rotatingLine);
  writeShortEnding(request, writer);
}

}  // namespace

std::string scanContinuationLine(std::string_view line) {
  std::string name;
  for (char c : line) {
    if (isNameCharacter(c)) {
      name += c;
    } else if (c == ' ') {
      if (containsText(name, ".")) return name;
      name.clear();
    }
    // Every other character is skipped: it neither joins the name nor ends the token.
  }
  return "";  // callers append the closing blank, so a name is always ended by one
}

void sendFileReply(const RunConfig& config, RequestMessage& request) {
  ReplyWriter writer(config, request);
  std::size_t wordIndex = 1;
  std::string continuedFrom;
  bool continuationNamed = false;
  // Files already sent for this request: a chain that names one of them again ends there.
  std::set<std::string> sentNames;

  std::string currentName = request.subjectWords[wordIndex];
  while (!currentName.empty()) {
    writer.openReplyFile(HonourHold::no, RecordName::no);
    const std::string path = config.filesDir + currentName;
    lastFileOpened = path;
    // Only a bare 8.3 name that the search gives back unchanged is sent, so wildcards,
    // directories and long names never reach a file outside the files directory.
    const bool found = findFirstFile(path) == currentName;

    if (found) {
      writer.writeLine(request.replyCommandLine);
      writer.writeLine("Located > " + outputSafe(currentName));
      if (nameIsPresentLoose(request.senderName))
        writer.writeText("Hello " + request.senderName + ",");
      writer.writeLine(continuedFrom.empty()
                           ? std::string("Here is the file you requested")
                           : "This file is continued from " + outputSafe(continuedFrom));
      TextReader source(path);
      continuedFrom = currentName;
      sentNames.insert(currentName);
      currentName.clear();
      while (!source.atEnd()) {
        std::string line = source.readLine();
        if (containsText(upperCase(line), "CONTINUED")) {
          line += ' ';
          // The first continuation line that names a file decides; later ones are sent as
          // they stand and never lengthen that name.
          if (currentName.empty()) {
            currentName = scanContinuationLine(line);
            continuationNamed = !currentName.empty();
          }
        }
        writer.writeLine(line);
      }
      source.close();
      if (!currentName.empty() && sentNames.contains(currentName)) {
        // A chain back to a file already sent would never end: it counts as naming none.
        currentName.clear();
        continuationNamed = false;
      }
      if (!currentName.empty()) {
        writeShortEnding(request, writer);
        continue;  // the continuation file, same word index
      }
      writeFullEnding(config, request, writer);
    } else {
      const std::string shownName = outputSafe(currentName);
      writer.writeLine(request.replyCommandLine);
      writer.writeLine("File not found > " + shownName);
      if (nameIsPresentStrict(request.senderName))
        writer.writeText("Sorry, " + request.senderName + " ");
      writer.writeLine(shownName + " is not available");
      if (!continuationNamed) {
        writer.writeLine("Did you request it properly ?");
        writer.writeLine("Send a (P) message to " + config.baseName + " @ " + config.bbsCall +
                         " Subject H ");
        writer.writeLine("for complete operating instructions.");
      } else {
        writer.writeLine("");
      }
      if (wordIndex < kLastWordSlot && !request.subjectWords[wordIndex + 1].empty()) {
        writeShortEnding(request, writer);
      } else {
        writeFullEnding(config, request, writer);
      }
    }

    continuedFrom.clear();
    ++wordIndex;
    currentName = wordIndex <= kLastWordSlot ? request.subjectWords[wordIndex] : std::string();
  }
  writer.closeReplyFile();
}

}  // namespace kestrail
