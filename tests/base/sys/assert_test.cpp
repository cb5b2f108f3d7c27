/*
 * Pins the exact text that the assertion and diagnostic functions write. The fatal paths end the
 * process, so they run inside EXPECT_DEATH, which forks or restarts a child and matches its stderr
 * against a pattern. The other calls return, so their stderr is captured in the test process and
 * compared whole, CR LF included.
 */
#include "base/sys/assert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AssertDeathTest, FatalPrintsSixLinesWithNullFieldsThenAborts) {
  EXPECT_DEATH(ZV_Assert_Fatal("zv_vos_dt_mt_msg_q.c", 123, nullptr, nullptr, 0),
               "Calling ZV_Assert_Fatal:\r\n"
               "  file: zv_vos_dt_mt_msg_q.c\r\n"
               "  line: 123\r\n"
               "  func: \\(null\\)\r\n"
               "  msg : \\(null\\)\r\n"
               "  LR  : 0x00000000\r\n");
}

TEST(AssertDeathTest, VerifyReportsTheExpression) {
  const int zero = 0;
  EXPECT_DEATH(ZV_VERIFY(zero == 1), "msg : zero == 1");
}

TEST(Assert, LogDataPrintsOneLinePerByte) {
  const unsigned char bytes[] = {1, 2, 255};
  testing::internal::CaptureStderr();
  ASSERT_LogData(50, 0, "f.c", 7, "fn", "false", bytes, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "ASSERT_Log: Type: 50 func_addr: 0x00000000 lr: 0x00000000, file: f.c, line: 7, "
            "func: fn, expr: false\r\ndata: \r\n1\r\n2\r\n255\r\n");
}

TEST(Assert, ShortAndLowPriorityAndNonFatalLines) {
  testing::internal::CaptureStderr();
  // 0x10B is 267, yet the expected line shows 11, which is its low byte 0x0B.
  ASSERT_LogShort(0x10B, 0x20);
  ASSERT_Log_LowPriority(7, 0x20);
  // The null message adds no line of its own: the output ends after the func line.
  ZV_Assert_NonFatal("a.c", 9, "fn", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ASSERT_Log: Type: 11 func_addr: 0x00000020\r\n"
            "ASSERT_Log_LowPriority: Type: 7 func_addr: 0x00000020\r\n"
            "ASSERT: a.c:9\r\n func: fn\r\n");
}

}  // namespace
