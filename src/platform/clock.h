#pragma once
// The clock: the time of day the run stamps its texts with, the file system's time for the
// directory listings, and the waits of the program. The program's entry makes one SystemClock;
// tests make a clock they set and move (testing/manual_clock.h).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrail {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time of day, rounded to the nearest second.
  virtual LocalTime localTime() = 0;
  // The system's real time (CLOCK_REALTIME), in nanoseconds: what the file system stamps with.
  virtual std::int64_t realNanoseconds() = 0;
  // Nanoseconds of a clock that never steps back, for waits and deadlines.
  virtual std::int64_t steadyNanoseconds() = 0;
  // Waits `duration`: the steady and the real time move on by at least that much.
  virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime localTime() override;
  std::int64_t realNanoseconds() override;
  std::int64_t steadyNanoseconds() override;
  void sleepFor(std::chrono::nanoseconds duration) override;
};

// "MM-DD-YYYY" and "HH:MM:SS" (24-hour clock) of the clock's local time.
std::string dateText(Clock& clock);
std::string timeText(Clock& clock);

// Parses "YYYY-MM-DD HH:MM:SS"; std::nullopt when the text has another form.
std::optional<LocalTime> parseLocalTime(const std::string& text);

}  // namespace kestrail
