#pragma once
// Today's activity counters (steps, calories, goal calories, distance, elevation gain, active
// minutes), each with a local and an adjusted value that the front end or the console sets.
// Until the first setter runs (the elevation setters excepted) the counters are simulated:
// distance grows over the day with a synthetic heart-rate curve of the time of day, and the
// other counters follow from it, and a new day starts them afresh from its time of day. Each
// setter refreshes its goal through the goals hook.
//
// Locking: the simulation state is guarded by m_lock (whichever thread reads a counter
// advances it); the stored values are single words.

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

// Getters: a non-zero flag reads the adjusted value, zero the local one.
uint32_t Zv_ActivityCounters_GetSteps(uint8_t adjusted);
uint32_t Zv_ActivityCounters_GetDistance(uint8_t adjusted);  // millimetres
uint16_t Zv_ActivityCounters_GetCalories(uint8_t adjusted);
uint16_t Zv_ActivityCounters_GetGoalCalories(uint8_t adjusted);
uint16_t Zv_ActivityCounters_GetElevationGain(uint8_t adjusted);  // tenths
uint16_t Zv_ActivityCounters_GetActiveMinutes(uint8_t adjusted);

// Setters return the goals service's status for the counter's goal (0 while goals is absent).
ZvStatus Zv_ActivityCounters_SetSteps(uint32_t steps);  // also sets the adjusted steps
ZvStatus Zv_ActivityCounters_SetStepsAdjusted(uint32_t steps);
ZvStatus Zv_ActivityCounters_SetCalories(uint16_t kcal);
ZvStatus Zv_ActivityCounters_SetCaloriesAdjusted(uint16_t kcal);
ZvStatus Zv_ActivityCounters_SetGoalCalories(uint16_t kcal);
ZvStatus Zv_ActivityCounters_SetGoalCaloriesAdjusted(uint16_t kcal);
ZvStatus Zv_ActivityCounters_SetDistance(uint32_t millimetres);
ZvStatus Zv_ActivityCounters_SetDistanceAdjusted(uint32_t millimetres);
ZvStatus Zv_ActivityCounters_SetElevationGain(uint16_t tenths);
ZvStatus Zv_ActivityCounters_SetElevationGainAdjusted(uint16_t tenths);
ZvStatus Zv_ActivityCounters_SetActiveMinutes(uint16_t minutes);
ZvStatus Zv_ActivityCounters_SetActiveMinutesAdjusted(uint16_t minutes);

namespace zv::host {

// The synthetic heart rate of a time of day (seconds since midnight, no time-zone offset).
uint8_t synthetic_heart_rate(uint32_t second_of_day);

enum class ActivityCounter { Steps, Calories, GoalCalories, Distance, ElevationGain, ActiveMinutes };
enum class CounterKind { Local, Adjusted };

class ActivityCounters {
 public:
  static ActivityCounters& the();

  explicit ActivityCounters(Clock& clock) : m_clock(clock) {}

  uint32_t get(ActivityCounter counter, CounterKind kind);
  ZvStatus set(ActivityCounter counter, CounterKind kind, uint32_t value);
  bool simulated() const { return m_simulated.load(); }

 private:
  static constexpr int counter_count = 6;

  // Advances the simulated distance to now and returns it (millimetres).
  uint32_t advance();
  uint32_t simulated_value(ActivityCounter counter);
  uint8_t heart_rate_now();

  Clock& m_clock;
  std::atomic<bool> m_simulated{true};
  std::atomic<uint32_t> m_values[counter_count][2]{};
  zv::vos::Lock m_lock;
  bool m_started GUARDED_BY(m_lock) = false;
  uint64_t m_day GUARDED_BY(m_lock) = 0;  // days since 1970 of the last update
  uint64_t m_last_update_ms GUARDED_BY(m_lock) = 0;
  uint64_t m_distance_mm GUARDED_BY(m_lock) = 0;
  uint64_t m_active_ms GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::host
