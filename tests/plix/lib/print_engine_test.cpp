/*
 * Checks a bounded printf-style formatter against literal strings, against snprintf where the two
 * are meant to agree, and a 64-bit ratio helper against a table. Two variadic helpers turn a
 * format and its arguments into a std::string: p for plain text, print for a chosen buffer size
 * and the returned length. The literal tables hold the results where the formatter goes its own
 * way, so an edit there changes the specification, not just a test.
 */
#include "plix/lib/print_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "plix/lib/platform.h"

namespace zv::plix::test {
namespace {

// The engine's output and its returned length for a buffer of `size` bytes.
struct Printed {
  std::string text;
  // What the engine returned, which exceeds the size of text when the buffer was too small.
  int length;
};

// The string has one byte more than the engine is told about and is filled with '#', so a missing
// terminator shows up as stray '#' characters in text. For size 0 the engine gets a null pointer,
// and the empty text is supplied here.
Printed print(size_t size, const char* format, ...) {
  std::string buffer(size + 1, '#');
  va_list args;
  va_start(args, format);
  const int length = vprint_to_buffer(size > 0 ? buffer.data() : nullptr, size, format, args);
  va_end(args);
  if (size == 0) return {"", length};
  return {std::string(buffer.c_str()), length};
}

// The length is dropped, so a result cut at 511 characters would go unnoticed. The longest one
// here is the largest double with two decimals: 309 digits, a point and 2 more, 312 characters.
std::string p(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vprint_to_buffer(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

TEST(PrintEngine, Examples) {
  struct Case {
    std::string got;
    const char* expected;
  };
  // Several rows differ from C on purpose: exact ties round away from zero (2.25 gives 2.3, 2.5
  // gives 3), %hd does not narrow while %hhd does, zeros also pad %s and %c, and an unsupported
  // letter prints itself and takes no argument. A negative * width left-justifies, and a negative
  // * precision counts as none. Grouping commas also split the zeros that a precision adds: 9876
  // with precision 6 becomes 009,876.
  const Case cases[] = {
      {p("%'d", 987654), "987,654"},
      {p("%'10d|", 987654), "   987,654|"},
      {p("%'d", -1234567), "-1,234,567"},
      {p("%.0d", 0), "0"},
      {p("%5.1f", 2.25), "  2.3"},
      {p("%f", -0.00000005), "-0.000000"},
      {p("%e %d", 5), "e 5"},  // e takes no argument: d gets it
      {p("%5g|", 1.0), "    g|"},
      {p("%hd", 65536), "65536"},
      {p("%05s", "ab"), "000ab"},
      {p("%05c", 'x'), "0000x"},
      {p("%1s", "long"), "long"},
      {p("%*d|", -4, 7), "7   |"},
      {p("%.*d", -3, 0), "0"},
      {p("%hhd", 0x1FF), "-1"},
      {p("%hhu", 0x1FF), "255"},
      {p("%'.6d", 9876), "009,876"},
      {p("%p", nullptr), "0"},
      {p("%P", reinterpret_cast<void*>(0x1A2B)), "0x1a2b"},
      {p("%p", reinterpret_cast<void*>(0x123456789AB)), "0x123456789ab"},
      {p("%s", static_cast<const char*>(nullptr)), "(null)"},
      {p("%.2s", "abcdef"), "ab"},
      {p("%f %F", NAN, -INFINITY), "nan -INF"},
      {p("%+f", -NAN), "-nan"},
      {p("%#.0f", 3.0), "3."},
      {p("%.0f", 2.5), "3"},
      {p("%06.2f", -1.5), "-01.50"},
      {p("%#o %#x %#X %#x", 8, 255, 255, 0), "010 0xff 0XFF 0"},
      {p("%ld %zu %td", -5000000000L, size_t{5000000000}, ptrdiff_t{-5000000000}),
       "-5000000000 5000000000 -5000000000"},
      {p("%lu", 0xFFFFFFFFFFFFFFFFul), "18446744073709551615"},
      {p("%jd %lld", intmax_t{INT64_MIN}, -1LL), "-9223372036854775808 -1"},
      {p("%Lf", 1.5), "1.500000"},
      {p("%%|%5%"), "%|    %"},
      {p("%.0f", 18446744073709551616.0), "18446744073709551616"},
      {p("%.1f", -1e20), "-100000000000000000000.0"},
      {p("abc%"), "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// 2^64 is the first value that no longer fits a uint64_t, so the digits from there on cannot come
// from an integer conversion.
TEST(PrintEngine, MagnitudesFrom2To64AreExactNotConvertedToAnInteger) {
  for (double value : {18446744073709551616.0, 3.5e19, -1e25, 1.2345e100, 1e300,
                       std::numeric_limits<double>::max()}) {
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.2f", value);
    EXPECT_EQ(p("%.2f", value), expected);
  }
}

TEST(PrintEngine, BoundedOutputReturnsTheFullLength) {
  struct Case {
    Printed got;
    const char* text;
    int length;
  };
  // The text keeps size - 1 characters and the terminator, while the length counts the whole
  // result. 1234567890123 has 13 digits: 10 bytes hold nine of them, and 13 is still returned.
  const Case cases[] = {
      {print(10, "%lld", 1234567890123LL), "123456789", 13},
      {print(2, "abc"), "a", 3},
      {print(1, "abc"), "", 3},
      {print(0, "abc"), "", 3},
      {print(5, "%'d", 987654), "987,", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.text, c.text);
    EXPECT_EQ(c.got.length, c.length);
  }
}

TEST(PrintEngine, AgreesWithSnprintfOnSharedConversions) {
  const char* int_formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d",
                               "%8.3d", "%-+8d|", "%u", "%x", "%X", "%o", "%#x", "%#o",
                               "%08x", "%-#10X|", "%+5.2d"};
  const int int_values[] = {0, 1, -1, 7, 42, -42, 1000, 65535, 65536, -99999, INT32_MAX,
                            INT32_MIN, 0x1A2B3C};
  for (const char* format : int_formats) {
    for (int value : int_values) {
      // Zero with a precision is not compared with snprintf; the Examples table has its own row
      // for %.0d.
      if (std::string(format).find('.') != std::string::npos && value == 0) continue;
      char expected[64];
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(p(format, value), expected) << format << " " << value;
    }
  }
  const char* wide_formats[] = {"%lld", "%llu", "%llx", "%20lld|", "%-20lld|", "%ld", "%lx"};
  const long long wide_values[] = {0, -1, INT64_MAX, INT64_MIN, 1234567890123LL};
  for (const char* format : wide_formats) {
    for (long long value : wide_values) {
      char expected[64];
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(p(format, value), expected) << format << " " << value;
    }
  }
  const char* float_formats[] = {"%f", "%.0f", "%.1f", "%.3f", "%10.2f", "%-10.2f|", "%+.2f",
                                 "% .4f", "%010.3f", "%F"};
  // Values whose decimal expansion at these precisions is not a binary tie.
  const double float_values[] = {0.0, 1.0, -1.0, 3.14159, -2.71828, 123456.789, 0.001,
                                 1e15, -1e-7, 9.99999, 0.3};
  for (const char* format : float_formats) {
    for (double value : float_values) {
      char expected[64];
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(p(format, value), expected) << format << " " << value;
    }
  }
  const char* text_formats[] = {"%s", "%8s|", "%-8s|", "%.3s", "%c", "%3c|", "%-3c|"};
  for (const char* format : text_formats) {
    char expected[64];
    // The argument's type must match the conversion, as nothing converts it on the way through the
    // variable arguments; hence one branch passes a char and the other a string.
    if (std::string(format).find('c') != std::string::npos) {
      std::snprintf(expected, sizeof expected, format, 'q');
      EXPECT_EQ(p(format, 'q'), expected) << format;
    } else {
      std::snprintf(expected, sizeof expected, format, "hello");
      EXPECT_EQ(p(format, "hello"), expected) << format;
    }
  }
}

TEST(PrintEngine, FrontEndFormatsTheSame) {
  char buffer[32];
  EXPECT_EQ(print_to_buffer(buffer, sizeof buffer, "%s=%'u", "n", 1234567u), 11);
  EXPECT_STREQ(buffer, "n=1,234,567");
}

TEST(Ratio64, ExamplesAndRefusals) {
  struct Case {
    uint64_t a, b, c, d;
    uint32_t s;
    int result;
    uint32_t whole, fraction;
  };
  // The result is a * b / (c * d), split into a whole part and a fraction in units of 1/s. 7 / 2
  // with scale 1000 gives 3 and 500; 2 / 3 gives 0 and 667, rounded. 999 / 1000 with scale 1
  // rounds the fraction up to a full unit, which carries into the whole: 1 and 0.
  const Case cases[] = {
      {1, 7, 1, 2, 1000, 1, 3, 500},
      {2, 1, 3, 1, 1000, 1, 0, 667},
      {1, 999, 1, 1000, 1, 1, 1, 0},
      {1, 1, 0, 5, 1000, 0, 0xAA, 0xBB},                     // zero divisor
      {1, 1, 1, 1, 0, 0, 0xAA, 0xBB},                        // zero scale
      {UINT64_MAX, 2, 1, 1, 10, 0, 0xAA, 0xBB},              // product overflows
      {1ull << 33, 1, 1, 1, 10, 0, 0xAA, 0xBB},              // whole above 32 bits
      {999999, 1, 1000000, 1, 1000, 1, 1, 0},                // fraction rounds up to whole
      {UINT64_MAX / 2, 1, UINT64_MAX - 2, 1, 1000, 0, 0xAA, 0xBB},  // scaled remainder overflows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    // Marker values that a refused call must leave as they are, which is why the rows with result
    // 0 expect 0xAA and 0xBB.
    uint32_t whole = 0xAA;
    uint32_t fraction = 0xBB;
    EXPECT_EQ(ratio64(c.a, c.b, c.c, c.d, c.s, &whole, &fraction), c.result);
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(fraction, c.fraction);
  }
}

}  // namespace
}  // namespace zv::plix::test
