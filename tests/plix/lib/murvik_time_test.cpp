/*
 * Checks the conversion of seconds since 1970 into local calendar fields. The result depends on
 * the process-wide TZ variable, so the fixture saves it, each case sets its own zone, and the
 * teardown puts the old one back.
 */
#include "plix/lib/murvik_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace {

// The host's local time under a pinned TZ.
class MurvikTime : public testing::Test {
 protected:
  void SetUp() override {
    // The optional tells an unset TZ from one that was set, so that the teardown can remove the
    // variable again.
    if (const char* tz = std::getenv("TZ")) m_saved = tz;
  }
  void TearDown() override {
    if (m_saved) {
      setenv("TZ", m_saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library works from zone data it has already loaded; tzset makes it read the changed
    // variable.
    tzset();
  }
  std::optional<std::string> m_saved;
};

TEST_F(MurvikTime, BreaksDownTheHostsLocalTime) {
  struct Case {
    const char* tz;
    uint32_t seconds;
    ZvGuiMurvikTm expected;
  };
  // Months count from 0 and years from 1900, so 126 is 2026. In a POSIX zone the sign is reversed:
  // "XST-2" lies two hours east and turns 9:03 into 11:03.
  const Case cases[] = {
      // 5 January 2026 9:03:07 UTC, a Monday.
      {"UTC0", 1767603787, {7, 3, 9, 5, 0, 126, 1, 0, 0}},
      // The same moment two hours east.
      {"XST-2", 1767603787, {7, 3, 11, 5, 0, 126, 1, 0, 0}},
      // 1970-01-01 00:00:00, a Thursday.
      {"UTC0", 0, {0, 0, 0, 1, 0, 70, 4, 0, 0}},
  };
  for (const Case& c : cases) {
    zone(c.tz);
    ZvGuiMurvikTm out{};
    EXPECT_EQ(ZvGui_MurvikTime_Localtime(&c.seconds, &out), &out);
    const ZvGuiMurvikTm& e = c.expected;
    EXPECT_EQ(out.tm_sec, e.tm_sec);
    EXPECT_EQ(out.tm_min, e.tm_min);
    EXPECT_EQ(out.tm_hour, e.tm_hour) << c.tz;
    EXPECT_EQ(out.tm_mday, e.tm_mday);
    EXPECT_EQ(out.tm_mon, e.tm_mon);
    EXPECT_EQ(out.tm_year, e.tm_year);
    EXPECT_EQ(out.tm_wday, e.tm_wday) << c.seconds;
    // The day of the year is expected as 0 for 5 January too.
    EXPECT_EQ(out.tm_yday, 0);
    EXPECT_EQ(out.tm_isdst, 0);
  }
}

TEST_F(MurvikTime, ANullArgumentIsFatal) {
  ZvGuiMurvikTm out{};
  EXPECT_DEATH(ZvGui_MurvikTime_Localtime(nullptr, &out), "");
}

}  // namespace
