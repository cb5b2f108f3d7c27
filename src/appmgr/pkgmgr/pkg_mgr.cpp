/*
 * Installs an app bundle by running a table of function pointers that describes its bundle type.
 * InstallBundle first runs the validation checks and then the install steps, stopping at the first
 * failure. Failures from both stages pass through ReportInstallError, which logs them, writes an
 * event and calls the type's error hooks where they apply. The PackageManager object holds the
 * mutex and the results store behind the C functions. Nothing in the pipeline takes that mutex, so
 * the caller must hold it for the whole install.
 */
#include "appmgr/pkgmgr/pkg_mgr.h"

#include <array>
#include <cstring>

#include "appmgr/bundle/bundle_ops.h"
#include "base/i18n/locale_codes.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/fs/kv_store.h"
#include "base/util/uuid.h"
#include "base/vos/sync.h"
#include "host/stubs/sim_stubs.h"

namespace {

constexpr const char* error_at_step = "Error %d at install step %s";
constexpr uint32_t event_size = 8;
constexpr uint32_t max_locales = 64;
constexpr uint32_t max_api_requirements = 20;

// The payload is always eight bytes; passing {} sends zeros. The write's result is dropped, so a
// failing event log does not fail an install.
void write_event(uint8_t number, const uint8_t (&data)[event_size]) {
  (void)Zv_EventLog_Write(0, kzv_pkgmgr_event_category, number, data, event_size);
}

// A failed clean is only logged, so callers go on to return the status that led them here.
void run_clean(const ZvPkgMgrBundleType* type) {
  if (type->clean == nullptr) return;
  const ZvStatus status = type->clean();
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_always, error_at_step, status, "bundle_type->clean");
  }
}

bool is_reserved(const ZvUuid& uuid) {
  static constexpr std::array<const char*, 2> reserved{"00000001-0000-4000-8000-000000d4e9a2",
                                                       "00000002-0000-4000-8000-000000d4e9a2"};
  // A text that does not parse is skipped and so matches nothing.
  for (const char* text : reserved) {
    ZvUuid other{};
    if (Zvutil_Uuid_FromString(text, &other) == 1 &&
        std::memcmp(&other, &uuid, sizeof uuid) == 0) {
      return true;
    }
  }
  return false;
}

// An empty slot passes.
template <ZvStatus (*ZvPkgMgrBundleType::*Slot)(ZvAppBundle*)>
ZvStatus run_check(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type) {
  // Taking the slot as a template argument turns each check into a plain function of one
  // signature, which the table below can hold.
  return type->*Slot != nullptr ? (type->*Slot)(bundle) : kzv_ok;
}

ZvStatus run_permission_check(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type) {
  return type->permission_check != nullptr ? type->permission_check(bundle, type) : kzv_ok;
}

// Ties a check to the name used in the log and the status number used in the event.
struct ValidationCheck {
  const char* name;
  uint8_t install_status;
  ZvStatus (*run)(ZvAppBundle*, const ZvPkgMgrBundleType*);
};

// The array order is the order of the checks. When a bundle would fail several, the earliest one
// decides the status and the event number.
constexpr std::array<ValidationCheck, 6> validation_checks{{
    {"bundle_type->size_check", kzv_install_size_check,
     run_check<&ZvPkgMgrBundleType::size_check>},
    {"bundle_type->global_id_check", kzv_install_global_id_check,
     run_check<&ZvPkgMgrBundleType::global_id_check>},
    {"bundle_type->type_check", kzv_install_type_check,
     run_check<&ZvPkgMgrBundleType::type_check>},
    {"bundle_type->api_check", kzv_install_api_check, run_check<&ZvPkgMgrBundleType::api_check>},
    {"bundle_type->permission_check", kzv_install_permission_check, run_permission_check},
    {"bundle_type->locale_check", kzv_install_locale_check,
     run_check<&ZvPkgMgrBundleType::locale_check>},
}};

}  // namespace

namespace zv::appmgr {

PackageManager::~PackageManager() {
  if (m_results_store != 0) (void)Zv_Kv_Close(m_results_store);
  // An empty name is taken to mean that the mutex was never created, so there is nothing to
  // delete.
  if (m_lock.name[0] != '\0') (void)Zv_Vos_MutexDelete(&m_lock);
}

void PackageManager::init() {
  // Threads that arrive together wait here until one of them has made the mutex, so none can lock
  // it half made.
  std::call_once(m_lock_made, [this] {
    ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "PkgMgr") == kzv_ok);
  });
}

void PackageManager::lock() {
  init();
  ZV_VERIFY(Zv_Vos_MutexLock(&m_lock, kzv_wait_forever) == kzv_ok);
}

void PackageManager::unlock() { ZV_VERIFY(Zv_Vos_MutexUnlock(&m_lock) == kzv_ok); }

// The object owns the handle it is given, and 0 stands for no store. Passing 0 therefore just
// closes the current one.
void PackageManager::set_results_store(ZvHandle store) {
  if (m_results_store != 0) (void)Zv_Kv_Close(m_results_store);
  m_results_store = store;
}

}  // namespace zv::appmgr

void Zvsys_PkgMgr_Init() { zv::appmgr::PackageManager::the().init(); }

void Zvsys_PkgMgr_Lock() { zv::appmgr::PackageManager::the().lock(); }

void Zvsys_PkgMgr_Unlock() { zv::appmgr::PackageManager::the().unlock(); }

ZvStatus Zvsys_PkgMgr_SizeCheck(ZvAppBundle* bundle) {
  uint8_t is_js = 0;
  if (Zv_AppBundle_IsJs(bundle, &is_js) != kzv_ok) return kzv_error;
  // Only JavaScript bundles are limited. A total of exactly 10485760 bytes passes and one byte
  // more is refused.
  if (is_js != 0 && Zv_AppBundle_GetTotalSize(bundle) > kzv_pkgmgr_max_js_size) {
    return kzv_pkgmgr_too_large;
  }
  return kzv_ok;
}

ZvStatus Zvsys_PkgMgr_GlobalIdCheck(ZvAppBundle* bundle) {
  ZvUuid uuid{};
  if (Zv_AppBundle_GetUuid(bundle, &uuid) != kzv_ok) return kzv_error;
  const ZvUuid zero{};
  // An all-zero UUID gives the general error, while a reserved one gives the bad-identity status.
  if (std::memcmp(&uuid, &zero, sizeof uuid) == 0) return kzv_error;
  return is_reserved(uuid) ? kzv_pkgmgr_bad_identity : kzv_ok;
}

ZvStatus Zvsys_PkgMgr_TypeCheck(ZvAppBundle* bundle) {
  uint32_t type = 0;
  if (Zv_AppBundle_GetBundleType(bundle, &type) != kzv_ok) return kzv_error;
  // Both ends are included: 16 and 19 pass, 15 and 20 do not.
  return type >= 16 && type <= 19 ? kzv_ok : kzv_error;
}

ZvStatus Zvsys_PkgMgr_ApiCheck(ZvAppBundle* bundle) {
  uint8_t is_js = 0;
  // JavaScript bundles skip the requirement check. If the kind cannot be read, the bundle is
  // checked like a native one.
  if (Zv_AppBundle_IsJs(bundle, &is_js) == kzv_ok && is_js != 0) return kzv_ok;
  // The requirement records are the registry's; only their count matters here.
  alignas(8) std::array<uint8_t, 8 * max_api_requirements> list{};
  uint32_t count = 0;
  if (Zv_AppBundle_GetApiRequirements(
          bundle, reinterpret_cast<ZvAppApiRequirement*>(list.data()), &count) != kzv_ok) {
    return kzv_error;
  }
  // A bundle with no requirements never enters the loop and passes.
  for (uint32_t i = 0; i < count; ++i) {
    if (!Zvsys_AppApi_IsSupported()) return kzv_error;
  }
  return kzv_ok;
}

// Passes when the bundle supports all locales, lists none or has no locale entry; otherwise the
// system's current locale must be in its list.
ZvStatus Zvsys_PkgMgr_LocaleCheck(ZvAppBundle* bundle) {
  uint8_t all = 0;
  if (Zv_AppBundle_SupportsAllLocales(bundle, &all) == kzv_ok && all != 0) return kzv_ok;
  uint32_t count = 0;
  if (Zv_AppBundle_GetLocaleCount(bundle, &count) != kzv_ok) return kzv_error;
  if (count == 0) return kzv_ok;
  // Must come before the read, which fills an array of 64 codes.
  if (count > max_locales) return kzv_no_mem;
  std::array<uint32_t, max_locales> codes{};
  const ZvStatus status = Zv_AppBundle_GetLocales(bundle, count, codes.data());
  if (status == kzv_kv_key_not_found) return kzv_ok;
  if (status != kzv_ok) return status;
  // The list only points at the local array, so it must not be kept beyond this call.
  const UifwkI18nLocaleList list{count, codes.data()};
  return Uifwk_I18n_IsLocaleInList(Uifwk_I18n_GetSysLocale(), &list) ? kzv_ok : kzv_error;
}

ZvStatus Zvsys_PkgMgr_ReportInstallError(ZvStatus status, const ZvPkgMgrBundleType* type,
                                         uint32_t app_id, uint8_t client,
                                         uint8_t install_status, bool clean) {
  // Success is passed through without a log line, an event or any hook.
  if (status == kzv_ok) return kzv_ok;
  Zv_DebugLog_Print(kzv_log_always,
                    "Installer error %d for appid %d, client %d with install status %d", status,
                    static_cast<int>(app_id), client, install_status);
  write_event(install_status, {});
  if (type != nullptr) {
    // on_error runs before clean, and the results of both are ignored so that the first failure is
    // what the caller sees.
    if (type->on_error != nullptr) (void)type->on_error(app_id);
    if (clean) run_clean(type);
  }
  return status;
}

ZvStatus Zvsys_PkgMgr_ValidateBundle(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type,
                                     uint8_t client) {
  if (bundle == nullptr || type == nullptr) return kzv_invalid_param;
  for (const ValidationCheck& check : validation_checks) {
    const ZvStatus status = check.run(bundle, type);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_always, error_at_step, status, check.name);
      // A null type keeps on_error and clean from running, because no install step has started
      // yet. The app id is reported as 0 since none is allocated at this point.
      return Zvsys_PkgMgr_ReportInstallError(status, nullptr, 0, client, check.install_status,
                                             false);
    }
  }
  return kzv_ok;
}

// Runs the type's steps in order, where an empty slot counts as success. Failures up to the id
// allocation are reported without cleaning; from start onwards each failure also runs the type's
// clean. Validation is not repeated here, so a direct caller skips it.
ZvStatus Zvsys_PkgMgr_RunInstallSteps(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type,
                                      uint8_t client) {
  if (bundle == nullptr || type == nullptr) return kzv_invalid_param;
  uint32_t id = 0;
  // `id` is captured by reference, so reports show 0 before allocation and the real id after it.
  auto fail = [&](ZvStatus status, const char* name, uint8_t install_status, bool clean) {
    Zv_DebugLog_Print(kzv_log_always, error_at_step, status, name);
    return Zvsys_PkgMgr_ReportInstallError(status, type, id, client, install_status, clean);
  };

  uint8_t installed = 0;
  if (type->is_installed != nullptr) {
    const ZvStatus status = type->is_installed(bundle, &installed);
    if (status != kzv_ok) {
      return fail(status, "bundle_type->is_installed", kzv_install_is_installed, false);
    }
  }
  ZvAppBundleVersion version{};
  const ZvStatus version_status = Zv_AppBundle_GetVersion(bundle, &version);
  if (version_status != kzv_ok) {
    // An unreadable version costs only the version event; the install goes on.
    Zv_DebugLog_Print(kzv_log_error, "Could not get bundle version. Status = %d",
                      version_status);
  } else {
    // After the kind and the installed flag come three 16-bit numbers, low byte first. Version
    // 2.300.1 becomes 02 00 2C 01 01 00, and bits above the low 16 are lost.
    const uint8_t event[event_size] = {
        static_cast<uint8_t>(type->bundle_kind), installed,
        static_cast<uint8_t>(version.major),     static_cast<uint8_t>(version.major >> 8),
        static_cast<uint8_t>(version.minor),     static_cast<uint8_t>(version.minor >> 8),
        static_cast<uint8_t>(version.patch),     static_cast<uint8_t>(version.patch >> 8)};
    write_event(kzv_install_bundle_version, event);
  }
  // Returned directly and not through fail, so no error event or hook runs. The version event
  // above is already written by then.
  if (installed != 0) return kzv_pkgmgr_already_installed;

  if (type->install_or_removal_pending != nullptr) {
    uint8_t pending = 0;
    const ZvStatus status = type->install_or_removal_pending(&pending);
    if (status != kzv_ok) {
      return fail(status, "bundle_type->install_or_removal_pending",
                  kzv_install_or_removal_pending, false);
    }
    // Leftovers of an unfinished install or removal are cleaned up and this install continues,
    // even if that clean fails.
    if (pending != 0) run_clean(type);
  }
  if (type->allocate_local_id != nullptr) {
    const ZvStatus status = type->allocate_local_id(bundle, &id);
    if (status != kzv_ok) {
      return fail(status, "bundle_type->allocate_local_id", kzv_install_allocate_local_id,
                  false);
    }
  }

  // Wraps the steps that take only the bundle and the id. A failing step has already been reported
  // and cleaned up when its status comes back, so the code below only has to skip the remaining
  // steps.
  auto step = [&](ZvStatus (*run)(ZvAppBundle*, uint32_t), const char* name,
                  uint8_t install_status) {
    const ZvStatus status = run != nullptr ? run(bundle, id) : kzv_ok;
    return status == kzv_ok ? kzv_ok : fail(status, name, install_status, true);
  };
  ZvStatus status = step(type->start, "bundle_type->start", kzv_install_start);
  if (status == kzv_ok) {
    status = step(type->register_with_manager, "bundle_type->register_with_manager",
                  kzv_install_register_with_manager);
  }
  if (status == kzv_ok) {
    status = step(type->allocate_and_install_to_flash,
                  "bundle_type->allocate_and_install_to_flash",
                  kzv_install_allocate_and_install_to_flash);
  }
  // Old assets go before new ones are written; in the other order this step could remove files
  // just installed. Both asset steps also take the type, so they call fail themselves.
  if (status == kzv_ok && type->remove_existing_assets != nullptr) {
    status = type->remove_existing_assets(bundle, id, type);
    if (status != kzv_ok) {
      status = fail(status, "bundle_type->remove_existing_assets",
                    kzv_install_remove_existing_assets, true);
    }
  }
  if (status == kzv_ok && type->install_assets_to_filesystem != nullptr) {
    status = type->install_assets_to_filesystem(bundle, id, 1, type);
    if (status != kzv_ok) {
      status = fail(status, "bundle_type->install_assets_to_filesystem",
                    kzv_install_assets_to_filesystem, true);
    }
  }
  if (status == kzv_ok) {
    status = step(type->allocate_stores, "bundle_type->allocate_stores",
                  kzv_install_allocate_stores);
  }
  if (status == kzv_ok) status = step(type->finish, "bundle_type->finish", kzv_install_finish);
  if (status != kzv_ok) return status;
  // Written only once finish has succeeded, so this event marks a complete install.
  write_event(kzv_install_succeeded, {});
  return kzv_ok;
}

ZvStatus Zvsys_PkgMgr_InstallBundle(ZvAppBundle* bundle, const ZvPkgMgrBundleType* type,
                                    uint8_t client) {
  if (bundle == nullptr || type == nullptr) return kzv_invalid_param;
  const ZvStatus status = Zvsys_PkgMgr_ValidateBundle(bundle, type, client);
  // A refused bundle returns before any install step has run, so there is nothing to undo.
  if (status != kzv_ok) return status;
  return Zvsys_PkgMgr_RunInstallSteps(bundle, type, client);
}
