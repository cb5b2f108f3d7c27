/*
 * Checks how wait times become deadlines on the monotonic clock, using fixed start times so the
 * results are exact. Waits below 5 ms are raised to 5 ms, and a deadline counts as reached from 4
 * ms before its time.
 */
#include "base/vos/deadline.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using zv::vos::Deadline;
using zv::vos::MonoTime;

TEST(Deadline, AtLeastFiveMillisecondsAndOverFourMillisecondsEarly) {
  const MonoTime start{std::chrono::seconds(1000)};
  struct Case {
    uint32_t timeout_ms;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{0, 5ms}, {3, 5ms}, {5, 5ms}, {6, 6ms}, {100, 100ms}, {60'000, 60'000ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout_ms);
    const Deadline deadline = Deadline::after(c.timeout_ms, start);
    EXPECT_FALSE(deadline.is_forever());
    EXPECT_EQ(deadline.at(), start + c.wait);
    // For a 5 ms wait the border is start + 1 ms: not reached at 0.999 ms, reached at 1 ms.
    EXPECT_FALSE(deadline.reached(start + c.wait - 4ms - 1us));
    EXPECT_TRUE(deadline.reached(start + c.wait - 4ms));
    EXPECT_TRUE(deadline.reached(start + c.wait + 1s));
  }
}

TEST(Deadline, ForeverIsNeverReached) {
  const Deadline deadline = Deadline::after(0xFFFFFFFFu);
  EXPECT_TRUE(deadline.is_forever());
  // Even the latest time the clock type can hold does not reach it.
  EXPECT_FALSE(deadline.reached(MonoTime::max()));
}

TEST(Deadline, NanosecondWaitsKeepTheMinimumAndConvertToTimespec) {
  const MonoTime start{std::chrono::seconds(7)};
  EXPECT_EQ(Deadline::after_ns(-20, start).at(), start + 5ms);
  EXPECT_EQ(Deadline::after_ns(1'500'000'000, start).at(), start + 1500ms);
  const timespec ts = Deadline::after_ns(1'500'000'000, start).monotonic_timespec();
  // 7 s + 1.5 s = 8.5 s, split into 8 whole seconds and 500,000,000 ns.
  EXPECT_EQ(ts.tv_sec, 8);
  EXPECT_EQ(ts.tv_nsec, 500'000'000);
}

}  // namespace
