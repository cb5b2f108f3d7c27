/*
 * Runs the alarm store and manager against simulated time. The clock is shared: timers compute
 * their deadlines from it, and advance_to() steps it from deadline to deadline, handing each
 * expiry to the manager, whose messages events() then collects from the test's queue. A test calls
 * start() before advancing; stop() followed by start() acts as a reboot, since the key/value file
 * stays in the temporary tree while the objects are rebuilt.
 */
#pragma once
// The alarms on a real key/value store in a fresh temporary tree, with a wall clock the test
// moves, a time zone pinned to Central European rules (CET, CEST from the last Sunday of March
// to the last Sunday of October, changing at 01:00 UTC), timers that fire as the test moves the
// clock, and a client queue of the test's own.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fs/kv_store.h"
#include "base/msg_types.h"
#include "base/util/bitset.h"
#include "base/vos/msg_queue.h"
#include "support/services/named_queue.h"
#include "services/alarms/alarm_manager.h"
#include "services/alarms/user_alarms.h"
#include "support/base/temp_tree.h"

namespace zv::test {

using services::alarm::AlarmManager;
using services::alarm::AlarmOsTimer;
using services::alarm::UserAlarms;

// Friday 2026-03-20 00:00 in Berlin (CET), in UTC seconds.
inline constexpr uint32_t friday = 1'773'961'200;
// Seconds in a span or since midnight: hours(6, 30) is 23400. Nothing is wrapped, so hours(25)
// reaches into the next day.
inline constexpr uint32_t hours(uint32_t h, uint32_t m = 0, uint32_t s = 0) {
  return h * 3600 + m * 60 + s;
}
inline constexpr uint32_t day = 86'400;

// Days since 1970-01-01 in the Gregorian calendar, counted in 400-year eras of 146097 days. For
// 2026-03-20 the era is 5, the year in it 26 and the day in that year 19, which gives 730485 +
// 9515 - 719468 = 20532.
inline int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Central European time: +1 h, +2 h in summer.
inline int32_t central_european_offset(int64_t utc) {
  // Dividing by the mean year length can miss by one around New Year, which is why the
  // neighbouring years are tried below as well.
  const int64_t year = 1970 + utc / (365.2425 * 86400);
  const auto last_sunday = [](int64_t y, int64_t m) {
    const int64_t last = days_from_civil(y, m, 31);
    // Day 0 was a Thursday, so (day + 4) % 7 is 0 on a Sunday. 2026-03-31 gives 2, a Tuesday, and
    // stepping back two days lands on 29 March. Starting from day 31 suits only months that have
    // one, as March and October do.
    return last - (last + 4) % 7;
  };
  for (int64_t y : {year - 1, year, year + 1}) {
    const int64_t start = last_sunday(y, 3) * 86400 + 3600;
    const int64_t end = last_sunday(y, 10) * 86400 + 3600;
    // The interval is half open: the second of the spring change already has summer time, the
    // second of the autumn change no longer does.
    if (utc >= start && utc < end) return 7200;
  }
  return 3600;
}

class TestClock final : public services::alarm::WallClock {
 public:
  uint32_t now_s() override { return static_cast<uint32_t>(ms / 1000); }
  // Keeps only the low 32 bits, so this value wraps about every 49.7 days and isn't the full time
  // since 1970, unlike now_s().
  uint32_t now_ms() override { return static_cast<uint32_t>(ms); }
  int32_t utc_offset(int64_t utc_seconds) override { return central_european_offset(utc_seconds); }
  uint64_t ms = 0;
};

// A timer that never fires by itself: it only holds an absolute deadline on the test clock, which
// advance_to() compares and acts on.
class TestTimer final : public AlarmOsTimer {
 public:
  TestTimer(TestClock& clock, ZvTimerId id) : m_clock(clock), m_id(id) {}
  ZvStatus create(int32_t, uint16_t) override { return kzv_ok; }
  ZvStatus start_ms(uint32_t milliseconds) override {
    is_armed = true;
    periodic = false;
    deadline = m_clock.ms + milliseconds;
    return kzv_ok;
  }
  ZvStatus start_every_minute() override {
    is_armed = true;
    periodic = true;
    // The next full minute strictly after now: at exactly 120000 ms the deadline is 180000, not
    // 120000.
    deadline = (m_clock.ms / 60'000 + 1) * 60'000;
    return kzv_ok;
  }
  ZvStatus stop() override {
    is_armed = false;
    return kzv_ok;
  }
  bool armed() override { return is_armed; }
  uint32_t remaining_ms() override {
    // An overdue timer reports 0; without the comparison the unsigned subtraction would wrap.
    return is_armed && deadline > m_clock.ms ? static_cast<uint32_t>(deadline - m_clock.ms) : 0;
  }
  ZvTimerId id() const override { return m_id; }

  bool is_armed = false;
  bool periodic = false;
  uint64_t deadline = 0;

 private:
  TestClock& m_clock;
  ZvTimerId m_id;
};

class TestPlatform final : public services::alarm::AlarmPlatform {
 public:
  ZvStatus register_time_change(int32_t queue, uint16_t subtype) override {
    time_change_queue = queue;
    time_change_subtype = subtype;
    return kzv_ok;
  }
  bool smart_wake_register(uint32_t alarm_id, uint8_t) override {
    // The id is recorded even when accept is false, so a test can see refused attempts too.
    registered.push_back(alarm_id);
    return accept;
  }
  int32_t time_change_queue = 0;
  uint16_t time_change_subtype = 0;
  bool accept = true;
  std::vector<uint32_t> registered;
};

class TestApps final : public services::alarm::InstalledApps {
 public:
  ZvStatus installed(ZvBitset128& out) override {
    // The set is filled in whatever status says, so a simulated failure still delivers data.
    out = set;
    return status;
  }
  ZvStatus subscribe(int32_t queue) override {
    subscribed = queue;
    return kzv_ok;
  }
  void install(uint32_t app) { Zvutil_Bitset128_SetBit(&set, app); }
  ZvBitset128 set{};
  ZvStatus status = kzv_ok;
  int32_t subscribed = 0;
};

struct Event {
  uint16_t subtype;
  ZvAlarmId id;
  uint32_t time;
  uint32_t channel;
};

class AlarmsTest : public TempTree {
 protected:
  static constexpr int32_t service_queue = 77;

  void SetUp() override {
    TempTree::SetUp();
    // The static local makes this initialisation run once per process, not once per test.
    static const bool initialised = [] {
      Zv_Kv_Init();
      Zv_Vos_Init();
      return true;
    }();
    static_cast<void>(initialised);
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("Resources"));
    clock.ms = static_cast<uint64_t>(friday + hours(6)) * 1000;
  }
  void TearDown() override {
    stop();
    if (m_raw != 0) static_cast<void>(Zv_Kv_Close(m_raw));
    TempTree::TearDown();
  }

  // Store and manager as start-up makes them; the test's queue registered as a client after.
  void start(bool with_manager = true) {
    store = std::make_unique<UserAlarms>(clock, apps);
    store->init();
    // Without a manager, channel stays 0 and the timers stay idle, which leaves the store to be
    // tested alone.
    if (!with_manager) return;
    manager = std::make_unique<AlarmManager>(
        *store, platform, apps,
        AlarmManager::OsTimers{timers[0], timers[1], timers[2], timers[3], timers[4], timers[5]});
    manager->init(116, service_queue);
    channel = manager->register_client(queue.handle());
    // An assertion in a helper only returns from the helper; the test body carries on after a
    // failure.
    ASSERT_GT(channel, 0);
  }
  // The system stops: nothing of the manager or the timers survives, the store's file does.
  void stop() {
    if (manager != nullptr && channel > 0) {
      static_cast<void>(manager->unregister_client(channel));
    }
    channel = 0;
    // Discards unread events so that they don't show up after the next start().
    queue.drain();
    // The manager was built on a reference to the store, so it has to go first.
    manager.reset();
    store.reset();
    // The timers belong to the fixture and outlive the manager, so an armed one would otherwise
    // fire into the next run.
    for (TestTimer& timer : timers) timer.is_armed = false;
  }

  TestTimer& next_timer() { return timers[0]; }
  TestTimer& snooze_timer() { return timers[1]; }

  // Moves the clock to `utc_seconds`, firing every timer due on the way in time order.
  void advance_to(uint32_t utc_seconds) {
    const uint64_t target = static_cast<uint64_t>(utc_seconds) * 1000;
    // The search starts afresh after every expiry, because handling one may arm, move or stop
    // other timers, including one due before the target.
    for (;;) {
      TestTimer* due = nullptr;
      for (TestTimer& timer : timers) {
        if (timer.is_armed && timer.deadline <= target &&
            (due == nullptr || timer.deadline < due->deadline)) {
          due = &timer;
        }
      }
      if (due == nullptr) break;
      // After jump_to() a deadline may already lie in the past; the maximum keeps the clock from
      // running backwards.
      clock.ms = std::max(clock.ms, due->deadline);
      if (due->periodic) {
        // Moves on by one minute only, so minutes skipped by a jump are delivered one by one.
        due->deadline += 60'000;
      } else {
        // Disarmed before the manager is called, so that a restart from inside the handler stays
        // in force.
        due->is_armed = false;
      }
      manager->driver_service(kzv_msg_timer, kzv_msg_alarm_timer, clock.now_ms(), due->id());
    }
    clock.ms = std::max(clock.ms, target);
  }
  // Moves the clock without any timer firing (the system was not running, or the clock was
  // set).
  void jump_to(uint32_t utc_seconds) { clock.ms = static_cast<uint64_t>(utc_seconds) * 1000; }

  // Empties the queue, so each call returns just what arrived since the last one.
  std::vector<Event> events() {
    std::vector<Event> out;
    for (const ZvVosQueueMsg& message : queue.drain()) {
      EXPECT_EQ(message.type, kzv_msg_alarm);
      ZvAlarmEvent event{};
      EXPECT_EQ(message.payload_length, sizeof event);
      std::memcpy(&event, message.payload, sizeof event);
      out.push_back({message.subtype, event.id, event.time, event.channel});
    }
    return out;
  }

  static ZvAlarmInfo classic(uint32_t time_of_day, uint8_t days, uint16_t snooze = 540,
                             uint8_t allowance = 3) {
    ZvAlarmInfo info{};
    info.id = {0xFFFFFFFF, 0xFFFFFFFF};
    info.time_of_day = time_of_day;
    info.day_flags = days;
    info.snooze_length = snooze;
    info.snooze_allowance = allowance;
    info.enabled = 1;
    info.alert_type = kzv_alert_classic_alarm;
    return info;
  }

  // A handle of the test's own, opened on first use and kept until TearDown(), so stored bytes can
  // be examined or changed even between stop() and start().
  ZvHandle raw() {
    if (m_raw == 0) {
      EXPECT_EQ(Zv_Kv_Open(kzv_kv_store_system, &m_raw), kzv_ok);
    }
    return m_raw;
  }
  // Reads into a buffer of the maximum length, then trims it. A failed read gives an empty vector,
  // as a value of length zero would.
  std::vector<uint8_t> raw_read(uint16_t key) {
    std::vector<uint8_t> bytes(kzv_kv_max_value_length);
    uint16_t length = 0;
    if (Zv_Kv_Read(raw(), key, static_cast<uint16_t>(bytes.size()), &length, bytes.data()) !=
        kzv_ok) {
      return {};
    }
    bytes.resize(length);
    return bytes;
  }
  void raw_write(uint16_t key, const void* data, uint16_t length) {
    ASSERT_EQ(Zv_Kv_Write(raw(), key, length, data), kzv_ok);
  }

  // Declaration order matters: the timers, store and manager refer to members above them, and
  // destruction runs in reverse.
  TestClock clock;
  TestApps apps;
  TestPlatform platform;
  // The ids tell the timers apart in driver_service(); the array order must match the order of
  // OsTimers in start().
  std::array<TestTimer, 6> timers{TestTimer{clock, 101}, TestTimer{clock, 102},
                                  TestTimer{clock, 103}, TestTimer{clock, 104},
                                  TestTimer{clock, 105}, TestTimer{clock, 106}};
  NamedQueue queue{"alarmtest", 64};
  std::unique_ptr<UserAlarms> store;
  std::unique_ptr<AlarmManager> manager;
  int32_t channel = 0;
  ZvHandle m_raw = 0;
};

}  // namespace zv::test
