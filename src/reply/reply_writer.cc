#include "reply/reply_writer.h"

#include <cmath>

#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr double kLargestHeldNumber = 99999999.0;  // eight digits

}  // namespace

ReplyWriter::ReplyWriter(FileSystem& files, const RunConfig& config, const RequestMessage& request,
                         RunJournal& journal)
    : config_(config), request_(request), files_(files), journal_(journal) {}

ReplyWriter::~ReplyWriter() {
  // A writer left by an error only needs its handle released; the error handler does the rest.
  try {
    closeReplyFile();
  } catch (const DosError&) {
  }
}

void ReplyWriter::openReplyFile(HonourHold honourHold, RecordName recordName) {
  closeReplyFile();
  std::string name = config_.outboundName;
  if (honourHold == HonourHold::yes && request_.holdReplies) {
    std::string held = heldReplyFileName(request_.splitSize);
    // A split size that names no valid held file sends the reply to the outbound file.
    if (!held.empty()) name = held;
  }
  if (recordName == RecordName::yes) journal_.opening(name);
  file_ = std::make_unique<TextWriter>(files_, name, WriteMode::append);
  fileName_ = name;
  journal_.replyFileOpened(name, file_->lengthAtOpen());
}

void ReplyWriter::noteProducer() {
  // A name built from a stranger's huge word names no file that could be written to; it is
  // not copied, and a failure then names what the journal holds.
  constexpr std::size_t kLongestKept = 4096;
  const std::string& name = journal_.lastFileOpened();
  producedUnder_.assign(name.size() <= kLongestKept ? name : std::string_view());
}

template <typename Write>
void ReplyWriter::produce(Write write) {
  if (!file_ || !file_->isOpen()) raiseError(kBadFileNumber);
  if (file_->pendingBytes() == 0) noteProducer();
  const std::int64_t handedOn = file_->length() - static_cast<std::int64_t>(file_->pendingBytes());
  try {
    write(*file_);
  } catch (const DosError&) {
    if (!producedUnder_.empty()) journal_.opening(producedUnder_);
    throw;
  }
  // Bytes went to the system: what is still buffered was produced under the name now.
  if (file_->length() - static_cast<std::int64_t>(file_->pendingBytes()) != handedOn) {
    noteProducer();
  }
}

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `head`, fewer than three bytes, is the start of a BBS command ("/", "/e", "/A").
bool mayBeginBbsCommand(std::string_view head) {
  if (head.empty() || head.size() >= 3 || head.front() != '/') return false;
  return head.size() == 1 || upper(head[1]) == 'E' || upper(head[1]) == 'A';
}

// The position of the first line start in `text` after `at`: the byte after a CR or LF at or
// after `at`; npos when there is none.
std::size_t nextLineStart(std::string_view text, std::size_t at) {
  // A command begins with "/": only the bytes before one need a look.
  for (std::size_t slash = text.find('/', at); slash != std::string_view::npos;
       slash = text.find('/', slash + 1)) {
    if (slash > at && (text[slash - 1] == '\r' || text[slash - 1] == '\n')) return slash;
  }
  return std::string_view::npos;
}

}  // namespace

bool beginsBbsCommand(std::string_view line) {
  if (line.size() < 3 || line.front() != '/') return false;
  const char first = upper(line[1]);
  const char second = upper(line[2]);
  return (first == 'E' && second == 'X') || (first == 'A' && second == 'B');
}

template <typename Write>
void ReplyWriter::writeGuarded(std::string_view text, bool lineEnd, Write write) {
  std::string joined;
  if (!heldHead_.empty()) {
    joined = std::move(heldHead_) + std::string(text);
    heldHead_.clear();
    text = joined;
  }
  std::size_t from = 0;  // the first byte not yet handed on
  std::size_t at = atLineStart_ ? 0 : nextLineStart(text, 0);
  for (; at != std::string_view::npos; at = nextLineStart(text, at)) {
    const std::string_view head = text.substr(at, 3);
    if (beginsBbsCommand(head)) {
      const std::string_view before = text.substr(from, at - from);
      produce([before](TextWriter& file) { file.writeText(before); });
      produce([](TextWriter& file) { file.writeText(" "); });
      from = at;
    } else if (!lineEnd && at + head.size() == text.size() && mayBeginBbsCommand(head)) {
      // The line may yet become a command: its start waits for the next bytes.
      const std::string_view before = text.substr(from, at - from);
      if (!before.empty()) produce([before](TextWriter& file) { file.writeText(before); });
      heldHead_ = std::string(head);
      atLineStart_ = true;
      return;
    }
  }
  const std::string_view rest = text.substr(from);
  produce([&write, rest](TextWriter& file) { write(file, rest); });
  if (lineEnd) {
    atLineStart_ = true;
  } else if (!text.empty()) {
    atLineStart_ = text.back() == '\r' || text.back() == '\n';
  }
}

void ReplyWriter::releaseHeldHead() {
  if (heldHead_.empty()) return;
  const std::string head = std::move(heldHead_);
  heldHead_.clear();
  produce([&head](TextWriter& file) { file.writeText(head); });
  atLineStart_ = false;
}

void ReplyWriter::writeLine(std::string_view text) {
  writeGuarded(text, true, [](TextWriter& file, std::string_view rest) { file.writeLine(rest); });
}

void ReplyWriter::writeText(std::string_view text) {
  writeGuarded(text, false, [](TextWriter& file, std::string_view rest) { file.writeText(rest); });
}

void ReplyWriter::writeLines(std::string_view lines) {
  writeGuarded(lines, false,
               [](TextWriter& file, std::string_view rest) { file.writeLines(rest); });
}

void ReplyWriter::endMessage() {
  releaseHeldHead();
  produce([](TextWriter& file) { file.writeLine("/EX"); });
  atLineStart_ = true;
}

namespace {

// Whether a line of `lines` (whole lines, each ended by CR LF) begins as a BBS command does.
bool holdsBbsCommand(std::string_view lines) {
  if (beginsBbsCommand(lines.substr(0, 3))) return true;
  for (std::size_t at = lines.find("\n/"); at != std::string_view::npos;
       at = lines.find("\n/", at + 1)) {
    if (beginsBbsCommand(lines.substr(at + 1, 3))) return true;
  }
  return false;
}

}  // namespace

void ReplyWriter::copyLines(TextReader& source, std::string_view lines, std::int64_t offset) {
  // Only lines that the BBS never reads as a command go out as they lie in the file.
  if (!heldHead_.empty() || !atLineStart_ || holdsBbsCommand(lines)) {
    writeLines(lines);
    return;
  }
  produce([&source, lines, offset](TextWriter& file) { file.copyLines(source, lines, offset); });
  atLineStart_ = true;  // the lines end with CR LF
}

void ReplyWriter::writeSafeText(std::string_view text) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    writeText(outputSafe(text.substr(at, kPiece)));
  }
}

void ReplyWriter::cutPart(std::string_view label, std::string_view subjectTail, int partNumber) {
  const std::string labelText(label);
  writeLine("");
  writeLine("Continued in " + labelText + realNumberText(partNumber));
  endMessage();
  writeLine(request_.replyCommandLine);
  writeLine(labelText + realNumberText(partNumber) + std::string(subjectTail));
  writeLine("Continued from " + labelText + realNumberText(partNumber - 1));
  writeLine("");
}

std::shared_ptr<const std::string> ReplyWriter::ensureStaticTrailer() {
  // Opened as for appending, so a missing trailer is made empty; kept, so that it is read once
  // a run while it stays unchanged.
  return files_.keptText(journal_.opening(staticTrailerName(config_)), KeptOpen::createForWriting,
                         kMostKeptBytes);
}

void ReplyWriter::copyStaticTrailer() {
  if (const std::shared_ptr<const std::string> text = ensureStaticTrailer()) {
    TextLines trailer(*text, staticTrailerName(config_));
    while (!trailer.atEnd()) writeLine(trailer.readLine());
    return;
  }
  TextReader trailer(files_, staticTrailerName(config_));
  while (!trailer.atEnd()) writeLine(trailer.readLine());
  trailer.close();
}

void ReplyWriter::finishReply() {
  writeLine("");
  writeLine(request_.trailerLine);
  writeLine("");
  endMessage();
  closeReplyFile();
}

void ReplyWriter::closeReplyFile() {
  if (file_) {
    if (file_->isOpen()) releaseHeldHead();
    atLineStart_ = true;
    // The journal makes it durable with its group before it counts the request.
    journal_.replyFileClosed(fileName_, file_->length());
    if (file_->pendingBytes() == 0) noteProducer();
    std::unique_ptr<TextWriter> file = std::move(file_);
    try {
      file->close();
    } catch (const DosError&) {
      if (!producedUnder_.empty()) journal_.opening(producedUnder_);
      throw;
    }
  }
}

std::string staticTrailerName(const RunConfig& config) { return config.homeDir + "KESTRAIL.TRL"; }

std::string heldReplyFileName(Real splitSize) {
  const std::string rendered = realNumberText(splitSize);
  const std::string number = rendered.starts_with(" ") ? rendered.substr(1) : rendered;
  // Only a whole number in plain digits names the file; " 1E-08" would pass as an 8.3 name
  // but is a fraction like any other.
  const bool plainWhole = number.find_first_not_of("-0123456789") == std::string::npos;
  if (plainWhole && isShortFileName(number + ".OUT")) return number + ".OUT";
  // Fractions and exponent forms make no held name: the whole part serves while it has at
  // most eight digits; anything else (negative fractions, huge values) names no held file.
  const double value = splitSize;
  if (!(value >= 0) || std::trunc(value) > kLargestHeldNumber) return "";
  std::string digits = wholeNumberText(static_cast<long long>(std::trunc(value)));
  return digits.substr(1) + ".OUT";
}

bool nameIsPresentStrict(std::string_view name) { return compareTexts(name, "  ") > 0; }

bool nameIsPresentLoose(std::string_view name) { return !name.empty(); }

bool nameIsPresentByLength(std::string_view name) { return name.size() > 1; }

}  // namespace kestrail
