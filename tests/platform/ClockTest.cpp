#include "platform/Clock.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

TEST(ClockTest, InstalledClockReplacesTheSystemClockUntilRestored) {
  testsupport::TFakeClock fake;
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
