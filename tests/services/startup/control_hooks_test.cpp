// The parameters of "display.status" as the control server sends them.
#include "services/startup/control_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Level 255 stands for automatic brightness and is written as the string "auto"; other levels are
// written as a number divided by 100.
TEST(DisplayStatus, BrightnessIsAutoWithoutALevelElseTheLevelOverAHundred) {
  struct Row {
    bool on;
    bool stay_on;
    uint32_t level;
    const char* expected;
  };
  // Numbers are printed in their shortest form: 50 gives 0.5, 100 gives 1 and 0 gives 0, without
  // trailing zeros.
  const Row rows[] = {
      {true, false, 255, R"({"on":true,"aodActive":false,"stayOn":false,"brightness":"auto"})"},
      {true, false, 50, R"({"on":true,"aodActive":false,"stayOn":false,"brightness":0.5})"},
      {false, true, 100, R"({"on":false,"aodActive":false,"stayOn":true,"brightness":1})"},
      {true, false, 1, R"({"on":true,"aodActive":false,"stayOn":false,"brightness":0.01})"},
      {true, false, 0, R"({"on":true,"aodActive":false,"stayOn":false,"brightness":0})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    char buffer[128] = {};
    ASSERT_EQ(zv::services::build_display_status(buffer, sizeof buffer, row.on, row.stay_on,
                                                 row.level),
              kzv_ok);
    EXPECT_EQ(std::string(buffer), row.expected);
  }
}

TEST(DisplayStatus, ABufferTooSmallIsReportedNotHalfWritten) {
  // The full text for these arguments is 64 characters plus the terminator, so 40 bytes end in the
  // middle of it. The buffer must still be an empty string afterwards, so that a caller cannot
  // send broken JSON.
  char buffer[40] = {};
  EXPECT_EQ(zv::services::build_display_status(buffer, sizeof buffer, true, false, 255),
            kzv_buffer_too_small);
  EXPECT_EQ(std::string(buffer), "");
}

}  // namespace
