#pragma once
// A clock that tests move by hand: sleeping advances it at once and is recorded.
#include "platform/Clock.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace testsupport {

class TFakeClock : public platform::IClock {
public:
  // Without recording, a sleep moves the clock on and really lasts a twentieth of its time: for
  // threads that wait in 1 ms steps for a long time (a loop between its passes, a page waiting
  // for the loop). Time runs twenty times faster than on the system clock for every thread
  // alike, so a wait bounded on this clock still leaves the thread it waits for real time to
  // answer (a pseudo-terminal round trip on a loaded machine), which a sleep of no time would not.
  explicit TFakeClock(bool recordSleeps = true) : Recording(recordSleeps) {}
  static constexpr uint32_t QuietSpeed = 20;

  uint32_t TickMs() override { return Tick.load(); }
  void SleepMs(uint32_t ms) override;
  platform::TLocalTime LocalTime() override;
  platform::TLocalTime UtcTime() override;

  void Advance(uint32_t ms) { Tick.fetch_add(ms); }
  void SetTick(uint32_t tick) { Tick.store(tick); }
  void SetLocalTime(const platform::TLocalTime& time);
  void SetUtcTime(const platform::TLocalTime& time);
  std::vector<uint32_t> Sleeps();

private:
  const bool Recording;
  std::atomic<uint32_t> Tick{0};
  std::mutex Mutex;
  std::vector<uint32_t> Slept;
  platform::TLocalTime Now{2025, 4, 25, 9, 31, 0, 0};
  platform::TLocalTime Utc{2025, 4, 25, 7, 31, 0, 0};
};

// Installs a clock for the lifetime of the guard.
class TClockGuard {
public:
  explicit TClockGuard(platform::IClock& clock) { platform::SetClock(&clock); }
  ~TClockGuard() { platform::SetClock(nullptr); }
};

} // namespace testsupport
