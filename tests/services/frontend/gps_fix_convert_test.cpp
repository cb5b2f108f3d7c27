/*
 * Checks the conversion of GPS values from doubles to fixed point, with angles split into
 * hemisphere, whole degrees and Q14 minutes, and other values cut to Q4 and Q7.
 */
#include "services/frontend/gps_fix_convert.h"

#include <gtest/gtest.h>

namespace {

using zv::services::angle_from_degrees;

TEST(GpsFixConvert, DegreesSplitIntoHemisphereDegreesAndQ14Minutes) {
  struct Case {
    double degrees;
    uint8_t hemisphere;
    uint8_t whole;
    int32_t minutes;
  };
  // For -33.8688 the fraction 0.8688 × 60 is 52.128 minutes, and × 16384 that is 854065.15, cut to
  // 854065. The sign survives in the hemisphere even when degrees and minutes are both 0.
  const Case cases[] = {
      {-33.8688, 1, 33, 854065},   {48.5, 0, 48, 30 << 14}, {0.0, 0, 0, 0},
      {-180.0, 1, 180, 0},         {90.0, 0, 90, 0},
      {0.00000005, 0, 0, 0},  // rounds to one ten-millionth: 0.098 Q14 truncates to 0
      {-0.00000005, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const auto angle = angle_from_degrees(c.degrees);
    EXPECT_EQ(angle.hemisphere, c.hemisphere);
    EXPECT_EQ(angle.degrees, c.whole);
    EXPECT_EQ(angle.minutes_q14, c.minutes);
  }
}

TEST(GpsFixConvert, HundredthsBecomeQ4AndQ7TruncatingTowardZero) {
  struct Case {
    double value;
    int32_t q4;
    int32_t q7;
  };
  // 100.99 is 10099 hundredths: × 16 / 100 gives 1615.84 and × 128 / 100 gives 12926.72, both cut.
  const Case cases[] = {
      {12.5, 200, 1600}, {-12.5, -200, -1600}, {0.01, 0, 1}, {-0.01, 0, -1},
      {1.005, 16, 128},  // 1.005 × 100 is 100.4999… in binary: 100 hundredths
      {100.99, 1615, 12926},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(zv::services::q4_from_hundredths(c.value), c.q4);
    EXPECT_EQ(zv::services::q7_from_hundredths(c.value), c.q7);
  }
}

}  // namespace
