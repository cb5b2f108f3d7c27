// The registry's C entry points: find the current registry and call one method. Before start-up
// (or a test's registry) has made one, a call is a broken system and fatal.

#include "appmgr/registry/app_registry_api.h"

#include "appmgr/registry/app_registry.h"
#include "appmgr/registry/registry_internal.h"
#include "base/vos/thread.h"

namespace {

using zv::appmgr::AppRegistry;

// Looks the registry up afresh on each call instead of caching it, so a registry installed later,
// such as a test's, is the one the next call uses. The null test comes before the dereference, so
// the wrappers below can chain a method straight onto the result.
AppRegistry& registry() {
  AppRegistry* current = AppRegistry::installed();
  if (current == nullptr) APPMGR_FATAL("app registry not started");
  return *current;
}

// Adapts the two lookups to the table type of the UUID utilities. The lambdas capture nothing and
// reach the registry only when called, so the table can be a constant that exists before any
// registry does.
constexpr zv::util::UuidRegistry uuid_registry{
    [](uint32_t id, ZvUuid* uuid) {
      return uuid == nullptr ? kzv_invalid_param : Zvsys_Appmgr_GetUuid(id, uuid);
    },
    [](const ZvUuid* uuid, uint32_t* id) { return Zvsys_Appmgr_GetLocalIdByUuid(uuid, id); },
};

}  // namespace

namespace zv::appmgr {

// Hands over the address of a namespace-scope constant, so the pointer stays good for the life of
// the process. Installing the table needs no registry, but a lookup made through it with valid
// pointers does, and is fatal until one is installed.
void install_uuid_registry() { zv::util::set_uuid_registry(&uuid_registry); }

}  // namespace zv::appmgr

// The only entry point here that does not go through registry(), which would be fatal at this
// stage because nothing is installed yet.
ZvStatus Zvsys_Appmgr_Init() { return AppRegistry::start_process(); }

// The null test precedes registry(), so a null pointer is answered with kzv_invalid_param even
// before start-up. The other entry points that test a pointer keep the same order, and pass a
// reference or a span on so that the method has no null case.
ZvStatus Zvsys_Appmgr_GetConfig(ZvAppmgrConfig* config) {
  if (config == nullptr) return kzv_invalid_param;
  return registry().config(*config);
}

ZvStatus Zvsys_Appmgr_SetConfig(const ZvAppmgrConfig* config) {
  if (config == nullptr) return kzv_invalid_param;
  return registry().set_config(*config);
}

// Callers hold the lock across a sequence of calls, so the analysis cannot pair them here.
void Zvsys_Appmgr_Lock() NO_THREAD_SAFETY_ANALYSIS { registry().lock(); }
void Zvsys_Appmgr_Unlock() NO_THREAD_SAFETY_ANALYSIS { registry().unlock(); }

ZvStatus Zvsys_Appmgr_AppendDisplayNameByLocale(uint32_t id, LocaleCode locale, const char* text) {
  return registry().append_display_name(id, locale, text);
}

ZvStatus Zvsys_Appmgr_GetDisplayNameByLocale(uint32_t id, LocaleCode locale, char* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  // The raw pointer carries no size, so the 31 is a promise by the caller: all 31 bytes must be
  // writable. A shorter buffer cannot be detected here or in the method.
  return registry().display_name_by_locale(id, locale, std::span<char, 31>(buffer, 31));
}

ZvStatus Zvsys_Appmgr_DeleteAppDirectories(uint32_t id) {
  return registry().delete_app_directories(id);
}

ZvStatus _Appmgr_SendMessages(ZvAppmgrMsgType message, const ZvUuid* uuid, uint32_t local_id,
                              uint32_t bundle_type, bool wait) {
  return registry().send_messages(message, uuid, local_id, bundle_type, wait);
}

// The role is the whole difference from the answering variant: a listener is sent announcements
// but is not waited for, so a slow one cannot hold up an install.
ZvStatus Zvsys_Appmgr_RegisterClient(int32_t queue) {
  return registry().register_client(queue, zv::appmgr::ClientRole::Listens);
}

ZvStatus Zvsys_Appmgr_RegisterAnsweringClient(int32_t queue) {
  return registry().register_client(queue, zv::appmgr::ClientRole::Answers);
}

ZvStatus Zvsys_Appmgr_UnregisterClient(int32_t queue) {
  return registry().unregister_client(queue);
}

int32_t Zvsys_Appmgr_GetResponseQueue() { return registry().response_queue(); }

ZvStatus Zvsys_Appmgr_NotifyInstallFinished() { return registry().notify_install_finished(); }

ZvStatus Zvsys_Appmgr_GetFirstInstalledApp(uint32_t* out_id) {
  if (out_id == nullptr) return kzv_invalid_param;
  return registry().first_installed(*out_id);
}

ZvStatus Zvsys_Appmgr_GetNextInstalledApp(uint32_t id, uint32_t* out_id) {
  if (out_id == nullptr) return kzv_invalid_param;
  return registry().next_installed(id, *out_id);
}

ZvStatus Zvsys_Appmgr_GetFirstIncompleteApp(uint32_t* out_id) {
  if (out_id == nullptr) return kzv_invalid_param;
  return registry().first_incomplete(*out_id);
}

ZvStatus Zvsys_Appmgr_GetNextIncompleteApp(uint32_t id, uint32_t* out_id) {
  if (out_id == nullptr) return kzv_invalid_param;
  return registry().next_incomplete(id, *out_id);
}

ZvStatus Zvsys_Appmgr_GetInstalledApps(ZvBitset128* out_set) {
  if (out_set == nullptr) return kzv_invalid_param;
  return registry().installed_apps(*out_set);
}

ZvStatus Zvsys_Appmgr_GetLocalIdByUuid(const ZvUuid* uuid, uint32_t* out_id) {
  return registry().local_id_by_uuid(uuid, out_id);
}

ZvStatus Zvsys_Appmgr_GetName(uint32_t id, char* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  return registry().name(id, std::span<char, 31>(buffer, 31));
}

ZvStatus Zvsys_Appmgr_GetDisplayName(uint32_t id, char* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  return registry().display_name(id, std::span<char, 31>(buffer, 31));
}

ZvStatus Zvsys_Appmgr_GetUuid(uint32_t id, ZvUuid* out_uuid) {
  if (out_uuid == nullptr) return kzv_invalid_param;
  return registry().uuid(id, *out_uuid);
}

ZvStatus Zvsys_Appmgr_GetVersion(uint32_t id, ZvAppVersion* out_version) {
  if (out_version == nullptr) return kzv_invalid_param;
  return registry().version(id, *out_version);
}

ZvStatus Zvsys_Appmgr_GetBuildId(uint32_t id, uint64_t* out_build_id) {
  if (out_build_id == nullptr) return kzv_invalid_param;
  return registry().build_id(id, *out_build_id);
}

ZvStatus Zvsys_Appmgr_GetBuildIdWithSideloadedFlag(uint32_t id, uint64_t* out_build_id) {
  if (out_build_id == nullptr) return kzv_invalid_param;
  return registry().build_id_with_sideloaded_flag(id, *out_build_id);
}

ZvStatus Zvsys_Appmgr_GetBundleType(uint32_t id, uint8_t* out_type) {
  if (out_type == nullptr) return kzv_invalid_param;
  return registry().bundle_type(id, *out_type);
}

ZvStatus Zvsys_Appmgr_IsJsApp(uint32_t id, uint8_t* out_flag) {
  if (out_flag == nullptr) return kzv_invalid_param;
  return registry().is_js(id, *out_flag);
}

ZvStatus Zvsys_Appmgr_IsSideloaded(uint32_t id, uint8_t* out_flag) {
  if (out_flag == nullptr) return kzv_invalid_param;
  return registry().is_sideloaded(id, *out_flag);
}

ZvStatus Zvsys_Appmgr_IsBuiltIn(uint32_t id, uint8_t* out_flag) {
  if (out_flag == nullptr) return kzv_invalid_param;
  return registry().is_built_in(id, *out_flag);
}

// The id is tested before the registry is looked up, so 0 or 127 gets kzv_invalid_param even
// before start-up. Any non-zero flag counts as true: 2 is passed on as true just like 1.
ZvStatus Zvsys_Appmgr_SetSideloaded(uint32_t id, uint8_t flag) {
  if (!zv::appmgr::detail::is_app_id(id)) return kzv_invalid_param;
  return registry().set_sideloaded(id, flag != 0);
}

ZvStatus Zvsys_Appmgr_GetApiRequirement(uint32_t id, ZvAppApiRequirement* out, uint32_t index) {
  return registry().api_requirement(id, out, index);
}

ZvStatus Zvsys_Appmgr_GetAssetsPath(uint32_t id, char* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  // The size differs between getters: 127 here, 128 for the icon file, 8 for the wipe colour and
  // 31 for names, so their buffers are not interchangeable. The path itself is short:
  // "/system/apps/111/assets/" is 24 characters plus a terminator.
  return registry().assets_path(id, std::span<char, 127>(buffer, 127));
}

ZvStatus Zvsys_Appmgr_GetIconFile(uint32_t id, char* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  return registry().icon_file(id, std::span<char, 128>(buffer, 128));
}

ZvStatus Zvsys_Appmgr_GetWipeColor(uint32_t id, char* buffer) {
  if (buffer == nullptr) return kzv_invalid_param;
  return registry().wipe_color(id, std::span<char, 8>(buffer, 8));
}

bool Zvsys_Appmgr_AppHasSystemPermission(uint32_t id, uint32_t permission) {
  return registry().has_system_permission(id, permission);
}

// Uses the current process id as the app id, so the answer is about whichever process makes the
// call. A system process calling on behalf of an app asks about itself, not about that app.
bool Zvsys_Appmgr_CurrentAppHasPermission(uint32_t named_permission) {
  return registry().has_named_permission(Zv_Vos_ProcessGetCurrentId(), named_permission);
}

ZvStatus Zvsys_Appmgr_ForEachApp(ZvAppmgrForEachFn callback, void* user_data) {
  return registry().for_each_app(callback, user_data);
}

ZvStatus Zvsys_Appmgr_IsBundleInstalled(ZvAppBundle* bundle, uint8_t* out_installed) {
  if (out_installed == nullptr) return kzv_invalid_param;
  return registry().is_bundle_installed(bundle, *out_installed);
}

ZvStatus Zvsys_Appmgr_HasIncompleteApps(uint8_t* out_flag) {
  if (out_flag == nullptr) return kzv_invalid_param;
  return registry().has_incomplete_apps(*out_flag);
}

ZvStatus Zvsys_Appmgr_Clean() { return registry().clean(); }

ZvStatus Zvsys_Appmgr_AllocateLocalId(ZvAppBundle* bundle, uint32_t* out_id) {
  if (out_id == nullptr) return kzv_invalid_param;
  return registry().allocate_local_id(bundle, *out_id);
}

ZvStatus Zvsys_Appmgr_BeginInstall(ZvAppBundle* bundle, uint32_t id) {
  return registry().begin_install(bundle, id);
}

ZvStatus Zvsys_Appmgr_InstallToFlash(ZvAppBundle* bundle, uint32_t id) {
  return registry().install_to_flash(bundle, id);
}

ZvStatus Zvsys_Appmgr_RegisterAppProperties(ZvAppBundle* bundle, uint32_t id) {
  return registry().register_app_properties(bundle, id);
}

ZvStatus Zvsys_Appmgr_AllocateStores(ZvAppBundle* bundle, uint32_t id) {
  return registry().allocate_stores(bundle, id);
}

ZvStatus Zvsys_Appmgr_FinishInstall(ZvAppBundle* bundle, uint32_t id) {
  return registry().finish_install(bundle, id);
}

// Lets go of the locks that earlier steps left held, so it must run on the thread that ran those
// steps, even when the id is not an app id.
ZvStatus Zvsys_Appmgr_OnError(uint32_t id) { return registry().on_error(id); }

ZvStatus _Appmgr_StartAppRemoval(uint32_t id) { return registry().start_app_removal(id); }

// Runs the step behind _Appmgr_StartAppRemoval itself, so a caller that wants the whole removal
// does not make that call first; doing so would announce the start and pending stages twice.
ZvStatus Zvsys_Appmgr_RemoveApp(uint32_t id) { return registry().remove_app(id); }
