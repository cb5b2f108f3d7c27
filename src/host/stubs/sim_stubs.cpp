/*
 * Answers device-service calls with fixed results: many functions only return a constant, some
 * also write a value through an out pointer, and Zv_ServiceThread_Run calls the function it is
 * given. No state is kept here, so the calls need no order among themselves, and a create or
 * register call leaves nothing behind for a later call to find. The pairing code is the one answer
 * that comes from outside, from the settings parsed on first use. Sends towards the phone fail
 * with no_transport, so their callers must cope with an error that does not go away.
 */
#include "host/stubs/sim_stubs.h"

#include "host/support/device_support.h"

namespace {
// No phone link exists in the simulator.
constexpr ZvStatus no_transport = static_cast<ZvStatus>(9);
}  // namespace

// Pairing (the pairing popup); the code is a simulator setting (ZV_SIM_PAIRING_CODE).
uint16_t Zv_Bt_GetPairingCode() { return zv::host::sim_settings().pairing_code; }
// True whatever the pairing code setting holds; the two answers are not linked.
bool Zv_Bt_IsPairingSecretActive() { return true; }

// Power management and touch panel.
ZvStatus Zvsys_PowerMgr_RegisterClient(uint32_t, int32_t, uint32_t, uint16_t, int32_t* out_group) {
  // Success comes with group -1, so a caller that tests only the status goes on with -1 as its
  // group.
  if (out_group != nullptr) *out_group = -1;
  return kzv_ok;
}
void Zvsys_PowerMgr_SetClientIdle(uint32_t, uint32_t) {}
void Zvsys_AppIdle_Hook() {}
void Zv_DriversTouch_SetPower(uint32_t) {}
void Zv_DriversTouch_SetWakeMode(uint32_t) {}

// 2D graphics accelerator: no command ever runs and no surface exists; callers draw without them.
int32_t Zv_GfxAccel_CmdQueueCreate(uint32_t, uint32_t) { return 1; }
// Creation gives the handle 1 each time and nothing is recorded for it, so destroying one queue
// does not affect another holder of the same 1.
ZvStatus Zv_GfxAccel_CmdQueueDestroy(int32_t) { return kzv_ok; }
// Reports that no command was added, which is not a negative error: a caller that adds 3 commands
// gets 0 and sees the shortfall only by comparing the counts.
int32_t Zv_GfxAccel_CmdQueueAdd(int32_t, const void*, uint32_t, uint32_t) { return 0; }
// Success is a result above 0, so 0 tells the caller to draw by its own means. A 1 here would make
// it believe the pixels were drawn, and they would be absent from the frame.
int32_t Zv_GfxAccel_CmdQueueRender(int32_t, int32_t, const ZvGfxRect*, const ZvGfxPoint*) {
  return 0;
}
// Surface handles are above 0, so 0 means none was made; GfxAccel::create_surface passes this on
// unchanged.
int32_t Zv_GfxAccel_SurfaceCreate(const void*, uint32_t, uint32_t, uint32_t) { return 0; }
ZvStatus Zv_GfxAccel_SurfaceDestroy(int32_t) { return kzv_ok; }
// Success with the record untouched, and the same holds for the limits below: the caller must set
// its words before the call, since it reads back what they held.
ZvStatus Zv_GfxAccel_GetSurfaceInfo(int32_t, uint32_t*) { return kzv_ok; }
ZvStatus Zv_GfxAccel_GetSurfaceLimits(uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return kzv_ok; }

// Logs, build information and start-up hooks.
ZvStatus Zv_EventLog_Write(uint32_t, uint32_t, uint32_t, const void*, uint32_t) { return kzv_ok; }
// Returns 1 and leaves the buffer as it was, so any text read from it afterwards is what the
// caller put there.
int32_t Zv_SysInfo_GetBuildId(char*, uint32_t) { return 1; }
ZvStatus Zv_Gui_StartHook() { return kzv_ok; }
bool Zv_Platform_GuiLoopDisabled() { return false; }
ZvStatus Zv_ErrorLog_Write(const void*, uint32_t) { return kzv_ok; }

// Vibration, smart wake, settings and goals hooks.
ZvStatus Zv_ServiceVibra_Play(uint32_t) { return kzv_ok; }
ZvStatus Zv_ServiceVibra_Stop() { return kzv_ok; }
// The callback is not kept, so registration succeeds but nothing here will ever call it.
ZvStatus Zv_SmartWake_Register(uint64_t, uint32_t, void*) { return kzv_ok; }
void Zv_Settings_HrmHook() {}
int32_t Zvsys_Goals_CanRefreshA() { return 1; }
int32_t Zvsys_Goals_CanRefreshB() { return 1; }
void Zvsys_Goals_SetGoalsHook() {}

// App and package management.
ZvStatus Zvsys_PkgMgr_IsBundleSideloaded(const void*, uint32_t, uint8_t* out_sideloaded) {
  // The same answer for any bundle and type, neither of which is read.
  if (out_sideloaded != nullptr) *out_sideloaded = 1;
  return kzv_ok;
}
bool Zvsys_AppApi_IsSupported() { return true; }
// Begin and end keep no count, so nested or unpaired calls have no effect.
void Zvsys_PkgMgr_InstallJobBegin() {}
void Zvsys_PkgMgr_InstallJobEnd() {}
// Runs the function on the calling thread and returns after it has finished, so its work is done
// by the time the caller sees 1. The caller must not hold a non-recursive lock that the function
// takes. A null function runs nothing and still gives 1.
int32_t Zv_ServiceThread_Run(void (*function)(void*), void* argument) {
  if (function != nullptr) function(argument);
  return 1;
}
// A fixed error, unlike most hooks here, so the caller takes its branch for a failed call.
ZvStatus Zv_DevBridge_UrlHook() { return kzv_invalid_handle; }
// Each name is reported as not found without being read.
ZvStatus Zvsys_PkgMgr_ProbeName(const char*) { return kzv_kv_key_not_found; }
ZvStatus Zv_Mmm_Allocate() { return kzv_ok; }
ZvStatus Zv_Mmm_Commit() { return kzv_ok; }
ZvStatus Zvsys_Appmgr_AllocateStoresHook() { return kzv_ok; }
ZvStatus Zvsys_Appmgr_ReserveStores() { return kzv_ok; }
ZvStatus Zvsys_Appmgr_RemoveHookA() { return kzv_ok; }
ZvStatus Zvsys_Appmgr_CloseDataLoggerRings() { return kzv_ok; }
ZvStatus Zvsys_Appmgr_RemoveHookB() { return kzv_ok; }
ZvStatus Zvsys_Appmgr_RemoveHookC() { return kzv_ok; }
void Zvsys_Appmgr_RemoveAppHook() {}
void Zvsys_Appmgr_AppSeenHook() {}

// Switchboard transport and phone records: there is no phone link (9: no transport).
ZvStatus Zv_Switchboard_StartHook() { return kzv_ok; }
void Zv_Switchboard_StartHook2() {}
ZvStatus Zv_Switchboard_LogRefcountEvent() { return kzv_ok; }
ZvStatus Zv_Switchboard_SaveHook() { return kzv_ok; }
// The bytes are neither read nor kept, so nothing is delivered later; even a length of 0 gets the
// error.
ZvStatus Zv_SwbTransport_Send(const void*, uint32_t) { return no_transport; }
ZvStatus Zv_Switchboard_DeleteAllOnPhone() { return no_transport; }
// Succeeds although nothing is sent, unlike the delete above, so its status does not reveal that
// the link is absent.
ZvStatus Zv_Switchboard_NotifyRecordRemoval() { return kzv_ok; }
int32_t Zv_Switchboard_GetPhoneRecordId() { return -1; }
void Zv_Switchboard_DismissAllHook() {}
ZvStatus Zv_PhoneNotif_Send(const void*, uint32_t) { return no_transport; }

// App file transfer link.
ZvStatus Zv_MobileLink_NotifyOutboundPending() { return kzv_ok; }
void Zv_AppFileTransfer_LinkInit() {}
ZvStatus Zv_AppFileTransfer_LinkSend(const void*, uint32_t) { return no_transport; }
void Zv_AppFileTransfer_StageHook() {}
void Zv_AppFileTransfer_UnstageHook() {}
void Zv_AppFileTransfer_NotifyHook() {}

// App-side libraries.
int8_t Zv_UserProfile_GetMaxHeartRate() { return -36; }
int32_t Zv_ExerciseLib_GetValueA() { return 0; }
int32_t Zv_ExerciseLib_GetValueB() { return 0; }
ZvStatus Zv_Annotation_Open() { return kzv_ok; }
ZvStatus Zv_Annotation_Close() { return kzv_ok; }
ZvStatus Zv_Annotation_Write(const void*, uint32_t) { return kzv_ok; }
ZvStatus Zv_Annotation_Dump() { return kzv_ok; }
void Zv_ServiceLocation_SampleHook() {}

// Popups.
void Zv_QuickReply_PrimaryAction() {}
ZvStatus Zv_Popups_ProductInit() { return kzv_ok; }
ZvStatus Zv_Popups_ProductInit2() { return kzv_ok; }
ZvStatus Zv_Popups_ProductDeinit() { return kzv_ok; }
ZvStatus Zv_Popups_MessageHook1() { return kzv_ok; }
ZvStatus Zv_Popups_MessageHook2() { return kzv_ok; }
// Both charger queries write 1 whatever the source, and accept a null out.
ZvStatus Zv_Popups_ChargerQueryA(uint32_t, uint32_t* out) {
  if (out != nullptr) *out = 1;
  return kzv_ok;
}
ZvStatus Zv_Popups_ChargerQueryB(uint32_t, uint32_t* out) {
  if (out != nullptr) *out = 1;
  return kzv_ok;
}
ZvStatus Zv_Popups_RunDetectA() { return kzv_ok; }
ZvStatus Zv_Popups_RunDetectB() { return kzv_ok; }
ZvStatus Zv_Popups_RunDetectC() { return kzv_ok; }
ZvStatus Zv_Popups_RunDetectD() { return kzv_ok; }
ZvStatus Zv_Music_PopupQuery(uint32_t* out) {
  if (out != nullptr) *out = 0;
  return kzv_ok;
}
ZvStatus Zv_Music_PopupState(uint32_t, uint32_t* out) {
  // Null is an error here and in Zv_Music_PopupTimeout, while Zv_Music_PopupQuery accepts it and
  // returns success.
  if (out == nullptr) return kzv_invalid_param;
  *out = 0;
  return kzv_ok;
}
ZvStatus Zv_Music_PopupTimeout(uint32_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = 120;
  return kzv_ok;
}
ZvStatus Zv_Music_PopupMode() { return kzv_ok; }
void Zv_Music_PopupRefresh() {}

// Switcher and system GUI app.
ZvStatus Zv_Switcher_StartHook1() { return kzv_ok; }
ZvStatus Zv_Switcher_StartHook2() { return kzv_ok; }
ZvStatus Zv_Switcher_StartHook3() { return kzv_ok; }
ZvStatus Zv_Switcher_StartHook4() { return kzv_ok; }
ZvStatus Zv_Switcher_StartHook5() { return kzv_ok; }
ZvStatus Zv_Switcher_MsgHook1() { return kzv_ok; }
ZvStatus Zv_Switcher_MsgHook2() { return kzv_ok; }
ZvStatus Zv_Switcher_AppHookA() { return kzv_ok; }
// The return type is a plain number and not a ZvStatus, so 127 is a value, not an error.
uint32_t Zv_Switcher_AppHookB() { return 127; }
ZvStatus Zv_Switcher_AppHookC() { return kzv_ok; }
// True from the first call and not dependent on Zv_Switcher_NotifyClockShown, so a caller that
// waits for it goes straight on.
bool Zv_Switcher_ClockReady() { return true; }
void Zv_Switcher_NotifyClockShown() {}
ZvStatus Zv_Switcher_ClockHookA() { return kzv_ok; }
ZvStatus Zv_Switcher_ClockHookB() { return kzv_ok; }
void Zv_Gui_SystemAppStartHook() {}
void Zv_Gui_SystemAppShutdownHook() {}

// Drawing hooks.
ZvStatus Zv_Gfx_ShowHook1() { return kzv_ok; }
ZvStatus Zv_Gfx_ShowHook2() { return kzv_ok; }
ZvStatus Zv_Gfx_ShowHook3() { return kzv_ok; }
ZvStatus Zv_Gfx_TransparentPrimitiveHook() { return kzv_ok; }
ZvStatus Zv_Gfx_PrimitiveHook() { return kzv_ok; }
ZvStatus Zv_Gfx_FireworksHook() { return kzv_ok; }
