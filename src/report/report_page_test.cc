// The report's page as a browser shows it: real headless Chromium opens the page kestrail-report
// wrote, and the charts must be in the document it built, with nothing said on the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/bbs_fixture.h"
#include "testing/test_dir.h"

namespace kestrail::testing {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// The markup of the chart `id`: from its <svg> to its </svg>; "" when there is none.
std::string chart(const std::string& dom, const std::string& id) {
  const std::size_t start = dom.find("<svg id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  const std::size_t end = dom.find("</svg>", start);
  return end == std::string::npos ? "" : dom.substr(start, end - start);
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The lines of Chromium's log that hold what the page said on its console.
std::string consoleLines(const std::string& log) {
  std::string lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(":CONSOLE") != std::string::npos) lines += line + "\n";
    start = end + 1;
  }
  return lines;
}

TEST(KestrailReportPage, RendersItsChartsInChromiumWithoutAConsoleMessage) {
  if (::access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << "chromium is not installed (apt-get install chromium), so no browser "
                    "opens the report's page";
  }
  Bbs bbs;
  bbs.put("README.TXT", crlfLines({"Read me."}));
  bbs.put("BEAM1.TXT", crlfLines({"A beam."}));
  bbs.dir.write("MSGXCH.IN", remoteRequest("README.TXT BEAM1.TXT") + remoteRequest("README.TXT") +
                                 localRequest("HELP") + remoteRequest("<B>X</B> \xE9T\xC9.TXT") +
                                 remoteRequest("W NEW*.*"));
  bbs.launch();
  bbs.dir.write("MSGXCH.IN", remoteRequest("INDEX BEAM"));
  bbs.launch({}, {{"KESTRAIL_TEST_NOW", "2026-12-24 10:00:00"}});
  const RunResult report =
      runProgram(kestrailReportBinary(), {"--html", "report.html"}, bbs.dir.path(), {});
  ASSERT_EQ(report.exitStatus, 0) << report.err;
  const std::string page = bbs.dir.read("report.html");
  // Self-contained: nothing is fetched, nothing runs.
  for (const char* outside : {"src=", "href=", "<script", "url(", "@import", "<link"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }

  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + bbs.dir.file("browser-profile"),
                                   "--enable-logging=stderr",
                                   "--dump-dom"};
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium's sandbox refuses root
  args.push_back("file://" + bbs.dir.file("report.html"));
  const RunResult browser = runProgram(kChromium, args, bbs.dir.path(),
                                       {{"PATH", "/usr/bin:/bin"}, {"HOME", bbs.dir.path()}}, 90);
  ASSERT_EQ(browser.exitStatus, 0) << browser.err;
  const std::string& dom = browser.out;

  struct Chart {
    const char* id;
    std::size_t bars;
  };
  // Two days three days apart, the five kinds, README.TXT and BEAM1.TXT, and the two names and
  // the listing that found nothing.
  for (const Chart& want : {Chart{"chart-days", 2}, Chart{"chart-kinds", 5},
                            Chart{"chart-files", 2}, Chart{"chart-not-found", 3}}) {
    const std::string svg = chart(dom, want.id);
    ASSERT_FALSE(svg.empty()) << want.id << " is not in the document:\n" << dom;
    EXPECT_EQ(countOf(svg, "<rect "), want.bars) << svg;
  }
  // A stranger's markup is text on the page, and a byte above 7Fh a character of ISO 8859-1.
  EXPECT_NE(dom.find("&lt;B&gt;X&lt;/B&gt;"), std::string::npos);
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  EXPECT_NE(dom.find("\xC3\xA9T\xC3\x89.TXT"), std::string::npos);
  EXPECT_EQ(consoleLines(browser.err), "");
}

}  // namespace
}  // namespace kestrail::testing
