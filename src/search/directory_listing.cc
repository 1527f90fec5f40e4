#include "search/directory_listing.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr std::size_t kEntryNameWidth = 13;
constexpr long long kGridStartCount = 120;
constexpr std::size_t kCellsPerLine = 4;

std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

// Whether the file's bytes, all but the last, hold `text` once upper-cased. Only one file's
// bytes (fewer than the size limit) are held at a time.
bool fileHoldsText(ByteReader& file, std::int64_t length, const std::string& text) {
  if (length <= 1) return false;
  std::string bytes = file.read(1, static_cast<std::size_t>(length - 1));
  for (char& c : bytes) c = upperCaseChar(c);  // in place: one copy of the bytes at a time
  return containsText(bytes, text);
}

void writeTooBroad(SearchReply& reply) {
  reply.writer.writeLine(
      "The complete directory may not be produced for packet reply as it is too large");
  reply.writer.writeLine("Please re-send request using a DOS search command other than *.* ");
  reply.writer.writeLine(
      "The * may be used in a search that includes other criteria as in W TS4*.* etc.");
}

void writeNoneFound(SearchReply& reply) {
  reply.writer.writeLine("No files were found that matched your search criteria of " +
                         outputSafe(reply.request.subject));
  reply.writer.writeLine("in the database at " + reply.config.bbsCall + " on " +
                         dateText(reply.writer.files().clock()) + " at " +
                         timeText(reply.writer.files().clock()));
}

void writeHeading(SearchReply& reply, int oversizeCount) {
  const std::string& bbsCall = reply.config.bbsCall;
  reply.writer.writeLine("Selected files in the " + reply.config.baseName + " Directory at " +
                         bbsCall + " on " + dateText(reply.writer.files().clock()) + " at " +
                         timeText(reply.writer.files().clock()));
  if (oversizeCount > 0) {
    reply.writer.writeLine("Note, " + std::to_string(oversizeCount) +
                           " files were not included which were over your filesize limit of " +
                           realNumberText(reply.request.fileSizeLimit));
    reply.writer.writeLine(
        "Which is based on your hierarchical address and determined by Carvell at " + bbsCall);
  }
  reply.writer.writeLine("");
}

}  // namespace

std::string listingEntry(std::string_view name, std::int64_t length) {
  return padded(name, kEntryNameWidth) + std::to_string(length);
}

bool patternLeavesFilesDirectory(std::string_view pattern) {
  return pattern.find_first_of("\\/:") != std::string_view::npos;
}

ListingScan scanListing(FileSearch& search, std::string_view filesDir, Real limit,
                        const std::optional<std::string>& contentText, RunJournal& journal) {
  ListingScan scan;
  std::string path;  // the name being examined
  try {
    while (scan.entries.size() < kMaxListingEntries) {
      path.clear();
      const FoundFile found = search.nextFile();
      if (found.name.empty()) break;
      path = journal.opening(std::string(filesDir) + found.name);
      // The search's stat gives the length; the file is opened only to read it, or to meet
      // what opening it meets when it would not open as it stands.
      std::optional<ByteReader> file;
      std::int64_t length = found.length;
      if (!found.opensForReading) length = file.emplace(search.files(), path).length();
      ++scan.namesMeasured;
      if (static_cast<double>(length) > static_cast<double>(limit)) {
        ++scan.oversizeCount;
        continue;
      }
      if (contentText) {
        if (!file) file.emplace(search.files(), path);
        if (!fileHoldsText(*file, length, *contentText)) continue;
      }
      scan.entries.push_back(listingEntry(found.name, length));
    }
  } catch (const DosError& error) {
    // A file that vanished or cannot be read ends the scan; what was collected is listed, and
    // the file is named for the sysop as the host names it (the search fails before the name
    // is known to the scan).
    if (!error.fileName().empty()) path = error.fileName();
    if (path.empty()) path = filesDir;
    scan.unreadFile = UnreadFile{path, error.number()};
  }
  return scan;
}

std::vector<GridStep> layOutGrid(const std::vector<std::string>& entries, PartCutter& cutter) {
  std::vector<GridStep> steps;
  cutter.setCount(kGridStartCount);
  std::string gridLine;
  std::size_t columns = 0;
  for (const std::string& entry : entries) {
    gridLine += padded(entry, kGridCellWidth);
    ++columns;
    // The cells already in the line move with it into the new part.
    if (cutter.count(static_cast<long long>(kGridCellWidth))) {
      steps.push_back({GridStep::Kind::cut, "", cutter.partNumber()});
    }
    if (columns == kCellsPerLine) {
      steps.push_back({GridStep::Kind::line, gridLine.substr(0, kGridLineWidth), 0});
      gridLine.clear();
      columns = 0;
    }
  }
  if (columns > 0) steps.push_back({GridStep::Kind::line, gridLine, 0});
  return steps;
}

LogStatus writeDirectoryListing(SearchReply& reply, std::string_view pattern,
                                const std::optional<std::string>& contentText) {
  writeResultGreeting(reply);
  if (pattern.empty()) {
    writeTooBroad(reply);
    return LogStatus::searchTooBroad;
  }

  ListingScan scan;
  // Only names in the files directory itself are listed: a pattern naming another directory or
  // a drive matches nothing.
  if (!patternLeavesFilesDirectory(pattern)) {
    // Links leading out of the files directory and files the program may not read are left
    // out, as if they were not there.
    FileSearch search(reply.writer.files(), reply.config.filesDir + std::string(pattern),
                      Yield::publishedFiles);
    scan = scanListing(search, reply.config.filesDir, reply.request.fileSizeLimit, contentText,
                       reply.writer.journal());
    reply.unreadFile = std::move(scan.unreadFile);
  }

  if (scan.entries.size() >= kMoreDataEntries) {
    reply.writer.writeLine(reply.config.baseName +
                           " has produced more data than may be sent using " +
                           outputSafe(reply.request.subject));
    reply.writer.writeLine("Please re-send request using a narrower search criteria ");
  }
  if (scan.namesMeasured == 0) {
    writeNoneFound(reply);
    return LogStatus::noneFound;
  }

  std::sort(scan.entries.begin(), scan.entries.end(),
            [](const std::string& a, const std::string& b) { return compareTexts(a, b) < 0; });
  writeHeading(reply, scan.oversizeCount);
  for (const GridStep& step : layOutGrid(scan.entries, reply.cutter)) {
    if (step.kind == GridStep::Kind::cut) {
      writeSearchPartFrame(reply, step.partNumber);
    } else {
      reply.writer.writeLine(step.text);
    }
  }
  return LogStatus::ok;
}

}  // namespace kestrail
