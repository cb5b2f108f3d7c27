// The exercise port: the statistics record of the app's exercise session and the simulated
// model that advances it (see bramoport_exercise.h).

#include "js/port/bramoport_exercise.h"

#include <algorithm>
#include <cmath>

#include "base/vos/time.h"
#include "gui/applibs/exercise.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

// One JavaScript app runs per process, on its own thread: the port's exercise state is that
// app's.
struct ExercisePort {
  bool activity = false;
  bool heart_rate = false;
  bool location = false;
  ZvExerciseStats* stats = nullptr;
  uint16_t pool_length = 1;
  uint32_t activity_class = kzv_exercise_activity_other;
  bool callback_registered = false;
};

ExercisePort s_port;

uint64_t system_clock() { return Zv_Bramoport_GetTimeMs(); }
ExerciseClock s_clock = &system_clock;

uint32_t now_ms() { return static_cast<uint32_t>(s_clock()); }

constexpr double speed_factors[] = {0.1, 0.5, 1.0, 2.0, 0.33};

// Stops the app when the record is missing (a fault of the caller's order).
ZvExerciseStats* port_exercise_record() {
  if (!ZV_PORT_ASSERT(s_port.stats != nullptr)) return nullptr;
  return s_port.stats;
}

// The record brought up to date, for the readers of figures that move with time.
ZvExerciseStats* updated() {
  if (s_port.stats == nullptr) return nullptr;
  Zv_Bramoport_Exercise_Update();
  return s_port.stats;
}

}  // namespace

void set_exercise_clock(ExerciseClock clock) { s_clock = clock != nullptr ? clock : &system_clock; }

double exercise_simulated_speed(const ZvExerciseStats& stats, uint32_t activity) {
  double figure = 0;
  if (stats.totals.hr.valid != 0) {
    const uint8_t bpm = stats.totals.hr.bpm;
    figure = bpm < 50 ? 1.0 : 1.0 + (bpm - 50) * 11.0 / 150.0;
  } else {
    figure = 1.0 + (stats.last_ms % 150) * 11.0 / 150.0;
  }
  return figure * speed_factors[activity < std::size(speed_factors) ? activity : 0];
}

void exercise_update(ZvExerciseStats& stats, uint32_t activity, uint32_t pool_length,
                     uint32_t now) {
  if (stats.running == 0) return;
  stats.active_time += now - stats.last_ms;
  ZvExerciseFigures& totals = stats.totals;
  const double average_hr =
      totals.hr_count > 0 ? static_cast<double>(totals.hr_sum / totals.hr_count) : 100.0;
  totals.calories = static_cast<uint16_t>(
      static_cast<uint32_t>(average_hr * (stats.active_time / 1000u) * 0.0005));
  // The step's speed still sees the previous update's time.
  const double speed = exercise_simulated_speed(stats, activity);
  const auto step = static_cast<int64_t>(
      std::trunc((stats.active_time - totals.distance_time) / 1000.0 * speed));
  totals.steps += static_cast<uint32_t>(step * 1000 / 800);
  totals.elevation_gain = static_cast<uint16_t>(
      totals.elevation_gain + static_cast<uint32_t>(std::trunc(step * 0.00125)));
  totals.speed = static_cast<uint32_t>(std::trunc(speed * 128));
  totals.distance += static_cast<uint32_t>(step * 128);
  totals.speed_max = std::max(totals.speed_max, totals.speed);
  const uint32_t whole_metres = Zvapps_Lib_ExerciseQ7ToMilli(totals.distance) / 1000u;
  totals.swim_lengths = static_cast<uint16_t>(whole_metres / std::max<uint32_t>(pool_length, 1));
  stats.last_ms = now;
  totals.distance_time = stats.active_time;
}

}  // namespace zv::js

using namespace zv::js;

uint32_t Zv_Bramoport_Exercise_ActivityOf(uint32_t type) {
  switch (type) {
    case kzv_js_exercise_run:
    case kzv_js_exercise_treadmill:
      return kzv_exercise_activity_run;
    case kzv_js_exercise_hiking:
    case kzv_js_exercise_golf:
    case kzv_js_exercise_walk:
      return kzv_exercise_activity_walk;
    case kzv_js_exercise_cycling:
      return kzv_exercise_activity_cycle;
    case kzv_js_exercise_swim:
      return kzv_exercise_activity_swim;
    default:
      return kzv_exercise_activity_other;
  }
}

bool Zv_Bramoport_Exercise_Init(bool activity, bool heart_rate, bool location) {
  s_port = ExercisePort{};
  s_port.activity = activity;
  s_port.heart_rate = heart_rate;
  s_port.location = location;
  s_port.stats = static_cast<ZvExerciseStats*>(Zv_Bramoport_Malloc(sizeof(ZvExerciseStats)));
  if (!ZV_PORT_ASSERT(s_port.stats != nullptr)) return false;
  if (heart_rate) {
    return ZV_PORT_ASSERT(Zvapps_Lib_HeartRateInit(Zv_Bramoport_GetAppContext()) == kzv_ok);
  }
  return true;
}

void Zv_Bramoport_Exercise_Deinit() {
  if (s_port.callback_registered) {
    // A session the module could not stop still leaves the library without our callback.
    (void)Zvapps_Lib_HeartRateUnregisterWithCallback(
        Zv_Bramoport_GetAppContext(), &Zv_Bramoport_Exercise_HeartRateCallback, nullptr);
  }
  Zv_Bramoport_Free(s_port.stats);
  s_port = ExercisePort{};
}

void Zv_Bramoport_Exercise_Configure(uint32_t type, uint32_t pool_length) {
  ZvExerciseStats* stats = port_exercise_record();
  if (stats == nullptr) return;
  if (s_port.heart_rate && !s_port.callback_registered) {
    if (!ZV_PORT_ASSERT(Zvapps_Lib_HeartRateRegisterWithCallback(
                            Zv_Bramoport_GetAppContext(),
                            &Zv_Bramoport_Exercise_HeartRateCallback, nullptr, 0) == kzv_ok)) {
      return;
    }
    s_port.callback_registered = true;
  }
  stats->running = 0;
  if (type == kzv_js_exercise_swim) s_port.pool_length = static_cast<uint16_t>(pool_length);
  s_port.activity_class = Zv_Bramoport_Exercise_ActivityOf(type);
}

void Zv_Bramoport_Exercise_Start() {
  ZvExerciseStats* stats = port_exercise_record();
  if (stats == nullptr) return;
  const uint64_t now = s_clock();
  stats->start_time = static_cast<uint32_t>(now / 1000u);
  stats->last_ms = static_cast<uint32_t>(now);
  stats->running = 1;
}

void Zv_Bramoport_Exercise_Pause(bool) {
  ZvExerciseStats* stats = port_exercise_record();
  if (stats == nullptr) return;
  Zv_Bramoport_Exercise_Update();
  stats->running = 0;
}

void Zv_Bramoport_Exercise_Resume(bool) {
  ZvExerciseStats* stats = port_exercise_record();
  if (stats == nullptr) return;
  stats->running = 1;
  stats->last_ms = now_ms();
}

void Zv_Bramoport_Exercise_Stop() {
  ZvExerciseStats* stats = port_exercise_record();
  if (stats == nullptr) return;
  Zv_Bramoport_Exercise_Update();
  if (s_port.callback_registered) {
    s_port.callback_registered = false;
    (void)ZV_PORT_ASSERT(Zvapps_Lib_HeartRateUnregisterWithCallback(
                             Zv_Bramoport_GetAppContext(),
                             &Zv_Bramoport_Exercise_HeartRateCallback, nullptr) == kzv_ok);
  }
  stats->running = 0;
}

void Zv_Bramoport_Exercise_Update() {
  if (s_port.stats == nullptr) return;
  exercise_update(*s_port.stats, s_port.activity_class, s_port.pool_length, now_ms());
}

void Zv_Bramoport_Exercise_SplitLap() {}
void Zv_Bramoport_Exercise_SetAutoPause(bool) {}
bool Zv_Bramoport_Exercise_SetTouchDisabled(bool disabled) { return disabled; }

void Zv_Bramoport_Exercise_HeartRateCallback(const ZvHeartRateReading* reading, void*) {
  ZvExerciseStats* stats = s_port.stats;
  if (stats == nullptr || reading == nullptr) return;
  ZvExerciseFigures& totals = stats->totals;
  totals.hr = *reading;
  if (stats->running == 0 || reading->valid == 0) return;
  totals.hr_max = std::max(totals.hr_max, reading->bpm);
  totals.hr_max_set = 1;
  totals.hr_sum += reading->bpm;
  totals.hr_count += 1;
}

bool Zv_Bramoport_Exercise_GetActiveTime(uint32_t* out_ms) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out_ms = stats->active_time;
  return true;
}

bool Zv_Bramoport_Exercise_GetSteps(uint32_t* out) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out = stats->totals.steps;
  return true;
}

bool Zv_Bramoport_Exercise_GetCalories(uint32_t* out) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out = stats->totals.calories;
  return true;
}

bool Zv_Bramoport_Exercise_GetElevationGain(uint32_t* out) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out = stats->totals.elevation_gain;
  return true;
}

bool Zv_Bramoport_Exercise_GetDistance(uint32_t* out_metres) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out_metres = static_cast<uint32_t>((uint64_t{stats->totals.distance} + 64) / 128);
  return true;
}

bool Zv_Bramoport_Exercise_GetSpeed(uint32_t* out_milli) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out_milli = Zvapps_Lib_ExerciseQ7ToMilli(stats->totals.speed);
  return true;
}

bool Zv_Bramoport_Exercise_GetMaxSpeed(uint32_t* out_milli) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out_milli = Zvapps_Lib_ExerciseQ7ToMilli(stats->totals.speed_max);
  return true;
}

bool Zv_Bramoport_Exercise_GetAverageSpeed(uint32_t* out_milli) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out_milli = Zvapps_Lib_ExerciseAverageSpeed(stats->totals.distance, stats->active_time);
  return true;
}

bool Zv_Bramoport_Exercise_GetSwimLengths(uint32_t* out) {
  const ZvExerciseStats* stats = updated();
  if (stats == nullptr) return false;
  *out = s_port.activity_class == kzv_exercise_activity_swim ? stats->totals.swim_lengths : 0;
  return true;
}

bool Zv_Bramoport_Exercise_GetHeartRate(uint32_t* out_bpm) {
  const ZvExerciseStats* stats = s_port.stats;
  if (stats == nullptr || stats->totals.hr.valid == 0) return false;
  *out_bpm = stats->totals.hr.bpm;
  return true;
}

bool Zv_Bramoport_Exercise_GetMaxHeartRate(uint32_t* out_bpm) {
  const ZvExerciseStats* stats = s_port.stats;
  if (stats == nullptr || stats->totals.hr_max_set == 0) return false;
  *out_bpm = stats->totals.hr_max;
  return true;
}

bool Zv_Bramoport_Exercise_GetAverageHeartRate(uint32_t* out_bpm) {
  const ZvExerciseStats* stats = s_port.stats;
  if (stats == nullptr || stats->totals.hr_count == 0) return false;
  *out_bpm = stats->totals.hr_sum / stats->totals.hr_count;
  return true;
}
