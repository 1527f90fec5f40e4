#include "reply/rotating_trailer.h"

#include <memory>

#include "errors/run_state.h"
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

std::string takeRotatingLine(const RunConfig& config) {
  const std::string listName = config.homeDir + "ROTATE.TRL";
  const std::string workName = config.homeDir + "ROTATE.TMP";
  std::string result;
  std::unique_ptr<TextReader> list;
  std::unique_ptr<TextWriter> work;
  try {
    // A list without counter line is converted once, then read again from the top.
    for (int pass = 0; pass < 2; ++pass) {
      lastFileOpened = listName;
      if (findFirstFile(listName) != "ROTATE.TRL") return result;
      list = std::make_unique<TextReader>(listName);
      const std::string firstLine = list->readLine();

      if (!isRotateCounterLine(firstLine)) {
        if (pass > 0) break;
        work = std::make_unique<TextWriter>(workName, WriteMode::create);
        work->writeLine(kFreshCounterLine);
        work->writeLine(firstLine);
        while (!list->atEnd()) work->writeLine(list->readLine());
        list->close();
        work->close();
        deleteFile(listName);
        renameFile(workName, listName);
        continue;
      }

      double next = numericValue(firstLine);
      if (next == 1) next = 2;
      long long lineNumber = 1;
      std::string candidate;
      bool reachedEnd = false;
      do {
        ++lineNumber;
        std::string line = list->readLine();
        if (!line.empty()) candidate = std::move(line);
        if (list->atEnd()) reachedEnd = true;
      } while (!reachedEnd && static_cast<double>(lineNumber) < next);
      if (reachedEnd) next = 1;
      list->close();
      result = candidate + "\r\n";

      // The counter is rewritten in place and keeps its length, so the list never grows.
      const std::string number = realNumberText(static_cast<Real>(next + 1));
      long long gap = static_cast<long long>(firstLine.size()) -
                      static_cast<long long>(number.size()) -
                      static_cast<long long>(kCounterWords.size());
      if (gap < static_cast<long long>(kMinimumCounterGap)) gap = kMinimumCounterGap;
      const std::string counterLine = leftPart(
          number + std::string(static_cast<std::size_t>(gap), ' ') + std::string(kCounterWords),
          firstLine.size());
      BinaryFile counter(listName);
      counter.write(1, counterLine);
      counter.close();
      return result;
    }
  } catch (const DosError&) {
    // Every failure stays here: the reply goes out with what was taken so far.
  }
  try {
    if (list) list->close();
    if (work) work->close();
  } catch (const DosError&) {
  }
  return result;
}

}  // namespace kestrail
