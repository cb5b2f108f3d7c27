/*
 * Checks that the bounded random draw includes both ends, is roughly even, and dies for a bound
 * above 0x7FFF.
 */
#include "base/util/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

TEST(Random, StaysInRangeAndReachesBothEnds) {
  std::srand(12345);
  std::array<int, 7> counts{};
  for (int i = 0; i < 7000; ++i) {
    const uint16_t value = Zv_Random_Get(6);
    // Has to stop the test before the value is used as an index: bound 6 gives seven slots, 0 to
    // 6.
    ASSERT_LE(value, 6);
    ++counts[value];
  }
  // Uniform within generous bounds: each of the seven values about 1,000 times.
  for (int count : counts) {
    EXPECT_GT(count, 700);
    EXPECT_LT(count, 1300);
  }
  for (int i = 0; i < 1000; ++i) ASSERT_LE(Zv_Random_Get(0x7FFF), 0x7FFF);
  EXPECT_EQ(Zv_Random_Get(0), 0);
}

TEST(RandomDeathTest, BoundAboveFifteenBitsIsFatal) {
  EXPECT_DEATH(static_cast<void>(Zv_Random_Get(0x8000)), "");
}

}  // namespace
