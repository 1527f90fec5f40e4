/*
 * Checks the clock's texts and its parser. Exact texts are tested with a clock set by hand; the
 * system clock can only be compared with what the C library reports at about the same moment. The
 * parser is driven by a table of accepted and rejected texts, then checked field by field.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(PlatformClock, FixedClockTexts) {
  testing::ManualClock clock;
  clock.setLocalTime(LocalTime{2026, 12, 21, 14, 5, 7});
  EXPECT_EQ(dateText(clock), "12-21-2026");
  EXPECT_EQ(timeText(clock), "14:05:07");
  // A year of three digits and a midnight time show the zero padding of each field.
  clock.setLocalTime(LocalTime{987, 1, 2, 0, 0, 0});
  EXPECT_EQ(dateText(clock), "01-02-0987");
  EXPECT_EQ(timeText(clock), "00:00:00");
}

TEST(PlatformClock, RealClockIsLocalTime) {
  SystemClock clock;
  std::time_t now = std::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  char want[16];
  std::strftime(want, sizeof want, "%m-%d-%Y", &local);
  std::string date = dateText(clock);
  std::string time = timeText(clock);
  if (date == want) {  // unless midnight passed in between
    // Stops the test on a wrong length, before the characters are indexed.
    ASSERT_EQ(time.size(), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    EXPECT_EQ(std::stoi(time.substr(0, 2)), local.tm_hour % 24);
  }
}

TEST(PlatformClock, ParseLocalTime) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The rejected texts cover a wrong separator, values just outside their range, a text too short
  // or too long, and a letter among the digits.
  const Case cases[] = {
      {"2026-12-21 14:05:07", true},
      {"2026-02-28 23:59:59", true},
      {"2026-12-21T14:05:07", false},
      {"2026-13-21 14:05:07", false},
      {"2026-12-00 14:05:07", false},
      {"2026-12-21 24:00:00", false},
      {"2026-12-21 14:60:00", false},
      {"2026-12-21 14:05", false},
      {"2026-12-21 14:05:07 ", false},
      {"2026-1a-21 14:05:07", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLocalTime(c.text).has_value(), c.valid) << c.text;
  std::optional<LocalTime> time = parseLocalTime("2026-12-21 14:05:07");
  // Must be an ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(time);
  EXPECT_EQ(time->year, 2026);
  EXPECT_EQ(time->month, 12);
  EXPECT_EQ(time->day, 21);
  EXPECT_EQ(time->hour, 14);
  EXPECT_EQ(time->minute, 5);
  EXPECT_EQ(time->second, 7);
}

}  // namespace
}  // namespace kestrail
