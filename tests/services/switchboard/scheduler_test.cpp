/*
 * Checks when the scheduler dispatches the events held in records' schedule sections. Saving a
 * record or scanning at start-up either dispatches at once or arms a host timer, whose requested
 * delays collect in m_host.armed_ms. No real timer runs: a test moves the clock, calls
 * scheduler_handle_timer itself and reads the dispatched events from the queue. Each event that
 * carries a record id also carries a reference, which contexts gives back.
 */
#include <gtest/gtest.h>

#include "support/services/switchboard_fixture.h"

namespace {

using zv::test::ns1;
using zv::test::swb::record;
using zv::test::swb::scheduler;
namespace swb = zv::services::swb;

constexpr ZvSwbEndpointEvent test_event = 200;

class SwitchboardScheduler : public zv::test::SwitchboardTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the registration uses the board and the queue. Flags 0
    // ask for no record reports, so the queue receives scheduled events alone.
    SwitchboardTest::SetUp();
    ASSERT_EQ(m_board.router().register_endpoint(test_event, m_queue, 0), kzv_ok);
  }
  // Writes a record, sets the clock to its file's time plus `after_ms`, then saves it.
  ZvStatus save_at_file_time(uint32_t id, const std::string& bytes, uint64_t after_ms = 0) {
    // The save is done in separate steps because the file's time can be read only once the file
    // exists, and the clock must be set before save_record works out the delay.
    ZvStatus status = m_board.store().create_record(id);
    if (status == kzv_ok) {
      status = m_board.store().append_record(id, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    uint32_t seconds = 0;
    if (status == kzv_ok) status = m_board.store().get_record_time(id, &seconds);
    // Widened before multiplying, since seconds since an epoch times 1000 do not fit in 32 bits.
    m_file_ms = uint64_t{seconds} * 1000;
    m_host.now = m_file_ms + after_ms;
    return status == kzv_ok ? m_board.store().save_record(id, kzv_swb_client_mfgcmd) : status;
  }
  // Empties the queue and returns the event contexts in order of arrival, so a second call shows
  // just what was dispatched since the first.
  std::vector<uint32_t> contexts() {
    std::vector<uint32_t> out;
    for (const auto& r : drain()) {
      EXPECT_EQ(r.subtype, kzv_swb_endpoint_event);
      EXPECT_EQ(r.message.event_id, test_event);
      out.push_back(r.message.context);
      // The router took a reference for the endpoint; the endpoint gives it back.
      if (r.message.record_id != 0) {
        EXPECT_EQ(m_board.store().release_reference(r.message.record_id, 6), kzv_ok);
      }
    }
    return out;
  }
  // The file's time in milliseconds, always a whole second; steps are measured from it and not
  // from the moment of saving.
  uint64_t m_file_ms = 0;
};

TEST_F(SwitchboardScheduler, ArrivalScheduleDispatchesOnceWhenSaved) {
  run_jobs();
  // Schedule type 0 is due on arrival: both events go out during the save, in the order listed,
  // without a timer.
  ASSERT_EQ(write(ns1 | 1, record(ns1 | 1, {{ns1 | 11, 32, scheduler(0, {{test_event, 7},
                                                                        {test_event, 8}})}})),
            kzv_ok);
  EXPECT_EQ(contexts(), (std::vector<uint32_t>{7, 8}));
  // An event nobody handles is skipped; the walk goes on to the events after it.
  ASSERT_EQ(write(ns1 | 2, record(ns1 | 2, {{ns1 | 21, 32, scheduler(0, {{test_event + 1, 1},
                                                                        {test_event, 9}})}})),
            kzv_ok);
  EXPECT_EQ(contexts(), (std::vector<uint32_t>{9}));
  // A later expiry must not dispatch the arrival events again, and no timer was armed for them at
  // any point.
  m_host.now += 60'000;
  m_board.scheduler().scheduler_handle_timer();
  EXPECT_TRUE(contexts().empty());
  EXPECT_TRUE(m_host.armed_ms.empty());
}

TEST_F(SwitchboardScheduler, RelativeScheduleFiresItsDelayAfterTheFileWasWritten) {
  run_jobs();
  ASSERT_EQ(save_at_file_time(ns1 | 1, record(ns1 | 1, {{ns1 | 11, 32,
                                                         scheduler(1, {{test_event, 5}}, 30'000)}}),
                              1'000),
            kzv_ok);
  // The delay of 30,000 ms counts from the file's time and the save came 1,000 ms later, so 29,000
  // ms remain.
  ASSERT_EQ(m_host.armed_ms, (std::vector<uint32_t>{29'000}));
  EXPECT_TRUE(contexts().empty());

  struct Step {
    uint64_t at_ms;  // after the file's time
    std::vector<uint32_t> dispatched;
  };
  const Step steps[] = {
      {29'999, {}},   // early expiry: nothing due
      {30'000, {5}},  // due
      {90'000, {}},   // a second expiry without due sections changes nothing
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at_ms);
    m_host.now = m_file_ms + step.at_ms;
    m_board.scheduler().scheduler_handle_timer();
    EXPECT_EQ(contexts(), step.dispatched);
  }
  // The expiry at 90,000 ms dispatched nothing, so the last dispatch time stays at 30,000 ms.
  EXPECT_EQ(m_board.scheduler().last_dispatch_ms(), m_file_ms + 30'000);
}

TEST_F(SwitchboardScheduler, ScheduleBeyondOneTimerIntervalArmsTheMaximumAndReArms) {
  run_jobs();
  const uint64_t start = m_host.now;
  // This is 3,456,000,000 ms, more than a single timer may be armed for, so the wait is split.
  const uint64_t forty_days_ms = 40ull * 24 * 3600 * 1000;
  const uint64_t at_s = (start + forty_days_ms) / 1000;
  ASSERT_EQ(
      write(ns1 | 1, record(ns1 | 1, {{ns1 | 11, 32, scheduler(2, {{test_event, 9}}, 0, at_s)}})),
      kzv_ok);
  ASSERT_EQ(m_host.armed_ms.size(), 1u);
  EXPECT_EQ(m_host.armed_ms.back(), zv::services::SwbScheduler::max_timer_ms);

  m_host.now = start + zv::services::SwbScheduler::max_timer_ms;
  m_board.scheduler().scheduler_handle_timer();
  EXPECT_TRUE(contexts().empty());
  ASSERT_EQ(m_host.armed_ms.size(), 2u);
  // The first expiry finds nothing due and arms the rest: the target time less the interval
  // already waited.
  EXPECT_EQ(m_host.armed_ms.back(), at_s * 1000 - m_host.now);

  m_host.now = at_s * 1000;
  m_board.scheduler().scheduler_handle_timer();
  EXPECT_EQ(contexts(), (std::vector<uint32_t>{9}));
}

// A time too large to count in milliseconds is the farthest future, not a time long past.
TEST_F(SwitchboardScheduler, AbsurdlyFarScheduleIsNeverDue) {
  run_jobs();
  // The smallest number of seconds whose milliseconds overflow 64 bits: multiplied by 1000 it
  // would wrap round to 384 ms, which would look long overdue.
  const uint64_t far_s = UINT64_MAX / 1000 + 1;
  ASSERT_EQ(
      write(ns1 | 1, record(ns1 | 1, {{ns1 | 11, 32, scheduler(2, {{test_event, 3}}, 0, far_s)}})),
      kzv_ok);
  ASSERT_EQ(m_host.armed_ms.size(), 1u);
  EXPECT_EQ(m_host.armed_ms[0], zv::services::SwbScheduler::max_timer_ms);
  m_host.now += zv::services::SwbScheduler::max_timer_ms;
  m_board.scheduler().scheduler_handle_timer();
  EXPECT_TRUE(contexts().empty());
}

TEST_F(SwitchboardScheduler, StartUpScanArmsStoredSchedulesThatLieAhead) {
  const uint64_t at_s = m_host.now / 1000 + 3600;
  const uint64_t passed_s = m_host.now / 1000 - 3600;
  put_file(swb::record_dir, std::to_string(ns1 | 1),
           record(ns1 | 1, {{ns1 | 11, 32, scheduler(2, {{test_event, 1}}, 0, at_s)}}));
  put_file(swb::record_dir, std::to_string(ns1 | 2),
           record(ns1 | 2, {{ns1 | 21, 32, scheduler(2, {{test_event, 2}}, 0, passed_s)}}));
  run_jobs();
  // Two schedules are stored but just one timer is armed, for the one that lies ahead.
  ASSERT_EQ(m_host.armed_ms.size(), 1u);
  EXPECT_EQ(m_host.armed_ms[0], at_s * 1000 - m_host.now);
  m_host.now = at_s * 1000;
  m_board.scheduler().scheduler_handle_timer();
  // The schedule that passed while the watch was off is not dispatched again.
  EXPECT_EQ(contexts(), (std::vector<uint32_t>{1}));
}

TEST_F(SwitchboardScheduler, DeletingARecordReArmsForTheNextSchedule) {
  run_jobs();
  const uint64_t now_s = m_host.now / 1000;
  ASSERT_EQ(
      write(ns1 | 1,
            record(ns1 | 1, {{ns1 | 11, 32, scheduler(2, {{test_event, 1}}, 0, now_s + 10)}})),
      kzv_ok);
  ASSERT_EQ(
      write(ns1 | 2,
            record(ns1 | 2, {{ns1 | 21, 32, scheduler(2, {{test_event, 2}}, 0, now_s + 20)}})),
      kzv_ok);
  ASSERT_EQ(m_board.store().delete_record(ns1 | 1, 4), kzv_ok);
  // Record 1 was due after 10 s; with it gone the timer must move to record 2. The exact 20,000
  // relies on the test clock starting on a whole second.
  EXPECT_EQ(m_host.armed_ms.back(), 20'000u);
}

}  // namespace
