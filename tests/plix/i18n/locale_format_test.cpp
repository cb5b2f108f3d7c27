/*
 * Checks number, distance, separator, digit style and age formatting against settings and texts
 * supplied by the fixture. Tests that need another separator or group size store it just before
 * the call, as the formatters pick up the settings in force at that time. Most cases sit on
 * boundaries, such as a rounding half, a full buffer or the last second of an age range. The
 * return conventions differ: the formatters of numbers and separators give a length, with 0 for
 * failure, while the age formatter gives a status, with 0 for success.
 */
#include "plix/i18n/locale_format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/text_fixture.h"

namespace zv::plix::test {
namespace {

class LocaleFormat : public testing::Test {
 protected:
  void SetUp() override {
    m_hooks.use_texts(english_ids(), english_texts());
    set_number_settings(m_hooks, '.', ',', 3);
  }
  HookScope m_hooks;
};

// Builds the text from the returned length, so a wrong count fails even when the terminated text
// is right.
std::string written(const char* buffer, uint32_t length) { return std::string(buffer, length); }

TEST_F(LocaleFormat, GroupsDigitsBySettings) {
  struct Case {
    char group;
    uint16_t size;
    int32_t value;
    const char* expected;
  };
  // A separator appears once there are more digits than the group size: 9876 with size 4 stays
  // whole. A zero separator or a zero size turns grouping off. A space is written as the
  // three-byte narrow no-break space U+202F; its literal is split because a hex escape would take
  // in the digits that follow. INT32_MIN is here because its magnitude does not fit an int32_t.
  const Case cases[] = {
      {',', 3, 987654, "987,654"},
      {',', 3, -9876, "-9,876"},
      {',', 4, 9876, "9876"},
      {',', 3, 999, "999"},
      {',', 3, INT32_MIN, "-2,147,483,648"},
      {' ', 3, 987654, "987\xE2\x80\xAF" "654"},
      {'\0', 3, 987654, "987654"},
      {',', 0, 987654, "987654"},
      {'.', 2, 1234567, "1.23.45.67"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    set_number_settings(m_hooks, '.', c.group, c.size);
    char buffer[32];
    const uint32_t length = Zvapps_Lib_LocaleFormatInteger(buffer, sizeof buffer, c.value, 0);
    EXPECT_EQ(written(buffer, length), c.expected);
    EXPECT_STREQ(buffer, c.expected);
  }
  set_number_settings(m_hooks, '.', ',', 3);
  char buffer[16];
  EXPECT_EQ(Zvapps_Lib_LocaleFormatUnsigned(buffer, sizeof buffer, 4294967295u, 0), 13u);
  EXPECT_STREQ(buffer, "4,294,967,295");
}

TEST_F(LocaleFormat, ResultsThatDoNotFitGiveZeroAndATerminatedPrefix) {
  char buffer[8];
  // The fill proves that the terminator at index 0 is written by the call.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Zvapps_Lib_LocaleFormatInteger(buffer, 1, 5, 0), 0u);
  EXPECT_EQ(buffer[0], '\0');
  // Grouped: the digits that fitted stay, the separator that did not is logged.
  StderrCapture capture;
  EXPECT_EQ(Zvapps_Lib_LocaleFormatInteger(buffer, 2, 987654, 0), 0u);
  EXPECT_STREQ(buffer, "9");
  // Three digits and the terminator fill the four bytes, so the comma is the first thing that does
  // not fit.
  EXPECT_EQ(Zvapps_Lib_LocaleFormatInteger(buffer, 4, 987654, 0), 0u);
  EXPECT_STREQ(buffer, "987");
  EXPECT_NE(capture.text().find("ASSERT_Log: Type: 1"), std::string::npos);
  // Ungrouped: only the sign.
  set_number_settings(m_hooks, '.', '\0', 3);
  // Without grouping the digits are written as a whole or not at all, so none of them follow the
  // sign.
  EXPECT_EQ(Zvapps_Lib_LocaleFormatInteger(buffer, 4, -98765, 0), 0u);
  EXPECT_STREQ(buffer, "-");
}

TEST_F(LocaleFormat, Distances) {
  struct Case {
    uint32_t millimetres;
    uint32_t unit;
    char decimal;
    uint32_t style;
    const char* expected;
  };
  // Values are rounded to hundredths with halves going up: in unit 1 a hundredth is 10,000 mm, so
  // 4999 gives 0.00 and 5000 gives 0.01. In unit 2, 804672 mm is half a mile. The largest value
  // gives 429,497 hundredths, shown as 4,294.97; adding the rounding half in 32 bits would wrap.
  // Style 2 changes the digits after the decimal separator, style 1 changes them all.
  const Case cases[] = {
      {0, 1, '.', 0, "0.00"},
      {4999, 1, '.', 0, "0.00"},
      {5000, 1, '.', 0, "0.01"},
      {804672, 2, '.', 0, "0.50"},
      {1234567, 1, '.', 0, "1.23"},
      {1234567, 1, ',', 0, "1,23"},
      {1234567, 1, ' ', 0, "1\xE2\x80\xAF" "23"},
      {1234567, 1, '.', 2, "1.\x12\x13"},
      {1234567, 1, '.', 1, "\x11.\x12\x13"},
      {4294967295u, 1, '.', 0, "4,294.97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millimetres);
    set_number_settings(m_hooks, c.decimal, ',', 3);
    char buffer[32];
    const uint32_t length =
        Zvapps_Lib_LocaleFormatDistance(buffer, sizeof buffer, c.millimetres, c.style, c.unit);
    EXPECT_EQ(written(buffer, length), c.expected);
  }
  EXPECT_EQ(Zvapps_Lib_LocaleDistanceHundredths(5000, 1), 1u);
  EXPECT_EQ(Zvapps_Lib_LocaleDistanceHundredths(804672, 0), 50u);
  char small[2];
  // Unlike the integer formatter, a distance that does not fit leaves no partial digits behind.
  EXPECT_EQ(Zvapps_Lib_LocaleFormatDistance(small, sizeof small, 1234567, 0, 1), 0u);  // fills it
  EXPECT_STREQ(small, "");
}

TEST_F(LocaleFormat, SeparatorsAsText) {
  char buffer[8];
  EXPECT_EQ(Zvapps_Lib_LocaleDecimalSeparator(buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, ".");
  set_number_settings(m_hooks, ' ', ',', 3);
  // The separator takes three bytes and needs a fourth for the terminator, so size 3 fails and
  // size 4 succeeds.
  EXPECT_EQ(Zvapps_Lib_LocaleDecimalSeparator(buffer, 3), 0u);
  EXPECT_EQ(Zvapps_Lib_LocaleDecimalSeparator(buffer, 4), 3u);
  EXPECT_STREQ(buffer, "\xE2\x80\xAF");
  set_number_settings(m_hooks, '\0', ',', 3);
  EXPECT_EQ(Zvapps_Lib_LocaleDecimalSeparator(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");

  EXPECT_EQ(Zvapps_Lib_LocaleTimeSeparator(buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, ":");
  // A time separator that does not fit leaves the buffer untouched; it is not even emptied.
  std::strcpy(buffer, "keep");
  EXPECT_EQ(Zvapps_Lib_LocaleTimeSeparator(buffer, 1), 0u);
  EXPECT_STREQ(buffer, "keep");
}

// A styled digit is its ASCII code minus 0x20: '1' (0x31) becomes 0x11 and '9' becomes 0x19.
TEST_F(LocaleFormat, DigitStyles) {
  char text[] = "1.23";
  Zvapps_Lib_LocaleApplyDigitStyle(text, sizeof text, 2);
  EXPECT_STREQ(text, "1.\x12\x13");
  char all[] = "1.23";
  Zvapps_Lib_LocaleApplyDigitStyle(all, sizeof all, 1);
  EXPECT_STREQ(all, "\x11.\x12\x13");
  char mixed[] = "9\xE2\x80\xAF" "9";  // the separator's bytes are left alone
  Zvapps_Lib_LocaleApplyDigitStyle(mixed, sizeof mixed, 1);
  EXPECT_STREQ(mixed, "\x19\xE2\x80\xAF\x19");
}

TEST_F(LocaleFormat, RelativeAge) {
  struct Case {
    uint32_t age;
    const char* expected;
  };
  // Pairs on both sides of each limit. Units are truncated, not rounded: 3599 s is 59 minutes and
  // 7199 s is still 1 hour. Minutes begin at 120 s, so "1 min" never occurs, and the second day
  // reads as "Yesterday" up to 172799 s.
  const Case cases[] = {
      {0, "Just now"},         {119, "Just now"},      {120, "2 min ago"},
      {3599, "59 min ago"},    {3600, "1 hour ago"},   {7199, "1 hour ago"},
      {7200, "2 hours ago"},   {86399, "23 hours ago"}, {86400, "Yesterday"},
      {172799, "Yesterday"},   {172800, "2 days ago"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    EXPECT_EQ(Zvapps_Lib_LocaleFormatAge(c.age, buffer, sizeof buffer), 0u) << c.age;
    EXPECT_STREQ(buffer, c.expected);
  }
  char buffer[6];
  StderrCapture capture;
  // The number is written before its suffix, so "2" remains when " hours ago" does not fit. Status
  // 3 marks this, status 1 a null or empty buffer.
  EXPECT_EQ(Zvapps_Lib_LocaleFormatAge(7200, buffer, sizeof buffer), 3u);  // suffix does not fit
  EXPECT_STREQ(buffer, "2");
  EXPECT_EQ(Zvapps_Lib_LocaleFormatAge(10, nullptr, 5), 1u);
  EXPECT_EQ(Zvapps_Lib_LocaleFormatAge(10, buffer, 0), 1u);
}

TEST(LocaleFormatFallbacks, UnreadableSettingsAndMissingSeparatorLogAndUseDefaults) {
  HookScope hooks;  // no settings stored, no system texts
  StderrCapture capture;
  char buffer[32];
  // 1234567890 mm rounds to 123,457 hundredths. The fallbacks are therefore a point, a comma and
  // groups of three.
  EXPECT_EQ(Zvapps_Lib_LocaleFormatDistance(buffer, sizeof buffer, 1234567890, 0, 1), 8u);
  EXPECT_STREQ(buffer, "1,234.57");
  EXPECT_EQ(Zvapps_Lib_LocaleTimeSeparator(buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, ":");
  const std::string text = capture.text();
  EXPECT_NE(text.find("setting unreadable"), std::string::npos);
  EXPECT_NE(text.find("time separator missing"), std::string::npos);
  // Separators have built-in defaults, but the age wording has none, so the call fails.
  EXPECT_EQ(Zvapps_Lib_LocaleFormatAge(10, buffer, sizeof buffer), 3u);
}

}  // namespace
}  // namespace zv::plix::test
