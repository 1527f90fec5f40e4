#pragma once
// Date and time texts in local time, from a clock that tests can set.

#include <optional>
#include <string>

namespace kestrail {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// "MM-DD-YYYY" and "HH:MM:SS" (24-hour clock, rounded to the nearest second).
std::string dateText();
std::string timeText();

// Fixes the clock at `time` (std::nullopt: back to the real clock).
void setClockForTesting(std::optional<LocalTime> time);

// Parses "YYYY-MM-DD HH:MM:SS"; std::nullopt when the text has another form.
std::optional<LocalTime> parseLocalTime(const std::string& text);

}  // namespace kestrail
