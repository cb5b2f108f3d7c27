#pragma once
// Device services the simulator does not model. The system's services still call them; each
// answers so that its caller takes its normal path, and none blocks. Arguments are accepted
// and ignored unless a comment says otherwise.

#include <cstdint>

#include "base/status.h"

// Pairing (the pairing popup); the code is a simulator setting (ZV_SIM_PAIRING_CODE).
uint16_t Zv_Bt_GetPairingCode();
bool Zv_Bt_IsPairingSecretActive();

// Power management and touch panel.
ZvStatus Zvsys_PowerMgr_RegisterClient(uint32_t id, int32_t queue, uint32_t power_class, uint16_t subtype, int32_t* out_group);
void Zvsys_PowerMgr_SetClientIdle(uint32_t id, uint32_t idle);
void Zvsys_AppIdle_Hook();
void Zv_DriversTouch_SetPower(uint32_t on);
void Zv_DriversTouch_SetWakeMode(uint32_t mode);

// 2D graphics accelerator: no command ever runs and no surface exists; callers draw without them
// (host/stubs/gfx_accel.h is the same as one interface, for callers that take it by reference).
// A rectangle of the accelerator (display pixels) and a render origin.
struct ZvGfxRect {
  int16_t x;
  int16_t y;
  uint16_t w;
  uint16_t h;
};
struct ZvGfxPoint {
  int16_t x;
  int16_t y;
};
int32_t Zv_GfxAccel_CmdQueueCreate(uint32_t capacity, uint32_t option);
ZvStatus Zv_GfxAccel_CmdQueueDestroy(int32_t queue);
int32_t Zv_GfxAccel_CmdQueueAdd(int32_t queue, const void* commands, uint32_t count, uint32_t command_size);
// Above 0 when the commands ran onto the target surface (0: the frame buffer) within the clip
// (null: none), moved by the origin (null: none); 0 here, where nothing runs.
int32_t Zv_GfxAccel_CmdQueueRender(int32_t queue, int32_t target, const ZvGfxRect* clip,
                                   const ZvGfxPoint* origin);
int32_t Zv_GfxAccel_SurfaceCreate(const void* pixels, uint32_t width, uint32_t height, uint32_t format);
ZvStatus Zv_GfxAccel_SurfaceDestroy(int32_t surface);
// The surface's information record (its first word the format); 0 and nothing written here.
ZvStatus Zv_GfxAccel_GetSurfaceInfo(int32_t surface, uint32_t* out_info);
// The smallest surface the accelerator makes (width, a second word, height, a fourth word);
// 0 and nothing written here.
ZvStatus Zv_GfxAccel_GetSurfaceLimits(uint32_t* min_width, uint32_t* second, uint32_t* min_height,
                                      uint32_t* fourth);

// Logs, build information and start-up hooks.
ZvStatus Zv_EventLog_Write(uint32_t reserved, uint32_t category, uint32_t event_id, const void* data, uint32_t length);
int32_t Zv_SysInfo_GetBuildId(char* buffer, uint32_t size);
ZvStatus Zv_Gui_StartHook();
// Whether the GUI thread runs its frame loop: always (false) in the simulator.
bool Zv_Platform_GuiLoopDisabled();
ZvStatus Zv_ErrorLog_Write(const void* data, uint32_t length);

// Vibration, smart wake, settings and goals hooks.
ZvStatus Zv_ServiceVibra_Play(uint32_t pattern);
ZvStatus Zv_ServiceVibra_Stop();
ZvStatus Zv_SmartWake_Register(uint64_t alarm_id, uint32_t window_minutes, void* wake_callback);
void Zv_Settings_HrmHook();
int32_t Zvsys_Goals_CanRefreshA();
int32_t Zvsys_Goals_CanRefreshB();
void Zvsys_Goals_SetGoalsHook();

// App and package management.
ZvStatus Zvsys_PkgMgr_IsBundleSideloaded(const void* bundle, uint32_t bundle_type, uint8_t* out_sideloaded);
bool Zvsys_AppApi_IsSupported();
void Zvsys_PkgMgr_InstallJobBegin();
void Zvsys_PkgMgr_InstallJobEnd();
int32_t Zv_ServiceThread_Run(void (*function)(void*), void* argument);
ZvStatus Zv_DevBridge_UrlHook();
ZvStatus Zvsys_PkgMgr_ProbeName(const char* name);
ZvStatus Zv_Mmm_Allocate();
ZvStatus Zv_Mmm_Commit();
ZvStatus Zvsys_Appmgr_AllocateStoresHook();
ZvStatus Zvsys_Appmgr_ReserveStores();
ZvStatus Zvsys_Appmgr_RemoveHookA();
ZvStatus Zvsys_Appmgr_CloseDataLoggerRings();
ZvStatus Zvsys_Appmgr_RemoveHookB();
ZvStatus Zvsys_Appmgr_RemoveHookC();
void Zvsys_Appmgr_RemoveAppHook();
void Zvsys_Appmgr_AppSeenHook();

// Switchboard transport and phone records: there is no phone link (9: no transport).
ZvStatus Zv_Switchboard_StartHook();
void Zv_Switchboard_StartHook2();
ZvStatus Zv_Switchboard_LogRefcountEvent();
ZvStatus Zv_Switchboard_SaveHook();
ZvStatus Zv_SwbTransport_Send(const void* data, uint32_t length);
ZvStatus Zv_Switchboard_DeleteAllOnPhone();
ZvStatus Zv_Switchboard_NotifyRecordRemoval();
int32_t Zv_Switchboard_GetPhoneRecordId();
void Zv_Switchboard_DismissAllHook();
ZvStatus Zv_PhoneNotif_Send(const void* data, uint32_t length);

// App file transfer link.
ZvStatus Zv_MobileLink_NotifyOutboundPending();
void Zv_AppFileTransfer_LinkInit();
ZvStatus Zv_AppFileTransfer_LinkSend(const void* data, uint32_t length);
void Zv_AppFileTransfer_StageHook();
void Zv_AppFileTransfer_UnstageHook();
void Zv_AppFileTransfer_NotifyHook();

// App-side libraries.
int8_t Zv_UserProfile_GetMaxHeartRate();
int32_t Zv_ExerciseLib_GetValueA();
int32_t Zv_ExerciseLib_GetValueB();
ZvStatus Zv_Annotation_Open();
ZvStatus Zv_Annotation_Close();
ZvStatus Zv_Annotation_Write(const void* data, uint32_t length);
ZvStatus Zv_Annotation_Dump();
void Zv_ServiceLocation_SampleHook();

// Popups.
void Zv_QuickReply_PrimaryAction();
ZvStatus Zv_Popups_ProductInit();
ZvStatus Zv_Popups_ProductInit2();
ZvStatus Zv_Popups_ProductDeinit();
ZvStatus Zv_Popups_MessageHook1();
ZvStatus Zv_Popups_MessageHook2();
ZvStatus Zv_Popups_ChargerQueryA(uint32_t source, uint32_t* out);
ZvStatus Zv_Popups_ChargerQueryB(uint32_t source, uint32_t* out);
ZvStatus Zv_Popups_RunDetectA();
ZvStatus Zv_Popups_RunDetectB();
ZvStatus Zv_Popups_RunDetectC();
ZvStatus Zv_Popups_RunDetectD();
ZvStatus Zv_Music_PopupQuery(uint32_t* out);
ZvStatus Zv_Music_PopupState(uint32_t source, uint32_t* out);
ZvStatus Zv_Music_PopupTimeout(uint32_t* out);
ZvStatus Zv_Music_PopupMode();
void Zv_Music_PopupRefresh();

// Switcher and system GUI app.
ZvStatus Zv_Switcher_StartHook1();
ZvStatus Zv_Switcher_StartHook2();
ZvStatus Zv_Switcher_StartHook3();
ZvStatus Zv_Switcher_StartHook4();
ZvStatus Zv_Switcher_StartHook5();
ZvStatus Zv_Switcher_MsgHook1();
ZvStatus Zv_Switcher_MsgHook2();
ZvStatus Zv_Switcher_AppHookA();
uint32_t Zv_Switcher_AppHookB();
ZvStatus Zv_Switcher_AppHookC();
bool Zv_Switcher_ClockReady();
void Zv_Switcher_NotifyClockShown();
ZvStatus Zv_Switcher_ClockHookA();
ZvStatus Zv_Switcher_ClockHookB();
void Zv_Gui_SystemAppStartHook();
void Zv_Gui_SystemAppShutdownHook();

// Drawing hooks.
ZvStatus Zv_Gfx_ShowHook1();
ZvStatus Zv_Gfx_ShowHook2();
ZvStatus Zv_Gfx_ShowHook3();
ZvStatus Zv_Gfx_TransparentPrimitiveHook();
ZvStatus Zv_Gfx_PrimitiveHook();
ZvStatus Zv_Gfx_FireworksHook();
