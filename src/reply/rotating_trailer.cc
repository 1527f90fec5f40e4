#include "reply/rotating_trailer.h"

#include <memory>
#include <optional>

#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr std::string_view kCounterWords = "Rotate count";
constexpr std::string_view kFreshCounterLine = " 2     Rotate count";
constexpr std::size_t kMinimumCounterGap = 2;

}  // namespace

bool isRotateCounterLine(std::string_view firstLine) {
  if (numericValue(firstLine) == 0) return false;
  const std::string upper = upperCase(firstLine);
  const std::string upperWords = upperCase(kCounterWords);
  if (containsText(upper, upperWords)) return true;
  const std::size_t afterNumber = upper.find_first_not_of(" 0123456789.+-");
  if (afterNumber == std::string::npos) return true;
  // A counter line shorter than its rewritten form keeps only the start of the words.
  const std::string rest = trimTrailingBlanks(upper.substr(afterNumber));
  return upperWords.starts_with(rest);
}

double nextRotatingLineNumber(std::string_view counterLine) {
  double next = numericValue(counterLine);
  return next == 1 ? 2 : next;
}

std::string rotatingTrailerName(const RunConfig& config) { return config.homeDir + "ROTATE.TRL"; }

std::string rotatingTrailerWorkName(const RunConfig& config) {
  return config.homeDir + "ROTATE.TMP";
}

namespace {

// The files of one take, closed on every way out.
struct RotationFiles {
  FileSystem& disk;
  std::string listName;
  std::string workName;
  std::unique_ptr<TextReader> list;
  std::unique_ptr<TextWriter> work;

  void close() {
    if (list) list->close();
    if (work) work->close();
  }
};

// Puts a counter line in front of a list that has none. The whole new list is written to
// ROTATE.TMP and then renamed over ROTATE.TRL, so the list is never missing.
void putCounterInFront(RotationFiles& files, const std::string& firstLine) {
  files.disk.refuseLink(files.workName);
  files.work = std::make_unique<TextWriter>(files.disk, files.workName, WriteMode::create);
  files.work->writeLine(kFreshCounterLine);
  files.work->writeLine(firstLine);
  while (!files.list->atEnd()) files.work->writeLine(files.list->readLine());
  files.list->close();
  files.work->close();
  files.disk.replaceFile(files.workName, files.listName);
}

// Reads on to line `next` (the last non-empty one when the list ends first). Returns that line;
// `next` becomes the counter the list starts from next time.
template <typename Lines>
std::string readCountedLine(Lines& list, double& next) {
  long long lineNumber = 1;
  std::string candidate;
  bool reachedEnd = false;
  do {
    ++lineNumber;
    std::string line = list.readLine();
    if (!line.empty()) candidate = std::move(line);
    if (list.atEnd()) reachedEnd = true;
  } while (!reachedEnd && static_cast<double>(lineNumber) < next);
  if (reachedEnd) next = 1;
  return candidate;
}

// The counter line that follows `firstLine` when the next call sends line `next`: it keeps the
// length of `firstLine`, so the list never grows.
std::string nextCounterLine(const std::string& firstLine, double next) {
  const std::string number = realNumberText(static_cast<Real>(next + 1));
  long long gap = static_cast<long long>(firstLine.size()) - static_cast<long long>(number.size()) -
                  static_cast<long long>(kCounterWords.size());
  if (gap < static_cast<long long>(kMinimumCounterGap)) gap = kMinimumCounterGap;
  return leftPart(
      number + std::string(static_cast<std::size_t>(gap), ' ') + std::string(kCounterWords),
      firstLine.size());
}

// The counter is rewritten in place.
void rewriteCounter(FileSystem& disk, const std::string& listName, const std::string& firstLine,
                    double next) {
  BinaryFile counter(disk, listName);
  counter.write(1, nextCounterLine(firstLine, next));
  counter.close();
}

// A list this long is read as a stream.
constexpr std::size_t kMostReadWhole = std::size_t{64} * 1024;

// The usual take, with one open of the list for reading and writing: the list read whole, the
// line taken, the counter written back. Gives nullopt, having changed nothing, where it cannot
// do so (the list cannot be opened for writing, is long or has no counter line yet): the take
// then goes the way of a stream and a separate write, which tells those cases apart.
std::optional<std::string> takeInOneOpen(FileSystem& disk, const std::string& listName) {
  std::optional<BinaryFile> list;
  try {
    list.emplace(disk, listName, MissingFile::raise);
  } catch (const DosError&) {
    return std::nullopt;
  }
  if (list->lengthAtOpen() >= static_cast<std::int64_t>(kMostReadWhole)) return std::nullopt;
  const std::string bytes = list->read(1, static_cast<std::size_t>(list->lengthAtOpen()));
  TextLines lines(bytes, listName);
  const std::string firstLine = lines.readLine();
  if (!isRotateCounterLine(firstLine)) return std::nullopt;
  double next = nextRotatingLineNumber(firstLine);
  std::string result = readCountedLine(lines, next) + "\r\n";
  try {
    list->write(1, nextCounterLine(firstLine, next));
    list->close();
  } catch (const DosError&) {
    // The line is taken; the counter stays, so the same line comes again next time.
  }
  return result;
}

}  // namespace

std::string takeRotatingLine(FileSystem& disk, const RunConfig& config, RunJournal& journal) {
  RotationFiles files{disk, rotatingTrailerName(config), rotatingTrailerWorkName(config), {}, {}};
  std::string result;
  try {
    // A list without counter line is converted once, then read again from the top.
    for (int pass = 0; pass < 2; ++pass) {
      if (findFirstFile(disk, journal.opening(files.listName)) != "ROTATE.TRL") return result;
      if (pass == 0) {
        if (std::optional<std::string> taken = takeInOneOpen(disk, files.listName)) return *taken;
      }
      files.list = std::make_unique<TextReader>(disk, files.listName);
      const std::string firstLine = files.list->readLine();
      if (!isRotateCounterLine(firstLine)) {
        if (pass > 0) break;
        putCounterInFront(files, firstLine);
        continue;
      }
      double next = nextRotatingLineNumber(firstLine);
      result = readCountedLine(*files.list, next) + "\r\n";
      files.list->close();
      rewriteCounter(disk, files.listName, firstLine, next);
      return result;
    }
  } catch (const DosError&) {
    // Every failure stays here: the reply goes out with what was taken so far.
  }
  try {
    files.close();
  } catch (const DosError&) {
  }
  return result;
}

}  // namespace kestrail
