// The report's HTML page: one file with inline SVG charts and nothing to fetch.
#include <algorithm>
#include <string_view>
#include <vector>

#include "errors/error_text_table.h"
#include "report/report_text.h"

namespace kestrail::report {

namespace {

// The page may load nothing at all: no script, no style sheet, no image, no font.
constexpr std::string_view kPageHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
// Closes the head and opens the body, so anything meant for the head must come before it. The
// classes "bar" and "missing" are those the charts give their bars. The page's policy allows this
// style only because it is inline.
constexpr std::string_view kStyle =
    "<style>\n"
    "body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 60em; }\n"
    "h2 { margin-top: 1.6em; font-size: 1.15em; }\n"
    "svg { display: block; max-width: 100%; height: auto; font-size: 12px; }\n"
    "svg .bar { fill: #3a6ea5; } svg .missing { fill: #c0504d; } svg .axis { stroke: #888; }\n"
    "svg text { fill: #222; } svg .quiet { fill: #666; }\n"
    "table { border-collapse: collapse; } th, td { padding: 2px 10px; text-align: left; }\n"
    "td.count { text-align: right; } tr:nth-child(even) { background: #f2f2f2; }\n"
    "</style>\n</head>\n<body>\n";

// Chart sizes in the units of the SVG viewBox. Labels and the longest bar take 300 + 420 = 720 of
// the 800, which leaves 80 for the count to the right of the bar.
constexpr long long kChartWidth = 800;
constexpr long long kLabelWidth = 300;  // the names left of the bars
constexpr long long kBarSpace = 420;
constexpr long long kRowHeight = 24;
constexpr std::size_t kShownLabel = 44;  // longer labels are cut in the chart, whole in its title

// Text of the page: markup characters escaped, control bytes as "?", bytes above 7Fh as the
// ISO 8859-1 characters of the same number, so any byte from the air gives valid UTF-8.
std::string html(std::string_view text) {
  std::string out;
  // Only a starting size: an escaped character takes up to six bytes.
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes above 7Fh would be negative and pass for control bytes in the
    // comparisons below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Tabs and line ends are control bytes too and become "?".
        if (byte < 0x20 || byte == 0x7F) {
          out += '?';
        } else if (byte > 0x7F) {
          // E4h becomes "&#228;", so the output itself stays plain ASCII.
          out += "&#" + std::to_string(byte) + ";";
        } else {
          out += c;
        }
    }
  }
  return out;
}

// A length in tenths of a pixel as SVG writes it: 1234 gives "123.4".
std::string tenths(long long value) {
  // Whole pixels get no decimal point: 1230 gives "123". Working in whole tenths keeps floating
  // point and its formatting out of the page.
  return std::to_string(value / 10) + (value % 10 != 0 ? "." + std::to_string(value % 10) : "");
}

std::string shortLabel(const std::string& label) {
  // A label of 50 bytes keeps its first 41 and gets three dots, 44 in all. It must be cut before
  // html() is applied, or the cut could split an escape such as "&amp;".
  return label.size() <= kShownLabel ? label : label.substr(0, kShownLabel - 3) + "...";
}

// Label and note are held as plain text; barChart escapes them when it writes them.
struct Bar {
  std::string label;
  long long value = 0;
  std::string note;  // after the count
};

// A chart of horizontal bars, one row each, the longest bar the largest value.
std::string barChart(std::string_view id, std::string_view barClass, const std::vector<Bar>& bars) {
  // Starts at 1 so that a chart whose values are all 0 does not divide by zero.
  long long most = 1;
  for (const Bar& bar : bars) most = std::max(most, bar.value);
  // Four units of margin above the first row and four below the last: 5 rows give 5 * 24 + 8 =
  // 128.
  const long long height = static_cast<long long>(bars.size()) * kRowHeight + 8;
  std::string svg = "<svg id=\"" + std::string(id) + "\" xmlns=\"http://www.w3.org/2000/svg\" " +
                    "viewBox=\"0 0 " + std::to_string(kChartWidth) + " " +
                    std::to_string(bars.empty() ? 30 : height) + "\" role=\"img\">\n";
  // An empty chart gets a fixed height of 30, enough for this one line.
  if (bars.empty()) svg += "<text x=\"0\" y=\"20\" class=\"quiet\">none</text>\n";
  long long y = 4;
  for (const Bar& bar : bars) {
    // Multiplied before dividing so that the fraction is not lost: with a largest value of 3, a
    // value of 2 gives 2 * 4200 / 3 = 2800, or 280 pixels. A value of 0 still shows a bar one
    // pixel wide.
    const long long width = std::max(10LL, bar.value * kBarSpace * 10 / most);  // tenths
    // The title carries the whole label, which the visible text may have cut.
    const std::string title = html(bar.label) + ": " + std::to_string(bar.value);
    svg += "<text x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" + std::to_string(y + 16) +
           "\" text-anchor=\"end\">" + html(shortLabel(bar.label)) + "</text>";
    svg += "<rect class=\"" + std::string(barClass) + "\" x=\"" + std::to_string(kLabelWidth) +
           "\" y=\"" + std::to_string(y + 3) + "\" width=\"" + tenths(width) +
           "\" height=\"16\"><title>" + title + "</title></rect>";
    // The count starts 6 pixels after the end of the bar: a width of 2800 gives 3000 + 2800 + 60 =
    // 5860, written as 586.
    svg += "<text x=\"" + tenths(kLabelWidth * 10 + width + 60) + "\" y=\"" +
           std::to_string(y + 16) + "\">" + std::to_string(bar.value) + html(bar.note) +
           "</text>\n";
    y += kRowHeight;
  }
  return svg + "</svg>\n";
}

// Days counted from 1970-01-01, for the gaps between days with requests.
long long daysSinceEpoch(DayKey day) {
  // A DayKey holds the date as decimal digits: 20261222 is year 2026, month 12, day 22.
  long long year = day / 10000;
  const long long month = day / 100 % 100;
  const long long dayOfMonth = day % 100;
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  year -= month <= 2 ? 1 : 0;
  // The calendar repeats every 400 years. The adjustment for negative years makes the division
  // round down instead of towards zero.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  // With March as month 0, (153 * month + 2) / 5 gives the days before the month. December is
  // month 9 and gives 275, so December 22 is day 275 + 22 - 1 = 296 of its year.
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + dayOfMonth - 1;
  // For 2026, year 26 of its era: 26 * 365 + 6 - 0 + 296 = 9792.
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 is the distance from the start of era 0 to 1970-01-01. For
  // 2026-12-22 this is 5 * 146097 + 9792 - 719468 = 20809.
  return era * 146097 + dayOfEra - 719468;
}

// Vertical bars over the calendar from the first day to the last, days without requests empty.
std::string dayChart(const ReportFigures& figures) {
  constexpr long long kHeight = 220, kLeft = 60, kRight = 790, kTop = 12, kBottom = 190;
  std::string svg = "<svg id=\"chart-days\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kChartWidth) + " " + std::to_string(kHeight) +
                    "\" role=\"img\">\n";
  // Returning here also protects the code below, which reads firstDay and lastDay without a test:
  // days in perDay must come with both set.
  if (figures.perDay.empty())
    return svg + "<text x=\"0\" y=\"20\" class=\"quiet\">none</text>\n</svg>\n";
  long long most = 1;
  for (const NamedCount& day : figures.perDay) most = std::max(most, day.count);
  const long long first = daysSinceEpoch(*figures.firstDay);
  // Both ends count: December 20 to 23 gives 4 days, and a single day gives 1, so the division
  // below never has a zero divisor.
  const long long span = daysSinceEpoch(*figures.lastDay) - first + 1;
  // Four days share 7300 tenths, so each slot is 1825, or 182.5 pixels wide.
  const long long slot = (kRight - kLeft) * 10 / span;  // tenths
  svg += "<line class=\"axis\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
         std::to_string(kBottom) + "\" x2=\"" + std::to_string(kRight) + "\" y2=\"" +
         std::to_string(kBottom) + "\"/>\n";
  svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 10) +
         "\" text-anchor=\"end\">" + std::to_string(most) + "</text>\n";
  svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kBottom) +
         "\" text-anchor=\"end\">0</text>\n";
  for (const NamedCount& day : figures.perDay) {
    // Read without a test below, so each name in perDay must be a date that parseDay accepts.
    const std::optional<DayKey> key = parseDay(day.name);
    // Placed by calendar day and not by position in the list, which leaves the gaps. With December
    // 20 first, December 22 starts at 600 + 2 * 1825 = 4250 tenths.
    const long long x = kLeft * 10 + (daysSinceEpoch(*key) - first) * slot;
    // With a largest day of 4, a day of 3 is 3 * 1780 / 4 = 1335 tenths high. The least height is
    // one pixel.
    const long long height = std::max(10LL, day.count * (kBottom - kTop) * 10 / most);
    // A bar fills most of its day's slot, but no more than 40 pixels.
    const long long width = std::clamp(slot * 8 / 10, 5LL, 400LL);
    // The bar is centred in its slot: a slot of 1825 and a width of 400 move it 712 tenths to the
    // right. SVG counts y downwards, so the top edge is the base line less the height: 1900 - 1335
    // = 565, or 56.5.
    svg += "<rect class=\"bar\" x=\"" + tenths(x + (slot - width) / 2) + "\" y=\"" +
           tenths(kBottom * 10 - height) + "\" width=\"" + tenths(width) + "\" height=\"" +
           tenths(height) + "\"><title>" + day.name + ": " + std::to_string(day.count) +
           "</title></rect>\n";
  }
  // Only the first and last day are labelled; the days between show their date in the title of
  // their bar.
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kBottom + 18) + "\">" +
         dayText(*figures.firstDay) + "</text>\n";
  svg += "<text x=\"" + std::to_string(kRight) + "\" y=\"" + std::to_string(kBottom + 18) +
         "\" text-anchor=\"end\">" + dayText(*figures.lastDay) + "</text>\n";
  return svg + "</svg>\n";
}

std::vector<Bar> barsOf(const std::vector<NamedCount>& counts) {
  std::vector<Bar> bars;
  bars.reserve(counts.size());
  for (const NamedCount& count : counts) bars.push_back({count.name, count.count, ""});
  return bars;
}

std::vector<Bar> kindBars(const ReportFigures& figures) {
  std::vector<Bar> bars;
  for (const KindFigures& kind : figures.kinds) {
    std::string note;
    for (const NamedCount& status : kind.statuses) {
      // The first status opens the bracket and later ones add a comma, giving "  (OK 2, Blank
      // Subject 1)" once it is closed below. A kind without statuses gets no bracket at all.
      note += (note.empty() ? "  (" : ", ") + status.name + " " + std::to_string(status.count);
    }
    bars.push_back({std::string(kindName(kind.kind)), kind.total, note.empty() ? "" : note + ")"});
  }
  return bars;
}

// A table of two columns, the count right-aligned; "none" for no rows.
std::string countTable(std::string_view heading, const std::vector<NamedCount>& counts) {
  // The heading goes into the table as it is, so callers must pass it ready for HTML; the names
  // are escaped here.
  if (counts.empty()) return "<p>none</p>\n";
  std::string table = "<table>\n<tr><th>" + std::string(heading) + "</th><th>requests</th></tr>\n";
  for (const NamedCount& count : counts) {
    table += "<tr><td>" + html(count.name) + "</td><td class=\"count\">" +
             std::to_string(count.count) + "</td></tr>\n";
  }
  return table + "</table>\n";
}

std::string headingPart(const ReportFigures& figures, const ReportSources& sources) {
  // The title has to stand before kStyle, which ends the head.
  std::string part = "<title>Kestrail activity report</title>\n" + std::string(kStyle) +
                     "<h1>Kestrail activity report</h1>\n<p>";
  // Without a log the counts are left out, so that a missing file does not read as a log with 0
  // requests.
  if (!sources.activityLogFound) {
    part += "No activity log: " + html(sources.activityLog) + " is not there.";
  } else {
    part += std::to_string(figures.requests) + " requests from " +
            std::to_string(figures.requesters) + " requesters";
    // The dates are left out when no day is known; lastDay is relied on to be set whenever
    // firstDay is.
    if (figures.firstDay)
      part += ", " + dayText(*figures.firstDay) + " to " + dayText(*figures.lastDay);
    part += " (" + html(sources.activityLog) + ").";
  }
  if (figures.since) part += " Entries before " + dayText(*figures.since) + " are left out.";
  return part + "</p>\n";
}

std::string heldPart(const ReportFigures& figures) {
  std::string part = "<h2>Held replies: " + std::to_string(figures.heldReplies) + "</h2>\n" +
                     "<p>Where CARVELL.CFG holds them now.</p>\n";
  // Each group is one file and the rule that holds it, with its own table of requesters.
  for (const HeldFigures& group : figures.held) {
    part += "<p>" + std::to_string(group.replies) + " in " + html(group.by.file) + ", held by " +
            html(group.by.rule) + "</p>\n" + countTable("requester", group.requesters);
  }
  return part;
}

std::string failuresPart(const ReportFigures& figures, const ReportSources& sources) {
  std::string part = "<h2>Failed runs in " + html(sources.errorLog) + ": " +
                     std::to_string(figures.failedRuns) + "</h2>\n";
  if (figures.failures.empty()) return part + "<p>none</p>\n";
  part +=
      "<table>\n<tr><th>runs</th><th>error</th><th>last file opened</th>"
      "<th>after the request</th></tr>\n";
  // One row can stand for several runs, so the number in the heading counts runs and not rows.
  for (const FailureFigures& failure : figures.failures) {
    part += "<tr><td class=\"count\">" + std::to_string(failure.runs) + "</td><td>" +
            std::to_string(failure.errorNumber) + " " + html(errorTextFor(failure.errorNumber)) +
            "</td><td>" + html(failure.lastFile) + "</td><td>" + html(failure.latestLogLine) +
            "</td></tr>\n";
  }
  return part + "</table>\n";
}

}  // namespace

// The parts must stay in this order: kPageHead leaves the head open, headingPart closes it and
// opens the body, and the last line closes the body. Text from the logs and the set-up is escaped
// in the part that writes it.
std::string reportPage(const ReportFigures& figures, const ReportSources& sources) {
  std::string page = std::string(kPageHead) + headingPart(figures, sources);
  page += "<h2>Requests per day</h2>\n" + dayChart(figures);
  // The chart ids share one page, so a new chart needs an id of its own.
  page += "<h2>Requests per kind</h2>\n" + barChart("chart-kinds", "bar", kindBars(figures));
  page +=
      "<h2>Most requested files</h2>\n" + barChart("chart-files", "bar", barsOf(figures.topFiles));
  page +=
      "<h2>Requested but not available</h2>\n<p>Names the files directory does not hold now, "
      "and listings that found nothing.</p>\n" +
      barChart("chart-not-found", "missing", barsOf(figures.notAvailable));
  // The heading gives the number of all requesters, while the table lists those in topRequesters.
  page += "<h2>Busiest requesters, of " + std::to_string(figures.requesters) + "</h2>\n" +
          countTable("requester", figures.topRequesters);
  page += heldPart(figures) + failuresPart(figures, sources);
  return page + "</body>\n</html>\n";
}

}  // namespace kestrail::report
