// Start-up of the registry: the format check of store 114 (a changed or missing header
// empties it, with the banner the watch has always printed), removal of incomplete apps,
// reconciliation with the built-in table, installation of the built-in app with its files,
// and the conversion of old permission records.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "appmgr/registry/app_registry.h"
#include "appmgr/registry/registry_internal.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "host/stubs/sim_stubs.h"

namespace zv::appmgr {

using detail::give;
using detail::take;

namespace {

constexpr const char* remove_all_name = "_Appmgr_RemoveAllApps";

}  // namespace

// Must run before other methods use the mutexes or the store. The order of the later steps
// matters: unfinished apps go first, then the built-in app is brought up to date, and permissions
// come last, because convert_permissions() is fatal for a complete app without a readable record.
ZvStatus AppRegistry::init() {
  m_cache = {};
  m_clients = {};
  m_removing = kzv_app_id_none;
  m_reply_queue = Zv_Vos_MsgQueueCreate("AppMgrQ", 5, 4);
  if (m_reply_queue <= 0) APPMGR_FATAL("reply queue not created");
  if (Zv_Vos_MutexCreate(&m_mgr, "AppMgr") != kzv_ok ||
      Zv_Vos_MutexCreate(&m_prop, "AppProp") != kzv_ok) {
    APPMGR_FATAL("mutex not created");
  }
  // Held until the end of start-up. The steps below take m_mgr again through installed_apps() and
  // install_builtin(), so the holds nest and each needs its own release.
  take(m_mgr);
  if (Zv_Kv_Open(kzv_appmgr_store, &m_store) != kzv_ok) APPMGR_FATAL("store 114 not opened");

  ZvAppmgrHeader header{};
  const ZvStatus read = read_header(header);
  // A missing header, one larger than this struct, or one of another version empties the store.
  // Other read errors do not, so a failing read does not wipe the apps here.
  if (read == kzv_kv_key_not_found || read == kzv_kv_more_data_than_allocated ||
      (read == kzv_ok && header.version != kzv_appmgr_header_version)) {
    reset_store();
  } else if (read == kzv_ok) {
    // The count is derived from the set and brought back in line at each start: with bits 3, 5 and
    // 7 set it becomes 3.
    header.installed_count = static_cast<uint16_t>(Zvutil_Bitset128_Count(&header.installed));
    if (write_header(header) != kzv_ok) APPMGR_FATAL("header write failed");
  }

  if (zv_vfs_mkdir_r("/system/apps/") != 0) APPMGR_FATAL("/system/apps/ not created");
  // Read again because reset_store() writes a header of its own and leaves this copy stale. Both
  // loops then walk this local copy, so changes that removal makes to the stored header do not
  // disturb them.
  if (read_header(header) == kzv_ok) {
    for (int32_t id = Zvutil_Bitset128_FindNextSet(&header.incomplete, 1); id > 0 && id < 127;
         id = Zvutil_Bitset128_FindNextSet(&header.incomplete, static_cast<uint32_t>(id) + 1)) {
      (void)remove_app(static_cast<uint32_t>(id));
    }
    // An upgrade that a kill interrupted has copied part of the new build over the old one:
    // neither build is whole, so the app goes rather than being listed half installed.
    for (int32_t id = Zvutil_Bitset128_FindNextSet(&header.update_pending, 1);
         id > 0 && id < 127;
         id = Zvutil_Bitset128_FindNextSet(&header.update_pending,
                                           static_cast<uint32_t>(id) + 1)) {
      Zv_DebugLog_Print(kzv_log_warning, "App %d: its upgrade did not finish; removed",
                        static_cast<int>(id));
      (void)remove_app(static_cast<uint32_t>(id));
    }
  }
  reconcile_builtin();
  convert_permissions();
  give(m_mgr);
  return kzv_ok;
}

// Removes each id up to the runner, whether or not a header listed it, since the old header cannot
// be relied on to name what is there. Failed removals are ignored. The blank header is written
// before the removals and again after them, so the store ends with empty sets.
void AppRegistry::reset_store() {
  ZvAppmgrHeader header{};
  header.version = kzv_appmgr_header_version;
  std::printf(
      "\nCongratulations!  Your Rumel has been selected to take part in an exciting\r\nnew "
      "opportunity called %s().\r\n\nThis may take a few minutes.  Thank you for your "
      "patience.\r\n\n",
      remove_all_name);
  std::fflush(stdout);
  // Removal reads the header; an old or damaged one must not steer it.
  if (write_header(header) != kzv_ok) APPMGR_FATAL("header write failed");
  for (uint32_t id = 1; id <= kzv_app_id_runner; ++id) {
    (void)remove_app(id);
    // The id doubles as the percentage, so it runs past 100; from 101 on the text also names the
    // final figure. The carriage return makes each print overwrite the last, and with no newline
    // the output needs the flush.
    if (id <= 100) {
      std::printf("\rCompletion Percentage:  %d%%", static_cast<int>(id));
    } else {
      std::printf("\rCompletion Percentage:  %d%% (Rumel always gives %d%%)",
                  static_cast<int>(id), static_cast<int>(kzv_app_id_runner));
    }
    std::fflush(stdout);
  }
  // Blanks the progress line, whose longest form is 54 characters with three-digit ids.
  std::printf("\r%59s", "");
  std::printf("\r%s() is complete.\r\n", remove_all_name);
  std::fflush(stdout);
  header = {};
  header.version = kzv_appmgr_header_version;
  if (write_header(header) != kzv_ok) APPMGR_FATAL("header write failed");
}

// Removes what conflicts with the table's built-in app, then installs that app if it is no longer
// there. If the table has a new build id, for example, the old copy is removed in the loop and the
// new one installed at the end.
void AppRegistry::reconcile_builtin() {
  const BuiltinApp& table = builtin_app();
  ZvBitset128 complete{};
  if (installed_apps(complete) != kzv_ok) APPMGR_FATAL("header read failed");
  for (uint32_t id = 1; id <= kzv_app_id_runner; ++id) {
    ZvUuid uuid{};
    uint64_t build = 0;
    // An id with no readable UUID or build id is taken as unused and skipped.
    if (this->uuid(id, uuid) != kzv_ok || build_id(id, build) != kzv_ok) continue;
    uint8_t built_in = 0;
    bool remove = false;
    if (is_built_in(id, built_in) != kzv_ok) {
      remove = true;
    } else if (built_in == 0) {
      // An ordinary app is kept unless it occupies the id that the built-in app needs.
      remove = id == table.local_id;
    } else {
      // A built-in app stays only if UUID, build id and local id all match the table and its
      // installation was completed.
      remove = !(Zvutil_Uuid_Equal(&uuid, &table.uuid) && build == table.build_id &&
                 id == table.local_id && Zvutil_Bitset128_Test(&complete, id) != 0);
    }
    if (remove && remove_app(id) != kzv_ok) APPMGR_FATAL("start-up removal failed");
  }
  // The removals above have made the first set stale.
  if (installed_apps(complete) != kzv_ok) APPMGR_FATAL("header read failed");
  if (Zvutil_Bitset128_Test(&complete, table.local_id) == 0) install_builtin(table);
}

// Runs between begin_install() and finish_install() like any installation, but with a null first
// argument and the values from the table. The ok chain skips the remaining writes after the first
// failure, which is then fatal; as that does not return, the holds need no release on that path.
void AppRegistry::install_builtin(const BuiltinApp& app) {
  take(m_mgr);
  ZvAppmgrHeader header{};
  if (read_header(header) != kzv_ok) APPMGR_FATAL("header read failed");
  const uint32_t id = app.local_id;
  bool ok = begin_install(nullptr, id) == kzv_ok;  // leaves one more hold of "AppMgr"
  ok = ok && write_flag(id, kzv_appprop_built_in, true) == kzv_ok;
  ok = ok && write_flag(id, kzv_appprop_sideloaded, false) == kzv_ok;
  ok = ok && write_text(id, kzv_appprop_name, app.name, 32) == kzv_ok;
  ok = ok && write_uuid(id, app.uuid) == kzv_ok;
  ok = ok && write_build_id(id, app.build_id) == kzv_ok;
  ok = ok && write_version(id, app.version) == kzv_ok;
  ok = ok && write_bundle_type(id, app.bundle_type) == kzv_ok;
  ok = ok && write_flag(id, kzv_appprop_is_js, app.is_js != 0) == kzv_ok;
  // Its store list is empty: only the default store.
  ok = ok && Zv_Mmm_Allocate() == kzv_ok;
  ZvAppPermissions permissions{};
  Zvsys_Permission_InitSystem(&permissions);
  // Needed even though the record is only initialized: convert_permissions() runs next and treats
  // a missing one as fatal.
  ok = ok && write_permissions(id, permissions) == kzv_ok;
  if (!ok) APPMGR_FATAL("built-in app not installed");
  give(m_mgr);  // the hold that begin install keeps for the register step
  // The files are copied before the app is registered. A failed copy is only logged, so the app
  // can end up installed without its files.
  copy_builtin_files(id);
  if (finish_install(nullptr, id) != kzv_ok) APPMGR_FATAL("built-in app not installed");
  give(m_mgr);
}

void AppRegistry::copy_builtin_files(uint32_t id) {
  char target_device[128];
  if (!detail::app_path(target_device, sizeof target_device, "/system/apps/", id, "assets/")) {
    return;
  }
  (void)zv_vfs_mkdir_r(target_device);
  char source[kzv_vfs_path_size] = {};
  char target[kzv_vfs_path_size] = {};
  // The copy below works on host paths, so both device paths must be mapped first; if either
  // fails, nothing is copied.
  if (zv_vfs_map(m_options.builtin_source, source, nullptr) != 0 ||
      zv_vfs_map(target_device, target, nullptr) != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Built-in app %u: its folders do not map", id);
    return;
  }
  std::error_code error;
  // Existing files are replaced, but files in the target that the source lacks stay. The error
  // argument turns a file system failure into a logged message instead of an exception that would
  // end start-up.
  std::filesystem::copy(source, target,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing,
                        error);
  if (error) {
    Zv_DebugLog_Print(kzv_log_error, "Built-in app %u: files not copied from %s (%s)", id,
                      m_options.builtin_source, error.message().c_str());
  }
}

// Rewrites the permission records of complete apps that are not in the current format. Converted
// records are skipped, so running it at every start is cheap, and after an interrupted run the
// next start carries on with the rest.
void AppRegistry::convert_permissions() {
  ZvBitset128 complete{};
  if (installed_apps(complete) != kzv_ok) APPMGR_FATAL("header read failed");
  for (uint32_t id = 1; id <= kzv_app_id_runner; ++id) {
    if (Zvutil_Bitset128_Test(&complete, id) == 0) continue;
    ZvAppPermissions record{};
    uint16_t length = 0;
    if (read_property(id, kzv_appprop_permissions, &record, sizeof record, &length) != kzv_ok) {
      APPMGR_FATAL("permission record unreadable");
    }
    if (Zvsys_Permission_IsCurrentFormat(&record)) continue;
    // Converted into a separate record, so the stored one is replaced only after the conversion
    // has succeeded.
    ZvAppPermissions converted{};
    if (!Zvsys_Permission_Convert(&record, &converted, kzv_permission_format_current) ||
        write_permissions(id, converted) != kzv_ok) {
      APPMGR_FATAL("permission record not converted");
    }
  }
}

}  // namespace zv::appmgr
