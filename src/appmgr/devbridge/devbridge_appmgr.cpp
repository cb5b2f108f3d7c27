/*
 * Connects the developer bridge to app management: lookups go to the app registry, and installs
 * and asset listings to the package manager. An install first makes sure that any app it would
 * replace was itself sideloaded, then installs the bundle, marks the app as sideloaded and reads
 * back its UUID and build id for the caller. Both installer methods hold the package manager's
 * lock during their main work and release it on every path.
 */
#include "appmgr/devbridge/devbridge_appmgr.h"

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/bundle/bundle_ops.h"
#include "appmgr/pkgmgr/asset_manifest.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry_api.h"
#include "base/sys/debug_log.h"

namespace zv::appmgr {

namespace {

// Installs from the developer tools count as this package-manager client.
constexpr uint8_t bridge_client = 255;
constexpr ZvStatus too_many_apps = static_cast<ZvStatus>(1281);
constexpr ZvStatus end_of_manifest = static_cast<ZvStatus>(8);

// Texts for the failures a developer can act on. Any other status gives null, so the outcome then
// carries no message.
const char* message_for(ZvStatus status) {
  switch (static_cast<int32_t>(status)) {
    case kzv_pkgmgr_system_type_refused:
      return "Cannot install application. Either this is a Velqor application or you used an "
             "internal only permission.";
    case kzv_pkgmgr_too_large:
      return "Application bundle too large; reduce size and try again.";
    case too_many_apps:
      return "Too many applications installed; uninstall an application and try again.";
    case kzv_asset_short_write:
      return "Exceeded filesystem quota while installing application; uninstall this "
             "application and try again.";
    default:
      return nullptr;
  }
}

}  // namespace

ZvStatus RegistryApps::local_id(const ZvUuid& uuid, uint32_t* out_local_id) {
  return Zvsys_Appmgr_GetLocalIdByUuid(&uuid, out_local_id);
}

ZvStatus RegistryApps::uuid(uint32_t local_id, ZvUuid* out_uuid) {
  return Zvutil_Uuid_FromLocalId(local_id, out_uuid);
}

ZvStatus RegistryApps::build_id(uint32_t local_id, uint64_t* out_build_id) {
  return Zvsys_Appmgr_GetBuildId(local_id, out_build_id);
}

// A failed lookup counts as not being a JS app.
bool RegistryApps::is_js_app(uint32_t local_id) {
  uint8_t flag = 0;
  return Zvsys_Appmgr_IsJsApp(local_id, &flag) == kzv_ok && flag != 0;
}

InstallOutcome PipelineInstaller::install(ZvAppBundle& bundle) {
  InstallOutcome outcome;
  // Held from the sideloaded check through the install and the marking, so that these steps form
  // one unit towards others who take this lock.
  Zvsys_PkgMgr_Lock();
  ZvUuid uuid{};
  uint32_t existing = 0;
  bool may_install = true;
  // The check applies only when the bundle's UUID can be read and an app with it is installed;
  // otherwise the install goes ahead, and a bad bundle is left for the install itself to refuse.
  if (Zv_AppBundle_GetUuid(&bundle, &uuid) == kzv_ok &&
      Zvsys_Appmgr_GetLocalIdByUuid(&uuid, &existing) == kzv_ok) {
    uint8_t sideloaded = 0;
    // When the flag cannot be read the install is refused, since replacing a gallery app by
    // mistake would be worse; this refusal is only logged and carries no message.
    if (Zvsys_Appmgr_IsSideloaded(existing, &sideloaded) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to check sideloaded flag on installed app");
      may_install = false;
    } else if (sideloaded == 0) {
      outcome.message =
          "Cannot replace an application installed via the gallery; uninstall the application "
          "and try again.";
      may_install = false;
    }
  }
  if (may_install) {
    const ZvStatus status =
        Zvsys_PkgMgr_InstallBundle(&bundle, Zvsys_PkgMgr_AppBundleType(), bridge_client);
    if (status == kzv_ok) {
      uint32_t local_id = 0;
      // The app counts as installed only once its sideloaded flag is set, because that flag is
      // what lets the next install of the same UUID pass the check above.
      if (Zv_AppBundle_GetUuid(&bundle, &uuid) != kzv_ok ||
          Zvsys_Appmgr_GetLocalIdByUuid(&uuid, &local_id) != kzv_ok ||
          Zvsys_Appmgr_SetSideloaded(local_id, 1) != kzv_ok) {
        Zv_DebugLog_Print(kzv_log_error, "Error marking app as sideloaded");
      } else {
        outcome.installed = true;
      }
    } else if (status == kzv_pkgmgr_already_installed) {
      // The package manager's "already installed" is a success for the tools: the app they wanted
      // is there.
      outcome.installed = true;
    } else {
      outcome.message = message_for(status);
    }
  }
  Zvsys_PkgMgr_Unlock();
  (void)Zvsys_Appmgr_NotifyInstallFinished();
  // A success must carry both ids, so it is withdrawn when either cannot be read from the bundle.
  if (outcome.installed &&
      (Zv_AppBundle_GetUuid(&bundle, &outcome.uuid) != kzv_ok ||
       Zv_AppBundle_GetBuildId(&bundle, &outcome.build_id) != kzv_ok)) {
    outcome.installed = false;
  }
  // Called without a visitor: only the returned status is of interest here.
  outcome.partial = Zv_AppBundle_ForEachPartialDelete(&bundle, nullptr, nullptr) == kzv_ok;
  return outcome;
}

// Calls `visit` for each manifest entry with the package manager's lock held, so a slow visitor
// holds up others waiting for that lock.
ZvStatus PipelineInstaller::list_assets(uint32_t local_id,
                                        void (*visit)(const ManifestEntry&, void*),
                                        void* context) {
  Zvsys_PkgMgr_Lock();
  ZvAppAssetManifest* manifest = nullptr;
  if (Zvsys_AppAssetManifest_Open(local_id, &manifest, false) != kzv_ok) {
    Zvsys_PkgMgr_Unlock();
    return kzv_not_found;
  }
  // One entry is reused for every read; a visitor that wants to keep a name or hash must copy it.
  ManifestEntry entry{};
  ZvStatus status = kzv_ok;
  while ((status = Zvsys_AppAssetManifest_ReadNext(manifest, entry.name, entry.sha256)) ==
         kzv_ok) {
    visit(entry, context);
  }
  Zvsys_AppAssetManifest_Close(manifest);
  Zvsys_PkgMgr_Unlock();
  // Reaching the end is the normal way out and becomes kzv_ok. Any other status is passed on after
  // earlier entries were already visited, so the caller must expect a partial list on failure.
  return status == end_of_manifest ? kzv_ok : status;
}

}  // namespace zv::appmgr
