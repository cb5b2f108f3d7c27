/*
 * Pins down the fixed answers of the host stubs, because their callers branch on them. The
 * brightness test writes levels and reads them back, then checks what the driver's status and step
 * calls put into a caller's record. The other test compares each stub's result with a literal and,
 * where a stub fills an output, checks that too. The driver keeps its level between calls, so the
 * first expectation holds only while no level has been set in this process.
 */
#include <gtest/gtest.h>

#include "host/stubs/display_driver_stub.h"
#include "host/stubs/sim_stubs.h"

namespace {

TEST(DisplayDriver, BrightnessAboveOneHundredIsCappedExceptTheAutoValue) {
  EXPECT_EQ(Zv_DisplayDriver_GetBrightness(), 255u);  // no level set yet
  struct Case {
    uint32_t set;
    uint32_t stored;
  };
  // 101, 150 and 254 all come back as 100, but 255 stays 255; a plain min(level, 100) would fail
  // the last case.
  for (const Case c : {Case{50, 50}, Case{150, 100}, Case{101, 100}, Case{254, 100}, Case{255, 255}}) {
    SCOPED_TRACE(c.set);
    Zv_DisplayDriver_SetBrightness(c.set);
    EXPECT_EQ(Zv_DisplayDriver_GetBrightness(), c.stored);
  }
  // Filled with 7 so that the zero found in record[2] must have been written by the status call.
  uint32_t record[3] = {7, 7, 7};
  uint32_t delay = 0;
  EXPECT_EQ(Zv_DisplayDriver_GetStatus(record), kzv_ok);
  EXPECT_EQ(record[2], 0u);
  EXPECT_EQ(Zv_DisplayDriver_Step(0, &delay, record), kzv_ok);
  EXPECT_EQ(delay, 200u);
  EXPECT_EQ(record[0], 25u);
}

int s_ran_with = 0;
void remember(void* argument) { s_ran_with = *static_cast<int*>(argument); }

TEST(SimStubs, AnswersThatSteerTheirCallers) {
  EXPECT_EQ(Zv_Bt_GetPairingCode(), 9406);
  EXPECT_TRUE(Zv_Bt_IsPairingSecretActive());
  EXPECT_EQ(static_cast<uint8_t>(Zv_UserProfile_GetMaxHeartRate()), 220);
  EXPECT_EQ(Zv_GfxAccel_CmdQueueCreate(16, 0), 1);
  EXPECT_EQ(Zv_GfxAccel_SurfaceCreate(nullptr, 1, 1, 0), 0);
  // Nothing renders, and the surface query succeeds without a record.
  const ZvGfxRect clip{0, 0, 348, 250};
  EXPECT_EQ(Zv_GfxAccel_CmdQueueRender(1, 0, &clip, nullptr), 0);
  uint32_t info[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(Zv_GfxAccel_GetSurfaceInfo(5, info), kzv_ok);
  EXPECT_EQ(info[0], 0xAAu);
  EXPECT_FALSE(Zv_Platform_GuiLoopDisabled());
  EXPECT_EQ(Zvsys_PkgMgr_ProbeName("app"), kzv_kv_key_not_found);
  EXPECT_EQ(Zv_SwbTransport_Send(nullptr, 0), 9);
  EXPECT_EQ(Zv_AppFileTransfer_LinkSend(nullptr, 0), 9);
  EXPECT_EQ(Zv_Switchboard_GetPhoneRecordId(), -1);
  EXPECT_EQ(Zv_Switcher_AppHookB(), 127u);
  EXPECT_EQ(Zv_DevBridge_UrlHook(), kzv_invalid_handle);
  EXPECT_EQ(Zv_SysInfo_GetBuildId(nullptr, 0), 1);

  // Starts at 0, so the -1 below proves that the call wrote it.
  int32_t group = 0;
  EXPECT_EQ(Zvsys_PowerMgr_RegisterClient(1, 2, 3, 4, &group), kzv_ok);
  EXPECT_EQ(group, -1);
  uint8_t sideloaded = 0;
  EXPECT_EQ(Zvsys_PkgMgr_IsBundleSideloaded(nullptr, 0, &sideloaded), kzv_ok);
  EXPECT_EQ(sideloaded, 1);
  uint32_t out = 0;
  EXPECT_EQ(Zv_Music_PopupTimeout(&out), kzv_ok);
  EXPECT_EQ(out, 120u);
  EXPECT_EQ(Zv_Music_PopupTimeout(nullptr), kzv_invalid_param);
  EXPECT_EQ(Zv_Popups_ChargerQueryA(0, &out), kzv_ok);
  EXPECT_EQ(out, 1u);

  // Lives on this stack frame, which is enough because the callback has finished when Run returns.
  int argument = 17;
  EXPECT_EQ(Zv_ServiceThread_Run(remember, &argument), 1);
  EXPECT_EQ(s_ran_with, 17);  // ran at once, on this thread
}

}  // namespace
