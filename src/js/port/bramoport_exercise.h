#pragma once
// The exercise port: one statistics record per app run (from the exercise module's first
// require to its take-down), fed by the heart-rate library while a session runs and advanced
// by a simulated model instead of motion sensors and GPS: a speed from the heart rate (or,
// without a reading, from the time of the previous update) and the activity class of the
// exercise type, integrated over the running time. There is no timer: every reader brings
// the figures up to date first. App thread only.

#include <cstdint>

#include "gui/applibs/heart_rate.h"

struct ZvExerciseStats;

// Activity classes by exercise type; their speed factors are 0.1, 0.5, 1.0, 2.0 and 0.33.
enum ZvJsExerciseActivity : uint32_t {
  kzv_exercise_activity_other = 0,
  kzv_exercise_activity_walk = 1,
  kzv_exercise_activity_run = 2,
  kzv_exercise_activity_cycle = 3,
  kzv_exercise_activity_swim = 4,
};

// The exercise types of the module's table (19 custom, 21 none).
inline constexpr uint32_t kzv_js_exercise_run = 0;
inline constexpr uint32_t kzv_js_exercise_treadmill = 1;
inline constexpr uint32_t kzv_js_exercise_hiking = 2;
inline constexpr uint32_t kzv_js_exercise_cycling = 4;
inline constexpr uint32_t kzv_js_exercise_golf = 15;
inline constexpr uint32_t kzv_js_exercise_walk = 16;
inline constexpr uint32_t kzv_js_exercise_swim = 18;
inline constexpr uint32_t kzv_js_exercise_custom = 19;
inline constexpr uint32_t kzv_js_exercise_none = 21;

uint32_t Zv_Bramoport_Exercise_ActivityOf(uint32_t type);

// Allocates the record (zero figures); with the heart-rate permission the app's heart-rate
// library must start (fatal otherwise). False when the record cannot be had.
bool Zv_Bramoport_Exercise_Init(bool activity, bool heart_rate, bool location);
void Zv_Bramoport_Exercise_Deinit();
// Before a start: registers the heart-rate callback (with that permission), stops the clock,
// takes the pool length (swim only; at least 1) and the activity class of the type.
void Zv_Bramoport_Exercise_Configure(uint32_t type, uint32_t pool_length);
void Zv_Bramoport_Exercise_Start();
void Zv_Bramoport_Exercise_Pause(bool automatic);
// Paused time is not counted: the clock starts again from now.
void Zv_Bramoport_Exercise_Resume(bool automatic);
void Zv_Bramoport_Exercise_Stop();
void Zv_Bramoport_Exercise_Update();
// The simulator has no lap split, automatic-pause detector or touch lock: these do nothing
// (the touch call answers its argument).
void Zv_Bramoport_Exercise_SplitLap();
void Zv_Bramoport_Exercise_SetAutoPause(bool enabled);
bool Zv_Bramoport_Exercise_SetTouchDisabled(bool disabled);
void Zv_Bramoport_Exercise_HeartRateCallback(const ZvHeartRateReading* reading, void* user_data);

// Session readers; all but the heart-rate ones update first. The record's figures, or none
// (false) without a record. Speeds in thousandths of m/s; the distance in whole metres
// (rounded to nearest).
bool Zv_Bramoport_Exercise_GetActiveTime(uint32_t* out_ms);
bool Zv_Bramoport_Exercise_GetSteps(uint32_t* out);
bool Zv_Bramoport_Exercise_GetCalories(uint32_t* out);
bool Zv_Bramoport_Exercise_GetElevationGain(uint32_t* out);
bool Zv_Bramoport_Exercise_GetDistance(uint32_t* out_metres);
bool Zv_Bramoport_Exercise_GetSpeed(uint32_t* out_milli);
bool Zv_Bramoport_Exercise_GetMaxSpeed(uint32_t* out_milli);
bool Zv_Bramoport_Exercise_GetAverageSpeed(uint32_t* out_milli);
bool Zv_Bramoport_Exercise_GetSwimLengths(uint32_t* out);
// False when no valid reading is there.
bool Zv_Bramoport_Exercise_GetHeartRate(uint32_t* out_bpm);
bool Zv_Bramoport_Exercise_GetMaxHeartRate(uint32_t* out_bpm);
bool Zv_Bramoport_Exercise_GetAverageHeartRate(uint32_t* out_bpm);

namespace zv::js {

// The clock of the statistics: milliseconds since 1970 (tests put their own in place; null
// restores the system's).
using ExerciseClock = uint64_t (*)();
void set_exercise_clock(ExerciseClock clock);

// The simulated speed in m/s for the record's last reading and update time.
double exercise_simulated_speed(const ZvExerciseStats& stats, uint32_t activity);
// One statistics step of a running record at `now_ms` (low 32 bits of ms since 1970).
void exercise_update(ZvExerciseStats& stats, uint32_t activity, uint32_t pool_length,
                     uint32_t now_ms);

}  // namespace zv::js
