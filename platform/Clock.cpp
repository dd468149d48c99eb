/*
 * Implements the system clock on the standard steady and system clocks, keeps the clock in use
 * behind an atomic pointer that SetClock swaps, and gives IClock a default WaitMs built on
 * SleepMs.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {

class TSystemClock final : public IClock {
public:
  uint32_t TickMs() override {
    using namespace std::chrono;
    // The steady clock never goes back, and cutting its milliseconds to 32 bits makes the wrap;
    // tick differences taken in uint32_t stay right across it.
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
  }

  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void WaitMs(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, uint32_t ms,
              const std::function<bool()>& woken) override {
    condition.wait_for(lock, std::chrono::milliseconds(ms), woken);
  }

  TLocalTime LocalTime() override { return Now(localtime_r); }
  TLocalTime UtcTime() override { return Now(gmtime_r); }

private:
  static TLocalTime Now(std::tm* (*breakDown)(const std::time_t*, std::tm*)) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm tm{};
    breakDown(&seconds, &tm);
    // The milliseconds come from the same instant as the broken-down seconds, so the fields agree.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return TLocalTime{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                      static_cast<uint16_t>(tm.tm_mday),        static_cast<uint16_t>(tm.tm_hour),
                      static_cast<uint16_t>(tm.tm_min),         static_cast<uint16_t>(tm.tm_sec),
                      static_cast<uint16_t>(ms)};
  }
};

TSystemClock systemClock;
std::atomic<IClock*> current{&systemClock};

} // namespace

void IClock::WaitMs(std::condition_variable& /*condition*/, std::unique_lock<std::mutex>& lock, uint32_t ms,
                    const std::function<bool()>& woken) {
  if (woken())
    return;
  // The lock is released for the sleep so other threads can change the awaited state, and taken
  // again so the caller holds it on return, as with wait_for.
  lock.unlock();
  SleepMs(ms);
  lock.lock();
}

IClock& Clock() { return *current.load(std::memory_order_acquire); }

void SetClock(IClock* clock) { current.store(clock ? clock : &systemClock, std::memory_order_release); }

} // namespace platform
