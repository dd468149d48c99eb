/*
 * Tests the clock layer: a guard installs a fake clock for its scope only, and the system local
 * and UTC times come out plausible.
 */
#include "platform/Clock.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <tuple>

TEST(ClockTest, InstalledClockReplacesTheSystemClockUntilRestored) {
  testsupport::TFakeClock fake;
  // The fake starts 16 ms before the 32-bit tick wraps, so sleeping 0x20 ms on it ends at 0x10.
  fake.SetTick(0xFFFFFFF0u);
  {
    testsupport::TClockGuard guard(fake);
    platform::SleepMs(0x20);
    EXPECT_EQ(platform::TickMs(), 0x10u); // wrapped
  }
  EXPECT_NE(&platform::Clock(), static_cast<platform::IClock*>(&fake));
}

TEST(ClockTest, SystemLocalTimeIsPlausible) {
  platform::TLocalTime t = platform::LocalTime();
  EXPECT_GE(t.Year, 2024);
  EXPECT_GE(t.Month, 1);
  EXPECT_LE(t.Month, 12);
  EXPECT_LT(t.Millisecond, 1000);
}

TEST(ClockTest, SystemUtcTimeIsTheCalendarTimeInUtc) {
  auto hourOf = [](std::time_t seconds) {
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return std::tuple(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour);
  };
  // The UTC hour is read both before and after the call, so the test still passes when the hour
  // turns between them.
  auto before = hourOf(std::time(nullptr));
  platform::TLocalTime t = platform::UtcTime();
  auto after = hourOf(std::time(nullptr));
  auto utc = std::tuple(int{t.Year}, int{t.Month}, int{t.Day}, int{t.Hour});
  EXPECT_TRUE(utc == before || utc == after);
  EXPECT_LT(t.Millisecond, 1000);
}
