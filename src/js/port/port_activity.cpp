/*
 * Answers an app's requests for activity history by minute or by day, once the activity permission
 * is granted. Each reader takes at most its maximum number of entries from the history service
 * into a local buffer, then converts them to whole units in the caller's records, with -1 for a
 * value that is not known. Records past that maximum are left as they were.
 */
#include "js/port/bramoport_activity.h"

#include <cstring>

#include "base/shims/public_shims.h"
#include "host/activity/user_profile.h"
#include "js/port/bramoport.h"

namespace {

constexpr uint32_t port_activity_permission_activity = 0;

// One minute of the history service, as it lays it out.
struct MinuteSample {
  uint32_t has_data;  // 0: the minute holds nothing
  uint8_t steps;
  uint8_t calories;  // basal-metabolic units
  uint8_t heart_rate;  // 0: none
  uint8_t unused_a;
  uint16_t distance_cm;
  uint8_t elevation_tenths;
  uint8_t unused_b;
};
// The service fills raw bytes and is told a size counted in these samples, so a change of layout
// would shift every field.
static_assert(sizeof(MinuteSample) == 12);

constexpr ZvJsActivityHistoryRecord unknown{-1, -1, -1, -1, -1, -1};

using SeriesReader = ZvStatus (*)(uint32_t*, uint32_t);

}  // namespace

namespace zv::js {

bool read_minute_history(ZvJsActivityHistoryRecord* records, uint32_t count) {
  if (count == 0) return true;
  const uint32_t n = count < kzv_js_minute_history_max ? count : kzv_js_minute_history_max;
  // Zeroed first: minutes the service does not write read as holding nothing.
  MinuteSample samples[kzv_js_minute_history_max] = {};
  // On failure the caller's records have not been touched, unlike in read_day_history.
  if (Zvpub_ActivityHistory_Read(samples, n * sizeof(MinuteSample)) != 0) return false;
  for (uint32_t k = 0; k < n; ++k) {
    // The order is turned round: with three minutes, record 0 comes from sample 2 and record 2
    // from sample 0.
    const MinuteSample& sample = samples[n - 1 - k];
    if (sample.has_data == 0) {
      records[k] = unknown;
      continue;
    }
    // Divisions drop the remainder: 250 cm gives 2 and 37 tenths give 3. A minute with data but a
    // heart rate of 0 still reports -1 for it.
    records[k] = {sample.distance_cm / 100,
                  static_cast<int32_t>(Zv_UserProfile_BmrToCalories(sample.calories)),
                  sample.steps,
                  sample.elevation_tenths / 10,
                  sample.heart_rate == 0 ? -1 : sample.heart_rate,
                  -1};
  }
  return true;
}

bool read_day_history(ZvJsActivityHistoryRecord* records, uint32_t count) {
  if (count == 0) return true;
  const uint32_t n = count < kzv_js_day_history_max ? count : kzv_js_day_history_max;
  // Done before the reads, so that a failure leaves the records unknown and not half filled.
  for (uint32_t j = 0; j < n; ++j) records[j] = unknown;
  // Read in the service's order; the first failure ends the read.
  constexpr SeriesReader readers[] = {
      Zvpub_ActivityHistory_GetSeries2, Zvpub_ActivityHistory_GetSeries1,
      Zvpub_ActivityHistory_GetSeries0, Zvpub_ActivityHistory_GetSeries3,
      Zvpub_ActivityHistory_GetSeries4, Zvpub_ActivityHistory_GetSeries5};
  uint32_t series[6][kzv_js_day_history_max] = {};
  for (uint32_t i = 0; i < 6; ++i) {
    if (readers[i](series[i], kzv_js_day_history_max) != kzv_ok) return false;
  }
  // These indexes follow the order of the readers above and not the numbers in their names:
  // series[0] was filled by GetSeries2.
  const auto& distance_cm = series[0];
  const auto& calories_bmr = series[1];
  const auto& steps = series[2];
  const auto& elevation_tenths = series[3];
  const auto& resting = series[5];
  for (uint32_t j = 0; j < n; ++j) {
    records[j].distance = static_cast<int32_t>(distance_cm[j] / 100);
    records[j].calories = static_cast<int32_t>(Zv_UserProfile_BmrToCalories(calories_bmr[j]));
    records[j].steps = static_cast<int32_t>(steps[j]);
    records[j].floors = static_cast<uint16_t>(elevation_tenths[j]) / 10;
    records[j].resting_heart_rate = resting[j] == 0 ? -1 : static_cast<int32_t>(resting[j]);
  }
  return true;
}

}  // namespace zv::js

bool Zv_Bramoport_ActivityHistory_ReadMinutes(ZvJsActivityHistoryRecord* records,
                                              uint32_t count) {
  // JavaScript permission id 0 is tested as named permission 2.
  if (!Zv_Bramoport_HasPermission(port_activity_permission_activity)) return false;
  return zv::js::read_minute_history(records, count);
}

bool Zv_Bramoport_ActivityHistory_ReadDays(ZvJsActivityHistoryRecord* records, uint32_t count) {
  if (!Zv_Bramoport_HasPermission(port_activity_permission_activity)) return false;
  return zv::js::read_day_history(records, count);
}
