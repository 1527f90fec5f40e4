#include "reply/file_reply.h"

#include <set>
#include <string>

#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/line_scan.h"
#include "platform/text.h"
#include "reply/reply_writer.h"
#include "reply/rotating_trailer.h"

namespace kestrail {

namespace {

constexpr std::size_t kLastWordSlot = 7;

// The characters of a file name that a continuation line names: digits, capitals and ".".
bool isContinuationNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '.';
}

// Trailer line and "/EX": the end of a message that another of the same request follows.
void writeShortEnding(const RequestMessage& request, ReplyWriter& writer) {
  writer.writeLine(request.trailerLine);
  writer.endMessage();
}

// Static trailer, rotating line (with the empty line its CR LF makes), trailer line, "/EX".
void writeFullEnding(const RunConfig& config, const RequestMessage& request, ReplyWriter& writer) {
  writer.copyStaticTrailer();
  const std::string rotatingLine = takeRotatingLine(writer.files(), config, writer.journal());
  if (!rotatingLine.empty()) writer.writeLine(rotatingLine);
  writeShortEnding(request, writer);
}

}  // namespace

bool requestedFileAvailable(FileSystem& files, const RunConfig& config, std::string_view name) {
  return isShortFileName(name) &&
         findFirstFile(files, config.filesDir + std::string(name), Yield::publishedFiles) == name;
}

std::string scanContinuationLine(std::string_view line) {
  std::string name;
  for (char c : line) {
    if (isContinuationNameCharacter(c)) {
      name += c;
    } else if (c == ' ') {
      if (containsText(name, ".")) return name;
      name.clear();
    }
    // Every other character is skipped: it neither joins the name nor ends the token.
  }
  return "";  // callers append the closing blank, so a name is always ended by one
}

namespace {

// One file request while its messages are written.
struct FileReply {
  const RunConfig& config;
  const RequestMessage& request;
  ReplyWriter& writer;
  std::string continuedFrom;  // the file the next one continues; "" for a requested file
  bool continuationNamed = false;
  // Files already sent for this request: a chain that names one of them again ends there.
  std::set<std::string> sentNames;
};

// Copies the file's lines into the reply; returns the file its continuation line names, or "".
// Runs of plain lines go over in blocks as they lie in the file; every other line is handled
// on its own.
std::string copyFileLines(FileReply& reply, const std::string& path) {
  std::string next;
  TextReader source(reply.writer.files(), path);
  LineBlocks pieces(source, "CONTINUED");
  LineBlocks::Piece piece;
  while (pieces.next(piece)) {
    if (piece.isBlock) {
      // The block goes out as it lies in the file: copied there within the system.
      reply.writer.copyLines(source, piece.block, piece.offset);
      continue;
    }
    std::string& line = piece.line;
    if (piece.lineHoldsWord) {  // the line, upper-cased, holds "CONTINUED"
      line += ' ';
      // The first continuation line that names a file decides; later ones are sent as they
      // stand and never lengthen that name.
      if (next.empty()) {
        next = scanContinuationLine(line);
        reply.continuationNamed = !next.empty();
      }
    }
    reply.writer.writeLine(line);
  }
  source.close();
  return next;
}

// Sends a file that was found; returns the continuation file to send next, or "".
std::string sendFoundFile(FileReply& reply, const std::string& name, const std::string& path) {
  ReplyWriter& writer = reply.writer;
  writer.writeLine(reply.request.replyCommandLine);
  writer.writeLine("Located > " + outputSafe(name));
  if (nameIsPresentLoose(reply.request.senderName))
    writer.writeText("Hello " + reply.request.senderName + ",");
  writer.writeLine(reply.continuedFrom.empty()
                       ? std::string("Here is the file you requested")
                       : "This file is continued from " + outputSafe(reply.continuedFrom));
  reply.continuedFrom = name;
  reply.sentNames.insert(name);
  std::string next = copyFileLines(reply, path);
  if (!next.empty() && reply.sentNames.contains(next)) {
    // A chain back to a file already sent would never end: it counts as naming none.
    next.clear();
    reply.continuationNamed = false;
  }
  if (!next.empty()) {
    writeShortEnding(reply.request, writer);
  } else {
    writeFullEnding(reply.config, reply.request, writer);
  }
  return next;
}

// The notice for a file that is not available; `moreWords` when another word follows.
void sendNotAvailable(FileReply& reply, const std::string& name, bool moreWords) {
  ReplyWriter& writer = reply.writer;
  writer.writeLine(reply.request.replyCommandLine);
  // The name is a stranger's word of any length: written safe in place, never copied whole.
  writer.writeText("File not found > ");
  writer.writeSafeText(name);
  writer.writeLine("");
  if (nameIsPresentStrict(reply.request.senderName))
    writer.writeText("Sorry, " + reply.request.senderName + " ");
  writer.writeSafeText(name);
  writer.writeLine(" is not available");
  if (!reply.continuationNamed) {
    writer.writeLine("Did you request it properly ?");
    writer.writeLine("Send a (P) message to " + reply.config.baseName + " @ " +
                     reply.config.bbsCall + " Subject H ");
    writer.writeLine("for complete operating instructions.");
  } else {
    writer.writeLine("");
  }
  if (moreWords) {
    writeShortEnding(reply.request, writer);
  } else {
    writeFullEnding(reply.config, reply.request, writer);
  }
}

}  // namespace

LogStatus sendFileReply(FileSystem& files, const RunConfig& config, RequestMessage& request,
                        RunJournal& journal) {
  ReplyWriter writer(files, config, request, journal);
  FileReply reply{config, request, writer, {}, false, {}};
  for (std::size_t wordIndex = 1; wordIndex <= kLastWordSlot; ++wordIndex) {
    const std::string& word = request.subjectWords[wordIndex];
    if (word.empty()) break;
    // The requested file, then each continuation file it chains to under the same word.
    std::string continuation;
    const std::string* name = &word;
    while (!name->empty()) {
      writer.openReplyFile(HonourHold::no, RecordName::no);
      const std::string& recorded = journal.opening(config.filesDir, *name);
      if (requestedFileAvailable(files, config, *name)) {
        // A copy: `recorded` is the journal's last file opened, which sending the file changes.
        const std::string path = recorded;  // NOLINT(performance-unnecessary-copy-initialization)
        continuation = sendFoundFile(reply, *name, path);
        name = &continuation;
      } else {
        const bool moreWords =
            wordIndex < kLastWordSlot && !request.subjectWords[wordIndex + 1].empty();
        sendNotAvailable(reply, *name, moreWords);
        break;
      }
    }
    reply.continuedFrom.clear();
  }
  writer.closeReplyFile();
  return request.status;
}

}  // namespace kestrail
