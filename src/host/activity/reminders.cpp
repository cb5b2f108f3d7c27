/*
 * Serves fixed sample figures for hourly movement, with one atomic index choosing the sample to
 * read.
 */
#include "host/activity/reminders.h"

#include <atomic>

namespace {

constexpr uint32_t sample_count = 3;
constexpr uint32_t hour_count = 14;

constexpr uint8_t s_hour_states[sample_count][hour_count] = {
    {0, 1, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

std::atomic<uint32_t> s_sample{0};

}  // namespace

uint32_t Zv_Rtm_GetHourlyGoalsMet() { return s_sample.load() == 0 ? 5 : 14; }
uint32_t Zv_Rtm_GetStepsThisHour() { return 123 + s_sample.load(); }
uint32_t Zv_Rtm_GetHourlyStepGoal() { return 250; }

uint8_t Zv_Rtm_GetHourState(uint32_t hour) {
  // The index needs no check of its own, being stored only modulo sample_count.
  return hour < hour_count ? s_hour_states[s_sample.load()][hour] : 0;
}

bool Zv_Rtm_NextSample() {
  uint32_t current = s_sample.load();
  uint32_t next = 0;
  // A failed exchange reloads current, so next is computed again and concurrent callers each
  // advance one step.
  do {
    next = (current + 1) % sample_count;
  } while (!s_sample.compare_exchange_weak(current, next));
  return next == 2;
}
