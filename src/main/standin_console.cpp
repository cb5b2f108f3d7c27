// Stand-ins for the test console's reader and writer threads until the console is built. The
// reader keeps the console's start-up check (all stages within 60 s) and reads and discards
// standard input, so the end-of-input rule behaves as it will with the real console.
#include <cstdio>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/runtime/init_tracking.h"
#include "base/runtime/stdin_probe.h"
#include "main/standin.h"
#include "main/system_threads.h"

namespace {
constexpr uint32_t s_stage_timeout_ms = 60000;
}  // namespace

void Zv_Mftest_RunRxThread(void*) {
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_mftest_rx) == kzv_ok);
  const ZvStatus status = Zvsys_InitTracking_WaitAllTimeout(s_stage_timeout_ms);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_always, "################");
    Zv_DebugLog_Print(kzv_log_always, "Houston, we have a problem");
    Zv_DebugLog_Print(kzv_log_always,
                      "System thread initialization failed to complete in %dmS (status code %d)",
                      static_cast<int>(s_stage_timeout_ms), static_cast<int>(status));
    Zv_DebugLog_Print(kzv_log_always, "################");
    ZV_Assert_Fatal(__FILE__, __LINE__, nullptr, nullptr, 0);
  }
  (void)zv::sys::stdin_probe_wait_done(0xFFFFFFFFu);
  while (std::getc(stdin) != EOF) {
  }
  zv::startup::standin_report_and_wait(zv::startup::no_stage);
}

void Zv_Mftest_RunTxThread(void*) { zv::startup::standin_report_and_wait(zv::startup::no_stage); }
