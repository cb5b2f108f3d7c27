/*
 * Marks a stage done when the caller has one, then sleeps in one-minute rounds and never returns.
 */
#include "main/standin.h"

#include "base/sys/assert.h"
#include "base/runtime/init_tracking.h"
#include "base/vos/thread.h"

namespace zv::startup {

void standin_report_and_wait(int32_t stage) {
  if (stage != no_stage) ZV_VERIFY(Zvsys_InitTracking_SetStageDone(static_cast<uint32_t>(stage)) == kzv_ok);
  for (;;) (void)Zv_Vos_ThreadSleep(60000);
}

}  // namespace zv::startup
