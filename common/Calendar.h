#pragma once
// Dates of the proleptic Gregorian calendar as plain day counts, so that clocks of devices can
// be checked and compared without going through the local time zone (a device's clock has
// none, and a conversion would shift or "repair" invalid dates).
#include <cstdint>

namespace calendar {

bool IsLeapYear(int32_t year);
// 0 for a month outside 1 to 12.
int32_t DaysInMonth(int32_t year, int32_t month);
bool IsValidDate(int32_t year, int32_t month, int32_t day);
bool IsValidTimeOfDay(int32_t hour, int32_t minute, int32_t second);

// Days since 1970-01-01 of a valid date (negative before it), and back.
int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day);
void CivilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day);

} // namespace calendar
