#include "base/runtime/stdin_probe.h"

#include "base/sys/assert.h"
#include "base/vos/sync.h"

namespace zv::sys {

namespace {

constexpr uint32_t probe_done = 1;

constinit vos::StaticEventFlags s_flags{"stdin probe"};

}  // namespace

void stdin_probe_mark_done() {
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&s_flags.get(), probe_done, true) == kzv_ok);
}

bool stdin_probe_wait_done(uint32_t timeout_ms) {
  const ZvStatus status =
      Zv_Vos_EventFlagsGet(&s_flags.get(), probe_done, nullptr, true, false, timeout_ms);
  return status == kzv_ok;
}

}  // namespace zv::sys
