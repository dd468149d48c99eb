#pragma once
// The one clock of the program: a 32-bit wrapping millisecond tick, sleeping, and the local
// time with milliseconds, and the UTC time. Tests install their own clock so that waits of seconds are never
// really slept.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

struct TLocalTime {
  uint16_t Year = 0, Month = 0, Day = 0;
  uint16_t Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

class IClock {
public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; wraps after about 49.7 days.
  virtual uint32_t TickMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Waits, with the lock released, until the condition is notified and `woken` (checked with
  // the lock held) is true, or until ms have passed. This default sleeps through SleepMs and
  // sees a wake-up only at the end, which suits a clock whose sleeps take no time.
  virtual void WaitMs(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, uint32_t ms,
                      const std::function<bool()>& woken);
  virtual TLocalTime LocalTime() = 0;
  // The same fields in UTC.
  virtual TLocalTime UtcTime() = 0;
};

// The clock in use: the system clock unless a test installed another.
IClock& Clock();
// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(IClock* clock);

inline uint32_t TickMs() { return Clock().TickMs(); }
inline void SleepMs(uint32_t ms) { Clock().SleepMs(ms); }
inline void WaitMs(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, uint32_t ms,
                   const std::function<bool()>& woken) {
  Clock().WaitMs(condition, lock, ms, woken);
}
inline TLocalTime LocalTime() { return Clock().LocalTime(); }
inline TLocalTime UtcTime() { return Clock().UtcTime(); }

} // namespace platform
