#pragma once
// The app registry's entry points: start-up, storage, announcements, queries, and the install
// and removal steps that the package manager runs. Thin shells over zv::appmgr::AppRegistry
// (app_registry.h); all run on the caller's thread.
//
// Ids: 0 and 127 (and ids above 127) are never apps; operations refuse them with 1 unless a
// comment says otherwise.

#include <cstdint>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/registry/appmgr_types.h"
#include "base/i18n/locale_codes.h"
#include "base/status.h"
#include "base/util/bitset.h"
#include "base/util/uuid.h"

// Start-up: builds the process registry on the current tree (store 114, the reply queue, the
// built-in app 111). 0; every failure is fatal.
ZvStatus Zvsys_Appmgr_Init();

// Config word (key 8190): 1 for a null pointer, else 0.
ZvStatus Zvsys_Appmgr_GetConfig(ZvAppmgrConfig* config);
ZvStatus Zvsys_Appmgr_SetConfig(const ZvAppmgrConfig* config);

// Take or release "AppMgr" across a sequence of queries.
void Zvsys_Appmgr_Lock();
void Zvsys_Appmgr_Unlock();

// Display names (properties 15 and 16). Append: 0; 1 null text or bad id; 7 empty text; 770
// when the names would outgrow one store value; 2; a store status. Get (31-byte buffer): 0; 1;
// 7 damaged record; 768 no name for the locale (nor its language); 769; a store status.
ZvStatus Zvsys_Appmgr_AppendDisplayNameByLocale(uint32_t id, LocaleCode locale, const char* text);
ZvStatus Zvsys_Appmgr_GetDisplayNameByLocale(uint32_t id, LocaleCode locale, char* buffer);

// Removes "/system/apps/<id>/" and "/system/approot/<id>/": the second removal's status; 0 for
// system ids.
ZvStatus Zvsys_Appmgr_DeleteAppDirectories(uint32_t id);

// Announcements. Subscribers get every announcement; only answering subscribers (the
// switcher) make an announcement that wants an answer wait, at most 30 s.
ZvStatus _Appmgr_SendMessages(ZvAppmgrMsgType message, const ZvUuid* uuid, uint32_t local_id,
                              uint32_t bundle_type, bool wait);
// 0; 0 when already present; 1 for an invalid queue; 2 when all 4 slots are taken.
ZvStatus Zvsys_Appmgr_RegisterClient(int32_t queue);
// The same for a subscriber that answers announcements 2, 3 and 9 on the reply queue.
ZvStatus Zvsys_Appmgr_RegisterAnsweringClient(int32_t queue);
// 0; 1 for queue 0.
ZvStatus Zvsys_Appmgr_UnregisterClient(int32_t queue);
int32_t Zvsys_Appmgr_GetResponseQueue();
// Announces 9 and waits for an answering subscriber, if any.
ZvStatus Zvsys_Appmgr_NotifyInstallFinished();

// Queries.
ZvStatus Zvsys_Appmgr_GetFirstInstalledApp(uint32_t* out_id);
ZvStatus Zvsys_Appmgr_GetNextInstalledApp(uint32_t id, uint32_t* out_id);
ZvStatus Zvsys_Appmgr_GetFirstIncompleteApp(uint32_t* out_id);
ZvStatus Zvsys_Appmgr_GetNextIncompleteApp(uint32_t id, uint32_t* out_id);
ZvStatus Zvsys_Appmgr_GetInstalledApps(ZvBitset128* out_set);
ZvStatus Zvsys_Appmgr_GetLocalIdByUuid(const ZvUuid* uuid, uint32_t* out_id);
ZvStatus Zvsys_Appmgr_GetName(uint32_t id, char* buffer);
ZvStatus Zvsys_Appmgr_GetDisplayName(uint32_t id, char* buffer);
ZvStatus Zvsys_Appmgr_GetUuid(uint32_t id, ZvUuid* out_uuid);
ZvStatus Zvsys_Appmgr_GetVersion(uint32_t id, ZvAppVersion* out_version);
ZvStatus Zvsys_Appmgr_GetBuildId(uint32_t id, uint64_t* out_build_id);
ZvStatus Zvsys_Appmgr_GetBuildIdWithSideloadedFlag(uint32_t id, uint64_t* out_build_id);
ZvStatus Zvsys_Appmgr_GetBundleType(uint32_t id, uint8_t* out_type);
ZvStatus Zvsys_Appmgr_IsJsApp(uint32_t id, uint8_t* out_flag);
ZvStatus Zvsys_Appmgr_IsSideloaded(uint32_t id, uint8_t* out_flag);
ZvStatus Zvsys_Appmgr_IsBuiltIn(uint32_t id, uint8_t* out_flag);
ZvStatus Zvsys_Appmgr_SetSideloaded(uint32_t id, uint8_t flag);
ZvStatus Zvsys_Appmgr_GetApiRequirement(uint32_t id, ZvAppApiRequirement* out, uint32_t index);
// "/system/apps/<id>/assets/" in a 127-byte buffer.
ZvStatus Zvsys_Appmgr_GetAssetsPath(uint32_t id, char* buffer);
ZvStatus Zvsys_Appmgr_GetIconFile(uint32_t id, char* buffer);
ZvStatus Zvsys_Appmgr_GetWipeColor(uint32_t id, char* buffer);
bool Zvsys_Appmgr_AppHasSystemPermission(uint32_t id, uint32_t permission);
bool Zvsys_Appmgr_CurrentAppHasPermission(uint32_t named_permission);
ZvStatus Zvsys_Appmgr_ForEachApp(ZvAppmgrForEachFn callback, void* user_data);

// Install and removal steps, in pipeline order. A step's failure is returned; the pipeline
// then runs Zvsys_Appmgr_OnError. BeginInstall keeps "AppMgr" held until
// RegisterAppProperties (or OnError) releases it.
ZvStatus Zvsys_Appmgr_IsBundleInstalled(ZvAppBundle* bundle, uint8_t* out_installed);
ZvStatus Zvsys_Appmgr_HasIncompleteApps(uint8_t* out_flag);
ZvStatus Zvsys_Appmgr_Clean();
// 0 or 1281 (out 127).
ZvStatus Zvsys_Appmgr_AllocateLocalId(ZvAppBundle* bundle, uint32_t* out_id);
// A null bundle takes the UUID and type from the registry (the built-in app).
ZvStatus Zvsys_Appmgr_BeginInstall(ZvAppBundle* bundle, uint32_t id);
ZvStatus Zvsys_Appmgr_InstallToFlash(ZvAppBundle* bundle, uint32_t id);
ZvStatus Zvsys_Appmgr_RegisterAppProperties(ZvAppBundle* bundle, uint32_t id);
ZvStatus Zvsys_Appmgr_AllocateStores(ZvAppBundle* bundle, uint32_t id);
ZvStatus Zvsys_Appmgr_FinishInstall(ZvAppBundle* bundle, uint32_t id);
ZvStatus Zvsys_Appmgr_OnError(uint32_t id);
ZvStatus _Appmgr_StartAppRemoval(uint32_t id);
ZvStatus Zvsys_Appmgr_RemoveApp(uint32_t id);
