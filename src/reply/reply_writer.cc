#include "reply/reply_writer.h"

#include <cmath>

#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr double kLargestHeldNumber = 99999999.0;  // eight digits

}  // namespace

ReplyWriter::ReplyWriter(FileSystem& files, const RunConfig& config,
                         const RequestMessage& request, RunJournal& journal)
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

void ReplyWriter::writeLine(std::string_view text) {
  produce([text](TextWriter& file) { file.writeLine(text); });
}

void ReplyWriter::writeText(std::string_view text) {
  produce([text](TextWriter& file) { file.writeText(text); });
}

void ReplyWriter::writeLines(std::string_view lines) {
  produce([lines](TextWriter& file) { file.writeLines(lines); });
}

void ReplyWriter::copyLines(TextReader& source, std::string_view lines, std::int64_t offset) {
  produce([&source, lines, offset](TextWriter& file) { file.copyLines(source, lines, offset); });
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
  writeLine("/EX");
  writeLine(request_.replyCommandLine);
  writeLine(labelText + realNumberText(partNumber) + std::string(subjectTail));
  writeLine("Continued from " + labelText + realNumberText(partNumber - 1));
  writeLine("");
}

std::shared_ptr<const std::string> ReplyWriter::ensureStaticTrailer() {
  // Opened as for appending, so a missing trailer is made empty; kept, so that it is read once
  // a run while it stays unchanged.
  return files_.keptText(journal_.opening(staticTrailerName(config_)),
                         KeptOpen::createForWriting, kMostKeptBytes);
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
  writeLine("/EX");
  closeReplyFile();
}

void ReplyWriter::closeReplyFile() {
  if (file_) {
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
