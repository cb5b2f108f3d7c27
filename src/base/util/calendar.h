#pragma once
// Calendar arithmetic on Julian day numbers and Unix seconds (proleptic Gregorian, no leap
// seconds), wrap-safe comparison of 32-bit counters and the day masks of time-of-day timers.

#include <cstdint>

// 1970-01-01 as a Julian day number.
inline constexpr uint32_t kzv_jdn_unix_epoch = 2440588;

// Every output may be null.
void Zvutil_Time_JulianDayToDate(uint32_t jdn, uint16_t* out_year, uint8_t* out_month,
                                 uint8_t* out_day);
void Zvutil_Time_DateToJulianDay(uint16_t year, uint8_t month, uint8_t day, uint32_t* out_jdn);
void Zvutil_Time_ToUtcDate(uint32_t seconds, uint16_t* year, uint8_t* month, uint8_t* day,
                           uint8_t* hour, uint8_t* minute, uint8_t* second);
// Through the host's local-time conversion; month 1 to 12.
void Zvutil_Time_ToLocalDate(uint32_t seconds, uint16_t* year, uint8_t* month, uint8_t* day,
                             uint8_t* hour, uint8_t* minute, uint8_t* second);
// (JDN - 2440588) * 86400 + hour * 3600 + minute * 60 + second, modulo 2^32.
void Zvutil_Time_MakeUnixTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                              uint8_t minute, uint8_t second, uint32_t* out);
// JDN mod 7: 0 Monday .. 6 Sunday.
uint8_t Zvutil_Time_DayOfWeek(uint16_t year, uint8_t month, uint8_t day);
bool Zvutil_Time_IsSameDay(uint32_t a, uint32_t b);

uint32_t Zvutil_Time_Add(uint32_t t, uint32_t delta);
uint32_t Zvutil_Time_Diff(uint32_t a, uint32_t b);
bool Zvutil_Time_IsEqual(uint32_t a, uint32_t b);
bool Zvutil_Time_IsAfter(uint32_t a, uint32_t b);
bool Zvutil_Time_IsAfterOrEqual(uint32_t a, uint32_t b);
bool Zvutil_Time_IsBefore(uint32_t a, uint32_t b);
bool Zvutil_Time_IsBeforeOrEqual(uint32_t a, uint32_t b);

// True for 0x200 alone, for any mask with bit 7 and nothing from bit 8 up, and otherwise
// only for exactly one weekday bit.
bool Zvutil_Time_IsValidDayMask(uint32_t mask);
