#pragma once
// The wearer's activity history for the user-activity module: the last hour minute by minute
// and the last six days, as records of six figures each (-1 where a figure is unknown).
// App thread only.

#include <cstdint>

struct ZvJsActivityHistoryRecord {
  int32_t distance;  // metres
  int32_t calories;  // kilocalories
  int32_t steps;
  int32_t floors;
  int32_t average_heart_rate;
  int32_t resting_heart_rate;
};

inline constexpr uint32_t kzv_js_minute_history_max = 60;
inline constexpr uint32_t kzv_js_day_history_max = 6;

// Fill min(count, maximum) records, newest first; false without the access_activity
// permission or when the history service fails (a count of 0 succeeds at once).
bool Zv_Bramoport_ActivityHistory_ReadMinutes(ZvJsActivityHistoryRecord* records, uint32_t count);
bool Zv_Bramoport_ActivityHistory_ReadDays(ZvJsActivityHistoryRecord* records, uint32_t count);

namespace zv::js {

// The readers without the permission test.
bool read_minute_history(ZvJsActivityHistoryRecord* records, uint32_t count);
bool read_day_history(ZvJsActivityHistoryRecord* records, uint32_t count);

}  // namespace zv::js
