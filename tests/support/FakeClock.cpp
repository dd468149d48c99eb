/*
 * Holds the fake clock's state: the tick counter is atomic, while the recorded sleeps and both
 * wall times sit behind one mutex.
 */
#include "tests/support/FakeClock.h"

#include <chrono>
#include <thread>

namespace testsupport {

void TFakeClock::SleepMs(uint32_t ms) {
  if (Recording) {
    std::lock_guard lock(Mutex);
    Slept.push_back(ms);
  }
  // The tick advances in both modes, so waits bounded on this clock end; in quiet mode a 100 ms
  // sleep really lasts 1000 * 100 / 20 = 5000 µs.
  Tick.fetch_add(ms);
  if (!Recording)
    std::this_thread::sleep_for(std::chrono::microseconds(1000 * ms / QuietSpeed));
}

platform::TLocalTime TFakeClock::LocalTime() {
  std::lock_guard lock(Mutex);
  return Now;
}

void TFakeClock::SetLocalTime(const platform::TLocalTime& time) {
  std::lock_guard lock(Mutex);
  Now = time;
}

platform::TLocalTime TFakeClock::UtcTime() {
  std::lock_guard lock(Mutex);
  return Utc;
}

void TFakeClock::SetUtcTime(const platform::TLocalTime& time) {
  std::lock_guard lock(Mutex);
  Utc = time;
}

std::vector<uint32_t> TFakeClock::Sleeps() {
  std::lock_guard lock(Mutex);
  return Slept;
}

} // namespace testsupport
