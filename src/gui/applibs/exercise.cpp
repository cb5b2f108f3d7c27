/*
 * Turns raw activity counters into exercise and lap figures, and converts speeds, distances and
 * paces between units. Readings come through ExerciseServices; the step, calorie, elevation, time
 * and distance updates add the growth since the last reading while running is set, and move the
 * baseline on during a pause so that the pause is not counted. Totals hold distance and speed in
 * Q7, 128 to the unit. Splitting a lap subtracts lap_start, the totals as they stood when the lap
 * began, and stores the difference in the current lap slot.
 */
#include "gui/applibs/exercise.h"

#include <cmath>
#include <cstring>

#include "base/shims/public_shims.h"
#include "base/sys/assert.h"
#include "base/vos/time.h"
#include "host/activity/data_log.h"
#include "host/activity/swim.h"
#include "host/stubs/sim_stubs.h"
#include "services/exhist/exercise_history.h"
#include "services/location/location.h"

namespace zv::gui {

uint32_t SystemExerciseServices::now_ms() { return Zv_Vos_TimeGetMs(); }
uint32_t SystemExerciseServices::steps() { return Zvpub_Activity_GetSteps(0); }
uint16_t SystemExerciseServices::calories() { return Zvpub_Activity_GetCalories(0); }
bool SystemExerciseServices::altitude(double* out_metres) {
  return Zv_ServiceLocation_GetAltitude(out_metres) != 0;
}
bool SystemExerciseServices::distance(uint32_t* out_q7) {
  return Zv_ServiceLocation_GetDistance(out_q7) != 0;
}
void SystemExerciseServices::pool_length(uint8_t* out_length, uint8_t* out_metric) {
  (void)Zv_ServiceSwim_GetPoolLength(out_length, out_metric);
}
ZvStatus SystemExerciseServices::data_log_write(uint32_t log_type, const void* record,
                                                uint32_t length) {
  return Zv_DataLog_Write(log_type, record, length);
}
ZvStatus SystemExerciseServices::history_add(const ZvExerciseSummary* summary) {
  return Zvsys_ExerciseHistory_Add(summary);
}
uint16_t SystemExerciseServices::gps_value_a() {
  return static_cast<uint16_t>(Zv_ExerciseLib_GetValueA());
}
uint16_t SystemExerciseServices::gps_value_b() {
  return static_cast<uint16_t>(Zv_ExerciseLib_GetValueB());
}

}  // namespace zv::gui

namespace {

using zv::gui::ExerciseServices;

// This is 4,294,967 × 128. Converted it gives 4,294,967,000, the last whole thousand that fits in
// 32 bits.
constexpr uint32_t q7_milli_limit = 549'755'776;
constexpr uint64_t mile_mm = 1'609'344;
// A yard in whole millimetres, so 100 yards come to 91,400, the same figure pace_unit uses for
// swimming.
constexpr uint32_t yard_mm = 914;

uint32_t saturate(uint64_t value) {
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint16_t exercise_type(const ZvExerciseStats& stats) {
  // Byte 5 is the low half and byte 6 the high half: 0x34 and 0x12 give 0x1234.
  return static_cast<uint16_t>(stats.header[5] | stats.header[6] << 8);
}

// The index stops at the last slot, so once the slots are used up this returns that last one
// again.
ZvExerciseLap& current_lap(ZvExerciseStats& stats) {
  return stats.laps[Zvapps_Lib_ExerciseGetLapIndex(&stats)];
}

// The unit distance of a pace in thousandths of a metre.
uint64_t pace_unit(const ZvExerciseStats& stats) {
  // Swims are paced per 100 metres or 100 yards, other exercises per kilometre or mile; units
  // other than 1 count as imperial.
  const bool metric = stats.units == 1;
  if (exercise_type(stats) == kzv_exercise_type_swim) return metric ? 100'000 : 91'400;
  return metric ? 1'000'000 : mile_mm;
}

uint32_t pace_seconds(uint64_t unit, uint32_t speed_milli) {
  // Thousandths of a metre divided by thousandths per second leave seconds: 1,000,000 / 2,500 is
  // 400. Standing still gives 0 instead of a division by zero.
  return speed_milli == 0 ? 0 : static_cast<uint32_t>(unit / speed_milli);
}

}  // namespace

// ---- Conversions ----------------------------------------------------------------------------

uint32_t Zvapps_Lib_ExerciseQ7ToMilli(uint32_t value) {
  // Past the limit the product no longer fits 32 bits: reported, and held at the largest value
  // instead of wrapping to a small one.
  if (value > q7_milli_limit) ASSERT_LogShort(2, 0);
  // Multiplies in 64 bits before dividing: 320 is 2.5 in Q7 and gives 2,500.
  return saturate(uint64_t{value} * 1000 / 128);
}
uint32_t Zvapps_Lib_ExerciseMilliToQ7(uint32_t value) {
  // The fraction is cut off, so a round trip can lose a little: 999 gives 127, which converts back
  // to 992.
  return static_cast<uint32_t>(uint64_t{value} * 128 / 1000);
}
uint32_t Zvapps_Lib_ExerciseMilliToMiles(uint32_t value) {
  // The factor 1000 brings the input to millimetres, so it is in metres and the result in whole
  // miles: 1,609 gives 0 and 5,000 gives 3.
  return static_cast<uint32_t>(uint64_t{value} * 1000 / mile_mm);
}
uint32_t Zvapps_Lib_ExerciseMmToMilesQ7(uint32_t value) {
  return static_cast<uint32_t>(uint64_t{value} * 128 / mile_mm);
}
uint32_t Zvapps_Lib_ExerciseMmToYardsQ7(uint32_t value) {
  return static_cast<uint32_t>(uint64_t{value} * 128 / yard_mm);
}
uint32_t Zvapps_Lib_ExerciseMmToFeetQ7(uint32_t value) {
  return static_cast<uint32_t>(uint64_t{value} * 128 / 305);
}
uint32_t Zvapps_Lib_ExerciseFeetToMetres(uint32_t value) {
  // Rounds to the nearest metre, where the integer conversions around it truncate: 5 feet are
  // 1.524 m and give 2.
  return static_cast<uint32_t>(std::lround(value * 0.3048));
}
uint32_t Zvapps_Lib_ExerciseMmToKmQ7(uint32_t value) {
  return static_cast<uint32_t>(uint64_t{value} * 128 / 1000 / 1000);
}
uint32_t Zvapps_Lib_ExerciseAverageSpeed(uint32_t distance_q7, uint32_t time_ms) {
  if (time_ms == 0) return 0;
  // The result is in thousandths of a metre per second: 320,000 in Q7 is 2,500 m, and over
  // 1,000,000 ms that gives 2,500.
  return static_cast<uint32_t>(uint64_t{Zvapps_Lib_ExerciseQ7ToMilli(distance_q7)} * 1000 /
                               time_ms);
}
uint32_t Zvapps_Lib_ExerciseSpeedToKmhMilli(uint32_t value) {
  // 2,500 thousandths of a metre per second give 9,000, that is 9.000 km/h.
  return static_cast<uint32_t>(uint64_t{value} * 3600 / 1000);
}
uint32_t Zvapps_Lib_ExerciseSpeedToKmh(uint32_t value) {
  return static_cast<uint32_t>(uint64_t{value} * 3600 / 1'000'000);
}
uint32_t Zvapps_Lib_ExerciseSpeedToMphMilli(uint32_t value) {
  // 2,500 gives 5,592, or 5.592 mph; the whole-number variant below gives 5.
  return static_cast<uint32_t>(uint64_t{value} * 3'600'000 / mile_mm);
}
uint32_t Zvapps_Lib_ExerciseSpeedToMph(uint32_t value) {
  return static_cast<uint32_t>(uint64_t{value} * 3600 / mile_mm);
}

namespace {
// Splits the time for a distance into minutes and seconds, both truncated: 1,000,000 at speed
// 3,000 takes 333 s, so 5 and 33. Speed 0 gives 0 and 0.
void pace_over(ZvExercisePace* out, uint64_t distance_milli, uint32_t speed) {
  if (out == nullptr) return;
  if (speed == 0) {
    *out = ZvExercisePace{0, 0};
    return;
  }
  out->minutes = static_cast<uint16_t>(distance_milli / (uint64_t{speed} * 60));
  out->seconds = static_cast<uint16_t>(distance_milli / speed % 60);
}
}  // namespace

void Zvapps_Lib_ExercisePacePerKm(ZvExercisePace* out, uint32_t speed) {
  pace_over(out, 1'000'000, speed);
}
void Zvapps_Lib_ExercisePacePerMile(ZvExercisePace* out, uint32_t speed) {
  pace_over(out, mile_mm, speed);
}
void Zvapps_Lib_ExercisePacePerYards(ZvExercisePace* out, uint32_t speed, uint32_t yards) {
  // Widened before the product so that it cannot overflow 32 bits. 100 yards at speed 1,000 take
  // 91 s, so 1 minute 31.
  pace_over(out, uint64_t{yards} * yard_mm, speed);
}
void Zvapps_Lib_ExercisePacePerMetres(ZvExercisePace* out, uint32_t speed, uint32_t metres) {
  pace_over(out, uint64_t{metres} * 1000, speed);
}

// ---- Statistics -----------------------------------------------------------------------------

void Zvapps_Lib_ExerciseStatsReset(ZvExerciseStats* stats) {
  // The baselines and running become 0 too. An update should therefore come before running is set,
  // or the first one would add the whole counter as growth.
  if (stats != nullptr) std::memset(stats, 0, sizeof *stats);
}

void Zvapps_Lib_ExerciseStatsUpdateSteps(ZvExerciseStats* stats) {
  if (stats == nullptr) return;
  const uint32_t value = ExerciseServices::the().steps();
  // Growth alone is added. If the counter falls, say from 9,000 to 10, the total stays and 10
  // becomes the new baseline.
  if (stats->running != 0 && value > stats->last_steps) {
    stats->totals.steps += value - stats->last_steps;
  }
  stats->last_steps = value;
}

void Zvapps_Lib_ExerciseStatsUpdateCalories(ZvExerciseStats* stats) {
  if (stats == nullptr) return;
  const uint16_t value = ExerciseServices::the().calories();
  if (stats->running != 0 &&
      static_cast<int16_t>(value) > static_cast<int16_t>(stats->last_calories)) {
    stats->totals.calories = static_cast<uint16_t>(stats->totals.calories + value -
                                                   stats->last_calories);
  }
  stats->last_calories = value;
}

void Zvapps_Lib_ExerciseStatsUpdateElevation(ZvExerciseStats* stats) {
  if (stats == nullptr) return;
  double metres = 0;
  // Without a reading the baseline stays, so a climb across the gap is still counted by the next
  // good reading.
  if (!ExerciseServices::the().altitude(&metres)) return;
  // Heights below zero set the baseline to 0: rising from -20 to 5 adds 5, not 25.
  if (metres < 0) {
    stats->last_altitude = 0;
    return;
  }
  // Limited before the cast, because converting a double outside the 16-bit range is undefined
  // behaviour.
  const auto value = static_cast<uint16_t>(metres > 65535 ? 65535 : metres);
  // Descents add nothing but do lower the baseline: 100, 110, 105, 112 adds 10 and then 7.
  if (stats->running != 0 && value > stats->last_altitude) {
    stats->totals.elevation_gain = static_cast<uint16_t>(stats->totals.elevation_gain + value -
                                                         stats->last_altitude);
  }
  stats->last_altitude = value;
}

void Zvapps_Lib_ExerciseStatsUpdateTime(ZvExerciseStats* stats) {
  if (stats == nullptr) return;
  const uint32_t now = ExerciseServices::the().now_ms();
  if (stats->running != 0) stats->active_time += now - stats->last_ms;  // wraps safely
  // Moves on during a pause as well; otherwise the first update after resuming would add the pause
  // to active_time.
  stats->last_ms = now;
}

// Leaves distance out, since that comes from the distance update or from swim notices.
void Zvapps_Lib_ExerciseStatsUpdate(ZvExerciseStats* stats) {
  Zvapps_Lib_ExerciseStatsUpdateSteps(stats);
  Zvapps_Lib_ExerciseStatsUpdateCalories(stats);
  Zvapps_Lib_ExerciseStatsUpdateElevation(stats);
  Zvapps_Lib_ExerciseStatsUpdateTime(stats);
}

void Zvapps_Lib_ExerciseStatsUpdateDistance(ZvExerciseStats* stats) {
  if (stats == nullptr) return;
  uint32_t value = 0;
  if (!ExerciseServices::the().distance(&value)) return;
  if (stats->running != 0 &&
      static_cast<int32_t>(value) > static_cast<int32_t>(stats->last_distance)) {
    stats->totals.distance += value - stats->last_distance;
  }
  stats->last_distance = value;
  Zvapps_Lib_ExerciseStatsUpdateTime(stats);
  // Taken right after the time update, so it is the active time that belongs to this distance. The
  // average pace divides by it, and time passing without a new distance does not slow the pace.
  stats->totals.distance_time = stats->active_time;
}

namespace {
// Sets the current speed, which may also fall, and lifts two maxima. The one for the running lap
// is kept in lap_start, from where the split copies it.
void raise_speed(ZvExerciseStats& stats, uint32_t speed) {
  stats.totals.speed = speed < kzv_exercise_speed_limit ? speed : kzv_exercise_speed_limit;
  if (stats.totals.speed > stats.totals.speed_max) stats.totals.speed_max = stats.totals.speed;
  if (stats.totals.speed > stats.lap_start.speed_max) {
    stats.lap_start.speed_max = stats.totals.speed;
  }
}
}  // namespace

void Zvapps_Lib_ExerciseStatsSetSpeed(ZvExerciseStats* stats, uint32_t speed,
                                      uint8_t only_while_running) {
  if (stats == nullptr) return;
  if (only_while_running != 0 && stats->running == 0) return;
  raise_speed(*stats, speed);
}

void Zvapps_Lib_ExerciseStatsSwimUpdate(ZvExerciseStats* stats, const ZvSwimNotice* notice) {
  if (stats == nullptr || notice == nullptr) return;
  uint8_t length = 0, metric = 0;
  ExerciseServices::the().pool_length(&length, &metric);
  // One length in thousandths of a metre, Q7.
  const uint64_t one_length = uint64_t{length} * (metric != 0 ? 128'000u : yard_mm * 128u);
  if (notice->lengths > stats->last_swim_count) {
    stats->totals.swim_lengths =
        static_cast<uint16_t>(stats->totals.swim_lengths + notice->lengths - stats->last_swim_count);
    // Computed afresh from the total count so that truncation does not add up: four lengths of 25
    // yards give 11,699, where adding 2,924 four times would give 11,696.
    stats->totals.distance =
        static_cast<uint32_t>(one_length * stats->totals.swim_lengths / 1000);
    // Keeps the open lap's distance current between splits; the split clears the slot and works it
    // out again.
    current_lap(*stats).totals.distance = stats->totals.distance - stats->lap_start.distance;
  }
  Zvapps_Lib_ExerciseStatsUpdate(stats);
  stats->totals.distance_time = stats->active_time;
  stats->last_swim_count = notice->lengths;
  stats->last_distance = static_cast<uint32_t>(one_length * notice->lengths / 1000);
  raise_speed(*stats, notice->speed);
}

uint32_t Zvapps_Lib_ExerciseStatsCurrentPace(const ZvExerciseStats* stats) {
  if (stats == nullptr) return 0;
  // A speed of 320 in Q7 is 2,500 thousandths per second, so a metric run shows 400 seconds per
  // kilometre.
  return pace_seconds(pace_unit(*stats), Zvapps_Lib_ExerciseQ7ToMilli(stats->totals.speed));
}

uint32_t Zvapps_Lib_ExerciseStatsAveragePace(const ZvExerciseStats* stats) {
  if (stats == nullptr) return 0;
  return pace_seconds(pace_unit(*stats),
                      Zvapps_Lib_ExerciseAverageSpeed(stats->totals.distance,
                                                      stats->totals.distance_time));
}

// ---- Laps -----------------------------------------------------------------------------------

uint32_t Zvapps_Lib_ExerciseGetLapIndex(const ZvExerciseStats* stats) {
  if (stats == nullptr) return 0;
  // lap_count itself keeps growing past the slots; this is the clamped value for indexing laps.
  return stats->lap_count < kzv_exercise_lap_slots - 1 ? stats->lap_count
                                                       : kzv_exercise_lap_slots - 1;
}

uint32_t Zvapps_Lib_ExerciseGetLapCount(const ZvExerciseStats* stats) {
  return stats == nullptr ? 0 : stats->lap_count;
}

void Zvapps_Lib_ExerciseSplitLap(ZvExerciseStats* stats, uint8_t start_new_lap) {
  if (stats == nullptr) return;
  // Brings steps, calories, elevation and time up to date before the subtraction. now and start
  // are references, so they show the updated figures.
  Zvapps_Lib_ExerciseStatsUpdate(stats);
  const ZvExerciseFigures& now = stats->totals;
  const ZvExerciseFigures& start = stats->lap_start;
  ZvExerciseLap& lap = current_lap(*stats);
  // The slot may hold a live swim distance, or an earlier lap once the slots have run out.
  lap = ZvExerciseLap{};
  lap.active_time = stats->active_time - stats->lap_time;
  ZvExerciseFigures& out = lap.totals;
  out.steps = now.steps - start.steps;
  out.calories = static_cast<uint16_t>(now.calories - start.calories);
  out.elevation_gain = static_cast<uint16_t>(now.elevation_gain - start.elevation_gain);
  out.hr_sum = now.hr_sum - start.hr_sum;
  out.hr_count = now.hr_count - start.hr_count;
  out.distance = now.distance - start.distance;
  out.swim_lengths = static_cast<uint16_t>(now.swim_lengths - start.swim_lengths);
  out.distance_time = now.distance_time - start.distance_time;
  // The average covers the samples of this lap alone: a sum of 1,400 over 10 samples gives 140.
  // With no samples valid stays 0.
  if (out.hr_count != 0) {
    out.hr.valid = 1;
    out.hr.bpm = static_cast<uint8_t>(out.hr_sum / out.hr_count);
  }
  // A maximum cannot be found by subtracting totals, so the lap's own maxima are taken from
  // lap_start.
  out.hr_max = start.hr_max;
  out.hr_max_set = start.hr_max_set;
  // Stays in Q7: 128,000 (1 km) in 400,000 ms gives 320, or 2.5 metres per second.
  out.speed = lap.active_time == 0
                  ? 0
                  : static_cast<uint32_t>(uint64_t{out.distance} * 1000 / lap.active_time);
  out.speed_max = start.speed_max;
  std::memcpy(out.figures, now.figures, sizeof out.figures);
  ++stats->lap_count;
  // Without a new lap the start marks stay, so a later split would measure from the same start.
  if (start_new_lap == 0) return;
  stats->lap_time = stats->active_time;
  stats->lap_start = stats->totals;
  // The copy above brought in the maxima of the whole exercise; the new lap has to begin its own
  // from 0.
  stats->lap_start.hr_max = 0;
  stats->lap_start.hr_max_set = 0;
  stats->lap_start.speed_max = 0;
}

void Zvapps_Lib_ExerciseSplitLapAndLog(ZvExerciseStats* stats, uint8_t start_new_lap) {
  if (stats == nullptr) return;
  // The split comes first, so the annotation works on the closed lap and the raised lap count.
  Zvapps_Lib_ExerciseSplitLap(stats, start_new_lap);
  (void)Zvapps_Lib_ExerciseAnnot(stats, 5);
}

// ---- Exercise history -----------------------------------------------------------------------

ZvStatus Zvapps_Lib_ExerciseHistoryAdd(const ZvExerciseSummary* summary) {
  return zv::gui::ExerciseServices::the().history_add(summary);
}

uint32_t Zvapps_Lib_ExerciseHistoryCountRecent() {
  constexpr uint32_t six_days_s = 518'400;
  const zv::services::ExerciseRing ring = zv::services::ExerciseHistory::the().ring();
  uint16_t now_ms = 0;
  const uint32_t now = Zv_Vos_TimeGetUtcSec(&now_ms);
  uint32_t count = 0;
  for (const zv::services::ExerciseRecord& record : ring.records) {
    // Records dated after now are skipped, which keeps the unsigned difference from wrapping. An
    // age of exactly 518,400 s, six days, still counts.
    if (record.valid != 0 && record.summary.t <= now && now - record.summary.t <= six_days_s) {
      ++count;
    }
  }
  return count;
}

ZvStatus Zvapps_Lib_ExerciseHistoryGet(uint32_t index, ZvExerciseSummary* out) {
  if (index >= zv::services::ExerciseRing::size || out == nullptr) return kzv_invalid_param;
  const zv::services::ExerciseRing ring = zv::services::ExerciseHistory::the().ring();
  // Index 0 is the slot at current and higher indexes step backwards. Adding the size keeps the
  // unsigned sum from going below zero: current 0 with index 1 gives the last slot.
  const uint32_t slot =
      (ring.current + zv::services::ExerciseRing::size - index) % zv::services::ExerciseRing::size;
  // A slot not marked valid leaves out untouched.
  if (ring.records[slot].valid == 0) return kzv_index_out_of_range;
  *out = ring.records[slot].summary;
  return kzv_ok;
}
