/*
 * Drives the alarm manager on a simulated clock and checks what a registered client receives, what
 * the stored alarms hold and when the timers are due. A table of step sequences covers ringing,
 * snoozing, dismissal and clock changes, and single tests cover limits, refusals, scheduling,
 * restart and clients. Reading the events empties the queue, so tests discard those of the setup
 * before the phase they check. An alarm's id carries a change counter that moves as the alarm
 * changes, so a test fetches the present id before it acts on an alarm that has rung.
 */
#include "services/alarms/alarm_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/services/alarms_fixture.h"

namespace {

using zv::test::day;
using zv::test::Event;
using zv::test::friday;
using zv::test::hours;

// Starts each test with a running manager and an empty event queue. The base fixture supplies the
// manager, store, timers, client queue and clock.
class AlarmManagerTest : public zv::test::AlarmsTest {
 protected:
  void SetUp() override {
    AlarmsTest::SetUp();
    start();
    // Drops whatever starting produced, so that a test's first read shows its own events alone.
    events();
  }

  // Creates an alarm now and forgets the change event it caused.
  ZvAlarmId create(ZvAlarmInfo info) {
    EXPECT_EQ(manager->alarm_set(&info), kzv_ok);
    events();
    return info.id;
  }
  // Works with an id whose counter is out of date: the lookup still succeeds, and the returned
  // record holds the present id. The parameter is a copy, so the caller's id stays as it was.
  ZvAlarmInfo get(ZvAlarmId id) {
    ZvAlarmInfo info{};
    EXPECT_EQ(manager->alarm_get(&id, &info), kzv_ok);
    return info;
  }
  // Gives the id with its present counter. Ringing changes the counter, and calls that check it
  // refuse an old one as stale.
  ZvAlarmId current(ZvAlarmId id) { return get(id).id; }
  // Drains the queue as events() does, so a second call shows just what arrived since.
  std::vector<uint16_t> subtypes() {
    std::vector<uint16_t> out;
    for (const Event& event : events()) out.push_back(event.subtype);
    return out;
  }
};

// ---- ring, snooze, dismiss and restart sequences

enum class Do { Advance, Jump, Snooze, AutoSnooze, Dismiss, TimeChange };
// The detached alarm is the copy a snoozed repeating alarm leaves behind; it is recognised by id
// 0, while a stored alarm has a nonzero id.
enum class Who { Stored, Detached };

// The status is compared for snoozes and dismissals and ignored for the steps that merely move the
// clock.
struct Step {
  Do what;
  uint32_t at;  // seconds after Friday 00:00
  Who who = Who::Stored;
  ZvStatus status = kzv_ok;
};

// Subtype 0 reports a change and subtype 1 a ring. A ring carries the alarm's due time even if it
// is announced late: the alarm missed by the jump to 09:00 is still expected with 07:00:10.
struct Expected {
  uint16_t subtype;
  uint32_t time;  // seconds after Friday 00:00
  Who who;
};

// One alarm, the steps applied to it and the events of all steps in one list. As 0 means no
// one-shot time, a one-shot alarm at exactly Friday 00:00 cannot be expressed.
struct Sequence {
  const char* name;
  uint32_t time_of_day;
  uint8_t days;
  uint32_t one_shot;  // seconds after Friday 00:00, 0 none
  uint16_t snooze;
  uint8_t allowance;
  std::vector<Step> steps;
  std::vector<Expected> expected;
};

// GoogleTest prints a parameter with this operator, so a failure shows the sentence instead of raw
// bytes. It must stay in the namespace of Sequence to be found.
std::ostream& operator<<(std::ostream& out, const Sequence& sequence) {
  return out << sequence.name;
}

class SequenceTest : public AlarmManagerTest, public testing::WithParamInterface<Sequence> {};

TEST_P(SequenceTest, GivesItsEvents) {
  const Sequence& s = GetParam();
  ZvAlarmInfo info = classic(s.time_of_day, s.days, s.snooze, s.allowance);
  if (s.one_shot != 0) info.one_shot_time = friday + s.one_shot;
  // create discards the event of the creation, so the expected list begins with the first step.
  const ZvAlarmId created = create(info);

  std::vector<Event> seen;
  for (const Step& step : s.steps) {
    SCOPED_TRACE(step.at);
    if (step.what == Do::Jump || step.what == Do::TimeChange) {
      jump_to(friday + step.at);
    } else {
      advance_to(friday + step.at);
    }
    // Starts with counter 0; the alarm_get below fills in the present one, without which the
    // snooze or dismissal would carry an outdated id.
    ZvAlarmId id{created.id, 0};
    // The detached record can be read even when nothing was snoozed. The last sequence relies on
    // this: reading succeeds, and it is the dismissal that returns kzv_alarm_invalid.
    if (step.who == Who::Detached) {
      ZvAlarmInfo detached{};
      ASSERT_EQ(manager->detached_snooze_get(&detached), kzv_ok);
      id = detached.id;
    } else if (step.what != Do::Advance && step.what != Do::Jump && step.what != Do::TimeChange) {
      ZvAlarmInfo stored{};
      ASSERT_EQ(manager->alarm_get(&id, &stored), kzv_ok);
    }
    switch (step.what) {
      case Do::Advance:
      case Do::Jump:
        break;
      case Do::Snooze:
        EXPECT_EQ(manager->alarm_snooze(&id, false), step.status);
        break;
      case Do::AutoSnooze:
        EXPECT_EQ(manager->alarm_snooze(&id, true), step.status);
        break;
      case Do::Dismiss:
        EXPECT_EQ(manager->alarm_dismiss(&id), step.status);
        break;
      case Do::TimeChange:
        manager->driver_service(kzv_msg_time_change, kzv_time_change_subtype_alarm, 0, 0);
        break;
    }
    // Collected after each step but compared at the end, so the check covers the order of events
    // across steps and not which step produced them.
    for (const Event& event : events()) seen.push_back(event);
  }

  // Stops on a different count, as the loop below indexes both lists with the same position.
  ASSERT_EQ(seen.size(), s.expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].subtype, s.expected[i].subtype);
    EXPECT_EQ(seen[i].time, friday + s.expected[i].time);
    // Compares two booleans: the event has id 0 exactly when the detached alarm is expected.
    EXPECT_EQ(seen[i].id.id == 0, s.expected[i].who == Who::Detached);
    EXPECT_EQ(seen[i].channel, static_cast<uint32_t>(channel));
  }
}

constexpr Who S = Who::Stored;
constexpr Who D = Who::Detached;
// 07:00:10 lies off the whole minute, where ringing alarms are announced again. A step that ends a
// ring has to come before the next whole minute, or an extra subtype 1 event appears in the list.
constexpr uint32_t ring = hours(7, 0, 10);

// A snooze counts from the moment it is made, not from the ring: 07:00:30 plus 540 seconds is
// 07:09:30, and snoozing again at 07:09:40 gives 07:18:40. A repeating alarm continues as the
// detached one, while a one-shot alarm keeps its stored id, as with 07:00:30 plus 300 seconds,
// 07:05:30. With allowance 1 the first snooze uses it up and the second dismisses.
INSTANTIATE_TEST_SUITE_P(
    Alarms, SequenceTest,
    testing::Values(
        Sequence{"daily alarm snoozed rings as the detached alarm, whose dismissal deletes it",
                 ring, 0xFF, 0, 540, 3,
                 {{Do::Advance, ring},
                  {Do::Snooze, hours(7, 0, 30)},
                  {Do::Advance, hours(7, 9, 35)},
                  {Do::Dismiss, hours(7, 9, 40), D, kzv_alarm_dismissed}},
                 {{0, ring, S},
                  {1, ring, S},
                  {0, hours(7, 0, 30), S},
                  {0, hours(7, 9, 30), D},
                  {1, hours(7, 9, 30), D},
                  {0, hours(7, 9, 40), D}}},
        Sequence{"detached alarm snoozed again rings once more",
                 ring, 0xFF, 0, 540, 3,
                 {{Do::Advance, ring},
                  {Do::Snooze, hours(7, 0, 30)},
                  {Do::Advance, hours(7, 9, 35)},
                  {Do::Snooze, hours(7, 9, 40), D},
                  {Do::Advance, hours(7, 18, 45)},
                  {Do::Dismiss, hours(7, 18, 50), D, kzv_alarm_dismissed}},
                 {{0, ring, S},
                  {1, ring, S},
                  {0, hours(7, 0, 30), S},
                  {0, hours(7, 9, 30), D},
                  {1, hours(7, 9, 30), D},
                  {0, hours(7, 9, 40), D},
                  {0, hours(7, 18, 40), D},
                  {1, hours(7, 18, 40), D},
                  {0, hours(7, 18, 50), D}}},
        Sequence{"one-shot alarm snoozed in place rings again; dismissal deletes it",
                 0, 0, ring, 300, 2,
                 {{Do::Advance, ring},
                  {Do::Snooze, hours(7, 0, 30)},
                  {Do::Advance, hours(7, 5, 40)},
                  {Do::Dismiss, hours(7, 5, 45), S, kzv_alarm_dismissed}},
                 {{0, ring, S},
                  {1, ring, S},
                  {0, hours(7, 0, 30), S},
                  {0, hours(7, 5, 30), S},
                  {1, hours(7, 5, 30), S},
                  {0, hours(7, 5, 45), S}}},
        Sequence{"automatic snooze past the allowance dismisses the alarm",
                 0, 0, ring, 300, 1,
                 {{Do::Advance, ring},
                  {Do::AutoSnooze, hours(7, 0, 30)},
                  {Do::Advance, hours(7, 5, 40)},
                  {Do::AutoSnooze, hours(7, 5, 45), S, kzv_alarm_dismissed}},
                 {{0, ring, S},
                  {1, ring, S},
                  {0, hours(7, 0, 30), S},
                  {0, hours(7, 5, 30), S},
                  {1, hours(7, 5, 30), S},
                  {0, hours(7, 5, 45), S}}},
        Sequence{"snooze allowance 0 dismisses at the first snooze",
                 ring, 0xFF, 0, 0, 0,
                 {{Do::Advance, ring}, {Do::Snooze, hours(7, 0, 30), S, kzv_alarm_dismissed}},
                 {{0, ring, S}, {1, ring, S}, {0, hours(7, 0, 30), S}}},
        Sequence{"dismissed daily alarm rings again the next day",
                 ring, 0xFF, 0, 540, 3,
                 {{Do::Advance, ring},
                  {Do::Dismiss, hours(7, 0, 30)},
                  {Do::Advance, day + hours(7, 0, 20)}},
                 {{0, ring, S},
                  {1, ring, S},
                  {0, hours(7, 0, 30), S},
                  {0, day + ring, S},
                  {1, day + ring, S}}},
        Sequence{"alarm missed while the clock jumped rings with its own time at the time change",
                 ring, 0xFF, 0, 540, 3,
                 {{Do::Jump, hours(9)}, {Do::TimeChange, hours(9)}},
                 {{0, hours(9), S}, {1, ring, S}}},
        Sequence{"snoozing or dismissing an alarm that does not ring changes nothing",
                 ring, 0xFF, 0, 540, 3,
                 {{Do::Snooze, hours(6, 30), S, kzv_alarm_invalid},
                  {Do::Dismiss, hours(6, 31), S, kzv_alarm_invalid},
                  {Do::Dismiss, hours(6, 32), D, kzv_alarm_invalid}},
                 {}}),
    [](const testing::TestParamInfo<Sequence>& info) {
      // Test names may not contain spaces or punctuation, so the index is used instead of the
      // sentence. Reordering the sequences therefore renames the cases.
      return "case" + std::to_string(info.index);
    });

// ---- the worked cases

TEST_F(AlarmManagerTest, SnoozeOf540SecondsMakesTheDetachedAlarmAndRingsItLater) {
  const ZvAlarmId created = create(classic(ring, 0xFF, 540, 3));
  advance_to(friday + ring);
  events();
  ZvAlarmId id = current(created);
  advance_to(friday + hours(7, 0, 30));
  ASSERT_EQ(manager->alarm_snooze(&id, false), kzv_ok);
  // The snooze rewrites the caller's id to that of the detached alarm, so the same variable can go
  // on to snooze or dismiss it.
  EXPECT_EQ(id.id, 0u);
  EXPECT_EQ(id.change_counter, 1u);  // {0, n + 1} with n = 0

  ZvAlarmInfo detached{};
  ASSERT_EQ(manager->detached_snooze_get(&detached), kzv_ok);
  EXPECT_EQ(detached.enabled, 1);
  EXPECT_EQ(detached.snooze_timing, 540);
  EXPECT_EQ(detached.snooze_count, 1);
  // The stored alarm no longer rings and waits for tomorrow.
  const ZvAlarmInfo stored = get(created);
  EXPECT_EQ(stored.ringing, 0);
  EXPECT_TRUE(next_timer().is_armed);
  // Deadlines are in milliseconds. The ull factor widens the 32-bit sum of seconds before the
  // multiplication, which would overflow otherwise. The timer already points to tomorrow although
  // the snooze ends earlier, so the snooze does not run on this timer.
  EXPECT_EQ(next_timer().deadline, (friday + day + ring) * 1000ull);
  events();

  // One second early there must be silence, even though several whole minutes have passed: neither
  // alarm is ringing, so nothing is announced again.
  advance_to(friday + hours(7, 9, 29));
  EXPECT_TRUE(events().empty());
  advance_to(friday + hours(7, 9, 30));
  const std::vector<Event> rang = events();
  ASSERT_EQ(rang.size(), 2u);
  EXPECT_EQ(rang[0].subtype, 0);
  // The change event names the detached alarm by its counter before the ring, 1, while the ring
  // event carries the new one, 2.
  EXPECT_EQ(rang[0].id.change_counter, 1u);
  EXPECT_EQ(rang[1].subtype, 1);
  EXPECT_EQ(rang[1].id.id, 0u);
  EXPECT_EQ(rang[1].id.change_counter, 2u);
  ASSERT_EQ(manager->detached_snooze_get(&detached), kzv_ok);
  EXPECT_EQ(detached.ringing, 1);
  // 540 while the snooze ran, -1 once the alarm rings.
  EXPECT_EQ(detached.snooze_timing, -1);
}

TEST_F(AlarmManagerTest, TypeLimitsRefuseTheNinthClassicAndTheFourthReminder) {
  for (int i = 0; i < 8; ++i) create(classic(hours(7), 0xFF));
  ZvAlarmInfo ninth = classic(hours(7), 0xFF);
  EXPECT_EQ(manager->alarm_set(&ninth), kzv_alarm_type_limit);

  ZvAlarmInfo reminder = classic(hours(9), 0);
  reminder.alert_type = kzv_alert_reminder;
  reminder.snooze_length = 0;
  reminder.snooze_allowance = 0;
  // These succeed although the classic alarms are at their limit, so the types are counted
  // separately.
  for (int i = 0; i < 3; ++i) create(reminder);
  EXPECT_EQ(manager->alarm_set(&reminder), kzv_alarm_type_limit);

  // Turning an alarm into a fourth reminder is refused too.
  ZvAlarmId ids[17];
  uint32_t count = 0;
  ASSERT_EQ(manager->alarm_list(kzv_alert_classic_alarm, 17, ids, &count), kzv_ok);
  ASSERT_EQ(count, 8u);
  // An update adds no alarm, yet it must pass the limit of the type it changes to.
  ZvAlarmInfo change = get(ids[0]);
  change.alert_type = kzv_alert_reminder;
  EXPECT_EQ(manager->alarm_set(&change), kzv_alarm_type_limit);
}

TEST_F(AlarmManagerTest, AlarmSetRefusals) {
  const ZvAlarmId created = create(classic(hours(7), 0xFF));
  struct Case {
    const char* name;
    ZvAlarmInfo info;
    ZvStatus status;
  };
  ZvAlarmInfo type4 = classic(hours(7), 0xFF);
  type4.alert_type = 4;
  ZvAlarmInfo allowance_without_length = classic(hours(7), 0xFF, 0, 2);
  ZvAlarmInfo stale = classic(hours(8), 0xFF);
  // The id exists but its counter does not match, which gives a different status from the unknown
  // id 99 below.
  stale.id = {created.id, created.change_counter + 5};
  ZvAlarmInfo absent = classic(hours(8), 0xFF);
  absent.id = {99, 1};
  // 0x80 is the repeat flag with no day bit set; 0xFF sets the flag and all seven days.
  ZvAlarmInfo no_days = classic(hours(8), 0x80);
  const Case cases[] = {
      {"alert type 4", type4, kzv_alarm_invalid},
      {"an allowance without a snooze length", allowance_without_length, kzv_alarm_invalid},
      {"a stale id", stale, kzv_alarm_stale},
      {"an unknown id", absent, kzv_invalid_param},
      {"repeating without days", no_days, kzv_alarm_store_failure},
  };
  // Copies each case, because alarm_set takes a pointer it can write through and the table is
  // const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager->alarm_set(&c.info), c.status);
  }
  EXPECT_EQ(manager->alarm_set(nullptr), kzv_invalid_param);
  // None of the refused calls may leave a trace: there is still one alarm, with its first time.
  EXPECT_EQ(store->count(), 1u);
  EXPECT_EQ(get(created).time_of_day, hours(7));
}

TEST_F(AlarmManagerTest, UpdatingAnAlarmGivesItsNewIdAndMovesTheSchedule) {
  ZvAlarmInfo info = classic(hours(7), 0xFF);
  ASSERT_EQ(manager->alarm_set(&info), kzv_ok);
  const ZvAlarmId first = info.id;
  info.time_of_day = hours(6, 30);
  // info still holds the id written back by the first call, which makes this an update and not a
  // second alarm.
  ASSERT_EQ(manager->alarm_set(&info), kzv_ok);
  EXPECT_EQ(info.id.id, first.id);
  EXPECT_EQ(info.id.change_counter, first.change_counter + 1);
  EXPECT_EQ(next_timer().deadline, (friday + hours(6, 30)) * 1000ull);
  ZvAlarmId old = first;
  // The counter has moved on by one, so the id from before the update can no longer delete the
  // alarm.
  EXPECT_EQ(manager->alarm_delete(&old), kzv_alarm_stale);
}

TEST_F(AlarmManagerTest, RemindersCannotBeSnoozed) {
  // A snooze length and allowance are set on purpose, so the refusal comes from the alert type and
  // not from a used-up allowance.
  ZvAlarmInfo reminder = classic(ring, 0xFF, 300, 2);
  reminder.alert_type = kzv_alert_reminder;
  const ZvAlarmId created = create(reminder);
  advance_to(friday + ring);
  ZvAlarmId id = current(created);
  EXPECT_EQ(manager->alarm_snooze(&id, false), kzv_alarm_cannot_snooze);
  // A refused snooze leaves the alarm ringing.
  EXPECT_EQ(get(created).ringing, 1);
}

TEST_F(AlarmManagerTest, WeekdayAlarmSetOnFridayMorningNextRingsOnMonday) {
  // Past 07:00, so Friday's own time is gone and the search has to cross the weekend.
  advance_to(friday + hours(8));
  // 0x9F is the repeat flag 0x80 with the five low bits, Monday to Friday.
  const ZvAlarmId created = create(classic(hours(7), 0x9F));
  const uint32_t monday = 1'774'245'600;  // 2026-03-23 07:00 CET
  EXPECT_EQ(next_timer().deadline, monday * 1000ull);
  advance_to(monday - 1);
  EXPECT_TRUE(events().empty());
  advance_to(monday);
  const std::vector<Event> rang = events();
  ASSERT_GE(rang.size(), 2u);
  EXPECT_EQ(rang[0].subtype, 0);
  EXPECT_EQ(rang[1].subtype, 1);
  EXPECT_EQ(rang[1].time, monday);
  EXPECT_EQ(rang[1].id.id, created.id);
}

TEST_F(AlarmManagerTest, DailyAlarmKeepsItsLocalTimeAcrossTheSpringChange) {
  // Saturday 2026-03-28 06:00 CET; the clocks go forward in the night.
  advance_to(friday + 8 * day + hours(6));
  create(classic(hours(7), 0xFF));
  advance_to(friday + 8 * day + hours(7, 0, 30));
  events();
  const uint32_t sunday = 1'774'760'400;  // 2026-03-29 07:00 CEST
  // Just 82,800 seconds, or 23 hours, after Saturday's 07:00. Adding a fixed day of 24 hours would
  // give 08:00 on Sunday.
  EXPECT_EQ(next_timer().deadline, 0ull + sunday * 1000ull);
}

TEST_F(AlarmManagerTest, RingingAlarmIsReannouncedEveryMinuteAndDismissedAfterHalfAnHour) {
  const ZvAlarmId created = create(classic(ring, 0xFF));
  advance_to(friday + ring);
  events();
  std::vector<uint32_t> announced;
  // One minute more than announcements are expected, so the loop also sees the silence after the
  // automatic dismissal.
  for (uint32_t minute = 1; minute <= 31; ++minute) {
    advance_to(friday + hours(7, minute));
    for (const Event& event : events()) {
      if (event.subtype == 1) {
        EXPECT_EQ(event.time, friday + ring);
        announced.push_back(minute);
      }
    }
  }
  // The alarm rang at 07:00:10. At 07:30:00 it has rung for 29 minutes and 50 seconds and is
  // announced a last time; by 07:31:00 the half hour is over.
  ASSERT_EQ(announced.size(), 30u);
  EXPECT_EQ(announced.front(), 1u);
  EXPECT_EQ(announced.back(), 30u);
  EXPECT_EQ(get(created).ringing, 0);
  advance_to(friday + hours(7, 45));
  EXPECT_TRUE(events().empty());
}

TEST_F(AlarmManagerTest, ExpiredDetachedAlarmIsReannouncedEveryMinute) {
  const ZvAlarmId created = create(classic(ring, 0xFF, 60, 3));
  advance_to(friday + ring);
  ZvAlarmId id = current(created);
  ASSERT_EQ(manager->alarm_snooze(&id, false), kzv_ok);
  advance_to(friday + hours(7, 1, 10));  // the copy rings
  events();
  advance_to(friday + hours(7, 3, 5));
  const std::vector<Event> again = events();
  // The copy rang at 07:01:10, 60 seconds after the snooze. The whole minutes 07:02 and 07:03 lie
  // before 07:03:05, which gives two announcements.
  ASSERT_EQ(again.size(), 2u);
  for (const Event& event : again) {
    EXPECT_EQ(event.subtype, 1);
    EXPECT_EQ(event.id.id, 0u);
  }
}

TEST_F(AlarmManagerTest, NewOneShotAlarmInThePastRingsAtOnce) {
  ZvAlarmInfo info = classic(0, 0);
  info.one_shot_time = friday + hours(5, 30);
  ASSERT_EQ(manager->alarm_set(&info), kzv_ok);
  // The alarm rings within alarm_set itself: the returned record already says so, and the clock
  // has not moved.
  EXPECT_EQ(info.ringing, 1);
  const std::vector<Event> seen = events();
  ASSERT_FALSE(seen.empty());
  // Looks at the last event, since the ring comes after the change event.
  EXPECT_EQ(seen.back().subtype, 1);
  EXPECT_EQ(seen.back().time, friday + hours(5, 30));
  EXPECT_EQ(seen.back().id.id, info.id.id);
}

TEST_F(AlarmManagerTest, RestartAfterTheSystemWasDownRingsTheMissedAlarm) {
  const ZvAlarmId created = create(classic(ring, 0xFF));
  stop();
  // The clock moves while no manager runs, so the alarm has to be found overdue during the start.
  jump_to(friday + hours(7, 20, 30));
  start();
  const ZvAlarmInfo info = get(created);
  EXPECT_EQ(info.ringing, 1);
  // The ring happened before the client registered; the fail-safe repeats it.
  advance_to(friday + hours(7, 21));
  const std::vector<Event> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].subtype, 1);
  EXPECT_EQ(seen[0].time, friday + ring);
}

TEST_F(AlarmManagerTest, DisablingARingingOneShotAlarmDeletesIt) {
  ZvAlarmInfo info = classic(0, 0);
  info.one_shot_time = friday + ring;
  const ZvAlarmId created = create(info);
  advance_to(friday + ring);
  ZvAlarmId id = current(created);
  // A one-shot alarm has no next time to wait for, so disabling it while it rings ends it. The
  // status says dismissed and the id is set to 0.
  EXPECT_EQ(manager->alarm_enable(&id, false), kzv_alarm_dismissed);
  EXPECT_EQ(id.id, 0u);
  EXPECT_EQ(store->count(), 0u);
}

TEST_F(AlarmManagerTest, DisabledAlarmDoesNotRingAndReenablingSchedulesItAgain) {
  ZvAlarmId id = create(classic(ring, 0xFF));
  ASSERT_EQ(manager->alarm_enable(&id, false), kzv_ok);
  // Disabling twice is refused, and the alarm can still be enabled below.
  EXPECT_EQ(manager->alarm_enable(&id, false), kzv_alarm_invalid);
  EXPECT_FALSE(next_timer().is_armed);
  events();
  advance_to(friday + hours(7, 30));
  EXPECT_EQ(subtypes(), std::vector<uint16_t>{});
  ASSERT_EQ(manager->alarm_enable(&id, true), kzv_ok);
  // It is 07:30 when the alarm is enabled, so today's time is not made up for and the next ring is
  // tomorrow.
  EXPECT_EQ(next_timer().deadline, (friday + day + ring) * 1000ull);
}

TEST_F(AlarmManagerTest, SmartWakeRingsEarlyInsideTheWindowAndOnlyOnce) {
  ZvAlarmInfo info = classic(ring, 0xFF);
  info.smart_window = 30;
  const ZvAlarmId created = create(info);
  // The window opens 30 minutes before the alarm.
  EXPECT_TRUE(timers[3].is_armed);
  EXPECT_EQ(timers[3].deadline, (friday + hours(6, 30, 10)) * 1000ull);
  // Uses a valid id, but the window is not open, so an early wake signal must not ring the alarm.
  manager->smart_alarm_callback(created.id, created.change_counter);
  EXPECT_TRUE(events().empty());  // not registered yet: ignored

  advance_to(friday + hours(6, 30, 10));
  ASSERT_EQ(platform.registered.size(), 1u);
  EXPECT_EQ(platform.registered[0], created.id);
  advance_to(friday + hours(6, 40));
  // Needs the present counter, as the id may have changed since the alarm was created.
  manager->smart_alarm_callback(created.id, current(created).change_counter);
  std::vector<Event> seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].subtype, 1);
  // An early ring carries the time of the wake signal, 06:40, and not the regular 07:00:10.
  EXPECT_EQ(seen[1].time, friday + hours(6, 40));
  EXPECT_EQ(get(created).smart_rang_early, 1);

  ZvAlarmId id = current(created);
  ASSERT_EQ(manager->alarm_dismiss(&id), kzv_ok);
  events();
  // The regular time closes the round without ringing again.
  advance_to(friday + hours(7, 0, 20));
  // Change events are allowed here, because closing the round clears smart_rang_early; a second
  // ring is not.
  for (const Event& event : events()) EXPECT_NE(event.subtype, 1);
  const ZvAlarmInfo after = get(created);
  EXPECT_EQ(after.ringing, 0);
  EXPECT_EQ(after.smart_rang_early, 0);
}

TEST_F(AlarmManagerTest, ListGivesOverdueOneShotsFirstThenTheNextTriggers) {
  // The alarms are created in a different order from the one expected, so a list in storage order
  // would fail.
  const ZvAlarmId at9 = create(classic(hours(9), 0xFF));
  const ZvAlarmId at7 = create(classic(hours(7), 0xFF));
  ZvAlarmInfo off = classic(hours(6, 30), 0xFF);
  off.enabled = 0;
  const ZvAlarmId disabled = create(off);
  ZvAlarmInfo reminder = classic(hours(8), 0, 0, 0);
  reminder.alert_type = kzv_alert_reminder;
  const ZvAlarmId remind = create(reminder);
  ZvAlarmInfo overdue = classic(0, 0);
  overdue.one_shot_time = friday + hours(5);
  const ZvAlarmId past = create(overdue);

  ZvAlarmId ids[8];
  uint32_t count = 0;
  ASSERT_EQ(manager->alarm_list(kzv_alert_all_types, 8, ids, &count), kzv_ok);
  // The overdue one-shot of 05:00 leads, then the times 06:30, 07:00, 08:00 and 09:00. The
  // disabled alarm is listed too and sorted by the time it would ring.
  const uint32_t expected[] = {past.id, disabled.id, at7.id, remind.id, at9.id};
  ASSERT_EQ(count, 5u);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(ids[i].id, expected[i]) << i;

  ASSERT_EQ(manager->alarm_list(kzv_alert_all_alerts, 8, ids, &count), kzv_ok);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0].id, remind.id);
  ASSERT_EQ(manager->alarm_list(kzv_alert_all_types, 2, ids, &count), kzv_ok);
  // The count is the number of ids written, not the number of alarms that match. Room for 0 is
  // therefore a valid request.
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(manager->alarm_list(kzv_alert_all_types, 0, ids, &count), kzv_ok);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(manager->alarm_list(kzv_alert_all_types, 8, nullptr, &count), kzv_invalid_param);
}

TEST_F(AlarmManagerTest, ClientsAreLimitedToFourAndNeedRoomForTheEvent) {
  zv::test::NamedQueue small("alarmsmall");
  // The test queues take 48-byte payloads; a queue of 16 is too small for the 24-byte event.
  const int32_t tiny = Zv_Vos_MsgQueueCreate("alarmtiny", 4, 16);
  ASSERT_GT(tiny, 0);
  EXPECT_EQ(manager->register_client(tiny), -1);
  static_cast<void>(Zv_Vos_MsgQueueDelete(tiny));

  std::vector<int32_t> extra;
  // The fixture's own client holds one of the four places, so three more fill them. The same queue
  // may register repeatedly and gets a place for each.
  for (int i = 0; i < 3; ++i) {
    extra.push_back(manager->register_client(small.handle()));
    EXPECT_GT(extra.back(), 0);
  }
  // A full table gives -2, whereas a queue with too little room gave -1.
  EXPECT_EQ(manager->register_client(small.handle()), -2);
  EXPECT_EQ(manager->unregister_client(12345), kzv_invalid_param);
  for (int32_t c : extra) EXPECT_EQ(manager->unregister_client(c), kzv_ok);
  // Shows that places given back by unregistering can be used again.
  EXPECT_GT(manager->register_client(small.handle()), 0);
}

TEST_F(AlarmManagerTest, UnregisteredClientGetsNoEvents) {
  ASSERT_EQ(manager->unregister_client(channel), kzv_ok);
  channel = 0;
  create(classic(ring, 0xFF));
  advance_to(friday + ring);
  // create has already emptied the queue, so this covers the ring and not the event of the
  // creation.
  EXPECT_TRUE(queue.drain().empty());
}

TEST_F(AlarmManagerTest, AlertTextsGoThroughTheManager) {
  ZvAlarmInfo reminder = classic(hours(8), 0, 0, 0);
  reminder.alert_type = kzv_alert_alarm;
  ZvAlarmId id = create(reminder);
  // The lengths are passed without a terminator: 10 for "Take pills" and 3 for "med".
  ASSERT_EQ(manager->set_msg_and_token(&id, "Take pills", 10, "med", 3), kzv_ok);
  char text[32];
  uint16_t length = 0;
  // The flag chooses the text: true reads the token and false the message.
  ASSERT_EQ(manager->get_text(&id, true, sizeof text, text, &length), kzv_ok);
  EXPECT_STREQ(text, "med");
  ASSERT_EQ(manager->get_text(&id, false, sizeof text, text, &length), kzv_ok);
  EXPECT_STREQ(text, "Take pills");
  ZvAlarmId detached{0, 0};
  // The detached alarm, id 0, takes no texts, and neither does the classic alarm below, which is
  // refused with another status.
  EXPECT_EQ(manager->set_msg_and_token(&detached, "x", 1, "y", 1), kzv_invalid_param);
  ZvAlarmId classic_id = create(classic(hours(9), 0xFF));
  EXPECT_EQ(manager->set_msg_and_token(&classic_id, "x", 1, "y", 1), kzv_alarm_store_failure);
}

TEST_F(AlarmManagerTest, StartRegistersForTimeChangesAndAnnouncements) {
  EXPECT_EQ(platform.time_change_queue, service_queue);
  EXPECT_EQ(platform.time_change_subtype, 24);
  EXPECT_EQ(apps.subscribed, service_queue);
  // Armed from the start although no alarm exists yet.
  EXPECT_TRUE(timers[2].is_armed);
  EXPECT_TRUE(timers[2].periodic);
}

TEST_F(AlarmManagerTest, StartDeletesAlarmsOfAppsNoLongerInstalled) {
  // The alarm created next belongs to app 9. Switching back before the second one gives the
  // restart an alarm to delete and one to keep.
  act_as(9);
  create(classic(hours(7), 0xFF));
  act_as(kzv_app_id_system);
  create(classic(hours(8), 0xFF));
  stop();
  start();
  ASSERT_EQ(store->count(), 1u);
  EXPECT_EQ(store->owner(0), kzv_app_id_system);
}

}  // namespace
