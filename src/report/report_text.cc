/*
 * Lays out figures that arrive already counted as plain text for a terminal. reportText is the
 * entry point: it joins the section blocks in a fixed order, and each helper returns finished
 * lines, so none depends on what another wrote. The helpers share the small formatters for
 * right-aligned counts, singular or plural words and lists of named counts. The sources supply the
 * log names, and whether the activity log was found, for the headings.
 */
#include "report/report_text.h"

#include <algorithm>
#include <string_view>

#include "errors/error_text_table.h"

namespace kestrail::report {

namespace {

// The busiest day gets a bar of this many marks, and the other days are scaled against it.
constexpr std::size_t kBarWidth = 40;
// A kind's name must fit in this width: kindsText subtracts its length from it as unsigned
// numbers, with no check.
constexpr std::size_t kKindWidth = 18;

// `count` right-aligned in `width` characters.
std::string padded(long long count, std::size_t width) {
  // 42 in width 8 becomes six blanks and "42". A number wider than the column is written whole,
  // and the comparison keeps the unsigned subtraction from wrapping round.
  std::string text = std::to_string(count);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string plural(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "  COUNT  NAME" for each, or "  none".
std::string countLines(const std::vector<NamedCount>& counts) {
  if (counts.empty()) return "  none\n";
  std::string text;
  for (const NamedCount& count : counts) text += padded(count.count, 8) + "  " + count.name + "\n";
  return text;
}

std::string headingText(const ReportFigures& figures, const ReportSources& sources) {
  std::string text;
  if (!sources.activityLogFound) {
    text += "No activity log: " + sources.activityLog +
            " is not there (the first answered request creates it).\n";
  } else {
    // firstDay and lastDay must be set together, since only the first is tested before both are
    // read. Without a first day the log's name is followed directly by the counts.
    text += sources.activityLog;
    if (figures.firstDay) {
      text += ", " + dayText(*figures.firstDay) + " to " + dayText(*figures.lastDay);
    }
    text += ": " + plural(figures.requests, "request", "requests") + " from " +
            plural(figures.requesters, "requester", "requesters") + "\n";
  }
  if (figures.since) text += "Entries before " + dayText(*figures.since) + " are left out.\n";
  if (figures.otherLines > 0) {
    text += plural(figures.otherLines, "line", "lines") + " of " + sources.activityLog +
            (figures.otherLines == 1 ? " is" : " are") + " no entry and passed over.\n";
  }
  return text + "\n";
}

std::string perDayText(const ReportFigures& figures) {
  std::string text = "Requests per day\n";
  if (figures.perDay.empty()) return text + "  none\n\n";
  long long most = 0;
  for (const NamedCount& day : figures.perDay) most = std::max(most, day.count);
  if (most <= 0) most = 1;  // no day holds a request: no marks
  // The division rounds up. With a busiest day of 100, a day of 1 gives (40 + 99) / 100 = 1 mark,
  // a day of 100 gives 4099 / 100 = 40, and a day of 0 gives none.
  for (const NamedCount& day : figures.perDay) {
    // Every day with a request gets at least one mark.
    const auto marks =
        static_cast<std::size_t>((day.count * static_cast<long long>(kBarWidth) + most - 1) / most);
    text += "  " + day.name + padded(day.count, 8) + "  " + std::string(marks, '#') + "\n";
  }
  return text + "\n";
}

std::string kindsText(const ReportFigures& figures) {
  std::string text = "Requests per kind and status\n";
  for (const KindFigures& kind : figures.kinds) {
    std::string name(kindName(kind.kind));
    text += "  " + name + std::string(kKindWidth - name.size(), ' ') + padded(kind.total, 8);
    // Three blanks set the first status off from the total, and commas part the later ones; a kind
    // without statuses ends after its total.
    for (std::size_t i = 0; i < kind.statuses.size(); ++i) {
      text += (i == 0 ? "   " : ", ") + kind.statuses[i].name + " " +
              std::to_string(kind.statuses[i].count);
    }
    text += "\n";
  }
  return text + "\n";
}

std::string heldText(const ReportFigures& figures) {
  std::string text =
      "Held replies, where CARVELL.CFG holds them now: " + std::to_string(figures.heldReplies) +
      "\n";
  // One block per held file and rule, with the requesters waiting there listed below it by
  // countLines.
  for (const HeldFigures& group : figures.held) {
    text += "  " + plural(group.replies, "reply", "replies") + " in " + group.by.file +
            ", held by " + group.by.rule + "\n";
    text += countLines(group.requesters);
  }
  return text + "\n";
}

std::string failuresText(const ReportFigures& figures, const ReportSources& sources) {
  std::string text =
      "Failed runs in " + sources.errorLog + ": " + std::to_string(figures.failedRuns) + "\n";
  for (const FailureFigures& failure : figures.failures) {
    text += padded(failure.runs, 8) + "  error " + std::to_string(failure.errorNumber);
    // An error number without a known text is shown as the bare number, without empty brackets.
    const std::string errorText = errorTextFor(failure.errorNumber);
    if (!errorText.empty()) text += " (" + errorText + ")";
    if (!failure.lastFile.empty()) text += ", last file opened " + failure.lastFile;
    text += "\n          " +
            (failure.latestLogLine.empty() ? std::string("before any request of its run")
                                           : "after " + failure.latestLogLine) +
            "\n";
  }
  // Runs without a date cannot be compared with the --since day, so they stay in the count and the
  // reader is told so. Without --since the note would explain nothing and is left out.
  if (figures.since && figures.undatedFailedRuns > 0) {
    const bool one = figures.undatedFailedRuns == 1;
    text +=
        "  " + std::to_string(figures.undatedFailedRuns) + " of them failed before " +
        (one ? "its run answered a request and has" : "their runs answered a request and have") +
        " no date: counted whatever --since says\n";
  }
  if (figures.failedCutBacks > 0) {
    text += "  " + plural(figures.failedCutBacks, "cut-back", "cut-backs") +
            " failed and waited for the next start\n";
  }
  if (figures.lowMemoryAborts > 0) {
    text += "  " + plural(figures.lowMemoryAborts, "run", "runs") +
            " aborted for lack of memory (logged in the activity log, without a date)\n";
  }
  return text;
}

}  // namespace

// Held replies and failed runs come last.
std::string reportText(const ReportFigures& figures, const ReportSources& sources) {
  std::string text = headingText(figures, sources) + perDayText(figures) + kindsText(figures);
  text += "Most requested files\n" + countLines(figures.topFiles) + "\n";
  text += "Requested but not available in the files directory as it is now\n" +
          countLines(figures.notAvailable) + "\n";
  text += "Busiest requesters, of " + std::to_string(figures.requesters) + "\n" +
          countLines(figures.topRequesters) + "\n";
  return text + heldText(figures) + failuresText(figures, sources);
}

}  // namespace kestrail::report
