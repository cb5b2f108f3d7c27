/*
 * Converts between Unix seconds, calendar dates and Julian day numbers, and compares 32-bit times.
 * UTC conversion in both directions goes through the day number; only the local conversion uses
 * the C library's time zone. Sums, differences and the before and after tests work modulo 2^32, so
 * they carry on across a wrap of the counter.
 */
#include "base/util/calendar.h"

#include <ctime>

namespace {

constexpr uint32_t s_seconds_per_day = 86400;

template <typename T>
void store(T* out, int64_t value) {
  if (out != nullptr) *out = static_cast<T>(value);
}

}  // namespace

void Zvutil_Time_JulianDayToDate(uint32_t jdn, uint16_t* out_year, uint8_t* out_month,
                                 uint8_t* out_day) {
  // Years are counted from March, so that the leap day falls at a year's end. b is the century, d
  // the year within it and m the month with March as 0; 153 is the days of five months, such as
  // March to July.
  const int64_t j = jdn;
  const int64_t b = (4 * j + 128179) / 146097;
  int64_t c = j - (146097 * b) / 4 + 32044;
  const int64_t d = (4 * c + 3) / 1461;
  c = c - (1461 * d) / 4;
  const int64_t e = 5 * c + 2;
  const int64_t m = e / 153;
  store(out_day, c - (153 * m + 2) / 5 + 1);
  // January and February are m 10 and 11, so 10 gives month 1 and adds one to the year.
  store(out_month, m + 3 - 12 * (m / 10));
  store(out_year, 100 * b + d - 4800 + m / 10);
}

void Zvutil_Time_DateToJulianDay(uint16_t year, uint8_t month, uint8_t day, uint32_t* out_jdn) {
  const int64_t a = (14 - int64_t{month}) / 12;
  const int64_t y = int64_t{year} + 4800 - a;
  const int64_t m = int64_t{month} + 12 * a - 3;
  store(out_jdn, day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

void Zvutil_Time_ToUtcDate(uint32_t seconds, uint16_t* year, uint8_t* month, uint8_t* day,
                           uint8_t* hour, uint8_t* minute, uint8_t* second) {
  Zvutil_Time_JulianDayToDate(seconds / s_seconds_per_day + kzv_jdn_unix_epoch, year, month, day);
  const uint32_t r = seconds % s_seconds_per_day;
  store(hour, r / 3600);
  store(minute, (r % 3600) / 60);
  store(second, r % 60);
}

void Zvutil_Time_ToLocalDate(uint32_t seconds, uint16_t* year, uint8_t* month, uint8_t* day,
                             uint8_t* hour, uint8_t* minute, uint8_t* second) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  store(year, int64_t{local.tm_year} + 1900);
  store(month, local.tm_mon + 1);
  store(day, local.tm_mday);
  store(hour, local.tm_hour);
  store(minute, local.tm_min);
  store(second, local.tm_sec);
}

void Zvutil_Time_MakeUnixTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                              uint8_t minute, uint8_t second, uint32_t* out) {
  if (out == nullptr) return;
  uint32_t jdn = 0;
  Zvutil_Time_DateToJulianDay(year, month, day, &jdn);
  *out = (jdn - kzv_jdn_unix_epoch) * s_seconds_per_day + uint32_t{hour} * 3600 +
         uint32_t{minute} * 60 + second;
}

uint8_t Zvutil_Time_DayOfWeek(uint16_t year, uint8_t month, uint8_t day) {
  uint32_t jdn = 0;
  Zvutil_Time_DateToJulianDay(year, month, day, &jdn);
  // Monday is 0, as a Julian day number divisible by 7 falls on a Monday.
  return static_cast<uint8_t>(jdn % 7);
}

bool Zvutil_Time_IsSameDay(uint32_t a, uint32_t b) {
  return a / s_seconds_per_day == b / s_seconds_per_day;
}

uint32_t Zvutil_Time_Add(uint32_t t, uint32_t delta) { return t + delta; }
uint32_t Zvutil_Time_Diff(uint32_t a, uint32_t b) { return a - b; }
bool Zvutil_Time_IsEqual(uint32_t a, uint32_t b) { return a == b; }

bool Zvutil_Time_IsAfter(uint32_t a, uint32_t b) {
  if (a == b) return false;
  // A time less than half the range ahead is later, so 5 is after 0xFFFFFFFB, being 10 ahead of
  // it. At exactly half, the smaller number counts as later, so two times are never both after
  // each other.
  if (a > b) return a - b < 0x80000000u;
  return b - a >= 0x80000000u;
}

bool Zvutil_Time_IsAfterOrEqual(uint32_t a, uint32_t b) { return a == b || Zvutil_Time_IsAfter(a, b); }
bool Zvutil_Time_IsBefore(uint32_t a, uint32_t b) { return Zvutil_Time_IsAfter(b, a); }
bool Zvutil_Time_IsBeforeOrEqual(uint32_t a, uint32_t b) { return Zvutil_Time_IsAfterOrEqual(b, a); }

bool Zvutil_Time_IsValidDayMask(uint32_t mask) {
  if (mask == 0x200) return true;
  if (mask == 0 || (mask & ~0xFFu) != 0) return false;
  // Bit 7 is valid with any of bits 0 to 6; without it exactly one of them must be set: 0x04
  // passes, 0x05 fails as 5 & 4 is not 0.
  if ((mask & 0x80u) != 0) return true;
  const uint32_t weekdays = mask & 0x7Fu;
  return weekdays != 0 && (weekdays & (weekdays - 1)) == 0;
}
