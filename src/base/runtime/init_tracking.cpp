// Start-up stages: eight bits of the event-flag group "SysIntEG". Bits are only ever set.

#include "base/runtime/init_tracking.h"

#include <atomic>

#include "base/sys/assert.h"
#include "base/vos/thread.h"

namespace {

constexpr uint32_t all_stages = 0xFF;
constexpr uint32_t last_stage = 7;

ZvVosEventFlags& stages() { return zv::runtime::InitStages::the().flags(); }

}  // namespace

namespace zv::runtime {

InitStages::InitStages() { ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_flags, "SysIntEG") == kzv_ok); }

InitStages::~InitStages() { static_cast<void>(Zv_Vos_EventFlagsDelete(&m_flags)); }

}  // namespace zv::runtime

// A second call leaves the group as it is.
void Zvsys_InitTracking_Init() {
  static_cast<void>(stages());
}

// Returns kzv_ok, or kzv_invalid_param for a stage above 7 (nothing changes).
ZvStatus Zvsys_InitTracking_SetStageDone(uint32_t stage) {
  if (stage > last_stage) return kzv_invalid_param;
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&stages(), 1u << stage, true) == kzv_ok);
  return kzv_ok;
}

// Returns kzv_ok once every stage is set.
ZvStatus Zvsys_InitTracking_WaitAll() {
  uint32_t flags = 0;
  while ((flags & all_stages) != all_stages) {
    ZV_VERIFY(Zv_Vos_EventFlagsGet(&stages(), all_stages, &flags, true, false, kzv_wait_forever) ==
              kzv_ok);
  }
  return kzv_ok;
}

// Returns kzv_ok when every stage is set, or kzv_timeout.
ZvStatus Zvsys_InitTracking_WaitAllTimeout(uint32_t timeout_ms) {
  return Zv_Vos_EventFlagsGet(&stages(), all_stages, nullptr, true, false, timeout_ms);
}

bool Zvsys_InitTracking_IsInitThreadGone() {
  ZvVosThread thread = 0;
  return Zv_Vos_ThreadFindByName("init", &thread) == kzv_not_found;
}
