#pragma once
// ActivityReport: the figures of the activity log KESTRAIL.LOG and of ERROR.LOG, counted as
// their lines stream past. Only counts are kept, in maps keyed by day, name or address, so the
// memory follows the number of different names, never the length of the logs.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/request_kind.h"
#include "core/request_message.h"
#include "report/line_source.h"

namespace kestrail::report {

// A day as the report keys it: year * 10000 + month * 100 + day.
using DayKey = int;

// "2026-12-21", or the log's own "12-21-2026", as a day; std::nullopt for any other text.
std::optional<DayKey> parseDay(std::string_view text);
// "2026-12-21".
std::string dayText(DayKey day);

// One entry line of KESTRAIL.LOG, cut into its parts (views into the line).
struct LogEntry {
  DayKey day = 0;
  std::string_view time;
  std::string_view address;
  std::string_view subject;
  std::string_view status;  // as logged, trailing blanks kept
};

// "MM-DD-YYYY HH:MM:SS  ADDRESS SUBJECT ** STATUS **"; std::nullopt for a line of another form.
// The status is what follows the last " ** ", so a subject holding " ** " is kept whole.
std::optional<LogEntry> parseEntryLine(std::string_view line);

// "information", "file request", "index search", "listing", "filtered listing".
std::string_view kindName(RequestKind kind);

// Where the replies of a requester are held, as the set-up decides now.
struct HeldBy {
  std::string file;  // "300.OUT"
  std::string rule;  // "CARVELL.CFG line 5: LOCAL 300 HOLD"
};

// What the report asks of the set-up as it stands, once for each name or address.
class SetupQuestions {
 public:
  virtual ~SetupQuestions() = default;
  // Whether a file request for `name` would find the file.
  virtual bool fileAvailable(const std::string& name) = 0;
  // Where information and catalogue replies to `address` are held; std::nullopt when they go
  // to the outbound file.
  virtual std::optional<HeldBy> heldBy(const std::string& address) = 0;
};

struct NamedCount {
  std::string name;
  long long count = 0;
  bool operator==(const NamedCount&) const = default;
};

struct KindFigures {
  RequestKind kind = RequestKind::information;
  long long total = 0;
  std::vector<NamedCount> statuses;  // trimmed status texts, most frequent first
};

struct HeldFigures {
  HeldBy by;
  long long replies = 0;
  std::vector<NamedCount> requesters;  // most replies first, at most kTopCount
};

// Failed runs of ERROR.LOG with the same error number and last file opened.
struct FailureFigures {
  int errorNumber = 0;
  std::string lastFile;  // "" when the entry names none
  long long runs = 0;
  std::string latestLogLine;  // the last answered request before the latest of these failures
};

struct ReportFigures {
  std::optional<DayKey> since;
  long long requests = 0;
  std::optional<DayKey> firstDay, lastDay;
  std::vector<NamedCount> perDay;        // "2026-12-21", in the order of the days
  std::vector<KindFigures> kinds;        // every kind, most requests first
  std::vector<NamedCount> topFiles;      // requested files that are there
  std::vector<NamedCount> notAvailable;  // names and listings that found nothing
  long long requesters = 0;
  std::vector<NamedCount> topRequesters;
  long long heldReplies = 0;
  std::vector<HeldFigures> held;
  long long failedRuns = 0;
  long long undatedFailedRuns = 0;       // counted whatever the since day: no request dates them
  std::vector<FailureFigures> failures;  // most runs first
  long long lowMemoryAborts = 0;
  long long failedCutBacks = 0;
  long long otherLines = 0;  // lines of KESTRAIL.LOG that are neither header nor entry
};

inline constexpr std::size_t kTopCount = 10;
// Names and addresses longer than this are counted under their first characters and "...".
inline constexpr std::size_t kLongestName = 64;

class ActivityReport {
 public:
  // Entries before `since` are passed over.
  explicit ActivityReport(std::optional<DayKey> since = std::nullopt) : since_(since) {}

  // Counts the entries of KESTRAIL.LOG.
  void readActivityLog(LineSource& lines);
  // Counts the failed runs of ERROR.LOG.
  void readErrorLog(LineSource& lines);

  // The figures, asking `setup` about each requested name and each requester once.
  ReportFigures figures(SetupQuestions& setup) const;

 private:
  void countEntry(const LogEntry& entry);
  void countFailure(int errorNumber, const std::string& logLine, const std::string& lastFile);
  void addKinds(ReportFigures& figures) const;
  void addNames(ReportFigures& figures, SetupQuestions& setup) const;
  void addRequesters(ReportFigures& figures, SetupQuestions& setup) const;
  void addFailures(ReportFigures& figures) const;

  struct Requester {
    long long requests = 0;
    long long holdable = 0;  // information and catalogue replies, which a HOLD rule holds
  };
  struct Failures {
    long long runs = 0;
    std::string latestLogLine;
  };

  std::optional<DayKey> since_;
  long long requests_ = 0;
  std::map<DayKey, long long> perDay_;
  std::array<std::map<std::string, long long>, 5> statusesPerKind_;
  std::unordered_map<std::string, long long> fileNames_;
  std::unordered_map<std::string, long long> listingsFoundNothing_;
  std::unordered_map<std::string, Requester> requesters_;
  std::map<std::pair<int, std::string>, Failures> failures_;
  long long failedRuns_ = 0;
  long long undatedFailedRuns_ = 0;
  long long lowMemoryAborts_ = 0;
  long long failedCutBacks_ = 0;
  long long otherLines_ = 0;
  RequestMessage request_;  // its words are kept from one entry to the next
};

}  // namespace kestrail::report
