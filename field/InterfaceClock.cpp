/*
 * Converts between the interface's three clock registers and a local time, and measures how far
 * apart two times are. Encoding packs two fields into the high and low byte of each register.
 * Decoding unpacks them and rejects anything the calendar does not allow. The distance is taken
 * from a day count, so it also holds across midnight and month ends.
 */
#include "field/InterfaceClock.h"

#include "common/Calendar.h"

namespace {

// Only the low byte of each field survives: year 2024 and month 7 give Pack(24, 7) = 0x1807, and
// year 2300 would give 300 & 0xFF = 44.
uint16_t Pack(uint32_t high, uint32_t low) { return static_cast<uint16_t>((high & 0xFF) << 8 | (low & 0xFF)); }

int64_t MillisecondsOf(const platform::TLocalTime& t) {
  int64_t days = calendar::DaysFromCivil(t.Year, t.Month, t.Day);
  // A day number turned into milliseconds, so two times on different dates subtract directly: one
  // day apart is 86,400,000 apart.
  return ((days * 24 + t.Hour) * 60 + t.Minute) * 60000 + t.Second * 1000 + t.Millisecond;
}

} // namespace

TClockRegisters EncodeInterfaceClock(const platform::TLocalTime& time) {
  return {Pack(time.Year - 2000u, time.Month), Pack(time.Day, time.Hour), Pack(time.Minute, time.Second)};
}

bool DecodeInterfaceClock(const TClockRegisters& registers, platform::TLocalTime& time) {
  platform::TLocalTime decoded;
  decoded.Year = static_cast<uint16_t>(2000 + (registers[0] >> 8));
  decoded.Month = registers[0] & 0xFF;
  decoded.Day = static_cast<uint16_t>(registers[1] >> 8);
  decoded.Hour = registers[1] & 0xFF;
  decoded.Minute = static_cast<uint16_t>(registers[2] >> 8);
  decoded.Second = registers[2] & 0xFF;
  // A month 13 or an April 31, as raw registers can hold, makes the read fail and leaves `time`
  // unchanged.
  if (!calendar::IsValidDate(decoded.Year, decoded.Month, decoded.Day) ||
      !calendar::IsValidTimeOfDay(decoded.Hour, decoded.Minute, decoded.Second))
    return false;
  time = decoded;
  return true;
}

int32_t MinutesBetween(const platform::TLocalTime& a, const platform::TLocalTime& b) {
  int64_t difference = MillisecondsOf(a) - MillisecondsOf(b);
  if (difference < 0)
    difference = -difference;
  // Whole minutes only: 59,999 ms gives 0 and 90,000 ms gives 1.
  return static_cast<int32_t>(difference / 60000);
}
