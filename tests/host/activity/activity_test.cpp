/*
 * Checks simulated and stored activity data to the exact number, mostly on a clock the tests set
 * by hand. The synthetic heart rate follows a ten-minute cycle and gives a speed; the counters
 * turn speed and elapsed time into distance, and distance into calories and climb. Setting a
 * counter such as steps ends the simulation, and setters call a goal hook. Swim laps and detected
 * runs are posted to a listener's queue, which the test empties itself. The goal hook and the
 * reminder samples are process-wide, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include "support/host/host_test_support.h"
#include "base/msg_types.h"
#include "host/activity/activity_counters.h"
#include "host/activity/exercise_detect.h"
#include "host/activity/reminders.h"
#include "host/activity/swim.h"
#include "host/activity/user_profile.h"

namespace {

using zv::host::ActivityCounter;
using zv::host::ActivityCounters;
using zv::host::CounterKind;
using zv::test::day_ms;
using zv::test::ManualClock;
using zv::test::TestQueue;

TEST(SyntheticHeartRate, FollowsTheTenMinuteCycle) {
  struct Case {
    uint32_t minute;
    uint32_t second;
    uint8_t rate;
  };
  // The slope differs from minute to minute: 30 s add 15 in minute 1, 20 s take off 5 in minute 4,
  // and 31 s take off 10 in minute 6, with the fraction dropped. Minute 19 falls in the same phase
  // as minute 9.
  const Case cases[] = {
      {0, 0, 58},    // 60 + 0, adjusted -2
      {0, 16, 76},   // 60 + 16
      {1, 30, 134},  // 120 + 15, adjusted -1
      {4, 20, 175},  // 180 - 5
      {6, 31, 140},  // 150 - 10
      {8, 59, 61},   // 120 - 59
      {19, 3, 59},   // phase 9: 60, adjusted -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minute << ":" << c.second);
    EXPECT_EQ(zv::host::synthetic_heart_rate(c.minute * 60 + c.second), c.rate);
  }
}

TEST(ActivityCounters, SimulationStartsFromTheTimeOfDay) {
  struct Case {
    uint32_t hour, minute, second;
    uint32_t distance, steps, active_minutes;
  };
  // The figures fit one step for every 8 s of the day and 800 mm a step: 16 / 8 = 2 steps make
  // 1600 mm, and 43200 / 8 = 5400 steps make 4,320,000 mm. Active minutes fit one in 40: 720 / 40
  // = 18.
  const Case cases[] = {{0, 0, 16, 1600, 2, 0}, {12, 0, 0, 4320000, 5400, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    ManualClock clock(day_ms(c.hour, c.minute, c.second));
    ActivityCounters counters(clock);
    EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), c.distance);
    EXPECT_EQ(counters.get(ActivityCounter::Steps, CounterKind::Adjusted), c.steps);
    EXPECT_EQ(counters.get(ActivityCounter::ActiveMinutes, CounterKind::Local), c.active_minutes);
  }
}

TEST(ActivityCounters, SimulationAdvancesWithTheSyntheticSpeed) {
  ManualClock clock(day_ms(12, 4, 0));
  ActivityCounters counters(clock);
  EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), 4344000u);

  clock.advance(1000);  // 12:04:01, rate 180: 5500 mm/s
  EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), 4349500u);
  // Whole metres go in, 4349 from 4,349,500 mm, and the divisions drop the fraction: 1217 for
  // calories and 130 for the climb.
  EXPECT_EQ(counters.get(ActivityCounter::Calories, CounterKind::Local), 4349u * 280 / 1000);
  EXPECT_EQ(counters.get(ActivityCounter::ElevationGain, CounterKind::Local), 4349u * 3 / 100);
  // This follows the current rate, not the distance: 80 at a rate of 180, and 10 at the rate of 60
  // below.
  EXPECT_EQ(counters.get(ActivityCounter::GoalCalories, CounterKind::Local), 80u);
  EXPECT_EQ(counters.get(ActivityCounter::ActiveMinutes, CounterKind::Local), 18u);

  clock.set(day_ms(12, 9, 1));  // phase 9: rate 60, standing still
  EXPECT_EQ(counters.get(ActivityCounter::GoalCalories, CounterKind::Local), 10u);
  const uint32_t before = counters.get(ActivityCounter::Distance, CounterKind::Local);
  clock.advance(2000);
  EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), before);
}

TEST(ActivityCounters, ANewDayStartsTheSimulationAfresh) {
  ManualClock clock(day_ms(23, 54, 1));
  ActivityCounters counters(clock);
  ASSERT_GT(counters.get(ActivityCounter::Distance, CounterKind::Local), 8000000u);
  clock.set(day_ms(24, 0, 16));  // 00:00:16 the next day, as if the process started then
  // Just 6 min 15 s have passed, but the date has changed, so the total of over 8,000,000 mm is
  // dropped and the count begins again from 16 s.
  EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), 1600u);
  EXPECT_EQ(counters.get(ActivityCounter::Steps, CounterKind::Local), 2u);
  EXPECT_EQ(counters.get(ActivityCounter::ActiveMinutes, CounterKind::Local), 0u);
}

TEST(ActivityCounters, SimulatedCaloriesStopAtTheTopOfTheirSixteenBits) {
  ManualClock clock(day_ms(0, 0, 1));
  ActivityCounters counters(clock);
  ASSERT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), 0u);
  clock.set(day_ms(23, 54, 1));  // 86,040 s at 5500 mm/s: 473 km, 132,501 kcal
  // The speed at the moment of reading is applied to the whole gap since the last reading,
  // although the rate went through many cycles in between.
  EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), 473220000u);
  // Cut to 16 bits, 132,501 would read as 1429; it is held at the largest value instead.
  EXPECT_EQ(counters.get(ActivityCounter::Calories, CounterKind::Local), 65535u);
}

uint32_t s_goal_calls[8];
ZvStatus count_goal(uint32_t index) {
  ++s_goal_calls[index];
  // One index answers busy so that the test can see the hook's status come back through set().
  return index == 4 ? kzv_busy : kzv_ok;
}

TEST(ActivityCounters, SettersStopTheSimulationAndRefreshTheirGoal) {
  ManualClock clock(day_ms(12, 0, 0));
  ActivityCounters counters(clock);
  std::fill(std::begin(s_goal_calls), std::end(s_goal_calls), 0u);
  zv::host::set_goals_activity_updated_hook(count_goal);

  EXPECT_EQ(counters.set(ActivityCounter::ElevationGain, CounterKind::Local, 7), kzv_ok);
  EXPECT_TRUE(counters.simulated());  // elevation alone does not end the simulation
  EXPECT_EQ(counters.set(ActivityCounter::Steps, CounterKind::Local, 1234), kzv_ok);
  EXPECT_FALSE(counters.simulated());
  // The hook's status is returned, yet the value is stored all the same: 9 is read back below.
  // Setting Adjusted leaves Local at 0, whereas setting Local writes both.
  EXPECT_EQ(counters.set(ActivityCounter::ActiveMinutes, CounterKind::Adjusted, 9), kzv_busy);
  EXPECT_EQ(counters.set(ActivityCounter::GoalCalories, CounterKind::Local, 5), kzv_ok);

  EXPECT_EQ(s_goal_calls[3], 1u);
  EXPECT_EQ(s_goal_calls[0], 1u);
  EXPECT_EQ(s_goal_calls[4], 1u);
  EXPECT_EQ(s_goal_calls[1], 1u);  // goal calories count towards the calories goal

  clock.advance(60000);
  EXPECT_EQ(counters.get(ActivityCounter::Steps, CounterKind::Local), 1234u);
  EXPECT_EQ(counters.get(ActivityCounter::Steps, CounterKind::Adjusted), 1234u);  // local sets both
  EXPECT_EQ(counters.get(ActivityCounter::ElevationGain, CounterKind::Local), 7u);
  EXPECT_EQ(counters.get(ActivityCounter::ActiveMinutes, CounterKind::Adjusted), 9u);
  EXPECT_EQ(counters.get(ActivityCounter::ActiveMinutes, CounterKind::Local), 0u);
  EXPECT_EQ(counters.get(ActivityCounter::Distance, CounterKind::Local), 0u);
  // The hook would outlive this test's counters, so it is taken out for the tests that follow. The
  // checks above are all EXPECT, so a failed one does not skip this line.
  zv::host::set_goals_activity_updated_hook(nullptr);
}

TEST(UserProfile, ZoneGetterUsesTheDefaultsAndKeepsTheStoredZones) {
  zv::host::UserProfile profile;
  const ZvHeartRateZones custom{100, 140, 0, kzv_hr_zones_custom, {0, 0}};
  profile.set_zones(custom);
  struct Case {
    uint8_t bpm;
    uint8_t zone;
  };
  // The results fit bounds of 90, 120 and 150, each belonging to the zone above it. By the custom
  // bounds 90 would be zone 0 and 120 zone 1, so the two sets cannot be confused.
  for (const Case c : {Case{89, 0}, Case{90, 1}, Case{100, 1}, Case{120, 2}, Case{149, 2},
                       Case{150, 3}, Case{200, 3}}) {
    SCOPED_TRACE(c.bpm);
    EXPECT_EQ(Zv_UserProfile_GetHeartRateZone(c.bpm), c.zone);
  }
  const ZvHeartRateZones stored = profile.zones();
  EXPECT_EQ(stored.lower, 100);
  EXPECT_EQ(stored.upper, 140);
  EXPECT_EQ(stored.flags, kzv_hr_zones_custom);
  // Custom zones have no peak: everything at or above the upper bound is zone 2.
  EXPECT_EQ(zv::host::heart_rate_zone(stored, 200), 2);
}

TEST(UserProfile, BmrConvertsCaloriesAndZeroIsRefused) {
  zv::host::UserProfile profile;
  // The scale is 100,000: that input gives the rate itself. Below, 4,000,000,000 * 2000 / 100,000
  // = 80,000,000, with a product far beyond 32 bits.
  EXPECT_EQ(profile.bmr_to_calories(100000), 1800u);
  EXPECT_EQ(profile.set_bmr(0), kzv_invalid_param);
  EXPECT_EQ(profile.bmr(), 1800);
  EXPECT_EQ(profile.set_bmr(2000), kzv_ok);
  EXPECT_EQ(profile.bmr_to_calories(4000000000u), 80000000u);  // 64-bit intermediate
  EXPECT_EQ(Zv_UserProfile_SetHeartRateZones(nullptr), kzv_invalid_param);
}

TEST(Swim, PoolLengthRoundTripsInItsUnit) {
  ManualClock clock;
  zv::host::Swim swim(clock);
  struct Case {
    uint16_t length;
    uint8_t metric;
    uint32_t q7;
  };
  // Lengths are kept in 1/128 of a metre, so 25 m is 3200. For 25 yards, 2924 / 128 is 22.84 m,
  // slightly short, so reading it back has to round to give 25 and not 24.
  for (const Case c : {Case{25, 0, 2924}, Case{50, 1, 6400}, Case{25, 1, 3200}}) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(swim.set_pool_length(c.length, c.metric), kzv_ok);
    EXPECT_EQ(swim.pool_length_q7(), c.q7);
    uint8_t length = 0;
    uint8_t metric = 9;
    swim.pool_length(length, metric);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(metric, c.metric);
  }
}

TEST(Swim, ALengthTheEightBitReadingCannotGiveBackIsRefused) {
  ManualClock clock;
  zv::host::Swim swim(clock);
  for (const uint8_t metric : {0, 1}) {
    SCOPED_TRACE(metric);
    EXPECT_EQ(swim.set_pool_length(300, metric), kzv_invalid_param);  // would read back as 44
    uint8_t length = 0;
    uint8_t unit = 9;
    swim.pool_length(length, unit);
    // A refused length leaves the default of 25 m in place, whichever unit was asked for.
    EXPECT_EQ(length, 25);
    EXPECT_EQ(unit, 1);
  }
}

TEST(Swim, LapsAreReportedOnlyWhileASwimRuns) {
  ManualClock clock(1000000);
  zv::host::Swim swim(clock);
  TestQueue listener;
  EXPECT_EQ(swim.lap(1), kzv_ok);  // no swim: nothing counted
  swim.start(listener.handle());
  clock.advance(30000);
  ASSERT_EQ(swim.lap(1), kzv_ok);
  clock.advance(40000);
  ASSERT_EQ(swim.lap(2), kzv_ok);

  const auto laps = listener.drain();
  ASSERT_EQ(laps.size(), 2u);
  EXPECT_EQ(laps[0].type, kzv_msg_swim);
  EXPECT_EQ(laps[0].subtype, 1);
  const auto first = laps[0].payload_as<zv::host::SwimLapReport>();
  EXPECT_EQ(first.laps, 1);
  // Distance adds up over the swim, 3200 for each length of the default pool. Duration and
  // previous_time belong to the lap: the second one counts from 1030 s, when the first ended.
  EXPECT_EQ(first.distance, 3200u);
  EXPECT_EQ(first.duration, 30);
  EXPECT_EQ(first.speed, 3200u / 30);
  EXPECT_EQ(first.previous_time, 1000u);
  EXPECT_EQ(first.stroke, 32);
  EXPECT_EQ(static_cast<uint32_t>(first.one), 1u);  // packed: copy before comparing
  const auto second = laps[1].payload_as<zv::host::SwimLapReport>();
  EXPECT_EQ(laps[1].subtype, 2);
  EXPECT_EQ(second.laps, 2);
  EXPECT_EQ(second.distance, 6400u);
  EXPECT_EQ(second.previous_time, 1030u);

  swim.stop();
  EXPECT_EQ(swim.lap(1), kzv_ok);
  EXPECT_FALSE(listener.take());
}

TEST(Swim, LapDurationNeitherWrapsNorIsCut) {
  struct Case {
    int64_t step_ms;
    uint16_t duration;
  };
  // A clock set back by 10 s gives 0. Twenty hours are 72000 s, held at 65535 where cutting to 16
  // bits would give 6464.
  const Case cases[] = {{-10000, 0}, {20 * 3600 * 1000, 65535}, {90000, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step_ms);
    ManualClock clock(1000000000);
    zv::host::Swim swim(clock);
    TestQueue listener;
    swim.start(listener.handle());
    clock.set(static_cast<uint64_t>(1000000000 + c.step_ms));
    ASSERT_EQ(swim.lap(1), kzv_ok);
    const auto lap = listener.take();
    ASSERT_TRUE(lap);
    const auto report = lap->payload_as<zv::host::SwimLapReport>();
    EXPECT_EQ(report.duration, c.duration);
    // The expected speed uses the uncut seconds: 3200 / 90 = 35 and 3200 / 72000 = 0. A lap of no
    // duration has speed 0, which avoids dividing by zero.
    const uint32_t speed = c.duration == 0 ? 0 : 3200 / static_cast<uint32_t>(c.step_ms / 1000);
    EXPECT_EQ(report.speed, speed);
  }
}

TEST(ExerciseDetect, EventsReachTheListenerOnlyWhenEnabledAndInItsMask) {
  zv::host::ExerciseDetect detect;
  TestQueue listener;
  // Each refusal below has its own code: 1 for a kind not enabled, 4 for one outside this mask, 16
  // with no listener. Pause is in the mask from the start but still needs set_enables; run does
  // not.
  detect.register_listener(listener.handle(), kzv_run_detect_run | kzv_run_detect_pause);

  EXPECT_EQ(detect.trigger(kzv_run_detect_run), kzv_ok);
  auto run = listener.take();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->type, kzv_msg_run_detect);
  EXPECT_EQ(run->subtype, kzv_run_detect_run);

  EXPECT_EQ(detect.trigger(kzv_run_detect_pause), 1);  // pause events not enabled
  EXPECT_FALSE(listener.take());
  detect.set_enables(true, true);
  EXPECT_EQ(detect.trigger(kzv_run_detect_pause), kzv_ok);
  EXPECT_EQ(listener.take()->subtype, kzv_run_detect_pause);
  EXPECT_EQ(detect.trigger(kzv_run_detect_stop), 4);  // not in the mask
  detect.unregister_listener();
  EXPECT_EQ(detect.trigger(kzv_run_detect_run), 16);
  EXPECT_FALSE(listener.take());
}

TEST(Reminders, SamplesCycleThroughTheTable) {
  EXPECT_EQ(Zv_Rtm_GetHourlyGoalsMet(), 5u);
  EXPECT_EQ(Zv_Rtm_GetStepsThisHour(), 123u);
  EXPECT_EQ(Zv_Rtm_GetHourlyStepGoal(), 250u);
  EXPECT_EQ(Zv_Rtm_GetHourState(4), 2);
  EXPECT_EQ(Zv_Rtm_GetHourState(14), 0);
  // There are three samples and one shared position. The result is true on the step that reaches
  // the third, and the last call wraps to the first, so a repeated run starts from the same
  // sample.
  EXPECT_FALSE(Zv_Rtm_NextSample());
  EXPECT_EQ(Zv_Rtm_GetHourlyGoalsMet(), 14u);
  EXPECT_EQ(Zv_Rtm_GetHourState(0), 1);
  EXPECT_TRUE(Zv_Rtm_NextSample());
  EXPECT_EQ(Zv_Rtm_GetHourState(5), 0);
  EXPECT_EQ(Zv_Rtm_GetStepsThisHour(), 125u);
  EXPECT_FALSE(Zv_Rtm_NextSample());  // back to the first sample
  EXPECT_EQ(Zv_Rtm_GetHourState(4), 2);
}

}  // namespace
