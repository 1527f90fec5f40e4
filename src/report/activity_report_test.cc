/*
 * Runs made-up log lines through the parser and through both readers of ActivityReport, and
 * compares the resulting figures. figuresOf wraps entry lines into a complete log, reads it and an
 * optional error log into one report, and asks for the figures with a ListedSetup that stands in
 * for the real set-up. That class also records its questions, so the tests can check what was
 * asked and how often. A generated log of 200000 entries shows that the questions follow the
 * number of distinct names, not of lines.
 */
#include "report/activity_report.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kestrail::report {
namespace {

// Must equal the separator line the readers know, or each one in the logs below would be counted
// among the other lines.
const std::string kSeparator(66, '-');

// Answers from lists, and records what it was asked.
class ListedSetup : public SetupQuestions {
 public:
  std::set<std::string> files;
  std::map<std::string, HeldBy> holds;
  // A multiset keeps repeated questions, so count() shows a name that was asked about twice.
  std::multiset<std::string> asked;

  bool fileAvailable(const std::string& name) override {
    asked.insert("file " + name);
    return files.contains(name);
  }
  std::optional<HeldBy> heldBy(const std::string& address) override {
    asked.insert("address " + address);
    auto found = holds.find(address);
    if (found == holds.end()) return std::nullopt;
    return found->second;
  }
};

// The lines of a log of these entry lines, with its header and separators.
std::vector<std::string> activityLog(const std::vector<std::string>& entries) {
  // The two header lines and the empty line have to be passed over without being counted, so every
  // test built on this log covers that too.
  std::vector<std::string> lines{"SP N0BBS < KS0RV", "KESTRAIL log >12-20-2026 09:00:00", ""};
  for (const std::string& entry : entries) {
    lines.push_back(entry);
    lines.push_back(kSeparator);
  }
  return lines;
}

// The since day is fixed when the report is made and applies to both logs.
ReportFigures figuresOf(const std::vector<std::string>& entries, ListedSetup& setup,
                        std::optional<DayKey> since = std::nullopt,
                        const std::vector<std::string>& errorLog = {}) {
  ActivityReport report(since);
  ListedLines lines(activityLog(entries));
  report.readActivityLog(lines);
  ListedLines errors(errorLog);
  report.readErrorLog(errors);
  return report.figures(setup);
}

TEST(ParseEntryLine, CutsEveryFormTheLogWrites) {
  struct Case {
    std::string line;
    DayKey day;
    std::string address, subject, status;
  };
  // Blanks are the fine point of these rows. Of the two after "Search too broad" one belongs to
  // the closing mark and one stays in the status. Of the three after the last address one ends the
  // address and two stay in the subject.
  const Case cases[] = {
      {"12-21-2026 14:05:07  N1DEMO@N0BBS.#NOCAL.CA.USA.NA W *.ZIP ** OK **", 20261221,
       "N1DEMO@N0BBS.#NOCAL.CA.USA.NA", "W *.ZIP", "OK"},
      {"01-02-2027 00:00:00  W9HLD  ** Blank Subject **", 20270102, "W9HLD", "", "Blank Subject"},
      {"12-21-2026 14:05:07  N1DEMO W ** Search too broad  **", 20261221, "N1DEMO", "W",
       "Search too broad "},
      // A subject holding " ** " stays whole: the status follows the last one.
      {"12-21-2026 14:05:07  N1DEMO A ** B ** OK ** NS **", 20261221, "N1DEMO", "A ** B ** OK",
       "NS"},
      {"12-21-2026 14:05:07  N1DEMO   TWO  BLANKS   ** OK **", 20261221, "N1DEMO",
       "  TWO  BLANKS  ", "OK"},
  };
  for (const Case& c : cases) {
    // The parts are views into c.line, which outlives the checks.
    std::optional<LogEntry> entry = parseEntryLine(c.line);
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(entry->day, c.day) << c.line;
    EXPECT_EQ(entry->time, c.line.substr(11, 8)) << c.line;
    EXPECT_EQ(entry->address, c.address) << c.line;
    EXPECT_EQ(entry->subject, c.subject) << c.line;
    EXPECT_EQ(entry->status, c.status) << c.line;
  }
}

TEST(ParseEntryLine, RefusesLinesOfAnotherForm) {
  // The year-first row holds a date that parseDay would accept by itself; the dash positions of
  // the entry form refuse it. In the row without a status, the " **" can only be the closing mark,
  // so no opening one is found.
  const char* lines[] = {
      "SP N0BBS < KS0RV",
      "KESTRAIL log >12-21-2026 14:05:07",
      "*** Kestrail aborted, not enough memory available try re-booting system",
      "12-21-2026 14:05:07  N1DEMO HELP ** OK",     // no closing " **"
      "12-21-2026 14:05:07 N1DEMO HELP ** OK **",   // one blank after the time
      "13-21-2026 14:05:07  N1DEMO HELP ** OK **",  // no month 13
      "12-21-2026 14:5:07  N1DEMO HELP ** OK **",   // not a time
      "2026-12-21 14:05:07  N1DEMO HELP ** OK **",  // the date is written month first
      "12-21-2026 14:05:07  N1DEMO@N0BBS **",       // no status
      "",
  };
  for (const char* line : lines) EXPECT_FALSE(parseEntryLine(line)) << line;
}

TEST(ParseDay, TakesBothFormsAndNothingElse) {
  EXPECT_EQ(parseDay("2026-12-21"), 20261221);
  EXPECT_EQ(parseDay("12-21-2026"), 20261221);
  EXPECT_EQ(dayText(20270102), "2027-01-02");
  // "2026-1-21x" has the right length of ten and a dash at position 4, but none at 7, so the
  // dashes refuse it and not the size check.
  for (const char* text :
       {"2026-13-01", "2026-12-32", "2026/12/21", "26-12-21", "", "2026-1-21x"}) {
    EXPECT_FALSE(parseDay(text)) << text;
  }
}

TEST(ActivityReport, CountsDaysKindsStatusesAndRequesters) {
  ListedSetup setup;
  const ReportFigures figures =
      figuresOf({"12-20-2026 10:00:00  N1A@N0BBS HELP ** OK **",
                 "12-20-2026 10:00:01  N1A@N0BBS  ** Blank Subject **",
                 "12-22-2026 10:00:02  N1A@N0BBS INDEX MODEM ** OK **",
                 "12-22-2026 10:00:03  K2B W TS4*.* ** OK **",
                 "12-22-2026 10:00:04  K2B W TS4*.* LOW ** None found  **",
                 "12-22-2026 10:00:05  K2B W ** Search too broad  **",
                 "12-22-2026 10:00:06  K2B list *.TXT ** OK **",
                 "12-23-2026 10:00:06  W3C README.TXT ** OK **"},
                setup);
  EXPECT_EQ(figures.requests, 8);
  EXPECT_EQ(figures.firstDay, 20261220);
  EXPECT_EQ(figures.lastDay, 20261223);
  EXPECT_EQ(figures.perDay,
            (std::vector<NamedCount>{{"2026-12-20", 2}, {"2026-12-22", 5}, {"2026-12-23", 1}}));
  ASSERT_EQ(figures.kinds.size(), 5u);
  std::map<RequestKind, std::vector<NamedCount>> statuses;
  // Looked up by kind, because the figures are sorted by total and kinds with equal totals would
  // tie the checks to their order.
  for (const KindFigures& kind : figures.kinds) statuses[kind.kind] = kind.statuses;
  EXPECT_EQ(statuses[RequestKind::information],
            (std::vector<NamedCount>{{"Blank Subject", 1}, {"OK", 1}}));
  EXPECT_EQ(statuses[RequestKind::indexSearch], (std::vector<NamedCount>{{"OK", 1}}));
  // "W" and "list" in small letters both count as a listing, while the added word LOW makes the
  // same request a filtered one.
  EXPECT_EQ(statuses[RequestKind::listing],
            (std::vector<NamedCount>{{"OK", 2}, {"Search too broad", 1}}));
  EXPECT_EQ(statuses[RequestKind::filteredListing], (std::vector<NamedCount>{{"None found", 1}}));
  EXPECT_EQ(statuses[RequestKind::fileRequest], (std::vector<NamedCount>{{"OK", 1}}));
  // Listings come to 2 OK and 1 too broad, 3 in all, ahead of the 2 information requests.
  EXPECT_EQ(figures.kinds.front().kind, RequestKind::listing);  // most requests first
  EXPECT_EQ(figures.requesters, 3);
  EXPECT_EQ(figures.topRequesters,
            (std::vector<NamedCount>{{"K2B", 4}, {"N1A@N0BBS", 3}, {"W3C", 1}}));
}

TEST(ActivityReport, SplitsRequestedNamesByWhatTheFilesDirectoryHolds) {
  ListedSetup setup;
  setup.files = {"README.TXT", "BEAM1.TXT"};
  const ReportFigures figures =
      figuresOf({"12-20-2026 10:00:00  N1A README.TXT NOSUCH.TXT ** OK **",
                 "12-20-2026 10:00:01  N1A readme.txt ** OK **",  // as the batch upper-cases words
                 "12-20-2026 10:00:02  N1A BEAM1.TXT NOSUCH.TXT  OTHER.TXT ** OK **",
                 "12-20-2026 10:00:03  N1A W NEW*.* ** None found  **",
                 "12-20-2026 10:00:04  N1A W NEW*.* ** None found  **",
                 "12-20-2026 10:00:05  N1A W NEW*.* ** None found  **"},
                setup);
  // README.TXT reaches 2 because the request in small letters is counted under the same name.
  EXPECT_EQ(figures.topFiles, (std::vector<NamedCount>{{"README.TXT", 2}, {"BEAM1.TXT", 1}}));
  // Listings and file names share this ranking. The double blank before OTHER.TXT does not make an
  // empty word, which would have ended the count of names there.
  EXPECT_EQ(figures.notAvailable,
            (std::vector<NamedCount>{{"W NEW*.*", 3}, {"NOSUCH.TXT", 2}, {"OTHER.TXT", 1}}));
  // Each name is asked about once, however often it was requested.
  EXPECT_EQ(setup.asked.count("file README.TXT"), 1u);
  EXPECT_EQ(setup.asked.count("file NOSUCH.TXT"), 1u);
}

TEST(ActivityReport, AFileRequestTakesItsFirstSevenWords) {
  ListedSetup setup;
  const ReportFigures figures =
      figuresOf({"12-20-2026 10:00:00  N1A A B C D E F G H I ** OK **"}, setup);
  ASSERT_EQ(figures.notAvailable.size(), 7u);
  for (const NamedCount& name : figures.notAvailable) EXPECT_LT(name.name, "H") << name.name;
}

TEST(ActivityReport, HoldsOnlyInformationAndCatalogueRepliesOfHeldRequesters) {
  ListedSetup setup;
  setup.holds["W9HLD"] = {"300.OUT", "CARVELL.CFG line 5: LOCAL 300 HOLD"};
  setup.holds["W8HLD"] = {"300.OUT", "CARVELL.CFG line 5: LOCAL 300 HOLD"};
  setup.holds["K7FIL"] = {"300.OUT", "CARVELL.CFG line 5: LOCAL 300 HOLD"};
  const ReportFigures figures = figuresOf(
      {"12-20-2026 10:00:00  W9HLD HELP ** OK **", "12-20-2026 10:00:01  W9HLD W *.* ** OK **",
       "12-20-2026 10:00:02  W9HLD README.TXT ** OK **",  // file replies go out
       "12-20-2026 10:00:03  W8HLD INDEX RTTY ** OK **",
       "12-20-2026 10:00:04  K7FIL README.TXT ** OK **",
       "12-20-2026 10:00:05  N1OUT@N0BBS HELP ** OK **"},
      setup);
  // W9HLD adds HELP and the listing, W8HLD the index search: 2 + 1. The file requests add nothing,
  // and N1OUT has no hold.
  EXPECT_EQ(figures.heldReplies, 3);
  // Both requesters are held by the same file and rule, which puts them into one group.
  ASSERT_EQ(figures.held.size(), 1u);
  EXPECT_EQ(figures.held[0].by.file, "300.OUT");
  EXPECT_EQ(figures.held[0].replies, 3);
  EXPECT_EQ(figures.held[0].requesters, (std::vector<NamedCount>{{"W9HLD", 2}, {"W8HLD", 1}}));
  // A requester who asked only for files is never asked about.
  EXPECT_EQ(setup.asked.count("address K7FIL"), 0u);
}

TEST(ActivityReport, SinceLeavesOutEarlierEntriesAndTheFailuresTheyDate) {
  ListedSetup setup;
  // Four failures: one dated before the since day, one dated after it, and two with no request
  // line to date them. The cut-back line comes after the separator that closes the first.
  const std::vector<std::string> errorLog = {
      "*** Kestrail *** Execution error # 61",
      "",
      "12-19-2026 10:00:00  N1A HELP ** OK **",
      "Last file opened MSGXCH.OUT",
      kSeparator,
      "Cut-back of MSGXCH.OUT to 10 bytes failed, error # 57; it is done at the next start",
      "*** Kestrail *** Execution error # 53",
      "",
      "12-21-2026 10:00:00  N1A HELP ** OK **",
      "Last file opened FILES\\A.TXT",
      kSeparator,
      "*** Kestrail *** Execution error # 53",
      "",
      "",
      "Last file opened FILES\\A.TXT",
      kSeparator,
      "*** Kestrail *** Execution error # 75",
      "",
      "",
      kSeparator};
  const ReportFigures figures = figuresOf(
      {"12-19-2026 23:59:59  N1A HELP ** OK **", "12-20-2026 00:00:00  N1A HELP ** OK **"}, setup,
      20261220, errorLog);
  // One second before midnight is left out, while the first second of the since day itself counts.
  EXPECT_EQ(figures.requests, 1);
  EXPECT_EQ(figures.perDay, (std::vector<NamedCount>{{"2026-12-20", 1}}));
  // The failure of 12-19 is dropped; the dated one of 12-21 and the two undated ones remain.
  EXPECT_EQ(figures.failedRuns, 3);
  EXPECT_EQ(figures.undatedFailedRuns, 2);
  EXPECT_EQ(figures.failedCutBacks, 0);  // it belongs to the failure left out
  ASSERT_EQ(figures.failures.size(), 2u);
  EXPECT_EQ(figures.failures[0].errorNumber, 53);
  EXPECT_EQ(figures.failures[0].lastFile, "FILES\\A.TXT");
  EXPECT_EQ(figures.failures[0].runs, 2);
  // The second failure with error 53 has no request line, and its empty text replaces the one from
  // 12-21.
  EXPECT_EQ(figures.failures[0].latestLogLine, "");  // the later of the two
  EXPECT_EQ(figures.failures[1].errorNumber, 75);
  EXPECT_EQ(figures.failures[1].lastFile, "");
}

TEST(ActivityReport, CountsCutBacksAbortsAndLinesThatAreNoEntry) {
  ListedSetup setup;
  const ReportFigures figures = figuresOf(
      {"12-20-2026 10:00:00  N1A HELP ** OK **",
       "*** Kestrail aborted, not enough memory available try re-booting system",
       "a line a text editor left"},
      setup, std::nullopt,
      {"*** Kestrail *** Execution error # 61", "", "", "Last file opened MSGXCH.OUT", kSeparator,
       "Cut-back of MSGXCH.OUT to 10 bytes failed, error # 57; it is done at the next start"});
  EXPECT_EQ(figures.requests, 1);
  EXPECT_EQ(figures.lowMemoryAborts, 1);
  // Only the line left by the editor counts. The aborted run has a figure of its own, and the
  // separators and headers have none.
  EXPECT_EQ(figures.otherLines, 1);
  EXPECT_EQ(figures.failedRuns, 1);
  // The failure before it is undated and was counted, so its cut-back counts as well.
  EXPECT_EQ(figures.failedCutBacks, 1);
}

TEST(ActivityReport, CountsAHugeNameUnderItsFirstCharacters) {
  ListedSetup setup;
  const std::string huge(1 << 20, 'X');
  const ReportFigures figures = figuresOf({"12-20-2026 10:00:00  N1A " + huge + " ** OK **",
                                           "12-20-2026 10:00:01  N1A " + huge + " ** OK **"},
                                          setup);
  // Both requests shorten to the same text of 61 letters and three dots, so they meet in one count
  // of 2 and the full megabyte is not kept as a key.
  ASSERT_EQ(figures.notAvailable.size(), 1u);
  EXPECT_EQ(figures.notAvailable[0].name, std::string(kLongestName - 3, 'X') + "...");
  EXPECT_EQ(figures.notAvailable[0].count, 2);
}

// The lines of a long log made as they are asked for: what the report keeps must not grow
// with them.
class GeneratedLog : public LineSource {
 public:
  // Each entry takes two lines, the entry and its separator, so twice the number is left to give.
  explicit GeneratedLog(long long entries) : left_(entries * 2) {}
  bool next(std::string& line) override {
    if (left_ == 0) return false;
    // An even number left gives an entry, an odd one a separator. The decrement is complete before
    // the line is built, so left_ is odd there: 399999, 399997 and so on. Steps of 2 still pass
    // through every remainder of 7 and of 13, which gives the addresses N0ABC to N6ABC and the
    // files F0.TXT to F12.TXT.
    line = left_-- % 2 == 0 ? "12-20-2026 10:00:00  N" + std::to_string(left_ % 7) +
                                  "ABC README.TXT F" + std::to_string(left_ % 13) + ".TXT ** OK **"
                            : kSeparator;
    return true;
  }

 private:
  long long left_;
};

TEST(ActivityReport, KeepsOneCountPerNameOverALongLog) {
  ListedSetup setup;
  setup.files = {"README.TXT"};
  ActivityReport report;
  GeneratedLog lines(200000);
  report.readActivityLog(lines);
  const ReportFigures figures = report.figures(setup);
  EXPECT_EQ(figures.requests, 200000);
  EXPECT_EQ(figures.topFiles, (std::vector<NamedCount>{{"README.TXT", 200000}}));
  EXPECT_EQ(figures.requesters, 7);
  // The 14 questions are all about files. Every entry is a file request, so no requester has a
  // reply that could be held and no address is asked about.
  EXPECT_EQ(setup.asked.size(), 1u + 13u);  // README.TXT and F0.TXT to F12.TXT, once each
}

}  // namespace
}  // namespace kestrail::report
