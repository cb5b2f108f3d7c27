/*
 * Checks rounding division and the conversion of binary fixed-point numbers to decimal parts and
 * text. The number after Q is the count of fraction bits, so 1 << 14 stands for 1.0 in Q14.
 * Misuse, such as a zero divisor or too small a buffer, is expected to end the process and is
 * tested with EXPECT_DEATH.
 */
#include "base/util/fixed_point.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(FixedPoint, DivRoundHalvesAwayFromZero) {
  struct Case {
    int32_t a, b, expected;
  };
  // The INT32_MAX / 2 case has the exact result 1073741823.5, which rounds up; adding half the
  // divisor in 32-bit arithmetic would overflow here.
  const Case cases[] = {
      {7, 2, 4},  {-7, 2, -4},  {5, 3, 2},   {-5, 3, -2}, {7, -2, -4},
      {-7, -2, 4}, {0, 5, 0},   {1, 3, 0},   {INT32_MAX, 1, INT32_MAX},
      {INT32_MAX, 2, 1073741824}, {INT32_MIN, 2, -1073741824},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(Zv_Math_DivRound(c.a, c.b), c.expected);
  }
}

TEST(FixedPointDeathTest, DivRoundByZeroIsFatal) {
  EXPECT_DEATH((void)Zv_Math_DivRound(1, 0), "b != 0");
}

TEST(FixedPoint, SplitsRoundToTheLastDecimal) {
  uint32_t integer = 99;
  uint32_t fraction = 99;
  Zv_Math_Q14ToDecimal4(1u << 14, &integer, &fraction);
  EXPECT_EQ(integer, 1u);
  EXPECT_EQ(fraction, 0u);
  Zv_Math_Q14ToDecimal4(1u << 13, &integer, &fraction);
  EXPECT_EQ(integer, 0u);
  EXPECT_EQ(fraction, 5000u);
  // The fraction is 16383 / 16384, or 9999.39 in ten-thousandths, so it rounds to 9999 and nothing
  // carries into the integer part.
  Zv_Math_Q14ToDecimal4(0xFFFFFFFFu, &integer, &fraction);  // 64-bit product
  EXPECT_EQ(integer, 262143u);
  EXPECT_EQ(fraction, 9999u);
  Zv_Math_Q4ToDecimal1(24, &integer, &fraction);  // 1.5
  EXPECT_EQ(integer, 1u);
  EXPECT_EQ(fraction, 5u);
  Zv_Math_Q4ToDecimal1(1, &integer, &fraction);  // 0.0625 rounds up to 0.1
  EXPECT_EQ(integer, 0u);
  EXPECT_EQ(fraction, 1u);
  Zv_Math_Q7ToDecimal2(128 + 64 + 1, &integer, &fraction);  // 1.5078 -> 1.51
  EXPECT_EQ(integer, 1u);
  EXPECT_EQ(fraction, 51u);
  Zv_Math_Q7ToDecimal2(128, nullptr, nullptr);  // either output may be null
  Zv_Math_Q7ToDecimal2(128, &integer, nullptr);
  EXPECT_EQ(integer, 1u);
}

TEST(FixedPoint, Q14ToText4) {
  struct Case {
    int32_t value;
    const char* expected;
  };
  // Two steps of 1/16384 are 0.000122, shown as 0.0001. INT32_MIN is there because its magnitude
  // does not fit in an int32_t.
  const Case cases[] = {
      {-(1 << 13), "-0.5000"},
      {1 << 14, "1.0000"},
      {3 * (1 << 14) + 2, "3.0001"},
      {0, "0.0000"},
      {INT32_MIN, "-131072.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char buffer[16];
    char* end = Zv_Math_Q14ToText4(c.value, sizeof buffer, buffer);
    EXPECT_STREQ(buffer, c.expected);
    // The returned pointer stands on the terminating NUL, so a caller can append from there.
    EXPECT_EQ(end, buffer + std::strlen(c.expected));
  }
  // Exactly the room for the sign, digits, point, four decimals and the NUL.
  char exact[8];
  // The comma operator runs the conversion first and then passes the array to the comparison.
  EXPECT_STREQ((Zv_Math_Q14ToText4(-(1 << 13), sizeof exact, exact), exact), "-0.5000");
}

TEST(FixedPointDeathTest, Q14ToText4ThatDoesNotFitIsFatal) {
  // One byte less than the eight that "-0.5000" and its NUL need.
  char buffer[7];
  EXPECT_DEATH((void)Zv_Math_Q14ToText4(-(1 << 13), sizeof buffer, buffer), "");
}

}  // namespace
