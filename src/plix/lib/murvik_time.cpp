/*
 * Turns a count of seconds into a broken-down local time by letting the calendar helper do the
 * zone conversion and then shifting its fields to this record's bases.
 */
#include "plix/lib/murvik_time.h"

#include "base/sys/assert.h"
#include "base/util/calendar.h"

ZvGuiMurvikTm* ZvGui_MurvikTime_Localtime(const uint32_t* seconds, ZvGuiMurvikTm* out) {
  ZV_VERIFY(seconds != nullptr && out != nullptr);
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Zvutil_Time_ToLocalDate(*seconds, &year, &month, &day, &hour, &minute, &second);
  *out = ZvGuiMurvikTm{};
  out->tm_sec = second;
  out->tm_min = minute;
  out->tm_hour = hour;
  out->tm_mday = day;
  // March arrives as 3 and is stored as 2.
  out->tm_mon = month - 1;
  out->tm_year = year - 1900;
  // The calendar counts from Monday (0); this record from Sunday.
  out->tm_wday = (Zvutil_Time_DayOfWeek(year, month, day) + 1) % 7;
  return out;
}
