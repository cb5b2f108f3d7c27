#pragma once
// The app-side exercise library: one statistics record per exercise session, accumulated from
// the device services while the session runs, split into laps (11 slots; every lap after the
// tenth reuses slot 10), converted between the fixed-point and unit systems of the
// statistics, and written as 37-byte annotations to the data log, the finished session also
// going to the exercise history. Distances are metres in Q7 (× 128), speeds m/s in Q7,
// "thousandths" are × 1000, times are milliseconds.
//
// A record belongs to its owner's thread; the library keeps no state and takes no lock.

#include <cstdint>

#include "base/installable.h"
#include "base/status.h"
#include "gui/applibs/heart_rate.h"

// The fields a lap keeps, and the totals a lap's start copies.
struct ZvExerciseFigures {
  uint32_t steps;
  uint16_t calories;
  uint16_t elevation_gain;
  ZvHeartRateReading hr;
  uint8_t hr_max;
  uint8_t hr_max_set;
  uint32_t hr_sum;
  uint32_t hr_count;
  uint32_t distance;
  uint32_t speed;
  uint32_t speed_max;
  uint16_t swim_lengths;
  uint32_t distance_time;
  uint32_t figures[9];
  uint32_t extra[4];
};

struct ZvExerciseLap {
  uint32_t active_time;
  ZvExerciseFigures totals;
};

inline constexpr uint32_t kzv_exercise_lap_slots = 11;
inline constexpr uint32_t kzv_exercise_annotation_size = 37;
inline constexpr uint32_t kzv_exercise_speed_limit = 2620;
inline constexpr uint16_t kzv_exercise_type_swim = 38;
inline constexpr uint16_t kzv_exercise_type_custom = 113;

struct ZvExerciseStats {
  uint8_t running;
  uint32_t active_time;
  ZvExerciseFigures totals;
  uint8_t length_divisor;
  uint32_t mode;
  uint8_t gps_used;
  uint32_t lap_time;
  ZvExerciseFigures lap_start;
  uint32_t lap_count;
  ZvExerciseLap laps[kzv_exercise_lap_slots];
  uint32_t start_time;
  // The services' values at the previous update.
  uint32_t last_ms;
  uint32_t last_steps;
  uint16_t last_calories;
  uint16_t last_altitude;
  uint32_t last_distance;
  uint16_t last_swim_count;
  uint32_t units;  // 1 metric, anything else imperial
  uint32_t log_type;
  uint8_t header[kzv_exercise_annotation_size];  // bytes 5..6: the exercise type
  uint8_t custom_name[24];
  uint8_t custom_flag;
};

struct ZvExercisePace {
  uint16_t minutes;
  uint16_t seconds;
};

// The swim notice: current speed (Q7 m/s) at bytes 0..3, completed lengths at bytes 14..15.
struct ZvSwimNotice {
  uint32_t speed;
  uint8_t reserved[10];
  uint16_t lengths;
};
static_assert(sizeof(ZvSwimNotice) == 16);

void Zvapps_Lib_ExerciseStatsReset(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsUpdate(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsUpdateSteps(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsUpdateCalories(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsUpdateElevation(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsUpdateTime(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsUpdateDistance(ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseStatsSetSpeed(ZvExerciseStats* stats, uint32_t speed,
                                      uint8_t only_while_running);
void Zvapps_Lib_ExerciseStatsSwimUpdate(ZvExerciseStats* stats, const ZvSwimNotice* notice);
// Seconds per distance unit (1 km or mile; 100 m or 100 yards when swimming); 0 at speed 0.
uint32_t Zvapps_Lib_ExerciseStatsCurrentPace(const ZvExerciseStats* stats);
uint32_t Zvapps_Lib_ExerciseStatsAveragePace(const ZvExerciseStats* stats);

void Zvapps_Lib_ExerciseSplitLap(ZvExerciseStats* stats, uint8_t start_new_lap);
uint32_t Zvapps_Lib_ExerciseGetLapIndex(const ZvExerciseStats* stats);
uint32_t Zvapps_Lib_ExerciseGetLapCount(const ZvExerciseStats* stats);
void Zvapps_Lib_ExerciseSplitLapAndLog(ZvExerciseStats* stats, uint8_t start_new_lap);

// Annotation types 0..8 (a type above 8 is fatal): the last data-log write's status; 1 for a
// null record.
ZvStatus Zvapps_Lib_ExerciseAnnot(ZvExerciseStats* stats, uint32_t type);

struct ZvExerciseSummary;
ZvStatus Zvapps_Lib_ExerciseHistoryAdd(const ZvExerciseSummary* summary);
uint32_t Zvapps_Lib_ExerciseHistoryCountRecent();
// 0; 1 for an index above 2 or no output; 14 when that entry is empty.
ZvStatus Zvapps_Lib_ExerciseHistoryGet(uint32_t index, ZvExerciseSummary* out);

uint32_t Zvapps_Lib_ExerciseQ7ToMilli(uint32_t value);
uint32_t Zvapps_Lib_ExerciseMilliToQ7(uint32_t value);
uint32_t Zvapps_Lib_ExerciseMilliToMiles(uint32_t value);
uint32_t Zvapps_Lib_ExerciseMmToMilesQ7(uint32_t value);
uint32_t Zvapps_Lib_ExerciseMmToYardsQ7(uint32_t value);
uint32_t Zvapps_Lib_ExerciseMmToFeetQ7(uint32_t value);
uint32_t Zvapps_Lib_ExerciseFeetToMetres(uint32_t value);
uint32_t Zvapps_Lib_ExerciseMmToKmQ7(uint32_t value);
uint32_t Zvapps_Lib_ExerciseAverageSpeed(uint32_t distance_q7, uint32_t time_ms);
uint32_t Zvapps_Lib_ExerciseSpeedToKmhMilli(uint32_t value);
uint32_t Zvapps_Lib_ExerciseSpeedToKmh(uint32_t value);
uint32_t Zvapps_Lib_ExerciseSpeedToMphMilli(uint32_t value);
uint32_t Zvapps_Lib_ExerciseSpeedToMph(uint32_t value);
void Zvapps_Lib_ExercisePacePerKm(ZvExercisePace* out, uint32_t speed);
void Zvapps_Lib_ExercisePacePerMile(ZvExercisePace* out, uint32_t speed);
void Zvapps_Lib_ExercisePacePerYards(ZvExercisePace* out, uint32_t speed, uint32_t yards);
void Zvapps_Lib_ExercisePacePerMetres(ZvExercisePace* out, uint32_t speed, uint32_t metres);

namespace zv::gui {

// What the exercise library reads and writes of the device: tests put their own in place.
class ExerciseServices : public Installable<ExerciseServices> {
 public:
  virtual ~ExerciseServices() = default;
  virtual uint32_t now_ms() = 0;
  virtual uint32_t steps() = 0;
  virtual uint16_t calories() = 0;
  // False when the location service has no altitude.
  virtual bool altitude(double* out_metres) = 0;
  // False when the location service reports failure.
  virtual bool distance(uint32_t* out_q7) = 0;
  virtual void pool_length(uint8_t* out_length, uint8_t* out_metric) = 0;
  virtual ZvStatus data_log_write(uint32_t log_type, const void* record, uint32_t length) = 0;
  virtual ZvStatus history_add(const ZvExerciseSummary* summary) = 0;
  virtual uint16_t gps_value_a() = 0;
  virtual uint16_t gps_value_b() = 0;
};

// The simulator's: the activity counters, the location service, the swim pool, the data log
// "ring.bin", the exercise history and the user-profile stubs.
class SystemExerciseServices final : public ExerciseServices {
 public:
  uint32_t now_ms() override;
  uint32_t steps() override;
  uint16_t calories() override;
  bool altitude(double* out_metres) override;
  bool distance(uint32_t* out_q7) override;
  void pool_length(uint8_t* out_length, uint8_t* out_metric) override;
  ZvStatus data_log_write(uint32_t log_type, const void* record, uint32_t length) override;
  ZvStatus history_add(const ZvExerciseSummary* summary) override;
  uint16_t gps_value_a() override;
  uint16_t gps_value_b() override;
};

}  // namespace zv::gui
