/*
 * Formats fixed broken-down times and compares the text, the returned length and, for a malformed
 * conversion, the log. The fixture supplies English names through the hooks, and the clock type
 * setting chooses between 12 and 24 hours, so a test sets the clock before formatting anything
 * that depends on it. A last test runs without system texts to show which parts of the output come
 * from them.
 */
#include "plix/i18n/date_format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/text_fixture.h"

namespace zv::plix::test {
namespace {

// Takes calendar values and stores the offsets struct tm uses: 2026 becomes 126 and March becomes
// 2. The weekday counts from Sunday as 0 and is not derived from the date, so the caller must pass
// a matching one. Fields not set here stay zero.
struct tm at(int year, int month, int day, int hour, int minute, int second, int weekday) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = weekday;
  return t;
}

class DateFormat : public testing::Test {
 protected:
  void SetUp() override { m_hooks.use_texts(english_ids(), english_texts()); }
  void use_24_hour_clock(bool on) {
    m_hooks.set_setting<uint32_t>(k_setting_clock_type, on ? 1 : 0);
  }
  // Filling with '#' exposes a missing terminator or a wrong length, since the returned count must
  // equal the distance to the first zero byte. This is checked on every call, including those
  // whose output is cut short.
  std::string format(const char* pattern, const struct tm& t, size_t size = 64) {
    std::string buffer(size, '#');
    const size_t length = glue_strftime(nullptr, buffer.data(), size, pattern, &t);
    EXPECT_EQ(length, std::strlen(buffer.c_str())) << pattern;
    return buffer.c_str();
  }
  HookScope m_hooks;
};

TEST_F(DateFormat, ConversionsOfAThursdayAfternoon) {
  const struct tm t = at(2026, 3, 5, 14, 7, 9, 4);
  use_24_hour_clock(false);
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // A digit 1 before e, k or l removes the padding, so " 5" becomes "5"; before a or A the digit
  // limits the characters, so "%2a" gives "Th". A U after the conversion is consumed and gives
  // upper case. Here %x is the hour, not a date. A conversion with two digits writes nothing, but
  // the text after it is still copied.
  const Case cases[] = {
      {"%d/%m/%Y", "05/03/2026"}, {"%D", "03/05/26"},     {"%F", "2026-03-05"},
      {"%I", "02"},               {"%l", " 2"},           {"%1l", "2"},
      {"%u %w", "4 4"},           {"%H:%M:%S", "14:07:09"}, {"%k|%1k", "14|14"},
      {"%e|%1e", " 5|5"},         {"%C %y", "20 26"},     {"%a %A", "Thu Thursday"},
      {"%b %h %B", "Mar Mar March"}, {"%bU %AU", "MAR THURSDAY"}, {"%1au", "T"},
      {"%2a", "Th"},              {"%1A", "T"},           {"%p %P", "pm PM"},
      {"%q %Q", "pm PM"},         {"%R", "(14:07)"},      {"%T", "(14:07:09)"},
      {"%r", "02:07:09 pm"},      {"%x|%X|%1x", " 2|02|2"}, {"%%", "%"},
      {"a%nb%tc", "a\nb\tc"},     {"[%Z]", "[]"},         {"%12a|", "|"},
      {"%Y", "2026"},             {"%", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.pattern, t), c.expected) << c.pattern;
}

// Midnight and noon both show as 12 and differ only in am and pm. %x, %q and %Q follow the clock
// setting: the hour turns from " 2" into "14" and the day halves vanish.
TEST_F(DateFormat, TwelveAndTwentyFourHourClocks) {
  use_24_hour_clock(false);
  EXPECT_EQ(format("%I %r", at(2026, 3, 5, 0, 30, 0, 4)), "12 12:30:00 am");
  EXPECT_EQ(format("%p %I", at(2026, 3, 5, 12, 0, 0, 4)), "pm 12");
  EXPECT_EQ(format("%x", at(2026, 3, 5, 14, 0, 0, 4)), " 2");
  use_24_hour_clock(true);
  EXPECT_EQ(format("%x", at(2026, 3, 5, 14, 0, 0, 4)), "14");
  EXPECT_EQ(format("[%q%Q]", at(2026, 3, 5, 14, 0, 0, 4)), "[]");
  EXPECT_EQ(format("%p", at(2026, 3, 5, 14, 0, 0, 4)), "pm");  // p always writes
}

TEST_F(DateFormat, SundayAndDoubledModifier) {
  // Sunday is where the two weekday numbers part: %u runs from 1 to 7, %w from 0 to 6.
  EXPECT_EQ(format("%u %w", at(2026, 3, 8, 9, 0, 0, 0)), "7 0");
  StderrCapture capture;
  EXPECT_EQ(format("<%12a>", at(2026, 3, 8, 9, 0, 0, 0)), "<>");
  EXPECT_NE(capture.text().find("func: _formatConversion, expr: 0"), std::string::npos);
}

TEST_F(DateFormat, SmallBuffersAndMissingArguments) {
  const struct tm t = at(2026, 3, 5, 14, 7, 9, 4);
  // One byte has room for the terminator and nothing else.
  EXPECT_EQ(format("%Y", t, 1), "");
  EXPECT_EQ(format("ab%B", t, 6), "ab");  // the month name does not fit: nothing of it
  // Literal text, unlike a name, is cut wherever the room ends: three characters and the
  // terminator.
  EXPECT_EQ(format("abcdef", t, 4), "abc");
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(glue_strftime(nullptr, buffer, sizeof buffer, nullptr, &t), 0u);
  EXPECT_STREQ(buffer, "");
  // Refilled before each call, so the empty string left by the previous one cannot pass the next
  // check.
  std::strcpy(buffer, "xxxxxxx");
  EXPECT_EQ(glue_strftime(nullptr, buffer, sizeof buffer, "%Y", nullptr), 0u);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "xxxxxxx");
  // With size 0 not even a terminator may be written, so the old content must survive.
  EXPECT_EQ(glue_strftime(nullptr, buffer, 0, "%Y", &t), 0u);
  EXPECT_STREQ(buffer, "xxxxxxx");
}

TEST(DateFormatWithoutTexts, NamesAreEmptyAndNumbersStay) {
  HookScope hooks;  // no system texts; clock type unreadable: 12-hour clock
  const struct tm t = at(2026, 3, 5, 14, 7, 9, 4);
  char buffer[32];
  // The colon of %R comes from the system texts and disappears without them, while the parentheses
  // stay.
  EXPECT_EQ(glue_strftime(nullptr, buffer, sizeof buffer, "[%A]%x[%p]%R", &t), 12u);
  EXPECT_STREQ(buffer, "[] 2[](1407)");
}

}  // namespace
}  // namespace zv::plix::test
