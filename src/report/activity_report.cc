/*
 * Turns the two logs into counts while their lines stream past, and then into sorted figures. An
 * activity line is cut into views by parseEntryLine, classified in countEntry and added to maps;
 * an error entry spans several lines, so readErrorLog gathers its parts before countFailure adds
 * them. The two readers fill separate counters and can run in either order, but both add to what
 * is there and must come before figures(). That method leaves the counts as they are, sorts copies
 * of them and puts its questions to the set-up only then, once per distinct name or address.
 */
#include "report/activity_report.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "core/log_status.h"
#include "core/separator_line.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "run/activity_log.h"
#include "run/main_loop.h"

namespace kestrail::report {

namespace {

constexpr std::string_view kErrorHeading = "*** Kestrail *** Execution error #";
constexpr std::string_view kLastFileHeading = "Last file opened ";
constexpr std::string_view kCutBackHeading = "Cut-back of ";
// Requests use word slots 1 to 7; slot 0 of the word array is not read here.
constexpr std::size_t kWordSlots = 7;

// Compares characters directly because std::isdigit is undefined for a negative char, which a log
// line may contain.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits at `from`, `count` of them; -1 when one is no digit.
int digitsAt(std::string_view text, std::size_t from, std::size_t count) {
  // The caller must have checked that the text reaches from + count. With at most four digits
  // asked for, the value cannot overflow.
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!isDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<DayKey> dayOf(int year, int month, int day) {
  // A -1 from digitsAt fails these tests, so callers can pass its results on unchecked. In the key
  // 20261221 the year weighs most and the day least, so comparing keys as numbers compares days.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return year * 10000 + month * 100 + day;
}

bool isTime(std::string_view text) {
  // The size is tested first, which keeps the fixed positions after it inside the text.
  return text.size() == 8 && text[2] == ':' && text[5] == ':' && digitsAt(text, 0, 2) >= 0 &&
         digitsAt(text, 3, 2) >= 0 && digitsAt(text, 6, 2) >= 0;
}

// A name of a stranger's choosing, held to kLongestName characters.
std::string capped(std::string_view name) {
  if (name.size() <= kLongestName) return std::string(name);
  // 61 characters and the three dots make exactly 64. Long names that agree in their first 61
  // characters share one count.
  return std::string(name.substr(0, kLongestName - 3)) + "...";
}

std::string_view trimmedBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Text of blanks alone must leave here, since substr throws when it starts at npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Most first, then by name; at most `limit` kept.
template <typename Map>
std::vector<NamedCount> topOf(const Map& counts, std::size_t limit) {
  std::vector<NamedCount> all;
  all.reserve(counts.size());
  for (const auto& [name, count] : counts) all.push_back({name, count});
  std::sort(all.begin(), all.end(), [](const NamedCount& a, const NamedCount& b) {
    // The counts are swapped between the two sides and the names are not, which gives falling
    // counts and rising names. Names are unique within a map, so the order is fully settled and
    // the arbitrary order of an unordered_map never shows.
    return std::tie(b.count, a.name) < std::tie(a.count, b.name);
  });
  if (all.size() > limit) all.resize(limit);
  return all;
}

}  // namespace

std::optional<DayKey> parseDay(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  // The place of the dashes tells the forms apart: "2026-12-21" has them at 4 and 7, "12-21-2026"
  // at 2 and 5. The length check above makes these positions valid.
  if (text[4] == '-' && text[7] == '-') {
    return dayOf(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
  }
  if (text[2] == '-' && text[5] == '-') {
    return dayOf(digitsAt(text, 6, 4), digitsAt(text, 0, 2), digitsAt(text, 3, 2));
  }
  return std::nullopt;
}

std::string dayText(DayKey day) {
  char text[16];
  // Takes the key apart again: 20261221 / 10000 is 2026, 202612 % 100 is 12, and 20261221 % 100 is
  // 21.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return text;
}

std::optional<LogEntry> parseEntryLine(std::string_view line) {
  constexpr std::size_t kAddressStart = 21;  // "MM-DD-YYYY HH:MM:SS  "
  constexpr std::string_view kStatusEnd = " **";
  constexpr std::string_view kStatusStart = " ** ";
  // The least length, 21 + 4, covers every fixed position read below. The dashes at 2 and 5 insist
  // on the month-first form, because parseDay alone would also accept a date with the year first.
  if (line.size() < kAddressStart + kStatusStart.size() || line[2] != '-' || line[5] != '-' ||
      line[10] != ' ' || line.substr(19, 2) != "  " || !line.ends_with(kStatusEnd)) {
    return std::nullopt;
  }
  const std::optional<DayKey> day = parseDay(line.substr(0, 10));
  if (!day || !isTime(line.substr(11, 8))) return std::nullopt;
  // The closing mark goes first, so that its blank cannot also end an opening mark: "N1DEMO ** **"
  // is no entry.
  const std::string_view body = line.substr(0, line.size() - kStatusEnd.size());
  const std::size_t statusAt = body.rfind(kStatusStart);
  const std::size_t addressEnd = line.find(' ', kAddressStart);
  if (statusAt == std::string_view::npos || statusAt < kAddressStart || addressEnd > statusAt) {
    return std::nullopt;
  }
  LogEntry entry;
  entry.day = *day;
  entry.time = line.substr(11, 8);
  entry.address = line.substr(kAddressStart, addressEnd - kAddressStart);
  // When both positions are equal, the blank after the address is the one that begins the status
  // mark, and the subject stays empty.
  if (statusAt > addressEnd) entry.subject = line.substr(addressEnd + 1, statusAt - addressEnd - 1);
  entry.status = body.substr(statusAt + kStatusStart.size());
  return entry;
}

std::string_view kindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::information:
      return "information";
    case RequestKind::indexSearch:
      return "index search";
    case RequestKind::listing:
      return "listing";
    case RequestKind::filteredListing:
      return "filtered listing";
    case RequestKind::fileRequest:
      return "file request";
  }
  // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
  // when a new kind is not handled.
  return "file request";
}

void ActivityReport::readActivityLog(LineSource& lines) {
  std::string line;
  while (lines.next(line)) {
    if (line.empty() || line == kSeparatorLine) continue;
    // The entry holds views into `line`, so it must be counted before the next read overwrites the
    // text.
    if (std::optional<LogEntry> entry = parseEntryLine(line)) {
      countEntry(*entry);
    } else if (line == kLowMemoryLogLine) {
      ++lowMemoryAborts_;
    } else if (!line.starts_with("SP ") && !line.starts_with("KESTRAIL log >")) {
      ++otherLines_;  // the two header lines are neither
    }
  }
}

void ActivityReport::countEntry(const LogEntry& entry) {
  if (since_ && entry.day < *since_) return;
  ++requests_;
  ++perDay_[entry.day];
  // The request is classified by the batch's own rules, from the subject as it was logged.
  std::array<std::string, 10>& words = request_.subjectWords;
  // The words are a part of request_, so they have to be filled before classifyRequest looks at
  // it.
  splitSubject(entry.subject, words);
  const RequestKind kind = classifyRequest(request_);
  const std::string_view status = trimmedBlanks(entry.status);
  // The kind's number is the index into an array of five maps, so the enumerators must run from 0
  // to 4. Trimming makes "None found " and "None found" one status.
  ++statusesPerKind_[static_cast<std::size_t>(kind)][capped(status)];
  Requester& requester = requesters_[capped(entry.address)];
  ++requester.requests;
  if (kind == RequestKind::fileRequest) {
    for (std::size_t slot = 1; slot <= kWordSlots && !words[slot].empty(); ++slot) {
      ++fileNames_[capped(words[slot])];
    }
    // File requests leave before `holdable` is raised, because a hold does not apply to their
    // replies.
    return;
  }
  ++requester.holdable;
  // Compared untrimmed, with the trailing blanks as they were logged.
  if (entry.status == logStatusText(LogStatus::noneFound)) {
    // The command stands for slot 1, so joining begins at slot 2 and gives, for example, "W
    // NEW*.*".
    std::string asked = request_.command;
    for (std::size_t slot = 2; slot <= kWordSlots && !words[slot].empty(); ++slot) {
      asked += " " + words[slot];
    }
    ++listingsFoundNothing_[capped(asked)];
  }
}

void ActivityReport::readErrorLog(LineSource& lines) {
  std::string line;
  bool inEntry = false;
  bool lastCounted = false;  // whether the entry before a cut-back line was counted
  int errorNumber = 0;
  std::string logLine;
  std::string lastFile;
  // Closes the open entry, if there is one. Several lines can end an entry, and a second call does
  // nothing. An entry without a dated request is counted whatever the since day.
  auto finish = [&] {
    if (!inEntry) return;
    const std::optional<LogEntry> entry = parseEntryLine(logLine);
    lastCounted = !(entry && since_ && entry->day < *since_);
    if (lastCounted) countFailure(errorNumber, logLine, lastFile);
    inEntry = false;
  };
  while (lines.next(line)) {
    if (line.starts_with(kErrorHeading)) {
      finish();
      inEntry = true;
      errorNumber =
          static_cast<int>(numericValue(std::string_view(line).substr(kErrorHeading.size())));
      logLine.clear();
      lastFile.clear();
    } else if (line.starts_with(kCutBackHeading)) {
      finish();
      // This line follows the separator, so its failure is already closed. It counts only if that
      // failure did.
      if (lastCounted) ++failedCutBacks_;
    } else if (!inEntry) {
      continue;
    } else if (line == kSeparatorLine) {
      finish();
    } else if (line.starts_with(kLastFileHeading)) {
      lastFile = capped(std::string_view(line).substr(kLastFileHeading.size()));
    } else if (!line.empty() && logLine.empty()) {
      // Only the first line of text is kept, at most 256 characters of it. The last-file heading
      // is tested earlier, or an entry without a request would take that heading as its request.
      logLine = line.substr(0, kLongestName * 4);
    }
  }
  // The log may end without a separator after its last entry.
  finish();
}

void ActivityReport::countFailure(int errorNumber, const std::string& logLine,
                                  const std::string& lastFile) {
  ++failedRuns_;
  if (!parseEntryLine(logLine)) ++undatedFailedRuns_;
  Failures& failures = failures_[{errorNumber, lastFile}];
  ++failures.runs;
  // Overwritten at each failure, even by an empty line, so the one read last stays.
  failures.latestLogLine = logLine;
}

ReportFigures ActivityReport::figures(SetupQuestions& setup) const {
  ReportFigures figures;
  figures.since = since_;
  figures.requests = requests_;
  if (!perDay_.empty()) {
    // The map is sorted by day, so its ends are the first and last day.
    figures.firstDay = perDay_.begin()->first;
    figures.lastDay = perDay_.rbegin()->first;
  }
  for (const auto& [day, count] : perDay_) figures.perDay.push_back({dayText(day), count});
  addKinds(figures);
  addNames(figures, setup);
  addRequesters(figures, setup);
  addFailures(figures);
  figures.otherLines = otherLines_;
  return figures;
}

void ActivityReport::addKinds(ReportFigures& figures) const {
  for (std::size_t kind = 0; kind < statusesPerKind_.size(); ++kind) {
    // The limit is the map's own size, so no status is dropped and the total below is complete.
    KindFigures line{static_cast<RequestKind>(kind), 0,
                     topOf(statusesPerKind_[kind], statusesPerKind_[kind].size())};
    for (const NamedCount& status : line.statuses) line.total += status.count;
    figures.kinds.push_back(std::move(line));
  }
  std::stable_sort(figures.kinds.begin(), figures.kinds.end(),
                   [](const KindFigures& a, const KindFigures& b) { return a.total > b.total; });
}

void ActivityReport::addNames(ReportFigures& figures, SetupQuestions& setup) const {
  std::unordered_map<std::string, long long> available;
  // Starts from a copy of the listings that found nothing, so that they and the missing files are
  // ranked in one list.
  std::unordered_map<std::string, long long> missing = listingsFoundNothing_;
  for (const auto& [name, count] : fileNames_) {
    (setup.fileAvailable(name) ? available : missing)[name] += count;
  }
  figures.topFiles = topOf(available, kTopCount);
  figures.notAvailable = topOf(missing, kTopCount);
}

void ActivityReport::addRequesters(ReportFigures& figures, SetupQuestions& setup) const {
  figures.requesters = static_cast<long long>(requesters_.size());
  std::unordered_map<std::string, long long> requests;
  // Held files and their rules, each with the replies it held per requester.
  std::map<std::pair<std::string, std::string>, std::unordered_map<std::string, long long>> held;
  for (const auto& [address, requester] : requesters_) {
    requests[address] = requester.requests;
    // With nothing that could be held, the set-up is not asked.
    if (requester.holdable == 0) continue;
    if (std::optional<HeldBy> by = setup.heldBy(address)) {
      held[{by->file, by->rule}][address] += requester.holdable;
    }
  }
  figures.topRequesters = topOf(requests, kTopCount);
  for (const auto& [by, requesters] : held) {
    HeldFigures group{{by.first, by.second}, 0, topOf(requesters, kTopCount)};
    // Added up over all requesters of the group, not just the ten kept in the list.
    for (const auto& [address, count] : requesters) group.replies += count;
    figures.heldReplies += group.replies;
    figures.held.push_back(std::move(group));
  }
  std::stable_sort(
      figures.held.begin(), figures.held.end(),
      [](const HeldFigures& a, const HeldFigures& b) { return a.replies > b.replies; });
}

void ActivityReport::addFailures(ReportFigures& figures) const {
  figures.failedRuns = failedRuns_;
  figures.undatedFailedRuns = undatedFailedRuns_;
  for (const auto& [key, failures] : failures_) {
    figures.failures.push_back({key.first, key.second, failures.runs, failures.latestLogLine});
  }
  // The map runs by error number and then file, and a stable sort keeps that order among equal
  // counts.
  std::stable_sort(
      figures.failures.begin(), figures.failures.end(),
      [](const FailureFigures& a, const FailureFigures& b) { return a.runs > b.runs; });
  figures.lowMemoryAborts = lowMemoryAborts_;
  figures.failedCutBacks = failedCutBacks_;
}

}  // namespace kestrail::report
