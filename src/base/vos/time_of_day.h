#pragma once
// Calendar rules of time-of-day timers, on local time (the host's zone): the next UTC second
// at which a local time of day falls on a marked weekday. Weekdays count from Monday (0).

#include <cstdint>

#include "base/result.h"

namespace zv::vos {

inline constexpr uint16_t day_mask_once = 0x200;
inline constexpr uint16_t day_mask_repeat = 0x80;
inline constexpr uint32_t seconds_per_day = 86'400;

// Zvutil_Time_IsValidDayMask, and a repeating mask must mark at least one weekday: 0x200
// alone; bit 7 with at least one weekday and nothing above bit 7; or one weekday bit.
bool is_valid_day_mask(uint16_t mask);

// The local weekday (0 Monday .. 6 Sunday) of a UTC second.
int local_weekday(int64_t utc_seconds);

// The next UTC second after `now_utc` (seconds) whose local time of day is `local_seconds`
// on a marked weekday; kzv_invalid_param for seconds past the day, an invalid mask, or a
// once-only mask whose time has passed today.
Result<int64_t> next_time_of_day(int64_t now_utc, uint32_t local_seconds, uint16_t mask);

// Days (1..7) from a weekday to the next marked one, counting that same weekday a week on.
int days_to_next_marked(int weekday, uint16_t mask);

}  // namespace zv::vos
