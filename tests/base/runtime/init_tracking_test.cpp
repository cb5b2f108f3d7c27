/*
 * Checks that waiting for start-up blocks until all eight stages, 0 to 7, are reported done. Seven
 * are set first and a bounded wait must time out; then the last one releases two waiting threads,
 * one with a limit and one without.
 */
#include "base/runtime/init_tracking.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/base/vos_test_support.h"

namespace {

// Stage bits are only ever set, so the whole story is one test.
TEST(InitTracking, StagesGateTheWaitersUntilAllEightAreSet) {
  Zvsys_InitTracking_Init();
  Zvsys_InitTracking_Init();  // harmless
  EXPECT_EQ(Zvsys_InitTracking_SetStageDone(8), kzv_invalid_param);
  // Stops at 6, leaving one stage open for the timeout check and the threads.
  for (uint32_t stage = 0; stage < 7; ++stage) {
    ASSERT_EQ(Zvsys_InitTracking_SetStageDone(stage), kzv_ok);
  }
  EXPECT_EQ(Zvsys_InitTracking_SetStageDone(kzv_init_stage_main_a), kzv_ok) << "twice is harmless";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Zvsys_InitTracking_WaitAllTimeout(100), kzv_timeout);
  // Allows the 100 ms wait to end up to 4 ms early by this clock.
  EXPECT_GE(zv::test::elapsed_ms(start), 96);

  ZvStatus waited = kzv_error;
  zv::test::VosThread waiter(112, [&] { waited = Zvsys_InitTracking_WaitAll(); });
  ZvStatus waited_with_timeout = kzv_error;
  zv::test::VosThread bounded(112, [&] {
    waited_with_timeout = Zvsys_InitTracking_WaitAllTimeout(zv::test::watchdog_ms);
  });
  ASSERT_EQ(Zvsys_InitTracking_SetStageDone(kzv_init_stage_mftest_rx), kzv_ok);
  ASSERT_TRUE(waiter.join());
  ASSERT_TRUE(bounded.join());
  EXPECT_EQ(waited, kzv_ok);
  EXPECT_EQ(waited_with_timeout, kzv_ok);
  EXPECT_EQ(Zvsys_InitTracking_WaitAllTimeout(0), kzv_ok) << "once set, waits return at once";
  EXPECT_EQ(Zvsys_InitTracking_WaitAll(), kzv_ok);
  EXPECT_TRUE(Zvsys_InitTracking_IsInitThreadGone());
}

}  // namespace
