#include "host/simcontrol/sim_control_params.h"

#include <gtest/gtest.h>

namespace {

using namespace zv::simcontrol;

TEST(SimControlNumbers, OnlyPlainDecimalsAreNumbers) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  const Case cases[] = {
      {"0.5", true, 0.5},  {"-9.81", true, -9.81}, {"39.2266", true, 39.2266},
      {"+3", true, 3.0},   {"12", true, 12.0},     {"nan", false, 0},
      {"inf", false, 0},   {"-infinity", false, 0}, {"0x1p3", false, 0},
      {"1e5", false, 0},   {"", false, 0},         {"-", false, 0},
      {".", false, 0},     {"1.2.3", false, 0},    {" 1", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_decimal(c.text);
    ASSERT_EQ(value.has_value(), c.valid);
    if (c.valid) {
      EXPECT_DOUBLE_EQ(*value, c.value);
    }
  }
}

TEST(SimControlNumbers, IntegersAreRangeCheckedBeforeConversion) {
  EXPECT_EQ(parse_leading_integer("120", -10, 200), 120);
  EXPECT_EQ(parse_leading_integer("12.9", -10, 200), 12);
  EXPECT_EQ(parse_leading_integer("-7", -10, 200), -7);
  EXPECT_FALSE(parse_leading_integer("201", -10, 200));
  EXPECT_FALSE(parse_leading_integer("99999999999999999999", INT32_MIN, INT32_MAX));
  EXPECT_FALSE(parse_leading_integer("x1", -10, 200));
}

TEST(SimControlNumbers, BuildIdsAreOneToSixteenHexDigits) {
  EXPECT_EQ(parse_hex64("00000000000000FF"), 255u);
  EXPECT_EQ(parse_hex64("ffffffffffffffff"), UINT64_MAX);
  EXPECT_FALSE(parse_hex64("1ffffffffffffffff"));
  EXPECT_FALSE(parse_hex64("0x10"));
  EXPECT_FALSE(parse_hex64("-1"));
  EXPECT_FALSE(parse_hex64("12g4"));
  EXPECT_FALSE(parse_hex64(""));
}

TEST(SimControlNumbers, UuidsNeedTheDashedForm) {
  const auto uuid = parse_uuid("0000002a-0000-4000-8000-000000d4e9a2");
  ASSERT_TRUE(uuid);
  EXPECT_EQ((*uuid)[3], 0x2a);
  EXPECT_EQ((*uuid)[15], 0xa2);
  EXPECT_FALSE(parse_uuid("0000002a00004000800000000d4e9a2"));
  EXPECT_FALSE(parse_uuid("0000002a-0000-4000-8000-000000d4e9ag"));
  EXPECT_FALSE(parse_uuid("0000002a-0000-4000-8000_000000d4e9a2"));
}

}  // namespace
