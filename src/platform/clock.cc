#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace kestrail {

namespace {

std::optional<LocalTime> gFixedTime;

LocalTime now() {
  if (gFixedTime) return *gFixedTime;
  struct timespec reading;
  ::clock_gettime(CLOCK_REALTIME, &reading);
  std::time_t seconds = reading.tv_sec + (reading.tv_nsec >= 500000000L ? 1 : 0);
  struct tm local;
  ::localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace

std::string dateText() {
  LocalTime time = now();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", time.month, time.day, time.year);
  return buffer;
}

std::string timeText() {
  LocalTime time = now();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return buffer;
}

void setClockForTesting(std::optional<LocalTime> time) { gFixedTime = time; }

std::optional<LocalTime> parseLocalTime(const std::string& text) {
  // Positions of the digits in "YYYY-MM-DD HH:MM:SS" and the separators between them.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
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
  if (time.year < 0 || time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 ||
      time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59) {
    return std::nullopt;
  }
  return time;
}

}  // namespace kestrail
