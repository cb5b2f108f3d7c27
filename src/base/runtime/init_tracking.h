#pragma once
// Start-up stages: eight bits in the event-flag group "SysIntEG", each set by the thread that
// owns it once its start-up is done.

#include <cstdint>

#include "base/installable.h"
#include "base/status.h"
#include "base/vos/sync.h"

enum ZvInitStage : uint32_t {
  kzv_init_stage_display = 0,
  kzv_init_stage_gui = 1,
  kzv_init_stage_main_a = 2,
  kzv_init_stage_devbridge = 3,
  kzv_init_stage_main_b = 4,
  kzv_init_stage_simcontrol = 5,
  kzv_init_stage_simcontrol_notif = 6,
  kzv_init_stage_mftest_rx = 7,
};

void Zvsys_InitTracking_Init();
ZvStatus Zvsys_InitTracking_SetStageDone(uint32_t stage);
ZvStatus Zvsys_InitTracking_WaitAll();
ZvStatus Zvsys_InitTracking_WaitAllTimeout(uint32_t timeout_ms);
bool Zvsys_InitTracking_IsInitThreadGone();

namespace zv::runtime {

// The stage flags behind the calls above: the base context's, or a test's own while it is
// installed.
class InitStages : public Installable<InitStages> {
 public:
  InitStages();   // creates the group "SysIntEG"
  ~InitStages();  // deletes it; nothing may wait on it any more
  InitStages(const InitStages&) = delete;
  InitStages& operator=(const InitStages&) = delete;

  ZvVosEventFlags& flags() { return m_flags; }

 private:
  ZvVosEventFlags m_flags{};
};

}  // namespace zv::runtime
