/*
 * Checks the conversion between attribute text and the integers stored for it. A table drives
 * parse and print: a row is parsed into a variable of its kind's width, compared after widening
 * and, if it succeeded, formatted back. Separate tests cover what the table does not: the
 * destination after a failed parse, fractions allowed by a debug flag, raw scaling, keywords and
 * lists, and output that is cut. Status 0 is success, 22 a refusal and 132 output that did not
 * fit.
 */
#include "plix/model/numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plix/glue/ui_glue.h"

namespace {

using zv::plix::make_length;

enum class Kind { Short, Int, Fixed, ShortFixed, Duration, Length };

// The printed text may differ from the input because formatting has one fixed form: "10 + 20%"
// comes back as "20% + 10".
struct ParseCase {
  Kind kind;
  const char* text;
  int status;
  int64_t value;          // the stored value when status is 0
  const char* printed;    // the format operation's text, or null when not checked
};

// Widening to int64_t lets one table hold signed and unsigned results: a short -32767 keeps its
// sign, while the 32 bits of a length stay non-negative. The result is written on failure too, so
// callers look at the status first.
int parse(Kind kind, const char* text, int64_t* value) {
  const auto n = static_cast<int32_t>(std::strlen(text));
  // Stays in place if no case matches, so a kind without a case fails the rows that expect 0.
  int status = 22;
  switch (kind) {
    case Kind::Short: {
      int16_t v = 0;
      status = parse_short_value(nullptr, text, n, &v);
      *value = v;
      break;
    }
    case Kind::Int: {
      int32_t v = 0;
      status = parse_int_value(nullptr, text, n, &v);
      *value = v;
      break;
    }
    case Kind::Fixed: {
      int32_t v = 0;
      status = parse_fixed_value(nullptr, text, n, &v);
      *value = v;
      break;
    }
    case Kind::ShortFixed: {
      int16_t v = 0;
      status = parse_shortfixed_value(nullptr, text, n, &v);
      *value = v;
      break;
    }
    case Kind::Duration: {
      uint32_t v = 0;
      status = parse_duration_value(nullptr, text, n, &v);
      *value = v;
      break;
    }
    case Kind::Length: {
      uint32_t v = 0;
      status = parse_length_value(nullptr, text, n, &v, "id");
      *value = v;
      break;
    }
  }
  return status;
}

// Narrows the value back to the type its formatter takes. The 64 bytes leave room for the longest
// text in the table, so a nonzero status here is a real failure and not a cut.
std::string print(Kind kind, int64_t value) {
  char out[64];
  switch (kind) {
    case Kind::Short:
      EXPECT_EQ(format_short_value(nullptr, static_cast<int32_t>(value), out, sizeof out), 0);
      break;
    case Kind::Int:
      EXPECT_EQ(format_int_value(nullptr, static_cast<int32_t>(value), out, sizeof out), 0);
      break;
    case Kind::Fixed:
      EXPECT_EQ(format_fixed_value(nullptr, static_cast<int32_t>(value), out, sizeof out), 0);
      break;
    case Kind::ShortFixed:
      EXPECT_EQ(format_shortfixed_value(nullptr, static_cast<int32_t>(value), out, sizeof out), 0);
      break;
    case Kind::Duration:
      EXPECT_EQ(format_duration_value(nullptr, static_cast<uint32_t>(value), out, sizeof out), 0);
      break;
    case Kind::Length:
      EXPECT_EQ(format_length_value(nullptr, static_cast<uint32_t>(value), out, sizeof out), 0);
      break;
  }
  return out;
}

// Pixels come first and percent second, the reverse of the printed order: "50% - 10" is len(-10,
// 50).
constexpr int64_t len(int32_t pixels, int32_t percent, bool relative = false) {
  return make_length(pixels, percent, relative);
}

// Fractions are cut, not rounded, when stored: at scale 256, 127.99 is 32765.44 and becomes 32765.
// The short range is symmetric, so -32768 is refused like 32768. A length adds up its terms and
// limits the sums: 2000% + 48% fails as 2048% does, and so does 32767 + 1. A negated $ leaves no $
// part, so "-$ + 4" is just 4. The text 281474976710656 is 2^48; times 65536 it is 2^64, which
// would wrap to 0 and look like a valid fixed number.
const ParseCase parse_cases[] = {
    {Kind::Short, "32767", 0, 32767, "32767"},
    {Kind::Short, "-32767", 0, -32767, "-32767"},
    {Kind::Short, "32768", 22, 0, nullptr},
    {Kind::Short, "-32768", 22, 0, nullptr},
    {Kind::Short, "1.5", 22, 0, nullptr},  // no fraction at scale 1
    {Kind::Short, "-", 22, 0, nullptr},
    {Kind::Short, "", 22, 0, nullptr},
    {Kind::Int, "2147483647", 0, 2147483647, "2147483647"},
    {Kind::Int, "-2147483647", 0, -2147483647, "-2147483647"},
    {Kind::Int, "2147483648", 22, 0, nullptr},
    {Kind::Int, "99999999999", 22, 0, nullptr},
    {Kind::Int, "+12", 0, 12, "12"},
    {Kind::Int, "12a", 22, 0, nullptr},
    {Kind::Fixed, "1.000009", 0, 0x10000, "1"},
    {Kind::Fixed, "1.5", 0, 0x18000, "1.5"},
    {Kind::Fixed, "5.", 0, 5 * 0x10000, "5"},
    {Kind::Fixed, ".", 0, 0, "0"},
    {Kind::Fixed, "-0.25", 0, -0x4000, "-0.25"},
    {Kind::Fixed, "32767.99999", 0, 0x7FFFFFFF, "32768"},
    {Kind::Fixed, "32768", 22, 0, nullptr},
    {Kind::Fixed, "1.2x", 22, 0, nullptr},
    // Long texts must be refused, not wrapped back into range by the 64-bit product.
    {Kind::Fixed, "4294967295.99999", 22, 0, nullptr},
    {Kind::Fixed, "281474976710656", 22, 0, nullptr},
    {Kind::ShortFixed, "0.5", 0, 128, "0.5"},
    {Kind::ShortFixed, "1.0039", 0, 256, "1"},  // three fraction digits at scale 256
    {Kind::ShortFixed, "127.99", 0, 32765, "127.99"},
    {Kind::ShortFixed, "128", 22, 0, nullptr},
    {Kind::Duration, "2", 0, 2000, "2"},
    {Kind::Duration, "2s", 0, 2000, "2"},
    {Kind::Duration, "1.5", 0, 1500, "1.5"},
    {Kind::Duration, "250ms", 0, 250, "0.25"},
    {Kind::Duration, "1.5ms", 0, 1, "0.001"},
    {Kind::Duration, "2x", 22, 0, nullptr},
    {Kind::Duration, "-1s", 22, 0, nullptr},
    {Kind::Duration, "ms", 22, 0, nullptr},
    {Kind::Length, "100%", 0, len(0, 100), "100%"},
    {Kind::Length, "50% - 10", 0, len(-10, 50), "50% - 10"},
    {Kind::Length, "-5% + 3", 0, len(3, -5), "-5% + 3"},
    {Kind::Length, "$ + 4", 0, len(4, 0, true), "$ + 4"},
    {Kind::Length, "$", 0, len(0, 0, true), "$"},
    {Kind::Length, "$+50%-10", 0, len(-10, 50, true), "$ + 50% - 10"},
    {Kind::Length, "-$ + 4", 0, len(4, 0), "4"},
    {Kind::Length, "-8", 0, len(-8, 0), "-8"},
    {Kind::Length, "10 + 20%", 0, len(10, 20), "20% + 10"},
    {Kind::Length, "  -50%+10 ", 0, len(10, -50), "-50% + 10"},
    {Kind::Length, "--5", 0, len(5, 0), "5"},
    {Kind::Length, "10 20", 22, 0, nullptr},
    {Kind::Length, "50% +", 22, 0, nullptr},
    {Kind::Length, "   ", 22, 0, nullptr},
    {Kind::Length, "1.5", 22, 0, nullptr},
    {Kind::Length, "2048%", 22, 0, nullptr},
    {Kind::Length, "2000% + 48%", 22, 0, nullptr},
    {Kind::Length, "32767 + 1", 22, 0, nullptr},
    {Kind::Length, "99999999999", 22, 0, nullptr},
    {Kind::Length, "10px", 22, 0, nullptr},
};

TEST(Numbers, ParseAndPrintTable) {
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.text);
    int64_t value = 0;
    EXPECT_EQ(parse(c.kind, c.text, &value), c.status);
    // Rows that expect a refusal stop here; the next test checks what a refusal does to the
    // destination.
    if (c.status != 0) continue;
    EXPECT_EQ(value, c.value);
    if (c.printed != nullptr) {
      EXPECT_EQ(print(c.kind, value), c.printed);
    }
  }
}

TEST(Numbers, FailedParseLeavesTheDestination) {
  // Nonzero starting values make an unwanted write visible. 40000 is a well-formed number above
  // 32767, and "5 5" fails at its second term, when a first one has already been read and could
  // leak out as a partial result.
  int16_t s = 77;
  EXPECT_EQ(parse_short_value(nullptr, "40000", 5, &s), 22);
  EXPECT_EQ(s, 77);
  uint32_t length = 0xABCD;
  EXPECT_EQ(parse_length_value(nullptr, "5 5", 3, &length, "x"), 22);
  EXPECT_EQ(length, 0xABCDu);
}

TEST(Numbers, FractionalLengthsAreTruncatedUnderDebugFlag13) {
  PlixContext* context = glue_create_context(nullptr);
  ASSERT_NE(context, nullptr);
  uint32_t v = 0;
  // Without the flag the fractions are refused, as they are with a null context. With it both
  // terms are cut, 10.75 to 10 and 2.5% to 2%.
  EXPECT_EQ(parse_length_value(context, "10.75 + 2.5%", 12, &v, "x"), 22);
  set_debug_flag(context, 13, 1);
  EXPECT_EQ(parse_length_value(context, "10.75 + 2.5%", 12, &v, "x"), 0);
  EXPECT_EQ(v, make_length(10, 2, false));
  (void)glue_destroy_context(context);
}

TEST(Numbers, ScaledNumberKeepsOnlyTheFractionDigitsItsScaleNeeds) {
  // A scale of 1000 needs three fraction digits, so 1.9999 is read as 1.999 and gives 1999, not
  // 2000. At 65536 the fifth digit still counts: 0.00001 scales to 0.66 and is cut to 0, 0.00002
  // to 1.31 and gives 1.
  EXPECT_EQ(parse_scaled_number("1.999", 5, 1000), 1999u);
  EXPECT_EQ(parse_scaled_number("1.9999", 6, 1000), 1999u);
  EXPECT_EQ(parse_scaled_number("0.00001", 7, 65536), 0u);
  EXPECT_EQ(parse_scaled_number("0.00002", 7, 65536), 1u);
  // 0x80000000 is also the refusal value, so exactly -2147483648 cannot be told from a failure;
  // the smallest int in the table is therefore -2147483647.
  EXPECT_EQ(parse_scaled_number("-2147483648", 11, 1), 0x80000000u);
  // A huge scale with many fraction digits overflows 64 bits unless checked.
  EXPECT_EQ(parse_scaled_number("4294967295.9999999999", 21, 0x7FFFFFFF), 0x80000000u);
}

TEST(Numbers, FormatValueSharedKeywordsAndLists) {
  const PlixValueType* types = zv::plix::value_types();
  char out[64];
  const uint32_t filter = lookup_attribute_code("filter", 6);
  EXPECT_EQ(format_value(nullptr, &types[2], filter, 0x8000, out, sizeof out), 0);
  EXPECT_STREQ(out, "undefined");
  EXPECT_EQ(format_value(nullptr, &types[2], filter, 0xE000, out, sizeof out), 0);
  EXPECT_STREQ(out, "none");
  // The filter value is a set of bits: 5 is 1 + 4 and prints two keywords, while 2 has no keyword
  // and is refused.
  EXPECT_EQ(format_value(nullptr, &types[2], filter, 5, out, sizeof out), 0);
  EXPECT_STREQ(out, "image-dither, subpixel-position");
  EXPECT_EQ(format_value(nullptr, &types[2], filter, 2, out, sizeof out), 22);
  const uint32_t repeat = lookup_attribute_code("repeatCount", 11);
  // format_short_value prints the same number as 32767; here the attribute code for repeatCount
  // turns it into a keyword.
  EXPECT_EQ(format_value(nullptr, &types[2], repeat, 0x7FFF, out, sizeof out), 0);
  EXPECT_STREQ(out, "indefinite");
  const uint32_t width = lookup_attribute_code("width", 5);
  EXPECT_EQ(format_value(nullptr, &types[7], width, 0x40000000, out, sizeof out), 0);
  EXPECT_STREQ(out, "inherit");
  // With attribute code 0 the value type alone decides the text.
  EXPECT_EQ(format_value(nullptr, &types[3], 0, 0xE0000000, out, sizeof out), 0);
  EXPECT_STREQ(out, "none");
  EXPECT_EQ(format_value(nullptr, &types[1], 0, 56, out, sizeof out), 0);
  EXPECT_STREQ(out, "_blank");
  EXPECT_EQ(format_value(nullptr, &types[4], 0, 10, out, sizeof out), 0);
  EXPECT_STREQ(out, "click");
  EXPECT_EQ(format_value(nullptr, &types[8], 0, 3, out, sizeof out), 22);  // names need a view

  // The list holds raw 32-bit words, and types[3] reads them as signed, so 0xFFFFFFFE prints as
  // -2.
  const uint32_t values[] = {1, static_cast<uint32_t>(-2), 30};
  EXPECT_EQ(format_value_list(nullptr, &types[3], values, 3, out, sizeof out), 0);
  EXPECT_STREQ(out, "1,-2,30");
  // Five bytes hold four characters and the zero, which is exactly "1,-2"; 132 reports that the
  // rest was left out.
  EXPECT_EQ(format_value_list(nullptr, &types[3], values, 3, out, 5), 132);
  EXPECT_STREQ(out, "1,-2");
}

TEST(Numbers, CutOutputsReport132AndStayTerminated) {
  char out[4];
  // The whole text, "50% - 10", would need nine bytes.
  EXPECT_EQ(format_length_value(nullptr, make_length(-10, 50, false), out, sizeof out), 132);
  EXPECT_STREQ(out, "50%");
  char text[6] = "xxxxx";
  char* cursor = text;
  size_t room = sizeof text;
  // append_text advances the cursor and lowers the room, so calls can be chained. After "ab" four
  // of the six bytes remain, enough for three characters of "cdef" and the zero.
  EXPECT_EQ(append_text(&cursor, &room, "ab"), 0);
  EXPECT_EQ(append_text(&cursor, &room, "cdef"), 132);
  EXPECT_STREQ(text, "abcde");
}

}  // namespace
