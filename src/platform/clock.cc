/*
 * Reads the system's clocks for SystemClock and converts between LocalTime and text. The two text
 * functions work on any Clock, and each takes a reading of its own, so a date and a time fetched
 * one after the other can fall on either side of midnight. Parsing needs no clock.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace kestrail {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

std::int64_t reading(clockid_t which) {
  struct timespec now;
  ::clock_gettime(which, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

LocalTime SystemClock::localTime() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Half a second or more rounds up. Rounding comes before the conversion so that localtime_r does
  // the carrying: 23:59:59.5 becomes 00:00:00 of the next day.
  std::time_t seconds = now.tv_sec + (now.tv_nsec >= kNanosecondsPerSecond / 2 ? 1 : 0);
  struct tm local;
  ::localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::int64_t SystemClock::realNanoseconds() { return reading(CLOCK_REALTIME); }

std::int64_t SystemClock::steadyNanoseconds() { return reading(CLOCK_MONOTONIC); }

void SystemClock::sleepFor(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::string dateText(Clock& clock) {
  LocalTime time = clock.localTime();
  char buffer[32];
  // The year is padded to four digits: 987 is written "0987".
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", time.month, time.day, time.year);
  return buffer;
}

std::string timeText(Clock& clock) {
  LocalTime time = clock.localTime();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return buffer;
}

std::optional<LocalTime> parseLocalTime(const std::string& text) {
  // Positions of the digits in "YYYY-MM-DD HH:MM:SS" and the separators between them.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  // Yields -1 when a character is not a digit. The length check above keeps each index inside the
  // text.
  auto number = [&text](std::size_t from, std::size_t count) -> int {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  LocalTime time{number(0, 4),  number(5, 2),  number(8, 2),
                 number(11, 2), number(14, 2), number(17, 2)};
  // Each lower bound also catches the -1 of a failed number. The day is held to 1 to 31 whatever
  // the month.
  if (time.year < 0 || time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 ||
      time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59) {
    return std::nullopt;
  }
  return time;
}

}  // namespace kestrail
