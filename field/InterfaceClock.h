#pragma once
// The interface's real-time clock as it sits in holding registers 144 to 146, each high
// byte first: year - 2000 and month, day and hour, minute and second.
#include "platform/Clock.h"

#include <array>
#include <cstdint>

using TClockRegisters = std::array<uint16_t, 3>;
constexpr uint16_t InterfaceClockRegister = 144;

// The registers of a date and time; the year is taken modulo 256 after 2000.
TClockRegisters EncodeInterfaceClock(const platform::TLocalTime& time);
// The date and time the registers hold (milliseconds 0); false when they form no valid date
// and time of the calendar.
bool DecodeInterfaceClock(const TClockRegisters& registers, platform::TLocalTime& time);
// The whole minutes between two valid dates and times, without sign, fractions dropped.
int32_t MinutesBetween(const platform::TLocalTime& a, const platform::TLocalTime& b);
