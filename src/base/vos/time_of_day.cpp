/*
 * Finds when a local time of day next comes round on a marked weekday. The current second is split
 * into local calendar fields, the wanted time is placed on today or tomorrow, and days are added
 * until the mask fits.
 */
#include "base/vos/time_of_day.h"

#include <time.h>

#include "base/util/calendar.h"

namespace zv::vos {

namespace {

bool marks(uint16_t mask, int weekday) { return (mask & (1u << weekday)) != 0; }

tm local_calendar(int64_t utc_seconds) {
  const time_t seconds = static_cast<time_t>(utc_seconds);
  tm calendar{};
  localtime_r(&seconds, &calendar);
  return calendar;
}

}  // namespace

bool is_valid_day_mask(uint16_t mask) {
  // A repeating mask without a weekday passes the shared check but could never expire.
  return Zvutil_Time_IsValidDayMask(mask) && (mask == day_mask_once || (mask & 0x7F) != 0);
}

// tm_wday counts from Sunday, so Sunday's 0 becomes 6 and Monday's 1 becomes 0.
int local_weekday(int64_t utc_seconds) { return (local_calendar(utc_seconds).tm_wday + 6) % 7; }

Result<int64_t> next_time_of_day(int64_t now_utc, uint32_t local_seconds, uint16_t mask) {
  if (local_seconds >= seconds_per_day || !is_valid_day_mask(mask)) return kzv_invalid_param;
  const tm local = local_calendar(now_utc);
  int weekday = (local.tm_wday + 6) % 7;
  const int64_t today = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  int64_t candidate = now_utc + (static_cast<int64_t>(local_seconds) - today);
  if (today < local_seconds) {
    if (mask == day_mask_once) return candidate;
  } else {
    if (mask == day_mask_once) return kzv_invalid_param;
    candidate += seconds_per_day;
    weekday = (weekday + 1) % 7;
  }
  // The starting day and six steps cover the week. With only Monday marked and Friday's time past,
  // it starts at Saturday (5) and takes two steps.
  for (int step = 0; step < 6 && !marks(mask, weekday); ++step) {
    candidate += seconds_per_day;
    weekday = (weekday + 1) % 7;
  }
  return candidate;
}

int days_to_next_marked(int weekday, uint16_t mask) {
  for (int days = 1; days < 7; ++days) {
    if (marks(mask, (weekday + days) % 7)) return days;
  }
  return 7;
}

}  // namespace zv::vos
