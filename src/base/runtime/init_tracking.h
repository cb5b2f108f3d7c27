#pragma once
// Start-up stages: eight bits in the event-flag group "SysIntEG", each set by the thread that
// owns it once its start-up is done.

#include <cstdint>

#include "base/status.h"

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
