#pragma once
// The writer of reply messages into the outbound exchange file or the held reply file.

#include <memory>
#include <string>
#include <string_view>

#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace kestrail {

enum class HonourHold { no, yes };
enum class RecordName { no, yes };

class ReplyWriter {
 public:
  ReplyWriter(FileSystem& files, const RunConfig& config, const RequestMessage& request,
              RunJournal& journal);
  ~ReplyWriter();

  // Closes the reply file if open, chooses the held file (honourHold and holdReplies) or the
  // outbound file, records the name as the last file opened when asked, opens it for appending
  // and records it in the run's journal.
  void openReplyFile(HonourHold honourHold, RecordName recordName);
  // The message's lines: no line of them ever begins with what the BBS reads as a command of
  // its import (see beginsBbsCommand): such a line gets one blank in front, so a text line
  // "/EX" is sent as " /EX" and never ends the message early.
  void writeLine(std::string_view text);  // text + CR LF
  void writeText(std::string_view text);  // no line end
  // Whole lines that already end in CR LF and hold no other CR or LF, as writeLine writes each.
  void writeLines(std::string_view lines);
  // The same for lines that lie unchanged at `offset` of `source`: copied within the system
  // where it can (TextWriter::copyLines).
  void copyLines(TextReader& source, std::string_view lines, std::int64_t offset);
  // The line "/EX" that ends a message.
  void endMessage();
  // `text` with every byte below 20h but the tab written as "?" (see outputSafe), in pieces.
  void writeSafeText(std::string_view text);
  // The continuation frame opening part `partNumber`: "", "Continued in " + label + n, "/EX",
  // command line, label + n + subjectTail, "Continued from " + label + (n - 1), "".
  void cutPart(std::string_view label, std::string_view subjectTail, int partNumber);
  // Records homeDir + "KESTRAIL.TRL" as the last file opened, opens it for appending (creating
  // it empty) and closes it again; gives its content (nullptr when it is too long to be kept:
  // it is then read as a stream). Read once a run while it stays unchanged (FileSystem::
  // keptText).
  std::shared_ptr<const std::string> ensureStaticTrailer();
  // ensureStaticTrailer, then copies every line of the static trailer, each with CR LF.
  void copyStaticTrailer();
  // The closing block of an information or catalogue reply: "", the trailer line, "", "/EX";
  // then closes the reply file.
  void finishReply();
  void closeReplyFile();

  // Where the routine writing this reply records the files it opens.
  RunJournal& journal() { return journal_; }
  FileSystem& files() { return files_; }

 private:
  const RunConfig& config_;
  const RequestMessage& request_;
  FileSystem& files_;
  RunJournal& journal_;
  // Runs `write` on the reply file. Its bytes may reach the disk later, with others: a failure
  // then names, as the last file opened, the file recorded when the first of the failing bytes
  // was produced, as if every line were written at once.
  template <typename Write>
  void produce(Write write);
  // Hands `text` on (with CR LF when `lineEnd`), a blank put before every line of it that
  // would begin with a BBS command; `write` hands on one piece as the caller asked for it.
  template <typename Write>
  void writeGuarded(std::string_view text, bool lineEnd, Write write);
  // Hands on what was held back at a line start as it stands.
  void releaseHeldHead();
  void noteProducer();  // the last file opened now produces the buffered bytes

  std::unique_ptr<TextWriter> file_;
  std::string fileName_;       // the name file_ was opened under
  std::string producedUnder_;  // the last file opened when the buffered bytes began
  bool atLineStart_ = true;
  // The first bytes of a line ("/", "/E", ...) held back until the bytes after them tell
  // whether the line would begin with a BBS command.
  std::string heldHead_;
};

// True when the BBS (LinFBB) takes a line of an imported message that begins as `line` does
// for a command: "/EX" (the end of the message) or "/AB" (the message dropped), in any letter
// case and whatever follows, at the very start of the line.
bool beginsBbsCommand(std::string_view line);

// homeDir + "KESTRAIL.TRL", the sysop's static trailer.
std::string staticTrailerName(const RunConfig& config);

// "2000.OUT" for a split size of 2000: the real-number rendering without its sign blank.
std::string heldReplyFileName(Real splitSize);

// The three tests of whether the requester's name is present.
bool nameIsPresentStrict(std::string_view name);    // greater than two blanks
bool nameIsPresentLoose(std::string_view name);     // not empty
bool nameIsPresentByLength(std::string_view name);  // longer than one character

// The cutting rule: counts body characters against the split size.
class PartCutter {
 public:
  PartCutter(Real splitSize, long long initialCount)
      : splitSize_(splitSize), count_(initialCount) {}
  // Adds `length`; true when the count now exceeds the split size: the count restarts at 0,
  // the part number goes up, and the caller writes cutPart(partNumber()) before the line.
  bool count(long long length) {
    count_ += length;
    if (static_cast<double>(count_) > static_cast<double>(splitSize_)) {
      count_ = 0;
      ++part_;
      return true;
    }
    return false;
  }
  void setCount(long long count) { count_ = count; }
  int partNumber() const { return part_; }

 private:
  Real splitSize_;
  long long count_;
  int part_ = 1;
};

}  // namespace kestrail
