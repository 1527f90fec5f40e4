#pragma once
// The report as text for the terminal, and as one self-contained HTML page with its charts.

#include <string>

#include "report/activity_report.h"

namespace kestrail::report {

// The logs the figures were counted from, as the sysop's settings name them.
struct ReportSources {
  std::string activityLog;  // "HOME\KESTRAIL.LOG"
  bool activityLogFound = false;
  std::string errorLog;  // "ERROR.LOG"
  bool errorLogFound = false;
};

// Lines ended by "\n": the heading, then requests per day, per kind and status, the most
// requested files, the names not available, the busiest requesters, held replies and failed
// runs, each section ending in an empty line.
std::string reportText(const ReportFigures& figures, const ReportSources& sources);

// One HTML page with nothing outside it (no script, no style sheet, no font, no image): the
// figures of reportText, and as inline SVG the charts of the requests per day, per kind, the
// most requested files and the names not available. Texts from the air are escaped, and bytes
// above 7Fh are written as the characters of ISO 8859-1.
std::string reportPage(const ReportFigures& figures, const ReportSources& sources);

}  // namespace kestrail::report
