// Install and removal: the steps that move an id between free, incomplete, installed and
// update pending (the header's three sets), with their announcements and installer events.
// Begin install takes "AppMgr" and the register step (or the error step) releases it.

#include <cstring>

#include "appmgr/registry/app_registry.h"
#include "appmgr/registry/bundle_members.h"
#include "appmgr/registry/registry_internal.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/sys/debug_log.h"
#include "host/stubs/sim_stubs.h"

namespace zv::appmgr {

using detail::give;
using detail::is_app_id;
using detail::is_system_id;
using detail::take;

namespace {

constexpr uint32_t installer_event_category = 9;
constexpr uint32_t installer_event_id = 48;
constexpr uint32_t default_store_id = 801;
constexpr uint32_t max_store_first = 479;

}  // namespace

// Best effort: neither status is looked at, so logging cannot change the outcome of the step that
// calls it. The third word starts at 0 and is meant for the short form of the UUID.
void AppRegistry::write_installer_event(uint32_t number, uint32_t id, const ZvUuid& uuid,
                                        ZvStatus status) {
  uint32_t record[4] = {number, id, 0, static_cast<uint32_t>(status)};
  (void)Zvutil_Uuid_GlobalToShort(&uuid, &record[2]);
  (void)Zv_EventLog_Write(0, installer_event_category, installer_event_id, record, sizeof record);
}

// Reads from the bundle if there is one, else from the stored properties, so with a null bundle it
// must run before those are dropped. Failures are not reported: the type falls back to 0 and the
// UUID starts zeroed. The parameter uuid hides the method of that name, hence the this-> on the
// registry call.
void AppRegistry::uuid_and_type(ZvAppBundle* bundle, uint32_t id, ZvUuid& uuid, uint32_t& type) {
  uuid = {};
  type = 0;
  if (bundle != nullptr) {
    auto from_bundle = members::uuid(bundle);
    if (from_bundle) uuid = *from_bundle;
    type = members::bundle_type(bundle).value_or(0);
    return;
  }
  (void)this->uuid(id, uuid);
  uint8_t stored = 0;
  (void)bundle_type(id, stored);
  type = stored;
}

ZvStatus AppRegistry::is_bundle_installed(ZvAppBundle* bundle, uint8_t& out) {
  out = 0;
  auto bundle_uuid = members::uuid(bundle);
  if (!bundle_uuid) return bundle_uuid.status();
  take(m_mgr);
  uint32_t id = kzv_app_id_none;
  if (local_id_by_uuid(&*bundle_uuid, &id) != kzv_ok) {
    give(m_mgr);
    return kzv_ok;
  }
  auto bundle_build = members::build_id(bundle);
  uint64_t app_build = 0;
  // From here each read runs only if the ones before it succeeded, so the first failure is kept
  // and the lock is released in one place.
  ZvStatus status = bundle_build ? build_id(id, app_build) : bundle_build.status();
  uint8_t bundle_sideloaded = 0;
  if (status == kzv_ok) status = Zvsys_PkgMgr_IsBundleSideloaded(bundle, 4, &bundle_sideloaded);
  uint8_t app_sideloaded = 0;
  if (status == kzv_ok) status = is_sideloaded(id, app_sideloaded);
  ZvAppmgrHeader header{};
  if (status == kzv_ok) status = read_header(header);
  give(m_mgr);
  if (status != kzv_ok) return status;
  if ((bundle_sideloaded != 0) != (app_sideloaded != 0)) {
    out = 1;
  } else {
    // An equal build is not enough: the app must also be settled. With the same build id but its
    // update_pending bit set, out is 0.
    out = *bundle_build == app_build && Zvutil_Bitset128_Test(&header.installed, id) != 0 &&
          Zvutil_Bitset128_Test(&header.incomplete, id) == 0 &&
          Zvutil_Bitset128_Test(&header.update_pending, id) == 0;
  }
  return kzv_ok;
}

ZvStatus AppRegistry::has_incomplete_apps(uint8_t& out) {
  take(m_mgr);
  ZvAppmgrHeader header{};
  const ZvStatus status = read_header(header);
  give(m_mgr);
  out = status == kzv_ok && Zvutil_Bitset128_Count(&header.incomplete) != 0;
  return status;
}

// Works from a copy of the header and releases the lock before the first removal, because each
// removal announces its start and may wait for an answer. Changes that the removals make to the
// stored header do not disturb the walk: with bits 3 and 7 set it visits 3, searches from 4,
// visits 7, searches from 8 and stops.
ZvStatus AppRegistry::clean() {
  take(m_mgr);
  ZvAppmgrHeader header{};
  const ZvStatus status = read_header(header);
  give(m_mgr);
  if (status != kzv_ok) return kzv_ok;
  for (int32_t id = Zvutil_Bitset128_FindNextSet(&header.incomplete, 0); id >= 0;
       id = Zvutil_Bitset128_FindNextSet(&header.incomplete, static_cast<uint32_t>(id) + 1)) {
    // The test keeps a stray bit such as 0 away from remove_app, which is fatal for an id that is
    // no app. The status is dropped so that one failed removal does not stop the others.
    if (is_app_id(static_cast<uint32_t>(id))) (void)remove_app(static_cast<uint32_t>(id));
  }
  return kzv_ok;
}

// Only chooses an id; nothing is reserved in the header until begin_install, so two calls in a row
// can return the same one. A known UUID gets its existing id back, which is how an update finds
// its app, and skips the limit.
ZvStatus AppRegistry::allocate_local_id(ZvAppBundle* bundle, uint32_t& out) {
  auto bundle_uuid = members::uuid(bundle);
  if (!bundle_uuid) return bundle_uuid.status();
  out = kzv_app_id_none;
  take(m_mgr);
  uint32_t existing = kzv_app_id_none;
  if (local_id_by_uuid(&*bundle_uuid, &existing) == kzv_ok) {
    out = existing;
    give(m_mgr);
    return kzv_ok;
  }
  ZvAppmgrHeader header{};
  if (read_header(header) != kzv_ok) APPMGR_FATAL("header read failed");
  uint32_t bundle_apps = 0;
  for (uint32_t id = 1; id <= kzv_app_id_runner; ++id) {
    uint8_t built_in = 0;
    // Built-in apps do not use up the limit. An app whose flag cannot be read is counted, so a
    // failed read errs towards refusing.
    if (Zvutil_Bitset128_Test(&header.installed, id) != 0 &&
        !(is_built_in(id, built_in) == kzv_ok && built_in != 0)) {
      ++bundle_apps;
    }
  }
  const int32_t free_id = Zvutil_Bitset128_FindNextClear(&header.installed, 1);
  give(m_mgr);
  // With 39 apps counted, a fortieth still gets an id; with 40 the call fails and out stays
  // kzv_app_id_none.
  if (bundle_apps < kzv_appmgr_max_bundle_apps && free_id >= 1 &&
      free_id <= static_cast<int32_t>(kzv_app_id_runner)) {
    out = static_cast<uint32_t>(free_id);
    return kzv_ok;
  }
  return kzv_appmgr_too_many_apps;
}

ZvStatus AppRegistry::begin_install(ZvAppBundle* bundle, uint32_t id) {
  if (!is_app_id(id)) APPMGR_FATAL("bad app id");
  // The start announcement can wait for an answer, so it goes out before "AppMgr" is taken; a
  // subscriber that queries the registry while preparing its answer could otherwise be blocked
  // until the wait ends.
  ZvUuid uuid{};
  uint32_t type = 0;
  uuid_and_type(bundle, id, uuid, type);
  (void)send_messages(kzv_appmgr_msg_install_start, &uuid, id, type, true);

  take(m_mgr);  // held until the register step or the error step
  ZvAppmgrHeader header{};
  ZvStatus status = read_header(header);
  // The failure returns from here on leave the lock held; the pipeline answers a failure with
  // on_error, which releases it.
  if (status != kzv_ok) return status;
  // One first-time install at a time: any incomplete id, this one included, must be cleaned up
  // before another install or update begins.
  if (Zvutil_Bitset128_Count(&header.incomplete) != 0) return kzv_appmgr_install_busy;
  ZvAppmgrMsgType announcement = kzv_appmgr_msg_install_pending;
  if (Zvutil_Bitset128_Test(&header.installed, id) != 0) {
    Zvutil_Bitset128_SetBit(&header.update_pending, id);
    announcement = kzv_appmgr_msg_update_pending;
  } else if (!is_system_id(id) && header.installed_count >= kzv_appmgr_max_bundle_apps - 1) {
    return kzv_appmgr_too_many_apps;
  } else {
    Zvutil_Bitset128_SetBit(&header.incomplete, id);
  }
  status = write_header(header);
  // Files compiled from the old build must never meet the new one.
  empty_cache(id);
  (void)send_messages(announcement, &uuid, id, type, false);
  // The status logged and returned is that of the header write, not of the announcement.
  write_installer_event(announcement, id, uuid, status);
  return status;
}

ZvStatus AppRegistry::install_to_flash(ZvAppBundle* bundle, uint32_t id) {
  char path[128];
  ZvAppmgrHeader header{};
  // For an update the old bundle file goes first. A file that stat cannot find is no error; only a
  // failed removal is.
  if (read_header(header) == kzv_ok && Zvutil_Bitset128_Test(&header.update_pending, id) != 0 &&
      !is_system_id(id)) {
    Zv_DebugLog_Print(kzv_log_debug, "Upgrading app %d", static_cast<int>(id));
    if (!detail::app_path(path, sizeof path, "/system/apps/", id, "bin/app.bundle")) {
      return kzv_error;
    }
    struct stat info {};
    if (zv_vfs_stat(path, &info) == 0 && zv_vfs_remove(path) != 0) return kzv_error;
  }
  if (!detail::app_path(path, sizeof path, "/system/apps/", id, "bin/")) return kzv_error;
  ZvStatus status = static_cast<ZvStatus>(zv_vfs_mkdir_r(path));
  if (status != kzv_ok) return status;
  auto js = members::is_js(bundle);
  if (!js) return kzv_error;
  // Not a JavaScript app: a copy of the bundle. This build installs JavaScript apps only,
  // whose files arrive with the assets, so nothing is copied here.
  if (*js == 0) return kzv_error;
  if (!detail::app_path(path, sizeof path, "/system/approot/", id, "")) return kzv_error;
  return static_cast<ZvStatus>(zv_vfs_mkdir_r(path));
}

// Runs inside begin_install's hold, so "AppMgr" is taken before the property lock here, and code
// that takes both must keep that order. The body is a lambda called at once, so that every early
// return still reaches the release of the property lock.
ZvStatus AppRegistry::register_app_properties(ZvAppBundle* bundle, uint32_t id) {
  if (!is_app_id(id)) return kzv_invalid_param;
  take(m_prop);
  // Failure is the default: a bare return inside the lambda reports kzv_error, and only the last
  // statement or a failed is_js write replaces it.
  ZvStatus result = kzv_error;
  [&] {
    if (write_flag(id, kzv_appprop_built_in, false) != kzv_ok) return;
    uint8_t sideloaded = 0;
    if (Zvsys_PkgMgr_IsBundleSideloaded(bundle, 4, &sideloaded) != kzv_ok ||
        write_flag(id, kzv_appprop_sideloaded, sideloaded != 0) != kzv_ok) {
      return;
    }
    // The buffer is zeroed and larger than the 31 bytes the name read may fill, so the text ends
    // in a terminator even at full length.
    char text[128] = {};
    if (members::name(bundle, std::span<char, 31>(text, 31)) != kzv_ok ||
        write_text(id, kzv_appprop_name, text, 32) != kzv_ok) {
      return;
    }
    const uint8_t js = members::is_js(bundle).value_or(0);
    const ZvStatus js_status = write_flag(id, kzv_appprop_is_js, js != 0);
    if (js_status != kzv_ok) {
      result = js_status;
      return;
    }
    Zv_DebugLog_Print(kzv_log_debug, js != 0 ? "Installing a JS App" : "Installing a C App");
    // The results are read first and tested at their write: the || skips the write, and with it
    // the dereference, when a read failed.
    auto version = members::version(bundle);
    auto uuid = members::uuid(bundle);
    auto build = members::build_id(bundle);
    auto type = members::bundle_type(bundle);
    auto all_locales = members::supports_all_locales(bundle);
    if (!version || write_version(id, *version) != kzv_ok) return;
    if (!uuid || write_uuid(id, *uuid) != kzv_ok) return;
    if (!build || write_build_id(id, *build) != kzv_ok) return;
    if (!type || write_bundle_type(id, *type) != kzv_ok) return;
    if (!all_locales || write_flag(id, kzv_appprop_all_locales, *all_locales != 0) != kzv_ok) {
      return;
    }

    auto count = members::locale_count(bundle);
    // Having no "i18n" member is normal and just skips the locale block; any other failure ends
    // the step.
    if (!count && count.status() != kzv_kv_key_not_found) return;
    if (count && *count > 0) {
      if (*count > members::max_locales) return;
      LocaleCode codes[members::max_locales] = {};
      const std::span<LocaleCode> list(codes, *count);
      const ZvStatus read = members::locales(bundle, list);
      if (read != kzv_ok && read != kzv_kv_key_not_found) return;
      if (write_locales(id, list) != kzv_ok) return;
      // Names are appended one by one, so those of an earlier build must go first or an update
      // would add to them.
      if (delete_display_names(id) != kzv_ok) return;
      for (LocaleCode code : list) {
        char shown[31] = {};
        if (members::display_name(bundle, code, shown) != kzv_ok ||
            append_display_name(id, code, shown) != kzv_ok) {
          return;
        }
      }
    }

    ZvAppApiRequirement requirements[kzv_appmgr_max_api_requirements] = {};
    auto api_count = members::api_requirements(bundle, requirements);
    if (!api_count || *api_count > kzv_appmgr_max_api_requirements) return;
    for (uint32_t i = 0; i < *api_count; ++i) {
      if (set_api_requirement(id, requirements[i], i) != kzv_ok) return;
    }

    ZvAppPermissions system{};
    ZvAppNamedPermissions named{};
    if (members::permissions(bundle, system, named) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Invalid permissions in bundle");
      return;
    }
    (void)write_permissions(id, system);
    const ZvStatus named_status = write_named_permissions(id, named);

    std::memset(text, 0, sizeof text);
    // Icon and wipe colour are optional: a failure to read either is logged and the step goes on.
    const ZvStatus icon = members::icon_file(bundle, std::span<char, 128>(text, 128));
    if (icon == kzv_ok) {
      (void)write_text(id, kzv_appprop_icon_file, text, 129);
    } else {
      Zv_DebugLog_Print(kzv_log_debug, "Icon file get failure (%d).", static_cast<int>(icon));
    }
    char colour[8] = {};
    const ZvStatus wipe = members::wipe_color(bundle, colour);
    if (wipe == kzv_ok) {
      (void)write_text(id, kzv_appprop_wipe_color, colour, 9);
    } else {
      Zv_DebugLog_Print(kzv_log_debug, "Wipe color get failure (%d).", static_cast<int>(wipe));
    }
    result = named_status;
  }();
  give(m_prop);
  // Ends the hold that begin install took; the error step releases every hold instead.
  if (result == kzv_ok) give(m_mgr);
  return result;
}

// Makes one allocation for the data log if it has a size, one per request and one more at the end:
// a data log and two requests give four calls.
ZvStatus AppRegistry::allocate_store_list(ZvAppBundle* bundle, uint32_t id) {
  members::StoreList list;
  const ZvStatus status = members::stores(bundle, list);
  if (status != kzv_ok) return status;
  if (is_system_id(id)) return kzv_ok;
  if (list.data_log_size != 0) {
    if (Zv_Mmm_Allocate() != kzv_ok) return kzv_error;
    ZvHandle own = 0;
    if (Zv_Kv_Open(id, &own) == kzv_ok) (void)Zv_Kv_Close(own);
  }
  for (uint32_t i = 0; i < list.count && i < members::max_store_requests; ++i) {
    const members::StoreRequest& request = list.requests[i];
    if (request.store_id == default_store_id || request.first > max_store_first) {
      return kzv_invalid_handle;
    }
    if (Zv_Mmm_Allocate() != kzv_ok || Zvsys_Appmgr_AllocateStoresHook() != kzv_ok) {
      return kzv_error;
    }
  }
  return Zv_Mmm_Allocate();
}

ZvStatus AppRegistry::allocate_stores(ZvAppBundle* bundle, uint32_t id) {
  ZvAppmgrHeader header{};
  if (read_header(header) == kzv_ok && Zvutil_Bitset128_Test(&header.update_pending, id) != 0) {
    members::StoreList list;
    if (members::stores(bundle, list) != kzv_ok) return kzv_error;
    // stores() caps the requests at 10, so the largest list is 10 + 1 + 1 = 12, which still
    // passes.
    if (list.count + (list.data_log_size != 0 ? 1 : 0) + 1 > 12) {
      Zv_DebugLog_Print(kzv_log_debug, "Passed in a buffer that is too small to fit all stores");
      return kzv_error;
    }
    if (Zvsys_Appmgr_ReserveStores() != kzv_ok || Zv_Mmm_Commit() != kzv_ok) return kzv_error;
  }
  return allocate_store_list(bundle, id);
}

ZvStatus AppRegistry::finish_install(ZvAppBundle* bundle, uint32_t id) {
  if (!is_app_id(id)) APPMGR_FATAL("bad app id");
  take(m_mgr);
  ZvAppmgrHeader header{};
  ZvStatus status = read_header(header);
  if (status != kzv_ok) {
    give(m_mgr);
    return status;
  }
  ZvAppmgrMsgType announcement = kzv_appmgr_msg_installed;
  if (Zvutil_Bitset128_Test(&header.update_pending, id) != 0) {
    announcement = kzv_appmgr_msg_updated;
  } else if (!is_system_id(id)) {
    // An update was counted when the app was first installed, and system ids are not counted, so
    // only a new app adds one.
    ++header.installed_count;
  }
  Zvutil_Bitset128_SetBit(&header.installed, id);
  Zvutil_Bitset128_ClearBit(&header.incomplete, id);
  Zvutil_Bitset128_ClearBit(&header.update_pending, id);
  // The three set changes and the count go out in one write, so the stored header does not show
  // the app half moved.
  status = write_header(header);
  if (status != kzv_ok) {
    give(m_mgr);
    return status;
  }
  ZvUuid uuid{};
  uint32_t type = 0;
  uuid_and_type(bundle, id, uuid, type);
  empty_cache(id);
  give(m_mgr);
  // The settings store posts its change notices: never under "AppMgr".
  if (Zvutil_Uuid_IsSet(&uuid) && m_options.clockface != nullptr) m_options.clockface(uuid);
  uint8_t built_in = 0;
  const ZvStatus flag = is_built_in(id, built_in);
  ZvStatus result = flag;
  if (flag == kzv_ok && built_in == 0) {
    result = send_messages(announcement, &uuid, id, type, false);
  }
  write_installer_event(kzv_appmgr_msg_installed, id, uuid, result);
  return result;
}

// Marks the app incomplete, even after a failed update, so that clean() finds and removes it
// later. The locks are released for a bad id too, and the result is kzv_ok whenever it returns.
ZvStatus AppRegistry::on_error(uint32_t id) {
  if (is_app_id(id)) {
    ZvAppmgrHeader header{};
    if (read_header(header) != kzv_ok) APPMGR_FATAL("header read failed");
    Zvutil_Bitset128_ClearBit(&header.installed, id);
    Zvutil_Bitset128_ClearBit(&header.update_pending, id);
    Zvutil_Bitset128_SetBit(&header.incomplete, id);
    if (write_header(header) != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
    ZvUuid uuid{};
    uint32_t type = 0;
    // Must come before drop_properties: the announcement and the event need the UUID and type that
    // are stored there.
    uuid_and_type(nullptr, id, uuid, type);
    const ZvStatus dropped = drop_properties(id);
    if (dropped != kzv_ok) {
      std::printf("Error while removing app properties %d\n", static_cast<int>(dropped));
    }
    (void)send_messages(kzv_appmgr_msg_install_error, &uuid, id, type, false);
    write_installer_event(kzv_appmgr_msg_install_error, id, uuid, kzv_ok);
  }
  (void)Zv_Vos_MutexReleaseAll(&m_prop);
  (void)Zv_Vos_MutexReleaseAll(&m_mgr);
  return kzv_ok;
}

ZvStatus AppRegistry::start_app_removal(uint32_t id) {
  if (!is_app_id(id)) APPMGR_FATAL("bad app id");
  ZvUuid uuid{};
  if (this->uuid(id, uuid) != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
  uint8_t type = 0;
  if (bundle_type(id, type) != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
  uint32_t announced = kzv_app_id_none;
  if (local_id_by_uuid(&uuid, &announced) != kzv_ok) announced = kzv_app_id_none;
  (void)send_messages(kzv_appmgr_msg_removal_start, &uuid, announced, type, true);

  take(m_mgr);
  ZvAppmgrHeader header{};
  ZvStatus status = read_header(header);
  if (status != kzv_ok) {
    give(m_mgr);
    return status;
  }
  // Set before anything is deleted, so a removal cut short is picked up by clean(). The installed
  // bit stays, since remove_app reads it to correct the count.
  Zvutil_Bitset128_SetBit(&header.incomplete, id);
  Zvutil_Bitset128_ClearBit(&header.update_pending, id);
  if (write_header(header) != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
  give(m_mgr);
  status = send_messages(kzv_appmgr_msg_removal_pending, &uuid, id, type, false);
  write_installer_event(kzv_appmgr_msg_removal_pending, id, uuid, status);
  return status;
}

ZvStatus AppRegistry::remove_app(uint32_t id) {
  if (!is_app_id(id)) APPMGR_FATAL("bad app id");
  ZvStatus status = start_app_removal(id);
  if (status != kzv_ok) return status;
  // The announcements go out with what the app was, read before its keys go.
  ZvUuid uuid{};
  (void)this->uuid(id, uuid);
  uint8_t type = 0;
  (void)bundle_type(id, type);

  take(m_mgr);
  // Every return after this must first reset it to kzv_app_id_none while the lock is still held.
  m_removing = id;
  uint8_t built_in = 0;
  (void)is_built_in(id, built_in);
  // These apps lose their properties and header bits, but the steps that free storage and delete
  // directories are skipped, and no removed announcement is sent.
  const bool kept_in_place = is_system_id(id) || built_in != 0;
  ZvAppmgrHeader header{};
  status = read_header(header);
  if (status != kzv_ok) {
    m_removing = kzv_app_id_none;
    give(m_mgr);
    return status;
  }
  status = drop_properties(id);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Error while removing app properties, err: %d. Continuing",
                      static_cast<int>(status));
  }
  if (!kept_in_place) {
    if (Zvsys_Appmgr_CloseDataLoggerRings() != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Error closing apps' data logger rings. Continuing");
    }
    if (Zvsys_Appmgr_RemoveHookA() != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error,
                        "Error while performing MMM free (may be ok, but probably isn't). "
                        "Continuing");
    }
    // The directories are deleted without "AppMgr", so other users of the registry are not blocked
    // meanwhile. They may change the header in that gap, which is why it is read again below;
    // writing the old copy would undo their changes.
    give(m_mgr);
    if (delete_app_directories(id) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error,
                        "flash allocation not found while deleting application (may be ok). "
                        "Continuing");
    }
    take(m_mgr);
    if (read_header(header) != kzv_ok) {
      ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
    }
  }
  // The count covers every app outside the system ids, the built-in one included, so its
  // removal counts too (its reinstallation adds it back).
  if (Zvutil_Bitset128_Test(&header.installed, id) != 0 && !is_system_id(id) &&
      header.installed_count > 0) {
    --header.installed_count;
  }
  // Cleared last: until this write lands the id stays incomplete, so an interrupted removal can be
  // repeated.
  Zvutil_Bitset128_ClearBit(&header.installed, id);
  Zvutil_Bitset128_ClearBit(&header.incomplete, id);
  Zvutil_Bitset128_ClearBit(&header.update_pending, id);
  status = write_header(header);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Error while writing appman_info to KV store file. Continuing");
  }
  m_removing = kzv_app_id_none;
  give(m_mgr);
  if (kept_in_place) {
    write_installer_event(kzv_appmgr_msg_removed, id, uuid, status);
    return status;
  }
  status = send_messages(kzv_appmgr_msg_removed, &uuid, id, type, false);
  write_installer_event(kzv_appmgr_msg_removed, id, uuid, status);
  return status;
}

}  // namespace zv::appmgr
