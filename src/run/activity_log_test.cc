/*
 * Checks the exact text of log entries and status lines by calling the formatting functions
 * directly, with fixed dates and memory figures, so no file or clock is involved.
 */
#include "run/activity_log.h"

#include <gtest/gtest.h>

namespace kestrail {
namespace {

// The last case shows the rule for inbound text: carriage return, line feed and Ctrl-Z each become
// "?", while a tab stays.
TEST(RunActivityLog, EntryLineKeepsBlanksAndMakesInboundTextSafe) {
  struct Case {
    std::string address, subject, status;
    std::string want;
  };
  const Case cases[] = {
      {"N0CALL@N0BBS.#REG.ST.USA.NA", "W *.ZIP", "OK",
       "12-21-1993 14:05:07  N0CALL@N0BBS.#REG.ST.USA.NA W *.ZIP ** OK **"},
      {"N0CALL", "I", "OK", "12-21-1993 14:05:07  N0CALL I ** OK **"},
      {"N0CALL", "HELP  ", "OK", "12-21-1993 14:05:07  N0CALL HELP   ** OK **"},
      {"N0CALL", "", "Blank Subject", "12-21-1993 14:05:07  N0CALL  ** Blank Subject **"},
      {"N0\rCALL@X\x1a", "HELP\nSP X < Y\t", "OK",
       "12-21-1993 14:05:07  N0?CALL@X? HELP?SP X < Y\t ** OK **"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logEntryLine("12-21-1993", "14:05:07", c.address, c.subject, c.status), c.want);
  }
}

TEST(RunActivityLog, StatusLinesAreCutTo80) {
  EXPECT_EQ(startLine("Kestrail V2.13A", 245760),
            "SRV>:Kestrail V2.13A processing begun, Mem = 245760" + std::string(25, ' '));
  EXPECT_EQ(endLine("Kestrail V2.13A", 245760),
            "SRV>:Kestrail V2.13A processing ended, Mem = 245760" + std::string(28, ' '));
  // The text up to the number is 57 characters long, so 23 of the 28 blanks fit into 80. The
  // shorter line above is 79 long and stays uncut.
  std::string wide = endLine("Kestrail V2.13A", 123456789012LL);
  EXPECT_EQ(wide.size(), 80u);
  EXPECT_EQ(wide,
            "SRV>:Kestrail V2.13A processing ended, Mem = 123456789012" + std::string(23, ' '));
}

}  // namespace
}  // namespace kestrail
