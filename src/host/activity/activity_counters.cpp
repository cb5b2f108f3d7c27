/*
 * Serves the day's activity totals either from stored atomics or from a simulation driven by the
 * clock, with free functions at the end that forward to one shared object. On the simulated path,
 * the time of day gives a heart rate, the rate gives a speed, and advance() integrates that speed
 * into distance and active time under m_lock. Nothing runs in the background: the totals move only
 * when a read calls advance(). Setters store a value, may end the simulation for all counters at
 * once, and then call the goals hook.
 */
#include "host/activity/activity_counters.h"

#include <algorithm>
#include <cstdint>


namespace zv::host {

namespace {

constexpr uint32_t seconds_per_day = 86400;
constexpr uint32_t step_length_mm = 800;

// Goal index refreshed by each counter (goal calories count towards the calories goal).
constexpr uint32_t s_goal_index[] = {0, 1, 1, 2, 3, 4};

// The largest value each counter's getter can return (calories, goal calories, elevation and
// active minutes are 16-bit).
constexpr uint32_t s_max_value[] = {UINT32_MAX, UINT16_MAX, UINT16_MAX,
                                    UINT32_MAX, UINT16_MAX, UINT16_MAX};

// One minute of the curve: the rate starts at base and moves by one beat every divisor seconds in
// the direction of slope_sign.
struct Phase {
  uint32_t base;
  int32_t slope_sign;  // +1 rising, -1 falling, 0 flat
  uint32_t divisor;    // s / divisor
  int32_t adjustment;  // added when s is a multiple of 3
};

// Ten-minute cycle of the synthetic heart rate, by minute modulo 10.
constexpr Phase s_phases[10] = {
    {60, +1, 1, -2},  {120, +1, 2, -1}, {150, +1, 4, -2}, {165, +1, 4, -1}, {180, -1, 4, +1},
    {165, -1, 4, -2}, {150, -1, 3, +1}, {135, -1, 3, +2}, {120, -1, 1, +2}, {60, 0, 1, -1},
};

// Maps 65..180 beats linearly onto 0..5500 mm/s; a rate of 88 gives 23 * 5500 / 115 = 1100. The
// early zero also keeps the unsigned subtraction from wrapping below 65.
uint32_t speed_mm_per_s(uint8_t heart_rate) {
  return heart_rate <= 65 ? 0 : (heart_rate - 65u) * 5500u / 115u;
}

}  // namespace

// At second 30 of minute 0 the result is 60 + 30 - 2 = 88. Over the whole cycle the rate stays
// within 58..181, so the narrowing to 8 bits loses nothing; keep that true when editing s_phases.
uint8_t synthetic_heart_rate(uint32_t second_of_day) {
  const uint32_t s = second_of_day % 60;
  const Phase& phase = s_phases[(second_of_day / 60) % 10];
  int32_t rate = static_cast<int32_t>(phase.base) +
                 phase.slope_sign * static_cast<int32_t>(s / phase.divisor);
  if (s % 3 == 0) rate += phase.adjustment;
  return static_cast<uint8_t>(rate);
}

uint8_t ActivityCounters::heart_rate_now() {
  return synthetic_heart_rate(static_cast<uint32_t>((m_clock.now_ms() / 1000) % seconds_per_day));
}

uint32_t ActivityCounters::advance() {
  const uint64_t now = m_clock.now_ms();
  const uint32_t second_of_day = static_cast<uint32_t>((now / 1000) % seconds_per_day);
  const uint64_t day = now / 1000 / seconds_per_day;
  zv::vos::LockGuard guard(m_lock);
  // The counters are the day's: a new day (or a clock set to another day) starts afresh, as
  // the process would have at that time, instead of adding to yesterday's totals.
  if (!m_started || day != m_day) {
    // One 800 mm step every 8 seconds and one active minute every 40 minutes since midnight.
    const uint32_t minute_of_day = second_of_day / 60;
    m_started = true;
    m_day = day;
    m_last_update_ms = now;
    // At 08:00 (second 28800) this seeds 3600 steps, or 2880000 mm, and the next line seeds 480 /
    // 40 = 12 active minutes.
    m_distance_mm = static_cast<uint64_t>(second_of_day / 8) * step_length_mm;
    m_active_ms = static_cast<uint64_t>(minute_of_day / 40) * 60000;
    return static_cast<uint32_t>(m_distance_mm);
  }
  // If the clock was set back within the same day, the gap counts as zero, because the unsigned
  // subtraction would otherwise wrap to a huge interval. Counting then resumes from the earlier
  // time.
  const uint64_t dt = now >= m_last_update_ms ? now - m_last_update_ms : 0;
  // The speed of the present second is applied to the whole gap since the last update, so the
  // totals depend on how often the counters are read.
  const uint32_t speed = speed_mm_per_s(synthetic_heart_rate(second_of_day));
  m_distance_mm += dt * speed / 1000;
  if (speed != 0) m_active_ms += dt;
  m_last_update_ms = now;
  return static_cast<uint32_t>(m_distance_mm);
}

uint32_t ActivityCounters::simulated_value(ActivityCounter counter) {
  switch (counter) {
    case ActivityCounter::Steps:
      return advance() / step_length_mm;
    case ActivityCounter::Distance:
      return advance();
    case ActivityCounter::Calories:
      // Works in whole metres: 2880000 mm becomes 2880 m and then 2880 * 280 / 1000 = 806.
      return (advance() / 1000) * 280 / 1000;
    case ActivityCounter::ElevationGain:
      return (advance() / 1000) * 3 / 100;
    // Follows the current heart rate alone, not the distance: a rate of 88 gives 10 + 23 * 70 /
    // 115 = 24, and resting rates give 10.
    case ActivityCounter::GoalCalories: {
      const uint8_t rate = heart_rate_now();
      return rate <= 65 ? 10 : 10 + (rate - 65u) * 70u / 115u;
    }
    case ActivityCounter::ActiveMinutes: {
      // This case reads the shared total directly and so takes m_lock itself; the distance-based
      // cases leave the locking to advance().
      zv::vos::LockGuard guard(m_lock);
      return static_cast<uint32_t>(m_active_ms / 60000);
    }
  }
  return 0;
}

// While simulated, kind is ignored, so the local and adjusted readings come from the same
// calculation. Afterwards a counter that was never set reads 0. The enum's order must match the
// rows of m_values and both lookup tables above.
uint32_t ActivityCounters::get(ActivityCounter counter, CounterKind kind) {
  if (m_simulated.load()) {
    // A long simulated day outgrows a 16-bit counter (calories pass 65535 after about 234 km);
    // it stays at the top instead of wrapping back to a small number.
    return std::min(simulated_value(counter), s_max_value[static_cast<int>(counter)]);
  }
  return m_values[static_cast<int>(counter)][static_cast<int>(kind)].load();
}

ZvStatus ActivityCounters::set(ActivityCounter counter, CounterKind kind, uint32_t value) {
  m_values[static_cast<int>(counter)][static_cast<int>(kind)].store(value);
  if (counter == ActivityCounter::Steps && kind == CounterKind::Local) {
    m_values[static_cast<int>(counter)][static_cast<int>(CounterKind::Adjusted)].store(value);
  }
  // The value is stored before the flag is cleared, so a reader that sees the simulation ended
  // also finds the new value. Nothing here turns the simulation back on.
  if (counter != ActivityCounter::ElevationGain) m_simulated.store(false);
  // The hook runs last, so a goals service that reads the counter back gets the updated state.
  const GoalsActivityUpdatedHook goals = goals_activity_updated_hook();
  return goals != nullptr ? goals(s_goal_index[static_cast<int>(counter)]) : kzv_ok;
}

}  // namespace zv::host

using zv::host::ActivityCounter;
using zv::host::ActivityCounters;
using zv::host::CounterKind;

namespace {

CounterKind kind_of(uint8_t adjusted) { return adjusted ? CounterKind::Adjusted : CounterKind::Local; }

uint32_t get(ActivityCounter counter, uint8_t adjusted) {
  return ActivityCounters::the().get(counter, kind_of(adjusted));
}

ZvStatus set(ActivityCounter counter, CounterKind kind, uint32_t value) {
  return ActivityCounters::the().set(counter, kind, value);
}

}  // namespace

uint32_t Zv_ActivityCounters_GetSteps(uint8_t adjusted) { return get(ActivityCounter::Steps, adjusted); }
uint32_t Zv_ActivityCounters_GetDistance(uint8_t adjusted) {
  return get(ActivityCounter::Distance, adjusted);
}
uint16_t Zv_ActivityCounters_GetCalories(uint8_t adjusted) {
  // The narrowing keeps simulated values intact because get() has already capped them at 65535.
  return static_cast<uint16_t>(get(ActivityCounter::Calories, adjusted));
}
uint16_t Zv_ActivityCounters_GetGoalCalories(uint8_t adjusted) {
  return static_cast<uint16_t>(get(ActivityCounter::GoalCalories, adjusted));
}
uint16_t Zv_ActivityCounters_GetElevationGain(uint8_t adjusted) {
  return static_cast<uint16_t>(get(ActivityCounter::ElevationGain, adjusted));
}
uint16_t Zv_ActivityCounters_GetActiveMinutes(uint8_t adjusted) {
  return static_cast<uint16_t>(get(ActivityCounter::ActiveMinutes, adjusted));
}

ZvStatus Zv_ActivityCounters_SetSteps(uint32_t steps) {
  return set(ActivityCounter::Steps, CounterKind::Local, steps);
}
// Call this after Zv_ActivityCounters_SetSteps, which overwrites the adjusted value with the local
// one.
ZvStatus Zv_ActivityCounters_SetStepsAdjusted(uint32_t steps) {
  return set(ActivityCounter::Steps, CounterKind::Adjusted, steps);
}
ZvStatus Zv_ActivityCounters_SetCalories(uint16_t kcal) {
  return set(ActivityCounter::Calories, CounterKind::Local, kcal);
}
ZvStatus Zv_ActivityCounters_SetCaloriesAdjusted(uint16_t kcal) {
  return set(ActivityCounter::Calories, CounterKind::Adjusted, kcal);
}
ZvStatus Zv_ActivityCounters_SetGoalCalories(uint16_t kcal) {
  return set(ActivityCounter::GoalCalories, CounterKind::Local, kcal);
}
ZvStatus Zv_ActivityCounters_SetGoalCaloriesAdjusted(uint16_t kcal) {
  return set(ActivityCounter::GoalCalories, CounterKind::Adjusted, kcal);
}
ZvStatus Zv_ActivityCounters_SetDistance(uint32_t millimetres) {
  return set(ActivityCounter::Distance, CounterKind::Local, millimetres);
}
ZvStatus Zv_ActivityCounters_SetDistanceAdjusted(uint32_t millimetres) {
  return set(ActivityCounter::Distance, CounterKind::Adjusted, millimetres);
}
// During the simulation the value is stored but the getter keeps returning the simulated
// elevation; it shows once a setter of another counter has run.
ZvStatus Zv_ActivityCounters_SetElevationGain(uint16_t tenths) {
  return set(ActivityCounter::ElevationGain, CounterKind::Local, tenths);
}
ZvStatus Zv_ActivityCounters_SetElevationGainAdjusted(uint16_t tenths) {
  return set(ActivityCounter::ElevationGain, CounterKind::Adjusted, tenths);
}
ZvStatus Zv_ActivityCounters_SetActiveMinutes(uint16_t minutes) {
  return set(ActivityCounter::ActiveMinutes, CounterKind::Local, minutes);
}
ZvStatus Zv_ActivityCounters_SetActiveMinutesAdjusted(uint16_t minutes) {
  return set(ActivityCounter::ActiveMinutes, CounterKind::Adjusted, minutes);
}
