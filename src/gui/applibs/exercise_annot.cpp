// The session annotations: 37-byte records in the data log, and the finished session's
// 104-byte summary in the exercise history.

#include <array>
#include <cstring>

#include "base/sys/assert.h"
#include "gui/applibs/exercise.h"
#include "services/exhist/exercise_history.h"

namespace {

using zv::gui::ExerciseServices;
using Record = std::array<uint8_t, kzv_exercise_annotation_size>;

// Keeps only the low byte. put16 and put32 are built on it, so wider fields go out low byte first
// whatever the host's byte order: put16 of 0x1234 stores 0x34, then 0x12. The index is not
// checked, so a caller must keep the whole field inside the 37 bytes.
void put8(Record& record, size_t at, uint32_t value) { record[at] = static_cast<uint8_t>(value); }
void put16(Record& record, size_t at, uint32_t value) {
  put8(record, at, value);
  put8(record, at + 1, value >> 8);
}
void put32(Record& record, size_t at, uint32_t value) {
  put16(record, at, value);
  put16(record, at + 2, value >> 16);
}
void put_pace(Record& record, size_t at, const ZvExercisePace& pace) {
  put16(record, at, pace.minutes);
  put16(record, at + 2, pace.seconds);
}

// Bytes 5 and 6 are read in the order put16 writes: 38 and 0 give 38, the swim type.
uint16_t exercise_type_of(const ZvExerciseStats& stats) {
  return static_cast<uint16_t>(stats.header[5] | stats.header[6] << 8);
}
bool metric(const ZvExerciseStats& stats) { return stats.units == 1; }
bool swimming(const ZvExerciseStats& stats) {
  return exercise_type_of(stats) == kzv_exercise_type_swim;
}

// Pace per kilometre or mile, or (`swim_units`) per 100 m or 100 yards.
ZvExercisePace pace_of(const ZvExerciseStats& stats, uint32_t speed_milli, bool swim_units) {
  ZvExercisePace pace{};
  if (swim_units) {
    if (metric(stats)) {
      Zvapps_Lib_ExercisePacePerMetres(&pace, speed_milli, 100);
    } else {
      Zvapps_Lib_ExercisePacePerYards(&pace, speed_milli, 100);
    }
  } else if (metric(stats)) {
    Zvapps_Lib_ExercisePacePerKm(&pace, speed_milli);
  } else {
    Zvapps_Lib_ExercisePacePerMile(&pace, speed_milli);
  }
  return pace;
}

// Copies the whole header, then overwrites byte 4 with the record kind. Kinds below 7 therefore
// carry the header's own bytes from 8 on wherever the caller writes nothing.
Record start_record(const ZvExerciseStats& stats, uint8_t kind) {
  Record record{};
  std::memcpy(record.data(), stats.header, record.size());
  record[4] = kind;
  // Records that summarise start from clear fields.
  if (kind >= 7) std::memset(record.data() + 8, 0, record.size() - 8);
  return record;
}

// The name takes bytes 12..35 and the flag byte 36, exactly up to the record's end, which leaves
// bytes 8..11 free for a start time. Other exercise types leave the record as it was.
void put_custom(Record& record, const ZvExerciseStats& stats) {
  if (exercise_type_of(stats) != kzv_exercise_type_custom) return;
  std::memcpy(record.data() + 12, stats.custom_name, sizeof stats.custom_name);
  record[36] = stats.custom_flag;
}

// The slot of the last split; slot 10 before any split and after the eleventh.
const ZvExerciseLap& last_lap(const ZvExerciseStats& stats) {
  // Zero has to be caught here, because 0 - 1 wraps in unsigned arithmetic and would index far
  // outside the array. A count of 3 gives slot 2, a count of 12 gives slot 10.
  if (stats.lap_count == 0 || stats.lap_count > kzv_exercise_lap_slots) {
    return stats.laps[kzv_exercise_lap_slots - 1];
  }
  return stats.laps[stats.lap_count - 1];
}

// Fills bytes 9..16 and 18..34, the layout both lap kinds share; byte 8, byte 17 and the bytes
// from 35 on are left to the callers. Speed and pace are passed in because the two kinds derive
// them differently.
void put_lap_common(Record& record, const ZvExerciseStats& stats, const ZvExerciseLap& lap,
                    uint32_t speed_milli, const ZvExercisePace& pace) {
  put32(record, 9, lap.active_time);
  put32(record, 13, Zvapps_Lib_ExerciseQ7ToMilli(lap.totals.distance));
  // With no valid reading, byte 18 stays at the 0 that start_record put there.
  if (lap.totals.hr.valid != 0) put8(record, 18, lap.totals.hr.bpm);
  put16(record, 19, lap.totals.calories);
  put16(record, 21, lap.totals.steps);
  put_pace(record, 23, pace);
  put32(record, 27, speed_milli);
  put16(record, 31, lap.totals.elevation_gain);
  put16(record, 33, lap.totals.swim_lengths);
  static_cast<void>(stats);
}

Record lap_summary(const ZvExerciseStats& stats) {
  Record record = start_record(stats, 7);
  const ZvExerciseLap& lap = last_lap(stats);
  // Divides by the lap's distance_time, where lap_record uses active_time, so the two kinds can
  // give different speeds for one lap.
  const uint32_t speed = Zvapps_Lib_ExerciseAverageSpeed(lap.totals.distance,
                                                         lap.totals.distance_time);
  put8(record, 8, stats.mode);
  put_lap_common(record, stats, lap, speed, pace_of(stats, speed, swimming(stats)));
  // Modes 1 and 3 force the flag to 0, modes 2 and 4 to 1; another mode keeps the record's own
  // units.
  uint32_t units_flag = stats.units;
  if (stats.mode == 1 || stats.mode == 3) units_flag = 0;
  if (stats.mode == 2 || stats.mode == 4) units_flag = 1;
  put8(record, 17, units_flag);
  return record;
}

Record lap_record(const ZvExerciseStats& stats) {
  Record record = start_record(stats, 8);
  const ZvExerciseLap& lap = last_lap(stats);
  const uint32_t speed = Zvapps_Lib_ExerciseAverageSpeed(lap.totals.distance, lap.active_time);
  // Two bytes of this figure are used: the lowest goes to byte 8, the next one into the length
  // count below.
  const uint32_t first_figure = lap.totals.figures[0];
  put8(record, 8, first_figure);
  put_lap_common(record, stats, lap, speed, pace_of(stats, speed, false));
  put8(record, 17, stats.units);
  // Without a divisor there is no length count to give.
  uint32_t lengths = 0;
  if (stats.length_divisor != 0) {
    // Division that rounds up: with a divisor of 2, a byte of 5 gives (5 - 1) / 2 + 1 = 3 and a
    // byte of 4 gives 3 / 2 + 1 = 2.
    lengths = (((first_figure >> 8) & 0xFF) - 1) / stats.length_divisor + 1;
  }
  put16(record, 35, lengths);
  return record;
}

// The mean is cut to whole beats: a sum of 451 over 3 samples gives 150. No samples give 0 instead
// of a division by zero.
uint8_t average_heart_rate(const ZvExerciseStats& stats) {
  return stats.totals.hr_count == 0
             ? 0
             : static_cast<uint8_t>(stats.totals.hr_sum / stats.totals.hr_count);
}

ZvStatus write(ZvExerciseStats& stats, const Record& record) {
  return ExerciseServices::the().data_log_write(stats.log_type, record.data(),
                                                static_cast<uint32_t>(record.size()));
}

// Writes kind 2, adds the history entry, then writes kind 9 and, where it applies, kind 10 for a
// swim or kind 11 for GPS. The swim type is not among the GPS types, so a session ends with at
// most three records. A failed history add does not stop the log writes.
ZvStatus end_of_session(ZvExerciseStats& stats) {
  const uint32_t distance_milli = Zvapps_Lib_ExerciseQ7ToMilli(stats.totals.distance);
  Record end = start_record(stats, 2);
  put32(end, 8, stats.active_time);
  put32(end, 12, distance_milli);
  (void)write(stats, end);

  const uint32_t speed = Zvapps_Lib_ExerciseAverageSpeed(stats.totals.distance, stats.active_time);
  // Pace and speed are worked out once and used for both the summary record and the history entry,
  // so the two agree.
  const ZvExercisePace pace = pace_of(stats, speed, swimming(stats));
  // The maximum is held in Q7, so it becomes thousandths before the unit conversion: 1280 is 10
  // m/s, or 10000.
  const uint32_t speed_max_milli = Zvapps_Lib_ExerciseQ7ToMilli(stats.totals.speed_max);
  const uint32_t top_speed = metric(stats) ? Zvapps_Lib_ExerciseSpeedToKmhMilli(speed_max_milli)
                                           : Zvapps_Lib_ExerciseSpeedToMphMilli(speed_max_milli);
  Record summary_record = start_record(stats, 9);
  put8(summary_record, 8, stats.units);
  put32(summary_record, 9, distance_milli);
  put8(summary_record, 13, average_heart_rate(stats));
  put8(summary_record, 14, stats.totals.hr_max);
  put16(summary_record, 15, stats.totals.elevation_gain);
  put16(summary_record, 17, stats.totals.calories);
  put16(summary_record, 19, stats.totals.steps);
  put_pace(summary_record, 21, pace);
  put32(summary_record, 25, speed);
  put32(summary_record, 29, top_speed);

  // Value-initialised, so a field not set below is zero. Steps and units are narrowed to the same
  // widths as in the summary record.
  ZvExerciseSummary summary{};
  summary.t = stats.start_time;
  summary.e = stats.active_time;
  summary.x = exercise_type_of(stats);
  summary.ah = average_heart_rate(stats);
  summary.ph = stats.totals.hr_max;
  summary.d = distance_milli;
  summary.eg = stats.totals.elevation_gain;
  summary.cb = stats.totals.calories;
  summary.s = static_cast<uint16_t>(stats.totals.steps);
  summary.u = stats.units & 0xFF;
  summary.pm = pace.minutes;
  summary.ps = pace.seconds;
  summary.ps_full = top_speed;
  summary.as = speed;
  (void)Zvapps_Lib_ExerciseHistoryAdd(&summary);
  ZvStatus status = write(stats, summary_record);

  if (swimming(stats)) {
    // Zeroed first, so a service that sets neither output still gives a defined record.
    uint8_t length = 0, pool_metric = 0;
    ExerciseServices::the().pool_length(&length, &pool_metric);
    Record swim = start_record(stats, 10);
    put16(swim, 8, stats.totals.swim_lengths);
    put16(swim, 10, length);
    put8(swim, 12, pool_metric);
    status = write(stats, swim);
  }
  const uint16_t type = exercise_type_of(stats);
  // Both conditions must hold: GPS was used and the type is one of these four. The GPS values are
  // fetched only then.
  if (stats.gps_used != 0 && (type == 2 || type == 4 || type == 21 || type == 37)) {
    Record gps = start_record(stats, 11);
    put16(gps, 8, ExerciseServices::the().gps_value_a());
    put16(gps, 10, ExerciseServices::the().gps_value_b());
    status = write(stats, gps);
  }
  return status;
}

}  // namespace

// Annotation types are not the kinds stored in byte 4: types 0 and 8 give kind 1, types 1 to 5
// give kinds 3 to 7, type 7 gives kind 8, and type 6 gives kinds 2 and 9 plus a possible 10 or 11.
ZvStatus Zvapps_Lib_ExerciseAnnot(ZvExerciseStats* stats, uint32_t type) {
  if (stats == nullptr) return kzv_invalid_param;
  if (type > 8) ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "annotation type", 0);
  ZvStatus status = kzv_ok;
  switch (type) {
    case 0:
    case 8: {
      Record record = start_record(*stats, 1);
      // The one difference between types 8 and 0; for type 0, bytes 8..11 stay as they are in the
      // header.
      if (type == 8) put32(record, 8, stats->start_time);
      put_custom(record, *stats);
      status = write(*stats, record);
      break;
    }
    case 1:
    case 3: {
      Record record = start_record(*stats, type == 1 ? 3 : 5);
      put32(record, 8, stats->active_time);
      put32(record, 12, Zvapps_Lib_ExerciseQ7ToMilli(stats->totals.distance));
      status = write(*stats, record);
      break;
    }
    case 2:
    case 4:
      // These two kinds are the header with a new byte 4 and carry no figures.
      status = write(*stats, start_record(*stats, type == 2 ? 4 : 6));
      break;
    case 5:
      status = write(*stats, lap_summary(*stats));
      break;
    case 7:
      status = write(*stats, lap_record(*stats));
      break;
    case 6:
      status = end_of_session(*stats);
      break;
    default:
      break;
  }
  if (status != kzv_ok) ASSERT_LogShort(1, 0);
  return status;
}
