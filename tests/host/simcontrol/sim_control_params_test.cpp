/*
 * Checks how request parameters in JSON become fields, numbers, ids and array elements. Two kinds
 * of test do the work: tables that fix the accepted forms and limits, and comparisons that run two
 * routes over the same input and demand equal results. The first comparison sets read_number
 * against read_field followed by parse_decimal; the second sets fields read through a JsonIndex
 * against the same fields read from plain text, over random requests. A change to one route
 * therefore has to be made in the other too.
 */
#include "host/simcontrol/sim_control_params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zv::simcontrol;

// The standard strtod would accept nan, inf, hexadecimal, exponents and leading blanks, so handing
// it the text unchecked would let many of these cases through.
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
  // With a size of 32, 31 characters are the longest field that fits. One more digit, or the two
  // characters of a leading "0.", makes the field too long and has to give the missing-or-too-long
  // error.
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
    // The 32 has to match the limit inside read_number, or the two routes would disagree on the
    // long digit strings.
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
      // Compared exactly, not with a tolerance, because both routes must round alike.
      // 9007199254740993 is 2^53 + 1, which no double can hold, so it shows a difference in
      // rounding.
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

// A field that names a file is refused whole rather than cut at an escaped NUL.
TEST(SimControlFields, NameFieldsHoldingNulAreRefused) {
  // read_field would return "a" for this text, and a name cut like that could point to a different
  // file. An escaped NUL at the very end is refused as well.
  EXPECT_EQ(read_name_field(R"({"f":"a\u0000b"})", "f", 32), std::nullopt);
  EXPECT_EQ(read_name_field(R"({"f":"a\u0000"})", "f", 32), std::nullopt);
  EXPECT_EQ(read_name_field(R"({"f":"in.txt"})", "f", 32), "in.txt");
  EXPECT_EQ(read_name_field(R"({"f":"\u00e9"})", "f", 32), "\xc3\xa9");
  EXPECT_EQ(read_name_field(R"({"g":"x"})", "f", 32), std::nullopt);
}

TEST(SimControlNumbers, IntegersAreRangeCheckedBeforeConversion) {
  EXPECT_EQ(parse_leading_integer("120", -10, 200), 120);
  // Reading stops at the first character that is not a digit, so the fraction is dropped, not
  // rounded.
  EXPECT_EQ(parse_leading_integer("12.9", -10, 200), 12);
  EXPECT_EQ(parse_leading_integer("-7", -10, 200), -7);
  EXPECT_FALSE(parse_leading_integer("201", -10, 200));
  // This value exceeds even an unsigned 64-bit integer, so converting before checking could wrap
  // it into the allowed range.
  EXPECT_FALSE(parse_leading_integer("99999999999999999999", INT32_MIN, INT32_MAX));
  EXPECT_FALSE(parse_leading_integer("x1", -10, 200));
}

TEST(SimControlNumbers, BuildIdsAreOneToSixteenHexDigits) {
  EXPECT_EQ(parse_hex64("00000000000000FF"), 255u);
  EXPECT_EQ(parse_hex64("ffffffffffffffff"), UINT64_MAX);
  // A seventeenth digit would overflow 64 bits. The prefix and the sign below are refused too,
  // although strtoull would accept both.
  EXPECT_FALSE(parse_hex64("1ffffffffffffffff"));
  EXPECT_FALSE(parse_hex64("0x10"));
  EXPECT_FALSE(parse_hex64("-1"));
  EXPECT_FALSE(parse_hex64("12g4"));
  EXPECT_FALSE(parse_hex64(""));
}

TEST(SimControlNumbers, UuidsNeedTheDashedForm) {
  const auto uuid = parse_uuid("0000002a-0000-4000-8000-000000d4e9a2");
  ASSERT_TRUE(uuid);
  // Bytes are stored in the order of the text: the first group, 0000002a, fills bytes 0 to 3, so
  // 0x2a lands in byte 3.
  EXPECT_EQ((*uuid)[3], 0x2a);
  EXPECT_EQ((*uuid)[15], 0xa2);
  EXPECT_FALSE(parse_uuid("0000002a00004000800000000d4e9a2"));
  EXPECT_FALSE(parse_uuid("0000002a-0000-4000-8000-000000d4e9ag"));
  EXPECT_FALSE(parse_uuid("0000002a-0000-4000-8000_000000d4e9a2"));
}

// What the readers give for one set of fields: the text fields, the numbers with their
// errors, elements by index, and every element of "readings" as the cursor hands it out
// with the numbers read from it.
std::vector<std::string> readings_of(const Fields& params) {
  std::vector<std::string> out;
  const auto text = [](const std::optional<std::string>& value) {
    return value ? "[" + *value + "]" : std::string("none");
  };
  const auto number = [](const Fields& fields, std::string_view key) {
    std::string error;
    const auto value = read_number(fields, key, error);
    if (!value) return error;
    char bits[40];  // every bit of the value
    // %a writes the double exactly in hexadecimal, so two values that differ in the last bit, or 0
    // and -0, give different strings.
    std::snprintf(bits, sizeof bits, "%a", *value);
    return std::string(bits);
  };
  // The size of 8 is small on purpose for the comparison: "hrm" fits, while "accelerometer" has 13
  // characters and gives none.
  out.push_back(text(read_field(params, "sensor", 8)));
  out.push_back(number(params, "x"));
  for (int32_t index = 0; index < 3; ++index) {
    out.push_back(text(read_element(params, "quaternion", index, 16)));
  }
  zv::codec::JsonIndexedValue indexed;
  const zv::codec::JsonFound found = params.find("readings", -1, &indexed);
  out.push_back("readings " + std::to_string(found.status));
  ElementCursor cursor(found, indexed);
  out.push_back(cursor.is_array() ? "array" : "not an array");
  char copy[48];
  // The generator makes at most three elements, so eight rounds also compare what the cursor
  // returns when it is asked again after the end.
  for (int n = 0; n < 8; ++n) {
    Fields element(nullptr);
    const int32_t status = cursor.next(copy, sizeof copy, element);
    out.push_back("element " + std::to_string(status));
    // A status other than 0 leaves no element to read, but the loop goes on, so the elements after
    // a rejected one are compared as well.
    if (status != 0) continue;
    out.push_back(std::string("first ") + element.text()[0]);
    out.push_back(number(element, "timestamp"));
    out.push_back(number(element, "x"));
    out.push_back(text(read_field(element, "present", 6)));
  }
  return out;
}

// The sensor handler reads an indexed request's fields in place: on random parameters (short
// and long readings, elements that are no objects, fields missing, misspelt or odd) every
// reader and the element cursor give what they give over the text.
TEST(SimControlFields, IndexedFieldsReadAsTheirText) {
  const char* fields[] = {R"("timestamp":1000)", R"("x":0.981)", R"("x":-0.12 )", R"("x":1e5)",
                          R"("x":"7")", R"("x":"seven")", R"("present":true)",
                          R"("present":"false")", R"("timestamp":12345678901234567890)",
                          R"("quaternion":[0.5,-1,"x"])", R"("x":{"x":2})", R"("y":[])",
                          R"("note":"a long text to make a reading that does not fit")",
                          R"("x":+3)", R"("x":-0)", R"("x":1.)", R"("x":.5)", R"("x":-.)",
                          R"("x":0.1234567890123456)", R"("x":9007199254740993)",
                          R"("x":9007199254740992)", R"("x":123456789012345.6)",
                          R"("timestamp":0.30000000000000004)", R"("x":1.5x)",
                          R"("x":00000000000000000000000000000001)"};
  const char* others[] = {R"("")", "5", "null", R"("text")", "[1,2]", "{}", "tru"};
  // The fixed seed gives the same requests on each run with the same standard library, so a
  // failing case can be repeated.
  std::mt19937 random(40);
  // Returns 0 to count - 1. The count has to be at least 1, since 0 - 1 would wrap to the largest
  // size_t.
  const auto pick = [&random](size_t count) {
    return std::uniform_int_distribution<size_t>(0, count - 1)(random);
  };
  zv::codec::JsonIndex index(512);
  int indexed = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string params = "{";
    if (pick(4) != 0) params += R"("sensor":")" + std::string(pick(2) ? "hrm" : "accelerometer") + "\",";
    if (pick(3) == 0) params += std::string(fields[pick(std::size(fields))]) + ",";
    params += R"("readings":)";
    // One request in eight takes its readings from the odd values, and one array element in six
    // does the same further down, to reach the paths for things that are no array or no object.
    if (pick(8) == 0) {
      params += others[pick(std::size(others))];
    } else {
      params += "[";
      const size_t count = pick(4);
      for (size_t n = 0; n < count; ++n) {
        if (n != 0) params += pick(2) ? "," : " , ";
        if (pick(6) == 0) {
          params += others[pick(std::size(others))];
          continue;
        }
        params += "{";
        const size_t members = pick(4);
        for (size_t m = 0; m < members; ++m) {
          params += (m != 0 ? "," : "") + std::string(fields[pick(std::size(fields))]);
        }
        params += "}";
      }
      params += "]";
    }
    params += "}";
    SCOPED_TRACE(params);
    // Text that the index cannot be built from is skipped, because there is then nothing to
    // compare with. The count checked after the loop keeps the test from passing with most
    // requests skipped.
    if (!index.build(params.c_str(), static_cast<uint32_t>(params.size()))) continue;
    ++indexed;
    EXPECT_EQ(readings_of(Fields(index.root())), readings_of(Fields(params.c_str())));
    // Stops at the first difference, so the trace shows a single request and not up to 2000 of
    // them.
    if (HasFailure()) return;
  }
  EXPECT_GT(indexed, 1500);
}

}  // namespace
