/*
 * Drives the countdown timers, indices 0 and 1, through start, pause, resume, stop, rollover and
 * the choice of a current timer. Each test starts from a running service, moves the fixture's
 * clock by hand and then reads the result twice: as the state and value the service reports, and
 * as the deadline left on the underlying timer, which for countdown index i is timers[4 + i].
 * Announcements are checked through the fixture's event list.
 */
#include "services/alarms/countdown_timers.h"

#include <gtest/gtest.h>

#include "support/services/alarms_fixture.h"

namespace {

using zv::services::alarm::kzv_alarm_timer_paused;
using zv::services::alarm::kzv_alarm_timer_running;
using zv::services::alarm::kzv_alarm_timer_stopped;

class CountdownTimersTest : public zv::test::AlarmsTest {
 protected:
  void SetUp() override {
    AlarmsTest::SetUp();
    start();
    // Discards what start-up announced, so that a test which expects exactly one event counts its
    // own.
    events();
  }
  zv::services::alarm::CountdownTimers& countdown() { return manager->timers(); }
  ZvAlarmTimerInfo info(uint32_t index) {
    ZvAlarmTimerInfo out{};
    EXPECT_EQ(countdown().get(index, &out), kzv_ok);
    return out;
  }
  void advance_ms(uint64_t ms) { advance_to_ms(clock.ms + ms); }
  void advance_to_ms(uint64_t target) {
    // Whole seconds through the fixture, the rest by hand (no timer is due in it here).
    advance_to(static_cast<uint32_t>(target / 1000));
    // The division drops the fraction: a move of 1'234 ms from a whole second would otherwise end
    // at 1'000 ms.
    clock.ms = target;
  }
  // Unsigned, so a deadline already behind the clock shows as a huge number instead of a negative
  // one.
  uint64_t deadline_from_now(uint32_t index) { return timers[4 + index].deadline - clock.ms; }
};

TEST_F(CountdownTimersTest, InitialElapsedTimeShortensTheFirstPeriod) {
  ASSERT_EQ(countdown().start(0, 15'000, 60'000, 0, 0), kzv_ok);
  ZvAlarmTimerInfo now = info(0);
  EXPECT_EQ(now.state, kzv_alarm_timer_running);
  EXPECT_EQ(now.value, 15'000u);
  EXPECT_EQ(now.period, 60'000u);
  // 60'000 - 15'000: the elapsed part comes off the first deadline, while the reported period
  // stays whole.
  EXPECT_EQ(deadline_from_now(0), 45'000u);
  advance_ms(10'000);
  EXPECT_EQ(info(0).value, 25'000u);
}

TEST_F(CountdownTimersTest, PauseKeepsTheElapsedTimeAndResumeArmsTheRest) {
  ASSERT_EQ(countdown().start(0, 0, 60'000, 0, 0), kzv_ok);
  advance_ms(10'000);
  ASSERT_EQ(countdown().pause(0), kzv_ok);
  EXPECT_FALSE(timers[4].is_armed);
  // Time that passes during the pause must not count, so the value stays at 10'000 and resume arms
  // 60'000 - 10'000 = 50'000 ms.
  advance_ms(30'000);
  ZvAlarmTimerInfo paused = info(0);
  EXPECT_EQ(paused.state, kzv_alarm_timer_paused);
  EXPECT_EQ(paused.value, 10'000u);
  ASSERT_EQ(countdown().resume(0), kzv_ok);
  EXPECT_EQ(deadline_from_now(0), 50'000u);
  EXPECT_EQ(info(0).value, 10'000u);
}

TEST_F(CountdownTimersTest, RefusedCalls) {
  ZvAlarmTimerInfo out{};
  struct Case {
    const char* name;
    ZvStatus status;
    ZvStatus expected;
  };
  // The calls run here, in list order, while the array is being filled; the loop below only
  // compares. Pause and resume therefore depend on the refused starts above them having left the
  // timers stopped. 0x80000000 is negative when read as a signed 32-bit period.
  const Case cases[] = {
      {"start index 2", countdown().start(2, 0, 1000, 0, 0), kzv_invalid_param},
      {"start with the whole period elapsed", countdown().start(0, 1000, 1000, 0, 0),
       kzv_invalid_param},
      {"start with a negative period", countdown().start(0, 0, 0x80000000u, 0, 0),
       kzv_invalid_param},
      {"pause a stopped timer", countdown().pause(0), kzv_invalid_handle},
      {"resume a stopped timer", countdown().resume(1), kzv_invalid_handle},
      {"pause index 2", countdown().pause(2), kzv_invalid_param},
      {"stop index 2", countdown().stop(2), kzv_invalid_param},
      {"get without an info", countdown().get(0, nullptr), kzv_invalid_param},
      {"current before one is set", countdown().get_current(&out), kzv_invalid_handle},
      {"set current index 2", countdown().set_current(2), kzv_invalid_param},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, c.expected);
  }
  EXPECT_EQ(info(0).state, kzv_alarm_timer_stopped);
}

TEST_F(CountdownTimersTest, StopFlagStopsAtTheFirstRolloverWithOneAnnouncement) {
  // The last two arguments are the stop-at-rollover flag and the announcement flag.
  ASSERT_EQ(countdown().start(1, 0, 5'000, 1, 1), kzv_ok);
  advance_ms(5'000);
  const std::vector<zv::test::Event> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subtype, 2);
  // The event's id carries the timer index.
  EXPECT_EQ(seen[0].id.id, 1u);
  EXPECT_EQ(seen[0].id.change_counter, 0u);
  EXPECT_EQ(seen[0].time, clock.now_s());
  const ZvAlarmTimerInfo stopped = info(1);
  EXPECT_EQ(stopped.state, kzv_alarm_timer_stopped);
  EXPECT_EQ(stopped.value, 0u);
  EXPECT_FALSE(timers[5].is_armed);
}

TEST_F(CountdownTimersTest, RunningTimerRollsOverAndAnnouncesOnlyTheFirst) {
  ASSERT_EQ(countdown().start(0, 0, 5'000, 0, 1), kzv_ok);
  // 12'000 = 2 * 5'000 + 2'000, so two rollovers pass, at 5'000 and 10'000, and the third period
  // is 2'000 ms old.
  advance_ms(12'000);
  const std::vector<zv::test::Event> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subtype, 2);
  EXPECT_EQ(seen[0].id.id, 0u);
  const ZvAlarmTimerInfo running = info(0);
  EXPECT_EQ(running.state, kzv_alarm_timer_running);
  EXPECT_EQ(running.value, 2'000u);
  // The first announcement clears the flag, which is why the rollover at 10'000 stays silent.
  EXPECT_EQ(running.notify, 0);
  EXPECT_EQ(deadline_from_now(0), 3'000u);
}

TEST_F(CountdownTimersTest, StopwatchRunsPausesAndStops) {
  // A stopwatch: a long period, no announcement.
  ASSERT_EQ(countdown().start(0, 0, 3'600'000, 0, 0), kzv_ok);
  ASSERT_EQ(countdown().set_current(0), kzv_ok);
  advance_ms(1'234);
  ZvAlarmTimerInfo current{};
  ASSERT_EQ(countdown().get_current(&current), kzv_ok);
  EXPECT_EQ(current.index, 0u);
  EXPECT_EQ(current.value, 1'234u);
  ASSERT_EQ(countdown().pause(0), kzv_ok);
  advance_ms(5'000);
  ASSERT_EQ(countdown().get_current(&current), kzv_ok);
  EXPECT_EQ(current.value, 1'234u);
  ASSERT_EQ(countdown().stop(0), kzv_ok);
  // A stopped timer remains the current one: the call succeeds and reports zero instead of
  // refusing the handle.
  ASSERT_EQ(countdown().get_current(&current), kzv_ok);
  EXPECT_EQ(current.state, kzv_alarm_timer_stopped);
  EXPECT_EQ(current.value, 0u);
  EXPECT_TRUE(events().empty());
}

TEST_F(CountdownTimersTest, TimersOfAppsNoLongerInstalledAreStopped) {
  // A timer belongs to the app that is acting when it is started, so timer 0 goes to app 9 and
  // timer 1 to app 10.
  act_as(9);
  ASSERT_EQ(countdown().start(0, 0, 60'000, 0, 0), kzv_ok);
  act_as(10);
  ASSERT_EQ(countdown().start(1, 0, 60'000, 0, 0), kzv_ok);
  act_as(kzv_app_id_system);
  ZvBitset128 installed{};
  // Bit n stands for app n. Leaving bit 9 clear makes timer 0 the orphan.
  Zvutil_Bitset128_SetBit(&installed, 10);
  countdown().stop_orphans(installed);
  EXPECT_EQ(info(0).state, kzv_alarm_timer_stopped);
  EXPECT_FALSE(timers[4].is_armed);
  EXPECT_EQ(info(1).state, kzv_alarm_timer_running);
}

}  // namespace
