#pragma once
// The package manager's install pipeline: a bundle is validated by six checks, then the install
// steps of its bundle type run in a fixed order; the first failure is logged with the step's
// name, written to the event log as an installer event with its install status number and
// cleaned up. One install at a time: callers hold "PkgMgr" (Zvsys_PkgMgr_Lock) around it.
//
// Results callers act on: 0; 8 already installed (nothing done); 6 a sideloaded bundle of a
// system type without permission; 7 a reserved UUID or permissions installed apps may not
// hold; 22 too large; 1281 too many apps; 1283 another install or removal is incomplete;
// 2851 a short write while installing assets; 3 and other statuses for the rest.

#include <cstdint>
#include <mutex>

#include "appmgr/bundle/app_bundle_api.h"
#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/sync.h"

// Install status numbers, reported in the log and as installer events.
enum ZvPkgMgrInstallStatus : uint8_t {
  kzv_install_permission_check = 1,
  kzv_install_allocate_local_id = 2,
  kzv_install_start = 3,
  kzv_install_register_with_manager = 8,
  kzv_install_allocate_and_install_to_flash = 9,
  kzv_install_finish = 11,
  kzv_install_succeeded = 12,
  kzv_install_bundle_version = 18,
  kzv_install_or_removal_pending = 23,
  kzv_install_is_installed = 24,
  kzv_install_assets_to_filesystem = 25,
  kzv_install_allocate_stores = 26,
  kzv_install_global_id_check = 27,
  kzv_install_type_check = 28,
  kzv_install_api_check = 29,
  kzv_install_locale_check = 30,
  kzv_install_asset_path_refused = 41,
  kzv_install_asset_directory = 42,
  kzv_install_asset_open = 43,
  kzv_install_asset_copy = 44,
  kzv_install_size_check = 50,
  kzv_install_asset_hash = 51,
  kzv_install_remove_existing_assets = 52,
};

inline constexpr ZvStatus kzv_pkgmgr_already_installed = static_cast<ZvStatus>(8);
inline constexpr ZvStatus kzv_pkgmgr_system_type_refused = static_cast<ZvStatus>(6);
inline constexpr ZvStatus kzv_pkgmgr_bad_identity = static_cast<ZvStatus>(7);
inline constexpr ZvStatus kzv_pkgmgr_too_large = static_cast<ZvStatus>(22);
// The largest total of a JavaScript bundle's uncompressed file entries.
inline constexpr uint64_t kzv_pkgmgr_max_js_size = 0xA00000;
// The client id of the developer bridge; 127 is the app id of failures outside an app.
inline constexpr uint8_t kzv_pkgmgr_client_devbridge = 255;
inline constexpr uint32_t kzv_pkgmgr_no_app_id = 127;
// The event-log category of installer events.
inline constexpr uint32_t kzv_pkgmgr_event_category = 9;

// The install steps of a bundle type. Every slot may be empty: an empty check passes, an
// empty step succeeds.
struct ZvPkgMgrBundleType {
  uint32_t component_type;
  uint32_t bundle_kind;  // 16 keeps an asset manifest
  ZvStatus (*size_check)(ZvAppBundle* bundle);
  ZvStatus (*global_id_check)(ZvAppBundle* bundle);
  ZvStatus (*type_check)(ZvAppBundle* bundle);
  ZvStatus (*api_check)(ZvAppBundle* bundle);
  ZvStatus (*permission_check)(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type);
  ZvStatus (*locale_check)(ZvAppBundle* bundle);
  ZvStatus (*is_installed)(ZvAppBundle* bundle, uint8_t* out_installed);
  ZvStatus (*install_or_removal_pending)(uint8_t* out_pending);
  ZvStatus (*allocate_local_id)(ZvAppBundle* bundle, uint32_t* out_id);
  ZvStatus (*start)(ZvAppBundle* bundle, uint32_t id);
  ZvStatus (*allocate_and_install_to_flash)(ZvAppBundle* bundle, uint32_t id);
  ZvStatus (*remove_existing_assets)(ZvAppBundle* bundle, uint32_t id,
                                     const ZvPkgMgrBundleType* type);
  ZvStatus (*install_assets_to_filesystem)(ZvAppBundle* bundle, uint32_t id, uint32_t flag,
                                           const ZvPkgMgrBundleType* type);
  // Asked for every asset path; `room` is what is left of the 260-byte path buffer.
  ZvStatus (*check_asset_path)(char* out, const char* path, uint32_t room);
  ZvStatus (*register_with_manager)(ZvAppBundle* bundle, uint32_t id);
  ZvStatus (*allocate_stores)(ZvAppBundle* bundle, uint32_t id);
  ZvStatus (*finish)(ZvAppBundle* bundle, uint32_t id);
  ZvStatus (*clean)();
  ZvStatus (*on_error)(uint32_t id);
};

// The app bundle type: the registry's steps and the asset installer's.
const ZvPkgMgrBundleType* Zvsys_PkgMgr_AppBundleType();

// Creates "PkgMgr" (start-up; a failure is fatal).
void Zvsys_PkgMgr_Init();
void Zvsys_PkgMgr_Lock();
void Zvsys_PkgMgr_Unlock();

// Validation, then the steps: 1 for a null bundle or table, else the first failure.
ZvStatus Zvsys_PkgMgr_InstallBundle(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type,
                                    uint8_t client);
ZvStatus Zvsys_PkgMgr_ValidateBundle(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type,
                                     uint8_t client);
ZvStatus Zvsys_PkgMgr_RunInstallSteps(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type,
                                      uint8_t client);
// Logs and records a failure, then runs the table's on_error and, with `clean`, its clean.
// Returns `status`.
ZvStatus Zvsys_PkgMgr_ReportInstallError(ZvStatus status, const ZvPkgMgrBundleType* type,
                                         uint32_t app_id, uint8_t client,
                                         uint8_t install_status, bool clean);

// The validation checks of the app bundle type, for other tables to reuse.
ZvStatus Zvsys_PkgMgr_SizeCheck(ZvAppBundle* bundle);
ZvStatus Zvsys_PkgMgr_GlobalIdCheck(ZvAppBundle* bundle);
ZvStatus Zvsys_PkgMgr_TypeCheck(ZvAppBundle* bundle);
ZvStatus Zvsys_PkgMgr_ApiCheck(ZvAppBundle* bundle);
ZvStatus Zvsys_PkgMgr_PermissionCheck(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type);
ZvStatus Zvsys_PkgMgr_LocaleCheck(ZvAppBundle* bundle);

namespace zv::appmgr {

// The package manager's state: "PkgMgr", which one install at a time holds, and the handle of
// the store that result tracking reads. One per app-management context.
class PackageManager {
 public:
  // The one of the app-management context the C entry points reach.
  static PackageManager& the();

  PackageManager() = default;
  ~PackageManager();  // deletes "PkgMgr" and closes the store
  PackageManager(const PackageManager&) = delete;
  PackageManager& operator=(const PackageManager&) = delete;

  // Creates "PkgMgr" on the first call (a failure is fatal); a caller that locks before
  // start-up's call creates it too.
  void init();
  void lock();
  void unlock();

  ZvHandle results_store() const { return m_results_store; }
  // Takes `store` for result tracking, closing the one it had.
  void set_results_store(ZvHandle store);

 private:
  ZvVosMutex m_lock{};
  std::once_flag m_lock_made;
  ZvHandle m_results_store = 0;
};

}  // namespace zv::appmgr
