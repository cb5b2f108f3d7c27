/*
 * Tests the small C-style helpers of the library: the console error line, bounded string
 * functions, calendar conversion, bitmap row sizes and the option scan. The string helpers and the
 * option scan report problems through the glue, where HookScope or StderrCapture picks them up,
 * and the tests check the returned value as well as the report. The calendar code is checked
 * against fixed dates and then against the C library across the whole 32-bit range. The logging
 * switch is shared by the whole process, so it must be left on.
 */
#include "plix/lib/plixlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

TEST(PrintErrorLine, FormsAndShortenedFileNames) {
  struct Case {
    const char* file;
    const char* message;
    const char* text;
    const char* place;
    const char* expected;
  };
  // Each missing part drops its own piece of the line and no more. A directory is cut off only at
  // a separator near the start: "a/b/c" is cut after index 3 and "D:\src\x" after index 2, while
  // the separators at index 5 in "abcde/x" and index 6 in "D:\src\x" stay.
  const Case cases[] = {
      {"v.gui", "Bad", "x", "p", "PLIX: v.gui:7: Error 2 Bad 'x' in p\r\n"},
      {"v.gui", "Bad", "x", nullptr, "PLIX: v.gui:7: Error 2 Bad 'x'\r\n"},
      {"v.gui", "Bad", nullptr, "p", "PLIX: v.gui:7: Error 2 Bad in p\r\n"},
      {"v.gui", "Bad", nullptr, nullptr, "PLIX: v.gui:7: Error 2 Bad\r\n"},
      {"v.gui", nullptr, "x", nullptr, "PLIX: v.gui:7: Error 2 'x'\r\n"},
      {"v.gui", nullptr, nullptr, "p", "PLIX: v.gui:7: Error 2 in p\r\n"},
      {"v.gui", nullptr, nullptr, nullptr, "PLIX: v.gui:7: Error 2\r\n"},
      {"a/b/c", nullptr, nullptr, nullptr, "PLIX: c:7: Error 2\r\n"},
      {"D:\\src\\x", nullptr, nullptr, nullptr, "PLIX: src\\x:7: Error 2\r\n"},
      {"abcde/x", nullptr, nullptr, nullptr, "PLIX: abcde/x:7: Error 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    StderrCapture capture;
    // The result tells whether the line could be handled, so it is 0 and not the error number that
    // was printed.
    EXPECT_EQ(print_error_line(c.file, 7, 2, c.message, c.text, c.place), 0);
    EXPECT_EQ(capture.text(), c.expected);
  }
  StderrCapture capture;
  // Without a file name nothing is printed at all.
  EXPECT_EQ(print_error_line(nullptr, 7, 2, "Bad", "x", "p"), 22);
  EXPECT_EQ(capture.text(), "");
}

TEST(PrintErrorLine, LoggingSwitchSilencesIt) {
  // The switch returns its former state, which shows that logging was on before this test.
  EXPECT_EQ(set_logging(0), 1);
  StderrCapture capture;
  EXPECT_EQ(print_error_line("v.gui", 1, 2, nullptr, nullptr, nullptr), 0);
  // Switched on again before the check, so that a failure here does not silence later tests.
  EXPECT_EQ(set_logging(1), 0);
  EXPECT_EQ(capture.text(), "");
}

TEST(PlixlibStrings, BoundedCopyAndAppend) {
  struct Case {
    const char* what;
    bool copy;  // strlcpy, else strlcat
    const char* initial;
    const char* src;
    size_t size;
    size_t result;
    const char* after;
    const char* report;  // reported message, or null
  };
  // The result is the length the full text would have had, so a result not below the size means a
  // cut: "ab" and "cde" give 5 with size 4, and "abc" is kept. With no terminator within the size,
  // the size itself counts as the old length (3 + 2 = 5) and the buffer is left alone.
  const Case cases[] = {
      {"append fits", false, "ab", "cd", 8, 4, "abcd", nullptr},
      {"append cut", false, "ab", "cde", 4, 5, "abc", "Truncated output string"},
      {"append nothing", false, "abc", "", 4, 3, "abc", nullptr},
      {"unterminated", false, "abcdef", "xy", 3, 5, "abcdef", "Unterminated destination string"},
      {"copy fits", true, "zzzz", "hi", 8, 2, "hi", nullptr},
      {"copy cut", true, "zzzz", "hello", 3, 5, "he", "Truncated output string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookScope hooks;
    // Larger than the sizes passed in, so the "unterminated" case has no terminator in its first
    // three bytes but is still a valid string for the comparison.
    char buffer[16] = {};
    std::strcpy(buffer, c.initial);
    const size_t result =
        c.copy ? plixlib_strlcpy(buffer, c.src, c.size) : plixlib_strlcat(buffer, c.src, c.size);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(buffer, c.after);
    if (c.report == nullptr) {
      EXPECT_TRUE(hooks.messages.empty());
    } else {
      ASSERT_EQ(hooks.messages.size(), 1u);
      EXPECT_EQ(hooks.messages[0].text, std::string("Error 7 ") + c.report);
      // The report comes from library code and not from a view file, so it carries no position.
      EXPECT_FALSE(hooks.messages[0].has_file);
    }
  }
  EXPECT_EQ(plixlib_strlcat(nullptr, "a", 4), 22u);
  EXPECT_EQ(plixlib_strlcpy(nullptr, "a", 4), 22u);
}

TEST(PlixlibStrings, StrictVariants) {
  char buffer[8] = "ab";
  EXPECT_EQ(plixlib_strcpy_or_null(buffer, "hello", sizeof buffer), buffer);
  // Nine characters do not fit in eight bytes, and the strict copy answers null where the plain
  // one would cut the text.
  EXPECT_EQ(plixlib_strcpy_or_null(buffer, "too long!", sizeof buffer), nullptr);

  StderrCapture capture;
  // Four characters fit in the buffer, but the separate limit is 4 and the length must stay below
  // it. The call reports this and still returns the length.
  EXPECT_EQ(plixlib_strlcpy_strict(buffer, "abcd", sizeof buffer, 4), 4u);  // reaches the limit
  EXPECT_EQ(count_of(capture.text(), "Critical glue error"), 1);

  std::strcpy(buffer, "ab");
  EXPECT_EQ(plixlib_strlcat_strict(buffer, "cd", sizeof buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "abcd");
  // The joined text needs nine bytes with its terminator. A strict append is all or nothing: it
  // returns 0 and leaves the old text.
  EXPECT_EQ(plixlib_strlcat_strict(buffer, "efgh", sizeof buffer, sizeof buffer), 0u);  // cut
  EXPECT_STREQ(buffer, "abcd");  // nothing appended
  EXPECT_EQ(plixlib_strlcat_strict(buffer, "e", sizeof buffer, 4), 0u);  // capacity < size
  EXPECT_STREQ(buffer, "abcd");
}

TEST(PlixlibGmtime, Examples) {
  struct Case {
    int32_t seconds;
    int year, month, day, hour, minute, second, weekday, yday;
  };
  // Years count from 1900 and months from 0. Second -1 must fall on the day before 1970, at
  // 23:59:59, so the division into days has to round down and not toward zero. The value 951782400
  // is 29 February 2000, a leap day although the year divides by 100, and day 31 + 28 = 59 of its
  // year.
  const Case cases[] = {
      {0, 70, 0, 1, 0, 0, 0, 4, 0},
      {-1, 69, 11, 31, 23, 59, 59, 3, 364},
      {951782400, 100, 1, 29, 0, 0, 0, 2, 59},
      {INT32_MIN, 1, 11, 13, 20, 45, 52, 5, 346},
      {INT32_MAX, 138, 0, 19, 3, 14, 7, 2, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    struct tm out {};
    ASSERT_EQ(plixlib_gmtime(c.seconds, &out), &out);
    EXPECT_EQ(out.tm_year, c.year);
    EXPECT_EQ(out.tm_mon, c.month);
    EXPECT_EQ(out.tm_mday, c.day);
    EXPECT_EQ(out.tm_hour, c.hour);
    EXPECT_EQ(out.tm_min, c.minute);
    EXPECT_EQ(out.tm_sec, c.second);
    EXPECT_EQ(out.tm_wday, c.weekday);
    EXPECT_EQ(out.tm_yday, c.yday);
    EXPECT_EQ(out.tm_isdst, 0);
  }
  EXPECT_EQ(plixlib_gmtime(0, nullptr), nullptr);
}

TEST(PlixlibGmtime, AgreesWithTheCLibraryOverThe32BitRange) {
  // A prime step visits every time of day and every day of the year many times over.
  for (int64_t s = INT32_MIN; s <= INT32_MAX; s += 86413 * 7 + 1) {
    // The loop counter has 64 bits so that it can step past INT32_MAX and end; a 32-bit one would
    // overflow. Each step is a week and 92 seconds, so the time of day shifts from one sample to
    // the next.
    const time_t t = static_cast<time_t>(s);
    struct tm expected {};
    // The reentrant form writes to its own structure, so the two results cannot share storage.
    ASSERT_NE(gmtime_r(&t, &expected), nullptr);
    struct tm got {};
    ASSERT_NE(plixlib_gmtime(static_cast<int32_t>(s), &got), nullptr);
    ASSERT_EQ(got.tm_year, expected.tm_year) << s;
    ASSERT_EQ(got.tm_mon, expected.tm_mon) << s;
    ASSERT_EQ(got.tm_mday, expected.tm_mday) << s;
    ASSERT_EQ(got.tm_hour, expected.tm_hour) << s;
    ASSERT_EQ(got.tm_min, expected.tm_min) << s;
    ASSERT_EQ(got.tm_sec, expected.tm_sec) << s;
    ASSERT_EQ(got.tm_wday, expected.tm_wday) << s;
    ASSERT_EQ(got.tm_yday, expected.tm_yday) << s;
  }
}

TEST(PlixlibTime, MatchesTheSystemClock) {
  int64_t stored = 0;
  const int64_t now = plixlib_time(nullptr, &stored);
  EXPECT_EQ(now, stored);
  // The two clocks are read one after the other and may fall in different seconds, hence the
  // tolerance.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST(BitmapGeometry, StrideOfAlignedRows) {
  struct Case {
    uint32_t format, border, width, height;
    uint32_t right, bottom, stride;
  };
  // Rows are rounded up to a multiple of 4 bytes: in the first format 3 pixels take 9 bytes and
  // get 12, and 5 take 15 and get 16. The border is added once to each dimension, so 5 by 4 with
  // border 1 ends at 6 and 5.
  const Case cases[] = {
      {0x1180888, 0, 3, 2, 3, 2, 12},
      {0x1180888, 0, 5, 2, 5, 2, 16},
      {0x80008, 1, 5, 4, 6, 5, 8},
      {0x208888, 0, 348, 250, 348, 250, 1392},
  };
  for (const Case& c : cases) {
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t stride = 0;
    EXPECT_EQ(bitmap_geometry(c.format, c.border, c.width, c.height, &right, &bottom, &stride), 0);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(bottom, c.bottom);
    EXPECT_EQ(stride, c.stride);
  }
  uint32_t stride = 0;
  // The right and bottom outputs may be null when only the stride is wanted: 2 pixels of 4 bytes
  // make 8.
  EXPECT_EQ(bitmap_geometry(0x208888, 0, 2, 2, nullptr, nullptr, &stride), 0);
  EXPECT_EQ(stride, 8u);
}

TEST(ScanOptions, ReportsOptionsNotCompiledIn) {
  HookScope hooks;
  // Writable arrays, because argv takes pointers to non-const characters.
  char autotest[] = "--autotest";
  char rom[] = "--create-rom-files";
  char other[] = "--other";
  char* argv[] = {autotest, other, rom};
  // The scan begins at index 0, so the first entry is treated as an option and not as a program
  // name. Unsupported options are reported in order but do not make the call fail, and "--other"
  // passes without a report.
  EXPECT_EQ(scan_options(3, argv), 0);
  ASSERT_EQ(hooks.messages.size(), 2u);
  EXPECT_EQ(hooks.messages[0].text, "Error 22 Compiled WITHOUT_AUTOTEST");
  EXPECT_EQ(hooks.messages[1].text, "Error 22 Compiled WITHOUT_CREATE_ROM_FILES");
}

}  // namespace
}  // namespace zv::plix::test
