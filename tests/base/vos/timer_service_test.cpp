/*
 * Tests the timer service mostly without real waiting, by moving a fake clock by hand and reading
 * the expiries from a real message queue. Arming a timer sets a deadline; a pass posts what is due
 * to the timer's queue and returns the nanoseconds until the next deadline, or nothing when no
 * timer is armed. The tests advance the clock by that amount, run another pass and drain the
 * queue. The clock has a wall reading, which aligned and time-of-day timers follow, and a
 * monotonic one, on which waits are measured. A few tests at the end run the service loop on its
 * own thread with the system clock.
 */
#include "base/vos/timer_service.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/msg_queue_internal.h"
#include "base/vos/time.h"
#include "support/base/vos_test_support.h"

namespace {

using zv::vos::ClockReading;
using zv::vos::TimerKind;
using zv::vos::TimerService;

// Clock readings and pass results are in nanoseconds, so these factors turn a plain number into
// that unit: 700 * ms is 700,000,000.
constexpr int64_t ms = 1'000'000;
constexpr int64_t sec = 1'000 * ms;

// A clock that stands still until told otherwise. `advance` moves both readings as passing time
// does, and `set_wall` moves the wall reading alone, as when somebody sets the clock.
class FakeClock final : public zv::vos::TimerClock {
 public:
  ClockReading now() const override { return m_now; }
  void advance(int64_t ns) {
    m_now.wall_ns += ns;
    m_now.mono_ns += ns;
  }
  void set_wall(int64_t wall_ns) { m_now.wall_ns = wall_ns; }
  int64_t wall() const { return m_now.wall_ns; }

 private:
  // The two readings start 5,000 seconds apart, so a deadline computed from the wrong one is far
  // off and shows up at once.
  ClockReading m_now{0, 5'000 * sec};
};

// Returns seconds since the epoch for a UTC date. timegm ignores the local zone, so the result
// also holds in the tests that switch the zone.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  tm calendar{};
  // The tm structure counts years from 1900 and months from 0: November 2023 is stored as 123 and
  // 10.
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_min = minute;
  calendar.tm_sec = second;
  return static_cast<int64_t>(timegm(&calendar));
}

// One timer message as the tests compare it: the first three fields come from the message header,
// and the id is the message body. `value` is the wall clock in milliseconds, cut to 32 bits.
struct Expiry {
  uint16_t type;
  uint16_t subtype;
  uint32_t value;
  uint32_t id;
};

// Each test gets its own queue table, fake clock and service, so timer ids start from 1 again and
// no expiry is left over from another test.
class TimerServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    m_queue = m_queues.create("timerq", 64, 4, kzv_app_id_system);
    ASSERT_GT(m_queue, 0);
  }
  void TearDown() override { EXPECT_EQ(m_queues.remove(m_queue, kzv_app_id_system), kzv_ok); }

  // The next expiry on the test's queue, waiting up to `timeout_ms`.
  ZvStatus receive(uint32_t timeout_ms, Expiry& e, uint8_t* out_length = nullptr) {
    auto queue = m_queues.find(m_queue, kzv_app_id_system);
    if (queue == nullptr) return kzv_invalid_param;
    zv::vos::ReceivedHeader header{};
    const ZvStatus status = queue->receive(timeout_ms, header, &e.id, sizeof e.id);
    // The header fields are copied whatever the status, so after a time-out `e` holds no expiry
    // and the caller has to look at the status first.
    e.type = header.type;
    e.subtype = header.subtype;
    e.value = header.value;
    if (out_length != nullptr) *out_length = header.length;
    return status;
  }

  // Takes messages with a time-out of 0 until a receive fails, so an empty result means that
  // nothing was posted. Each body must be 4 bytes long, the size of a timer id.
  std::vector<Expiry> drain() {
    std::vector<Expiry> out;
    for (;;) {
      Expiry e{};
      uint8_t length = 0;
      if (receive(0, e, &length) != kzv_ok) return out;
      EXPECT_EQ(length, 4);
      out.push_back(e);
    }
  }

  // Moves the clock to the next expiry the service asked for and runs a pass there.
  std::vector<Expiry> step() {
    // The first pass is needed for its answer, how long to sleep. The second one runs with the
    // clock on the deadline and does the posting.
    const auto sleep = m_service.pass();
    EXPECT_TRUE(sleep.has_value());
    m_clock.advance(sleep.value_or(0));
    static_cast<void>(m_service.pass());
    return drain();
  }

  // Returns 0 when the creation fails. Ids count from 1, so 0 can never name another timer by
  // mistake.
  ZvTimerId create(TimerKind kind = TimerKind::Plain, uint16_t subtype = kzv_msg_js_clock_tick) {
    auto id = m_service.create(m_queue, subtype, kind);
    EXPECT_TRUE(id.ok());
    return id.value_or(0);
  }

  zv::vos::QueueTable m_queues;
  FakeClock m_clock;
  // Works on the clock and the queue table above, so it has to be declared after them: members are
  // built in this order and destroyed in reverse.
  TimerService m_service{m_clock, m_queues};
  int32_t m_queue = 0;
};

TEST_F(TimerServiceTest, OneSecondTimerExpiresOnEveryWholeSecond) {
  const int64_t minute = utc(2023, 11, 15, 8, 0, 0);
  // The clock stands at 08:00:12.300. The first whole second is then 08:00:13, and the pass below
  // has to ask for 700 ms of sleep.
  m_clock.set_wall((minute + 12) * sec + 300 * ms);
  const ZvTimerId id = create();
  EXPECT_EQ(id, 1u) << "ids count from 1";
  ASSERT_EQ(m_service.enable_rel_clock(id, kzv_Sec), kzv_ok);
  // The count of milliseconds since the epoch no longer fits in 32 bits, so the expected values
  // are cut in the same way as the service's own.
  EXPECT_EQ(m_service.expiry_ms(id), static_cast<uint32_t>((minute + 13) * 1000));

  EXPECT_EQ(m_service.pass(), std::optional<int64_t>(700 * ms));
  EXPECT_TRUE(drain().empty());
  for (int64_t second = 13; second <= 16; ++second) {
    SCOPED_TRACE(second);
    const auto expiries = step();
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0].type, kzv_msg_timer);
    EXPECT_EQ(expiries[0].subtype, kzv_msg_js_clock_tick);
    EXPECT_EQ(expiries[0].id, id);
    EXPECT_EQ(expiries[0].value, static_cast<uint32_t>((minute + second) * 1000));
    // By the time the expiry is read, the timer is already armed for the following second.
    EXPECT_EQ(m_service.expiry_ms(id), static_cast<uint32_t>((minute + second + 1) * 1000));
  }
}

TEST_F(TimerServiceTest, FortiethSecondTimerExpiresFortyTimesASecondOnTheGrid) {
  // Starting 10 ms past a whole second puts the clock off the grid, so the first wait is 15 ms and
  // later ones are 25 ms.
  const int64_t start = utc(2023, 11, 15, 8, 0, 0) * sec + 10 * ms;
  m_clock.set_wall(start);
  const ZvTimerId id = create();
  ASSERT_EQ(m_service.enable_rel_clock(id, kzv_FortiethSec), kzv_ok);
  int count = 0;
  // Goes on while the next deadline falls within one second of the start. Boundaries lie at 25, 50
  // and so on up to 1,000 ms, which makes 40, and the one at 1,025 ms is past the limit of 1,010
  // ms. The pass in the condition finds nothing due, so it posts nothing.
  while (m_clock.wall() + m_service.pass().value_or(0) <= start + sec) {
    for (const Expiry& e : step()) {
      ++count;
      EXPECT_EQ(m_clock.wall() % (25 * ms), 0) << "expired off the 25 ms grid";
      EXPECT_EQ(e.value, static_cast<uint32_t>(m_clock.wall() / ms));
    }
  }
  EXPECT_EQ(count, 40);
}

TEST_F(TimerServiceTest, MissedPeriodsArriveOnePerPassWithTheCurrentClock) {
  m_clock.set_wall(utc(2023, 11, 15, 8, 0, 0) * sec + 500 * ms);
  const ZvTimerId id = create();
  ASSERT_EQ(m_service.enable_rel_clock(id, kzv_Sec), kzv_ok);
  // From 0.500 to 3.500 the boundaries at 1, 2 and 3 seconds go by without a pass.
  m_clock.advance(3'000 * ms);  // the service was held up for three boundaries
  const auto now_ms = static_cast<uint32_t>(m_clock.wall() / ms);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const auto sleep = m_service.pass();
    const auto expiries = drain();
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0].value, now_ms);
    // A sleep of 0 says that another missed boundary is waiting. Once the third has been posted,
    // the next deadline is second 4, and 4.000 - 3.500 leaves 500 ms.
    EXPECT_EQ(sleep, pass < 2 ? std::optional<int64_t>(0) : std::optional<int64_t>(500 * ms));
  }
}

TEST_F(TimerServiceTest, PeriodicTimerFiredJustBeforeItsBoundaryFiresOncePerBoundary) {
  // A pass may run up to 1 ms before a boundary and count it as due; the next expiry must
  // still be a whole period on, not the same boundary again.
  const int64_t periods[] = {50 * ms, sec};
  for (const int64_t period : periods) {
    SCOPED_TRACE(period / ms);
    m_clock.set_wall(utc(2023, 11, 15, 8, 0, 0) * sec + 10 * ms);
    const ZvTimerId id = create();
    ASSERT_EQ(m_service.enable_rel_clock(id, period == sec ? kzv_Sec : kzv_TwentiethSec), kzv_ok);
    const uint32_t boundary_ms = m_service.expiry_ms(id);
    // Stops half a millisecond early. With the 50 ms period the clock goes from 10 to 49.5 ms,
    // close enough to the boundary at 50 for the pass to take it, and the next expiry must then be
    // 100.
    m_clock.advance(m_service.pass().value_or(0) - ms / 2);
    static_cast<void>(m_service.pass());
    EXPECT_EQ(drain().size(), 1u);
    EXPECT_EQ(m_service.expiry_ms(id), boundary_ms + static_cast<uint32_t>(period / ms));
    // The clock has not moved, so a timer that was armed again for the boundary just taken would
    // fire here.
    static_cast<void>(m_service.pass());
    EXPECT_TRUE(drain().empty()) << "the same boundary fired twice";
    // Removed before the next round, so that a leftover timer cannot add expiries to it.
    EXPECT_EQ(m_service.remove(id), kzv_ok);
  }
}

TEST_F(TimerServiceTest, WallClockSetBackALittleDoesNotFireTheSameBoundaryAgain) {
  // A step below the clock-set threshold is no clock set: the boundary just taken stays
  // taken, and the next one is a whole period on.
  const int64_t steps_back[] = {2 * ms, 50 * ms, 99 * ms};
  for (const int64_t step : steps_back) {
    SCOPED_TRACE(step / ms);
    m_clock.set_wall(utc(2023, 11, 15, 8, 0, 0) * sec + 400 * ms);
    const ZvTimerId id = create();
    ASSERT_EQ(m_service.enable_rel_clock(id, kzv_Sec), kzv_ok);
    const uint32_t boundary_ms = m_service.expiry_ms(id);
    m_clock.advance(m_service.pass().value_or(0));
    // The monotonic clock has reached the deadline while the wall clock now reads a little before
    // it. With a step of 50 ms the wall shows 0.950 s for a boundary at 1.000 s, and the pass
    // still has to post it.
    m_clock.set_wall(m_clock.wall() - step);
    static_cast<void>(m_service.pass());
    EXPECT_EQ(drain().size(), 1u);
    EXPECT_EQ(m_service.expiry_ms(id), boundary_ms + 1'000);
    // Takes the wall clock over the same boundary a second time, to 1.001 s in each round.
    m_clock.advance(step + ms);
    static_cast<void>(m_service.pass());
    EXPECT_TRUE(drain().empty()) << "the same boundary fired twice";
    EXPECT_EQ(m_service.remove(id), kzv_ok);
  }
}

TEST_F(TimerServiceTest, OneShotIsDueWithinOneMillisecondAndThenDisarmed) {
  struct Case {
    uint32_t timeout_ms;
    int64_t advance_ns;
    size_t expiries;
  };
  // A time-out of 0 is due at once. For 100 ms, 98.9 ms leaves 1.1 ms and is too early, while 99
  // ms leaves 1 ms and counts as due. Being 150 ms late still gives one expiry, since a one-shot
  // has no missed periods.
  const Case cases[] = {
      {0, 0, 1}, {100, 98'900'000, 0}, {100, 99 * ms, 1}, {100, 250 * ms, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.timeout_ms << " ms, " << c.advance_ns << " ns on");
    const ZvTimerId id = create();
    ASSERT_EQ(m_service.enable_rel_now(id, c.timeout_ms), kzv_ok);
    m_clock.advance(c.advance_ns);
    static_cast<void>(m_service.pass());
    EXPECT_EQ(drain().size(), c.expiries);
    // Expiring disarms the timer, and a timer that is still waiting stays enabled.
    EXPECT_EQ(m_service.is_enabled(id), c.expiries == 1 ? 0 : 1);
    EXPECT_EQ(m_service.remove(id), kzv_ok);
  }
  EXPECT_EQ(m_service.pass(), std::nullopt) << "nothing armed: the service waits for ever";
}

// Records what the service set its wake timer to; the test plays the wake-ups.
class RecordingWakeTimer final : public zv::vos::WakeTimer {
 public:
  void set_after_ns(int64_t ns) override {
    ++sets;
    after_ns = ns;
  }
  void clear() override {
    ++clears;
    after_ns = -1;
  }
  // Returns at once because no thread sleeps on it: the test itself calls `woke` and
  // `sleep_after_pass` where the loop would.
  void wait() override {}

  int sets = 0;
  int clears = 0;
  int64_t after_ns = -1;  // -1: cleared, the service sleeps until an arming call
};

// Plays the service loop by hand to check when arming a timer touches the wake timer.
// `sleep_after_pass` runs a pass and plans the next wake, and `woke` marks the service as awake
// again, so the two calls have to alternate.
TEST_F(TimerServiceTest, SleepingServiceIsWokenEarlierOnlyByAnEarlierDeadline) {
  RecordingWakeTimer wake;
  TimerService service{m_clock, m_queues, wake};
  auto create_on = [&] {
    auto id = service.create(m_queue, kzv_msg_js_timer, TimerKind::Plain);
    EXPECT_TRUE(id.ok());
    return id.value_or(0);
  };
  const ZvTimerId first = create_on();
  const ZvTimerId later = create_on();
  const ZvTimerId earlier = create_on();
  // Awake (before the loop's first pass): arming leaves the wake alone; the pass finds it.
  ASSERT_EQ(service.enable_rel_now(first, 100), kzv_ok);
  EXPECT_EQ(wake.sets, 0);
  // This is the first call that sets the wake, so `sets` stands at 1 for the checks that follow.
  ASSERT_EQ(service.sleep_after_pass(), TimerService::AfterPass::Sleep);
  EXPECT_EQ(wake.after_ns, 100 * ms);

  // Asleep: a deadline after the planned wake does not touch it; one before moves it.
  ASSERT_EQ(service.enable_rel_now(later, 300), kzv_ok);
  EXPECT_EQ(wake.sets, 1) << "a later deadline woke the service";
  ASSERT_EQ(service.enable_rel_now(earlier, 40), kzv_ok);
  EXPECT_EQ(wake.sets, 2);
  EXPECT_EQ(wake.after_ns, 40 * ms);

  // Each wake posts what is due and sleeps until the next deadline.
  const struct {
    int64_t advance_ns;
    ZvTimerId expired;
    int64_t next_wake_ns;  // -1: nothing armed any more
  } wakes[] = {{40 * ms, earlier, 60 * ms}, {60 * ms, first, 200 * ms}, {200 * ms, later, -1}};
  for (const auto& w : wakes) {
    SCOPED_TRACE(testing::Message() << "wake for timer " << w.expired);
    m_clock.advance(w.advance_ns);
    // `woke` has to come first. It reports true as long as the loop should go on, and the pass
    // after it posts the expiry that the clock has just reached.
    ASSERT_TRUE(service.woke());
    ASSERT_EQ(service.sleep_after_pass(), TimerService::AfterPass::Sleep);
    const auto expiries = drain();
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0].id, w.expired);
    // The deadlines lie at 40, 100 and 300 ms, so the sleeps that follow are 60 and then 200 ms.
    // After the last one nothing is armed, the wake is cleared, and -1 is what the recorder shows.
    EXPECT_EQ(wake.after_ns, w.next_wake_ns);
  }
  EXPECT_EQ(wake.clears, 1);

  // With nothing planned any deadline sets the wake, however near; the loop's own sleep is
  // never shorter than 5 ms.
  ASSERT_EQ(service.enable_rel_now(first, 2), kzv_ok);
  EXPECT_EQ(wake.after_ns, 2 * ms);
  ASSERT_TRUE(service.woke());
  ASSERT_EQ(service.sleep_after_pass(), TimerService::AfterPass::Sleep);
  EXPECT_TRUE(drain().empty()) << "2 ms left is not yet due";
  // The remaining time is 2 ms, but the loop rounds its sleep up to 5, so this timer may be served
  // a little late.
  EXPECT_EQ(wake.after_ns, 5 * ms);
  // A timer due already (1 ms or less left) wakes the service at once.
  ASSERT_EQ(service.enable_rel_now(later, 1), kzv_ok);
  EXPECT_EQ(wake.after_ns, 0);
  ASSERT_TRUE(service.woke());
  ASSERT_EQ(service.sleep_after_pass(), TimerService::AfterPass::Sleep);
  const auto due = drain();
  ASSERT_EQ(due.size(), 1u);
  // The clock has not moved since `first` was armed, so it still has its 2 ms left and only
  // `later` is posted.
  EXPECT_EQ(due[0].id, later);

  // A stop wakes the service at once, and no arming call moves that wake later.
  const int sets_before_stop = wake.sets;
  service.stop();
  EXPECT_EQ(wake.sets, sets_before_stop + 1);
  EXPECT_EQ(wake.after_ns, 0);
  ASSERT_EQ(service.enable_rel_now(first, 50), kzv_ok);
  // An arming that replaced the pending wake would put off the stop by 50 ms.
  EXPECT_EQ(wake.after_ns, 0);
  // After a stop both calls tell the loop to end, whichever it reaches first, although a timer is
  // still armed.
  EXPECT_FALSE(service.woke());
  EXPECT_EQ(service.sleep_after_pass(), TimerService::AfterPass::Stop);
}

TEST_F(TimerServiceTest, TableHoldsThirtyTwoTimersAndIdsAreNeverReused) {
  std::vector<ZvTimerId> ids;
  for (int i = 0; i < kzv_vos_max_timers; ++i) ids.push_back(create());
  // A full table answers with kzv_invalid_handle, the status that an unknown id gets too.
  EXPECT_EQ(m_service.create(m_queue, 1, TimerKind::Plain).status(), kzv_invalid_handle);
  ASSERT_EQ(m_service.remove(ids[5]), kzv_ok);
  const ZvTimerId reused = create();
  // The first 32 timers took the ids 1 to 32. The new one reuses the freed entry but not its id,
  // so a caller that kept the old id cannot touch the new timer.
  EXPECT_EQ(reused, 33u);
  EXPECT_EQ(m_service.remove(ids[5]), kzv_invalid_handle) << "the old id names nothing";
}

TEST_F(TimerServiceTest, OperationsCheckTheIdAndTheKind) {
  const ZvTimerId plain = create();
  const ZvTimerId time_of_day = create(TimerKind::TimeOfDay);
  const ZvTimerId unknown = 999;
  // A timer's kind is fixed when it is created. Arming it in the way of the other kind fails just
  // like an unknown id, and nothing gets armed.
  EXPECT_EQ(m_service.enable_rel_now(time_of_day, 5), kzv_invalid_handle);
  EXPECT_EQ(m_service.enable_rel_clock(time_of_day, kzv_Sec), kzv_invalid_handle);
  EXPECT_EQ(m_service.set_time_of_day(plain, 3600, 0xFF), kzv_invalid_handle);
  EXPECT_EQ(m_service.enable_rel_now(unknown, 5), kzv_invalid_handle);
  EXPECT_EQ(m_service.disable(unknown), kzv_invalid_handle);
  EXPECT_EQ(m_service.remove(ZVPUB_TIMERS_NULL_HANDLE), kzv_invalid_handle);
  // For an id it does not know, the service answers 1 here but 0 as the expiry time. A result of 1
  // alone therefore does not prove that the timer exists.
  EXPECT_EQ(m_service.is_enabled(unknown), 1);
  EXPECT_EQ(m_service.expiry_ms(unknown), 0u);
  EXPECT_EQ(m_service.is_enabled(plain), 0);
  // The period is a code, not a length of time, and both 0 and 11 are refused.
  EXPECT_EQ(m_service.enable_rel_clock(plain, 0), kzv_invalid_param);
  EXPECT_EQ(m_service.enable_rel_clock(plain, 11), kzv_invalid_param);

  ASSERT_EQ(m_service.enable_rel_clock(plain, kzv_Hour), kzv_ok);
  EXPECT_EQ(m_service.is_enabled(plain), 1);
  ASSERT_EQ(m_service.disable(plain), kzv_ok);
  EXPECT_EQ(m_service.is_enabled(plain), 0);
  EXPECT_EQ(m_service.expiry_ms(plain), 0u);
  // Two hours take the clock past the boundary at which the disabled timer would have fired.
  m_clock.advance(2 * 3600 * sec);
  static_cast<void>(m_service.pass());
  EXPECT_TRUE(drain().empty());
}

// Checks for each period code that the first expiry is the next multiple of the period on the wall
// clock, not one period after arming.
TEST_F(TimerServiceTest, AlignedPeriodsStartAtTheNextBoundary) {
  const int64_t midnight = utc(2023, 11, 15, 0, 0, 0);
  m_clock.set_wall((midnight + 3 * 3600 + 25 * 60 + 7) * sec + 512 * ms);  // 03:25:07.512 UTC
  struct Case {
    uint32_t code;
    int64_t expected_wall_ns;
  };
  // From 07.512 s the half second leads to 08.000, since 07.500 has already gone by. The shorter
  // periods stop at 07.600, 07.550 and 07.525. The minute, half-minute and ten-second cases give
  // 03:26:00, 03:25:30 and 03:25:10.
  const Case cases[] = {
      {kzv_Day, (midnight + 86'400) * sec},
      {kzv_Hour, (midnight + 4 * 3600) * sec},
      {kzv_Min, (midnight + 3 * 3600 + 26 * 60) * sec},
      {kzv_HalfMin, (midnight + 3 * 3600 + 25 * 60 + 30) * sec},
      {kzv_TenSec, (midnight + 3 * 3600 + 25 * 60 + 10) * sec},
      {kzv_Sec, (midnight + 3 * 3600 + 25 * 60 + 8) * sec},
      {kzv_HalfSec, (midnight + 3 * 3600 + 25 * 60 + 8) * sec},
      {kzv_TenthSec, (midnight + 3 * 3600 + 25 * 60 + 7) * sec + 600 * ms},
      {kzv_TwentiethSec, (midnight + 3 * 3600 + 25 * 60 + 7) * sec + 550 * ms},
      {kzv_FortiethSec, (midnight + 3 * 3600 + 25 * 60 + 7) * sec + 525 * ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ZvTimerId id = create();
    ASSERT_EQ(m_service.enable_rel_clock(id, c.code), kzv_ok);
    EXPECT_EQ(m_service.expiry_ms(id), static_cast<uint32_t>(c.expected_wall_ns / ms));
    EXPECT_EQ(m_service.remove(id), kzv_ok);
  }
}

// A wait relative to now is measured on the monotonic clock, so changes to the wall clock in
// either direction must not show in it.
TEST_F(TimerServiceTest, SettingTheWallClockNeitherStretchesNorCutsAWait) {
  m_clock.set_wall(utc(2023, 11, 15, 8, 0, 0) * sec);
  const ZvTimerId id = create();
  ASSERT_EQ(m_service.enable_rel_now(id, 1'000), kzv_ok);
  m_clock.set_wall(m_clock.wall() + 3600 * sec);  // an hour forward
  m_clock.advance(500 * ms);
  // Half of the 1,000 ms has passed. A wait measured on the wall clock would already be over by an
  // hour.
  EXPECT_EQ(m_service.pass(), std::optional<int64_t>(500 * ms));
  EXPECT_TRUE(drain().empty());
  m_clock.set_wall(m_clock.wall() - 2 * 3600 * sec);  // two hours back
  m_clock.advance(500 * ms);
  static_cast<void>(m_service.pass());
  // The two advances of 500 ms add up to the time-out, although the wall clock now reads earlier
  // than when the timer was armed.
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(TimerServiceTest, AlignedTimerRealignsAfterTheWallClockIsSetInsteadOfReplaying) {
  m_clock.set_wall(utc(2023, 11, 15, 8, 0, 0) * sec + 400 * ms);
  const ZvTimerId id = create();
  // Armed at x.400 for the next whole second, which is a monotonic wait of 600 ms.
  ASSERT_EQ(m_service.enable_rel_clock(id, kzv_Sec), kzv_ok);
  m_clock.set_wall(m_clock.wall() + 3600 * sec + 200 * ms);  // forward 1 h 0.2 s: now x.600
  m_clock.advance(600 * ms);                                   // the monotonic wait ends
  static_cast<void>(m_service.pass());
  // One expiry, not one for every second of the skipped hour.
  EXPECT_EQ(drain().size(), 1u);
  const auto next = m_service.pass();
  // The wall clock stands at x.600 plus 600 ms, so at .200 of the following second, and 800 ms are
  // left until the next whole one.
  EXPECT_EQ(next, std::optional<int64_t>(800 * ms)) << "the next whole second of the new time";
  const int64_t next_second = (m_clock.wall() / sec + 1) * sec;
  EXPECT_EQ(m_service.expiry_ms(id), static_cast<uint32_t>(next_second / ms));
}

TEST_F(TimerServiceTest, FailedPostIsLoggedAndThePeriodGoesOn) {
  // Creating and arming do not check the queue, so the failure appears only when the expiry is
  // posted.
  auto id = m_service.create(0, 5, TimerKind::Plain);  // no such queue
  ASSERT_TRUE(id.ok());
  ASSERT_EQ(m_service.enable_rel_clock(*id, kzv_Sec), kzv_ok);
  testing::internal::CaptureStderr();
  const auto sleep = m_service.pass();
  m_clock.advance(sleep.value_or(0));
  static_cast<void>(m_service.pass());
  // Ends the capture before the checks, so that their own messages reach the real error output.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Type: 11"), std::string::npos) << log;
  // The wording of the log line is part of the expected behaviour: changing the text in the
  // service means changing it here.
  EXPECT_NE(log.find("func: Zv_VosTimers_Service, expr: kzv_ok == rc"), std::string::npos) << log;
  // The post failed but the timer stays armed, so a queue problem does not end the period.
  EXPECT_EQ(m_service.is_enabled(*id), 1);
}

// Wednesday 15 November 2023, 10:00:00 in a zone two hours east of UTC.
class TimeOfDay : public TimerServiceTest {
 protected:
  void SetUp() override {
    // The base class has to run first, as it creates the queue that the timers post to.
    TimerServiceTest::SetUp();
    m_clock.set_wall(m_now * sec);
  }
  // In this zone notation the sign counts westward, so -2 lies two hours east of UTC.
  zv::test::TimeZone m_zone{"<+02>-2"};
  // 08:00 UTC, which is 10:00 on the local clock that the seconds of the day in these tests refer
  // to.
  const int64_t m_now = utc(2023, 11, 15, 8, 0, 0);
};

TEST_F(TimeOfDay, NextTimeOfDayFollowsTheWeekdayMask) {
  constexpr int64_t hour = 3600;
  constexpr int64_t day = 86'400;
  struct Case {
    uint32_t local_seconds;
    uint16_t mask;
    int64_t after_now;  // -1: refused
  };
  // Bit 0 is Monday, bit 2 Wednesday and bit 6 Sunday; 0x80 means repeat and 0x200 means once.
  // From Wednesday 10:00, Monday 20:00 is five days and ten hours away. A Wednesday timer for
  // 08:00 comes six days and 22 hours later, written as seven days less two hours. 10:00 itself
  // counts as passed and waits the full week. 86'400 is one past the last second of a day.
  const Case cases[] = {
      {20 * hour, 0xFF, 10 * hour},             // later today, every day
      {8 * hour, 0xFF, 22 * hour},              // passed today: tomorrow
      {20 * hour, 0x200, 10 * hour},            // once, today
      {8 * hour, 0x200, -1},                    // once, but already passed
      {20 * hour, 0x01, 5 * day + 10 * hour},   // Monday only
      {20 * hour, 0x04, 10 * hour},             // Wednesday only, today
      {8 * hour, 0x84, 7 * day - 2 * hour},     // Wednesdays, passed today
      {10 * hour, 0x84, 7 * day},               // Wednesdays, this very second
      {20 * hour, 0x81 | 0x40, 4 * day + 10 * hour},  // Sunday or Monday: Sunday first
      {86'400, 0xFF, -1},
      {20 * hour, 0x0, -1},
      {20 * hour, 0x300, -1},
      {20 * hour, 0x80, -1},   // repeat, but on no weekday
      {20 * hour, 0x03, -1},   // two weekdays need the repeat bit
      {20 * hour, 0x180, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.local_seconds << " mask 0x" << std::hex << c.mask);
    auto next = m_service.next_time_of_day(c.local_seconds, c.mask);
    if (c.after_now < 0) {
      EXPECT_EQ(next.status(), kzv_invalid_param);
    } else {
      ASSERT_TRUE(next.ok());
      // The result is an absolute time in seconds, so the expected distance is measured from the
      // fixture's `m_now`.
      EXPECT_EQ(*next - m_now, c.after_now);
    }
  }
}

TEST_F(TimeOfDay, DailyTimerExpiresEveryDayAtItsLocalTime) {
  const ZvTimerId id = create(TimerKind::TimeOfDay, 125);
  ASSERT_EQ(m_service.set_time_of_day(id, 20 * 3600, 0xFF), kzv_ok);
  for (int64_t days = 0; days < 3; ++days) {
    SCOPED_TRACE(days);
    // 20:00 local time is ten hours after the start, and each further day adds 86,400 seconds.
    const int64_t expected = m_now + 10 * 3600 + days * 86'400;
    EXPECT_EQ(m_service.expiry_ms(id), static_cast<uint32_t>(expected * 1000));
    const auto expiries = step();
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0].subtype, 125);
    // `step` goes as far as the pass asked, so this also checks that a wait of ten hours or a
    // whole day is returned in one piece.
    EXPECT_EQ(m_clock.wall(), expected * sec);
  }
}

TEST_F(TimeOfDay, RepeatingOnOneWeekdayComesBackAWeekLaterOnceOnlyEnds) {
  const ZvTimerId weekly = create(TimerKind::TimeOfDay);
  const ZvTimerId once = create(TimerKind::TimeOfDay);
  // 10:01 local time is 60 seconds ahead. Both timers share that deadline, so a single step has to
  // deliver two expiries.
  ASSERT_EQ(m_service.set_time_of_day(weekly, 10 * 3600 + 60, 0x84), kzv_ok);  // Wednesdays
  ASSERT_EQ(m_service.set_time_of_day(once, 10 * 3600 + 60, 0x200), kzv_ok);
  EXPECT_EQ(step().size(), 2u);
  // The mask holds Wednesday and the repeat bit, so the next match is the same time a week on. The
  // other timer has no further day and is disarmed.
  EXPECT_EQ(m_service.expiry_ms(weekly), static_cast<uint32_t>((m_now + 60 + 7 * 86'400) * 1000));
  EXPECT_EQ(m_service.is_enabled(once), 0);
}

TEST_F(TimeOfDay, ATimeThatCannotBeMetLeavesTheTimerUnarmed) {
  const ZvTimerId id = create(TimerKind::TimeOfDay);
  ASSERT_EQ(m_service.set_time_of_day(id, 20 * 3600, 0xFF), kzv_ok);
  // 09:00 has already passed today and the mask allows no other day, so the call fails. It also
  // drops the daily setting made before: a refused time does not leave the old one running.
  EXPECT_EQ(m_service.set_time_of_day(id, 9 * 3600, 0x200), kzv_invalid_param);
  EXPECT_EQ(m_service.is_enabled(id), 0);
}

TEST_F(TimerServiceTest, RunningServiceServesTimersArmedBeforeItStartedAndLater) {
  zv::vos::SystemTimerClock clock;
  TimerService service{clock, m_queues};
  auto early = service.create(m_queue, 1, TimerKind::Plain);
  ASSERT_TRUE(early.ok());
  // Armed while no loop is running yet. The deadline is kept in the service, and the first pass of
  // `run` has to pick it up.
  ASSERT_EQ(service.enable_rel_now(*early, 30), kzv_ok);
  const auto start = std::chrono::steady_clock::now();
  zv::test::VosThread runner(112, [&] { service.run(); }, "VOSTimers");

  Expiry e{};
  // The limit of 5 seconds turns a missed wake into a failed test instead of a hang.
  ASSERT_EQ(receive(5'000, e),
            kzv_ok);
  EXPECT_EQ(e.id, *early);
  // The start is read after the arming, so a little less than the 30 ms can be measured.
  EXPECT_GE(zv::test::elapsed_ms(start), 25);
  EXPECT_LT(zv::test::elapsed_ms(start), 2'000);

  // The service now sleeps with nothing armed; arming wakes it.
  auto late = service.create(m_queue, 2, TimerKind::Plain);
  ASSERT_EQ(service.enable_rel_now(*late, 20), kzv_ok);
  ASSERT_EQ(receive(5'000, e),
            kzv_ok);
  EXPECT_EQ(e.id, *late);
  // `run` returns only after a stop, so this has to come before the join, and the join before the
  // service and its clock go out of scope.
  service.stop();
  EXPECT_TRUE(runner.join());
}

TEST_F(TimerServiceTest, ServiceOnTheSystemClockDeliversAlignedPeriodicExpiries) {
  zv::vos::SystemTimerClock clock;
  TimerService service{clock, m_queues};
  zv::test::VosThread runner(112, [&] { service.run(); }, "VOSTimers");
  auto created = service.create(m_queue, kzv_msg_js_timer, TimerKind::Plain);
  ASSERT_TRUE(created.ok());
  const ZvTimerId id = *created;
  const uint32_t armed = Zv_Vos_TimeGetMs();
  // Read before arming, so the time measured at the end covers the whole wait: three periods of 50
  // ms less the 1 ms allowed make the limit of 149.
  const auto armed_steady = std::chrono::steady_clock::now();
  ASSERT_EQ(service.enable_rel_clock(id, kzv_TwentiethSec), kzv_ok);
  // Starts with the arming time, so the first expiry is compared as well. The difference of two
  // unsigned values stays right when the 32-bit milliseconds wrap round, and a step back would
  // show as a huge number.
  uint32_t previous = armed;
  for (int i = 0; i < 4; ++i) {
    Expiry e{};
    ASSERT_EQ(receive(5'000, e),
              kzv_ok);
    EXPECT_EQ(e.type, kzv_msg_timer);
    EXPECT_EQ(e.subtype, kzv_msg_js_timer);
    EXPECT_EQ(e.id, id);
    // A late pass may deliver missed expiries back to back, so single gaps say little; the
    // clock values only never go back.
    EXPECT_LT(e.value - previous, 0x80000000u);
    previous = e.value;
  }
  // The fourth aligned boundary lies more than three periods after arming, and a timer is
  // never posted more than 1 ms before its boundary. Measured on the monotonic clock that the
  // deadlines run on: the host's time sync may step the wall clock that stamps the messages.
  EXPECT_GE(std::chrono::steady_clock::now() - armed_steady, std::chrono::milliseconds(149));
  EXPECT_LE(previous - armed, 5000u);
  EXPECT_EQ(service.remove(id), kzv_ok);
  // The second removal shows that the id is gone, even while the service is still running.
  EXPECT_EQ(service.remove(id), kzv_invalid_handle);
  service.stop();
  EXPECT_TRUE(runner.join());
}

// Covers the checks made by the public calls before or around the service, using queue 0, which
// creating a timer accepts.
TEST(TimerPublicCalls, ArgumentChecks) {
  ZvTimerId id = 0;
  ASSERT_EQ(Zv_Vos_AlarmTimerCreate(&id, 0, 125), kzv_ok);
  // Hour 24, minute 60 and second 60 are the first values past their ranges, each tried with the
  // other parts valid.
  EXPECT_EQ(Zv_Vos_TimerSetAlarm(id, 24, 0, 0, 0xFF), kzv_invalid_param);
  EXPECT_EQ(Zv_Vos_TimerSetAlarm(id, 23, 60, 0, 0xFF), kzv_invalid_param);
  EXPECT_EQ(Zv_Vos_TimerSetAlarm(id, 23, 0, 60, 0xFF), kzv_invalid_param);
  EXPECT_EQ(Zv_Vos_TimerSetAlarm(id, 20, 0, 0, 0x0), kzv_invalid_param);
  // None of the refused calls above may leave the alarm armed.
  EXPECT_EQ(Zv_Vos_TimerIsEnabled(id), 0);
  EXPECT_EQ(Zv_Vos_TimerEnableRelNow(id, 10), kzv_invalid_handle);
  EXPECT_EQ(Zv_Vos_TimerCreate(nullptr, 0, 1), kzv_invalid_param);
  uint32_t next = 0;
  EXPECT_EQ(Zvutil_Timer_NextTimeOfDay(100, 0xFF, nullptr), kzv_invalid_param);
  EXPECT_EQ(Zvutil_Timer_NextTimeOfDay(100, 0xFF, &next), kzv_ok);
  // 100 is 00:01:40 local time. If that has already passed today, the answer is tomorrow's, so it
  // lies ahead of the current time.
  EXPECT_GT(next, Zv_Vos_TimeGetSec());
  int32_t handle = -1;
  EXPECT_EQ(Zv_Vos_TimeChangeRegister(0, &handle, kzv_time_change_subtype_alarm), kzv_ok);
  EXPECT_EQ(Zv_Vos_TimeChangeRegisterQueue(0), kzv_ok);
  EXPECT_EQ(Zv_Vos_TimerDelete(id), kzv_ok);
}

}  // namespace
