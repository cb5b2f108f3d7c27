// The app bundle type: the registry's install steps and the asset installer's, with the
// pipeline's own checks.

#include "appmgr/bundle/bundle_ops.h"
#include "appmgr/permissions/permissions.h"
#include "appmgr/pkgmgr/asset_installer.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry_api.h"
#include "host/stubs/sim_stubs.h"

namespace {

constexpr uint32_t app_component_type = 4;
constexpr uint32_t app_bundle_kind = 16;
constexpr uint32_t first_system_type = 16;
constexpr uint32_t last_system_type = 17;
constexpr uint32_t type_app = 18;
constexpr uint32_t type_clockface = 19;

// Leaves the path as Zvsys_PkgMgr_GetAssetPath built it; that call passes one buffer as both input
// and output, so there is nothing to copy.
ZvStatus accept_every_path(char*, const char*, uint32_t) { return kzv_ok; }

ZvStatus is_installed(ZvAppBundle* bundle, uint8_t* out) {
  return Zvsys_Appmgr_IsBundleInstalled(bundle, out);
}

// Starts from a value-initialised table, so a member not set here keeps its default. Being
// constexpr, the table is fixed at compile time and does not depend on start-up order.
constexpr ZvPkgMgrBundleType make_app_bundle_type() {
  ZvPkgMgrBundleType type{};
  type.component_type = app_component_type;
  type.bundle_kind = app_bundle_kind;
  type.size_check = Zvsys_PkgMgr_SizeCheck;
  type.global_id_check = Zvsys_PkgMgr_GlobalIdCheck;
  type.type_check = Zvsys_PkgMgr_TypeCheck;
  type.api_check = Zvsys_PkgMgr_ApiCheck;
  type.permission_check = Zvsys_PkgMgr_PermissionCheck;
  type.locale_check = Zvsys_PkgMgr_LocaleCheck;
  type.is_installed = is_installed;
  type.install_or_removal_pending = Zvsys_Appmgr_HasIncompleteApps;
  type.allocate_local_id = Zvsys_Appmgr_AllocateLocalId;
  type.start = Zvsys_Appmgr_BeginInstall;
  type.allocate_and_install_to_flash = Zvsys_Appmgr_InstallToFlash;
  type.remove_existing_assets = Zvsys_PkgMgr_RemoveExistingAssets;
  type.install_assets_to_filesystem = Zvsys_PkgMgr_InstallAssetsFromBundle;
  type.check_asset_path = accept_every_path;
  type.register_with_manager = Zvsys_Appmgr_RegisterAppProperties;
  type.allocate_stores = Zvsys_Appmgr_AllocateStores;
  type.finish = Zvsys_Appmgr_FinishInstall;
  type.clean = Zvsys_Appmgr_Clean;
  type.on_error = Zvsys_Appmgr_OnError;
  return type;
}

constexpr ZvPkgMgrBundleType app_bundle_type = make_app_bundle_type();

}  // namespace

// Points to static storage, so the pointer stays valid for the whole run and the caller frees
// nothing.
const ZvPkgMgrBundleType* Zvsys_PkgMgr_AppBundleType() { return &app_bundle_type; }

// Reads the type and both permission records from the bundle, then applies two separate rules: the
// permission lists for types 18 and 19, and the sideload rule for types 16 and 17. A failed read
// ends the check with that read's status.
ZvStatus Zvsys_PkgMgr_PermissionCheck(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type) {
  uint32_t bundle_type = 0;
  ZvAppPermissions system{};
  ZvAppNamedPermissions named{};
  ZvStatus status = Zv_AppBundle_GetBundleType(bundle, &bundle_type);
  if (status == kzv_ok) status = Zv_AppBundle_GetSystemPermissions(bundle, &system);
  if (status == kzv_ok) status = Zv_AppBundle_GetNamedPermissions(bundle, &named);
  if (status != kzv_ok) return status;
  // Bundles of other types skip the lists, whatever their records hold.
  if (bundle_type == type_app || bundle_type == type_clockface) {
    if (!Zvsys_Permission_CheckSystem(&system, true) ||
        !Zvsys_Permission_CheckNamed(&named, true)) {
      return kzv_pkgmgr_bad_identity;
    }
  }
  uint8_t sideloaded = 0;
  // Without a type table the bundle is looked up as component type 4. A failure here is returned
  // as kzv_error, not as its own status.
  if (Zvsys_PkgMgr_IsBundleSideloaded(bundle, type != nullptr ? type->component_type
                                                              : app_component_type,
                                      &sideloaded) != kzv_ok) {
    return kzv_error;
  }
  // A sideloaded bundle of type 17 passes only with kzv_appmgr_config_sideload_system_types set;
  // one of type 18 never gets as far as the configuration.
  if (sideloaded != 0 && bundle_type >= first_system_type && bundle_type <= last_system_type) {
    ZvAppmgrConfig config = 0;
    // A configuration that cannot be read counts as a refusal.
    if (Zvsys_Appmgr_GetConfig(&config) != kzv_ok ||
        (config & kzv_appmgr_config_sideload_system_types) == 0) {
      return kzv_pkgmgr_system_type_refused;
    }
  }
  return kzv_ok;
}
