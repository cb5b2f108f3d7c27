/*
 * Checks the platform time calls against the C library clock, a real sleep and time zones set
 * through a scoped object. Optional outputs go through pointers, and null ones are tried too.
 * Clock readings are compared with some slack, because time moves on between two calls.
 */
#include "base/vos/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/vos/thread.h"
#include "support/base/vos_test_support.h"

namespace {

using zv::test::TimeZone;

TEST(VosTime, MillisecondClockMeasuresIntervals) {
  const uint32_t before = Zv_Vos_TimeGetMs();
  ASSERT_EQ(Zv_Vos_ThreadSleep(100), kzv_ok);
  const uint32_t elapsed = Zv_Vos_TimeGetMs() - before;  // modulo 2^32
  EXPECT_GE(elapsed, 99u);
  EXPECT_LT(elapsed, 2'000u);
  uint64_t wide = 0;
  EXPECT_EQ(Zv_Vos_TimeGetEpochMs64(&wide), &wide);
  // Adding 1000 to the unsigned difference accepts -1000 to 999 ms: -5 becomes 995 and passes,
  // while -1001 wraps to a huge value and fails.
  EXPECT_EQ(static_cast<uint32_t>(wide) - Zv_Vos_TimeGetEpochMs() + 1000u < 2'000u, true);
}

TEST(VosTime, UtcSecondsCarryTheMillisecondsOfTheSecond) {
  for (int i = 0; i < 20; ++i) {
    // Starts out of range, so a call that leaves it unwritten fails the check below.
    uint16_t ms = 0xFFFF;
    const uint32_t seconds = Zv_Vos_TimeGetUtcSec(&ms);
    EXPECT_LT(ms, 1000);
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), 1.0);
  }
  EXPECT_GT(Zv_Vos_TimeGetUtcSec(nullptr), 1'600'000'000u);
}

TEST(VosTime, UtcOffsetFollowsTheZone) {
  struct Case {
    const char* zone;
    int32_t offset;
  };
  // POSIX zone strings count west as positive, so 5:30 gives -(5 * 3600 + 30 * 60) = -19800
  // seconds.
  const Case cases[] = {{"UTC0", 0}, {"<+01>-1", 3600}, {"<-0530>5:30", -19800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    TimeZone zone(c.zone);
    EXPECT_EQ(Zv_Vos_TimeGetUtcOffset(), c.offset);
  }
}

TEST(VosTime, DatesFillOnlyTheOutputsAskedFor) {
  TimeZone zone("<+01>-1");
  int32_t hour = -1;
  Zv_Vos_TimeGetLocalDate(nullptr, nullptr, nullptr, &hour, nullptr, nullptr);
  int32_t utc_hour = -1;
  int32_t year = 0;
  int32_t month = 0;
  Zv_Vos_TimeGetUtcDate(&year, &month, nullptr, &utc_hour, nullptr, nullptr);
  EXPECT_TRUE(hour == (utc_hour + 1) % 24 || hour == (utc_hour + 2) % 24) << hour << " " << utc_hour;
  EXPECT_GE(year, 2024);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
}

TEST(VosTime, SettingTheClockIsRefusedAndChangesNothing) {
  const uint32_t before = Zv_Vos_TimeGetSec();
  EXPECT_EQ(Zv_Vos_TimeSetUtcSec(0), kzv_not_permitted);
  EXPECT_GE(Zv_Vos_TimeGetSec(), before);
}

}  // namespace
