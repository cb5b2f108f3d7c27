#include "host/simcontrol/sim_control_params.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// A number field gives what copying the field out and converting the copy gives, with the
// same error for every way the field can fail.
TEST(SimControlNumbers, NumberFieldsReadAsTheirCopiedText) {
  const std::string long_digits(31, '7');
  const std::string texts[] = {
      R"({"x":1.5})", R"({"x": 1.5})", R"({"x":1.5 ,"y":2})", R"({"x":-0.981})",
      R"({"x":+4})", R"({"x":.5})", R"({"x":5.})", R"({"x":-})", R"({"x":.})",
      R"({"x":1e3})", R"({"x":1.2.3})", R"({"x":12abc})", R"({"x":"2.5"})",
      R"({"x":"2.5x"})", R"({"x":[1]})", R"({"x":{"y":1}})", R"({"x":true})", R"({"x":1.5)",
      R"([{"x":7}])", R"({"a":{"x":3},"x":4})", R"({"x"  :  8})", R"({"y":1})",
      "{\"x\":" + long_digits + "}", "{\"x\":" + long_digits + "7}",
      "{\"x\":0." + long_digits + "}", R"({"x":179769313486231570000000000000.5})",
      R"({"x":9007199254740993})", R"({"x":-0.1234567890123456})", R"({"x":0.00000000000000000000001})",
      R"({"x":-0})", R"({"x":123456789.98765432})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string want_error;
    std::optional<double> want;
    if (const auto field = read_field(text.c_str(), "x", 32)) {
      want = parse_decimal(*field);
      if (!want) want_error = "x field not a valid number";
    } else {
      want_error = "x field missing, too long, or too few members";
    }
    std::string error;
    const auto value = read_number(text.c_str(), "x", error);
    ASSERT_EQ(value.has_value(), want.has_value());
    if (value) {
      EXPECT_EQ(*value, *want);
    }
    EXPECT_EQ(error, want_error);
  }
}

// A field is its value's text: a string unescaped and cut at an escaped NUL, anything else
// as it stands; nothing when absent, malformed or not shorter than the size asked for.
TEST(SimControlFields, FieldTextTable) {
  struct Case {
    const char* params;
    uint32_t size;
    std::optional<std::string> field;
  };
  const Case cases[] = {
      {R"({"f":"gps"})", 32, "gps"},
      {R"({"f":"a\u0000b"})", 32, "a"},
      {R"({"f":"\u00e9t\u00e9"})", 32, "\xc3\xa9t\xc3\xa9"},
      {R"({"f":"1234567"})", 8, "1234567"},
      {R"({"f":"12345678"})", 8, std::nullopt},
      {R"({"f":[1, "x"]})", 32, R"([1, "x"])"},
      {R"({"f":true})", 32, "true"},
      {R"({"f": -2.5 })", 32, "-2.5"},
      {R"({"g":1})", 32, std::nullopt},
      {R"({"f":"open)", 32, std::nullopt},
      {R"({"f":"x"})", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(read_field(c.params, "f", c.size), c.field);
  }
  EXPECT_EQ(read_field(nullptr, "f", 32), std::nullopt);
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
