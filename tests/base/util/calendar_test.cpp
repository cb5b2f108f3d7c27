/*
 * Checks conversions between calendar dates, Julian day numbers and Unix seconds, and the
 * comparison of 32-bit times that may wrap around. Expected values are fixed constants, so the
 * results do not depend on the day the test runs. Only the local-date test touches shared state,
 * the process's TZ variable, and it puts that back before it checks anything.
 */
#include "base/util/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(Calendar, JulianDayNumbersRoundTrip) {
  struct Case {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint32_t jdn;
  };
  // The dates sit around the leap-year rules: 2000 has a 29 February, while 1900 has none, so its
  // 1 March is day 60 of the year.
  const Case cases[] = {
      {1970, 1, 1, 2440588}, {2000, 2, 29, 2451604}, {2000, 1, 1, 2451545},
      {1900, 3, 1, 2415080}, {2100, 2, 28, 2488128}, {2024, 12, 31, 2460676},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << int{c.month} << "-" << int{c.day});
    uint32_t jdn = 0;
    Zvutil_Time_DateToJulianDay(c.year, c.month, c.day, &jdn);
    EXPECT_EQ(jdn, c.jdn);
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    Zvutil_Time_JulianDayToDate(c.jdn, &year, &month, &day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
  Zvutil_Time_JulianDayToDate(2440588, nullptr, nullptr, nullptr);  // outputs may be null
}

TEST(Calendar, UnixTimeAndWeekdays) {
  uint32_t t = 1;
  Zvutil_Time_MakeUnixTime(2000, 1, 1, 0, 0, 0, &t);
  // 2000-01-01 is 2451545 - 2440588 = 10957 days after the epoch, times 86400 seconds.
  EXPECT_EQ(t, 946684800u);
  Zvutil_Time_MakeUnixTime(2038, 1, 19, 3, 14, 8, &t);
  // This is 2 to the power 31, one more than a signed 32-bit time can hold.
  EXPECT_EQ(t, 2147483648u);
  Zvutil_Time_MakeUnixTime(2000, 1, 1, 0, 0, 0, nullptr);

  // Weekdays count from Monday as 0 to Sunday as 6, unlike tm_wday, which starts at Sunday.
  EXPECT_EQ(Zvutil_Time_DayOfWeek(1970, 1, 1), 3);  // Thursday
  EXPECT_EQ(Zvutil_Time_DayOfWeek(2024, 6, 17), 0);  // Monday
  EXPECT_EQ(Zvutil_Time_DayOfWeek(2024, 6, 23), 6);  // Sunday

  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Zvutil_Time_ToUtcDate(951827696u, &year, &month, &day, &hour, &minute, &second);
  EXPECT_EQ(year, 2000);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 29);
  EXPECT_EQ(hour, 12);
  EXPECT_EQ(minute, 34);
  EXPECT_EQ(second, 56);

  EXPECT_TRUE(Zvutil_Time_IsSameDay(946684800u, 946684800u + 86399));
  // One second apart but on either side of midnight UTC, so closeness alone does not make the same
  // day.
  EXPECT_FALSE(Zvutil_Time_IsSameDay(946684800u - 1, 946684800u));
}

TEST(Calendar, LocalDateFollowsTheHostTimeZone) {
  const char* saved = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards saved is
  // only compared with null.
  const std::string saved_tz = saved != nullptr ? saved : "";
  // POSIX TZ strings give the offset to add to local time to get UTC, so the sign is the reverse
  // of the usual notation.
  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  tzset();
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The input is 23:00 UTC on 31 December 1999; two hours east, that is 01:00 on 1 January 2000.
  Zvutil_Time_ToLocalDate(946684800u - 3600, &year, &month, &day, &hour, &minute, &second);
  if (saved != nullptr) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(year, 2000);
  EXPECT_EQ(month, 1);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(hour, 1);
  EXPECT_EQ(minute, 0);
}

TEST(Calendar, WrapSafeOrder) {
  struct Case {
    uint32_t a;
    uint32_t b;
    bool after;
    bool after_or_equal;
  };
  // The order follows the wrapped difference a - b: 5 - 0xFFFFFFF0 is 21, so 5 is later.
  // Differences up to 0x7FFFFFFF count as after; exactly half the range, 0x80000000, does not.
  const Case cases[] = {
      {5, 0xFFFFFFF0u, true, true},       {0xFFFFFFF0u, 5, false, false},
      {10, 9, true, true},                {9, 10, false, false},
      {7, 7, false, true},                {0x80000000u, 0, false, false},
      {0x7FFFFFFFu, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(Zvutil_Time_IsAfter(c.a, c.b), c.after);
    EXPECT_EQ(Zvutil_Time_IsAfterOrEqual(c.a, c.b), c.after_or_equal);
    EXPECT_EQ(Zvutil_Time_IsBefore(c.b, c.a), c.after);
    EXPECT_EQ(Zvutil_Time_IsBeforeOrEqual(c.b, c.a), c.after_or_equal);
  }
  EXPECT_EQ(Zvutil_Time_Add(0xFFFFFFFFu, 2), 1u);
  EXPECT_EQ(Zvutil_Time_Diff(1, 0xFFFFFFFFu), 2u);
  EXPECT_TRUE(Zvutil_Time_IsEqual(3, 3));
}

TEST(Calendar, DayMasks) {
  struct Case {
    uint32_t mask;
    bool valid;
  };
  // Without 0x80, exactly one of the low seven bits must be set. With 0x80, several or none are
  // accepted, as in 0x85 and 0x80. 0x200 is valid only alone, and the masks with 0x100 are
  // rejected.
  const Case cases[] = {
      {0x200, true}, {0x01, true},  {0x40, true},  {0x85, true},  {0x80, true},
      {0x03, false}, {0x00, false}, {0x201, false}, {0x100, false}, {0x181, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask);
    EXPECT_EQ(Zvutil_Time_IsValidDayMask(c.mask), c.valid);
  }
}

}  // namespace
