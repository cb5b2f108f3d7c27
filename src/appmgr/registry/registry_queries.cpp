// The registry's queries: iteration over the header's sets, lookup by UUID, the per-app
// getters, the assets path, permission tests and the enumeration of installed apps.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "appmgr/registry/app_registry.h"
#include "appmgr/registry/registry_internal.h"
#include "base/fs/kv_store.h"
#include "base/i18n/locale_codes.h"
#include "base/vos/thread.h"

namespace zv::appmgr {

using detail::give;
using detail::is_app_id;
using detail::is_system_id;
using detail::take;

namespace {

// Shared by the ids 112 to 126: uuid() returns it for any of them, so the reverse lookup cannot
// tell them apart and answers kzv_app_id_system.
constexpr ZvUuid system_uuid{{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00,
                              0x00, 0x00, 0xd4, 0xe9, 0xa2}};

}  // namespace

// Finds the first set bit at or after from, so callers pass the previous id plus one. Bit 0 is
// skipped because 0 is not an app id. An unreadable header is fatal here, whereas installed_apps()
// returns the error to its caller.
ZvStatus AppRegistry::next_in_set(SetKind kind, uint32_t from, uint32_t& out) {
  ZvAppmgrHeader header{};
  if (kind == SetKind::Incomplete) take(m_mgr);
  const ZvStatus status = read_header(header);
  if (kind == SetKind::Incomplete) give(m_mgr);
  if (status != kzv_ok) APPMGR_FATAL("header read failed");
  const ZvBitset128& set = kind == SetKind::Installed ? header.installed : header.incomplete;
  const int32_t next = Zvutil_Bitset128_FindNextSet(&set, from < 1 ? 1 : from);
  if (next < 0) return kzv_appmgr_no_app;
  out = static_cast<uint32_t>(next);
  return kzv_ok;
}

// Walk the set by starting with id 0 and passing back each result until kzv_appmgr_no_app. The
// incomplete bits are not masked out, so an id can come back here that installed_apps() leaves
// out.
ZvStatus AppRegistry::next_installed(uint32_t id, uint32_t& out) {
  // The set has 128 bits: 126 still searches from bit 127, but 127 would search from bit 128, past
  // the end.
  if (id >= 127) return kzv_appmgr_no_app;
  return next_in_set(SetKind::Installed, id + 1, out);
}

ZvStatus AppRegistry::next_incomplete(uint32_t id, uint32_t& out) {
  if (id >= 127) return kzv_appmgr_no_app;
  return next_in_set(SetKind::Incomplete, id + 1, out);
}

// Yields the apps that are installed and not marked incomplete: with installed {3, 5, 7} and
// incomplete {5}, out is {3, 7}. On a failed header read out is left as it was. It takes m_mgr
// itself and is also called with m_mgr held, so the mutex must let its holder lock it again.
ZvStatus AppRegistry::installed_apps(ZvBitset128& out) {
  ZvAppmgrHeader header{};
  take(m_mgr);
  const ZvStatus status = read_header(header);
  give(m_mgr);
  if (status != kzv_ok) return status;
  ZvBitset128 complete = Zvutil_Bitset128_Inverted(&header.incomplete);
  out = Zvutil_Bitset128_AndOf(&header.installed, &complete);
  return kzv_ok;
}

// There is no index from UUID to id: the search goes through the installed ids in rising order and
// compares the UUID of each, so the lowest match wins. When nothing matches, out holds
// kzv_app_id_none; on a null handle or a bad parameter it is not written.
ZvStatus AppRegistry::local_id_by_uuid(const ZvUuid* uuid, uint32_t* out) {
  if (uuid == nullptr || out == nullptr) return kzv_invalid_param;
  if (Zvutil_Uuid_IsNull(uuid)) return kzv_invalid_handle;
  if (Zvutil_Uuid_Equal(uuid, &system_uuid)) {
    *out = kzv_app_id_system;
    return kzv_ok;
  }
  *out = kzv_app_id_none;
  // Held over the whole search, so that the header and the UUID records read after it belong to
  // the same state of the registry.
  take(m_mgr);
  ZvAppmgrHeader header{};
  if (read_header(header) != kzv_ok) APPMGR_FATAL("header read failed");
  ZvStatus result = kzv_appmgr_no_app;
  for (int32_t id = Zvutil_Bitset128_FindNextSet(&header.installed, 1); id > 0 && id < 127;
       id = Zvutil_Bitset128_FindNextSet(&header.installed, static_cast<uint32_t>(id) + 1)) {
    ZvUuid candidate{};
    // The parameter hides the method of the same name, hence this->. An app whose UUID cannot be
    // read is passed over and does not end the search.
    if (this->uuid(static_cast<uint32_t>(id), candidate) == kzv_ok &&
        Zvutil_Uuid_Equal(&candidate, uuid)) {
      *out = static_cast<uint32_t>(id);
      result = kzv_ok;
      break;
    }
  }
  give(m_mgr);
  return result;
}

// The name of kzv_app_id_runner, when flagged built-in, comes from the compiled-in table; other
// apps have theirs read from the store. An id without a built-in record fails with
// kzv_kv_key_not_found before any name is read.
ZvStatus AppRegistry::name(uint32_t id, std::span<char, 31> out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  uint8_t built_in = 0;
  const ZvStatus status = is_built_in(id, built_in);
  if (status != kzv_ok) return status;
  if (built_in != 0 && !is_system_id(id)) {
    if (id != kzv_app_id_runner) return kzv_invalid_param;
    std::snprintf(out.data(), out.size(), "%s", builtin_app().name);
    return kzv_ok;
  }
  const ZvStatus read = read_text(id, kzv_appprop_name, out);
  // A name too long for the 31 bytes counts as success, so callers may get a shortened one.
  return read == kzv_kv_more_data_than_allocated ? kzv_ok : read;
}

// Tries the name for the current system locale first and falls back to name(). A built-in app has
// no localized name: the runner gets its table name, and other built-in ids, system ids included,
// are refused. A missing built-in record is not an error at this point, but the fallback to name()
// will then report it.
ZvStatus AppRegistry::display_name(uint32_t id, std::span<char, 31> out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  uint8_t built_in = 0;
  const ZvStatus status = is_built_in(id, built_in);
  if (status == kzv_ok && built_in != 0) {
    if (id != kzv_app_id_runner) return kzv_invalid_param;
    std::snprintf(out.data(), out.size(), "%s", builtin_app().name);
    return kzv_ok;
  }
  if (display_name_by_locale(id, Uifwk_I18n_GetSysLocale(), out) == kzv_ok) return kzv_ok;
  return name(id, out);
}

ZvStatus AppRegistry::uuid(uint32_t id, ZvUuid& out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  if (is_system_id(id)) {
    out = system_uuid;
    return kzv_ok;
  }
  CacheEntry entry;
  if (cached(id, kzv_appprop_uuid, entry) == kzv_ok) {
    out = entry.uuid;
    return kzv_ok;
  }
  // Without a cached UUID, one is derived from the app's short id. If that record is missing too,
  // its read status is returned and out stays unchanged.
  uint32_t short_id = 0;
  uint16_t length = 0;
  const ZvStatus status = read_property(id, kzv_appprop_short_id, &short_id, sizeof short_id,
                                        &length);
  if (status != kzv_ok) return status;
  Zvutil_Uuid_FromShortId(short_id, &out);
  return kzv_ok;
}

ZvStatus AppRegistry::version(uint32_t id, ZvAppVersion& out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  // Just this one id has the fixed version of zeros; the other system ids need a version record
  // like any app.
  if (id == kzv_app_id_system) {
    out = {};
    return kzv_ok;
  }
  CacheEntry entry;
  if (cached(id, kzv_appprop_version, entry) != kzv_ok) return kzv_kv_key_not_found;
  out = entry.version;
  return kzv_ok;
}

ZvStatus AppRegistry::build_id(uint32_t id, uint64_t& out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  CacheEntry entry;
  if (cached(id, kzv_appprop_build_id, entry) == kzv_ok) {
    out = entry.build_id;
    return kzv_ok;
  }
  ZvAppVersion from{};
  const ZvStatus status = version(id, from);
  if (status != kzv_ok) return status;
  // With no build id record, the version stands in for it: 2.3.4 becomes 0x0000000200030004. Such
  // values sort in version order as long as minor and patch each stay below 65536.
  out = (uint64_t{from.major} << 32) | (uint64_t{from.minor} << 16) | from.patch;
  return kzv_ok;
}

// Puts the sideloaded mark in bit 63 of the build id, so 0x0000000200030004 becomes
// 0x8000000200030004. Compare the result with values from this method, not with plain build ids.
// The status of is_sideloaded() can be ignored because it returns kzv_ok in every case.
ZvStatus AppRegistry::build_id_with_sideloaded_flag(uint32_t id, uint64_t& out) {
  const ZvStatus status = build_id(id, out);
  if (status != kzv_ok) return status;
  uint8_t sideloaded = 0;
  (void)is_sideloaded(id, sideloaded);
  if (sideloaded != 0) out |= uint64_t{1} << 63;
  return kzv_ok;
}

ZvStatus AppRegistry::bundle_type(uint32_t id, uint8_t& out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  uint16_t word = 0;
  uint16_t length = 0;
  const ZvStatus status = read_property(id, kzv_appprop_bundle_type, &word, sizeof word, &length);
  // The type is the low byte of a 16-bit record: 0x0102 gives 2. A failed read gives 0 along with
  // the error, so 0 alone does not prove that a record exists.
  out = status == kzv_ok ? static_cast<uint8_t>(word & 0xFF) : 0;
  return status;
}

// A missing record means no and still returns kzv_ok; is_sideloaded() works the same way. Neither
// checks the id's range.
ZvStatus AppRegistry::is_js(uint32_t id, uint8_t& out) {
  CacheEntry entry;
  out = cached(id, kzv_appprop_is_js, entry) == kzv_ok ? entry.is_js : 0;
  return kzv_ok;
}

ZvStatus AppRegistry::is_sideloaded(uint32_t id, uint8_t& out) {
  CacheEntry entry;
  out = cached(id, kzv_appprop_sideloaded, entry) == kzv_ok ? entry.sideloaded : 0;
  return kzv_ok;
}

// Here a missing record is an error, not a no: reconcile_builtin() relies on the difference to
// remove apps that lack the flag.
ZvStatus AppRegistry::is_built_in(uint32_t id, uint8_t& out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  CacheEntry entry;
  if (cached(id, kzv_appprop_built_in, entry) != kzv_ok) return kzv_kv_key_not_found;
  out = entry.built_in;
  return kzv_ok;
}

ZvStatus AppRegistry::api_requirement(uint32_t id, ZvAppApiRequirement* out, uint32_t index) {
  if (id < 1 || id > kzv_app_id_runner || out == nullptr ||
      index >= kzv_appmgr_max_api_requirements) {
    return kzv_invalid_param;
  }
  uint8_t built_in = 0;
  if (is_built_in(id, built_in) == kzv_ok && built_in != 0) return kzv_invalid_param;
  // The record is a 4-byte head followed by 8-byte entries, so index 2 starts at byte 20. The zero
  // fill matters: an entry that the read does not fill has api_id 0 and is reported as
  // kzv_invalid_handle.
  uint8_t record[4 + 8 * kzv_appmgr_max_api_requirements] = {};
  uint16_t length = 0;
  const ZvStatus status = read_property(id, kzv_appprop_api_requirements, record, sizeof record,
                                        &length);
  if (status != kzv_ok) return status;
  std::memcpy(out, record + 4 + 8 * index, sizeof *out);
  return out->api_id == 0 ? kzv_invalid_handle : kzv_ok;
}

// An ordinary app has its own folder, such as /system/apps/5/assets/. A built-in one gets a folder
// under app 112, named after its display name in lower case; since display_name() refuses built-in
// ids other than the runner, those end in kzv_error.
ZvStatus AppRegistry::assets_path(uint32_t id, std::span<char, 127> out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  uint8_t built_in = 0;
  const ZvStatus status = is_built_in(id, built_in);
  if (status != kzv_ok) return status;
  if (built_in == 0) {
    char path[160];
    const int n = std::snprintf(path, sizeof path, "/system/apps/%u/assets/", id);
    // The 7 is the length of "/system". The limit lets n reach 126, which with the terminator just
    // fills the 127 bytes of out.
    if (n < 0 || n - 7 > 119) return kzv_no_mem;  // the directory part is at most 119
    std::memcpy(out.data(), path, static_cast<size_t>(n) + 1);
    return kzv_ok;
  }
  char shown[31] = {};
  if (display_name(id, shown) != kzv_ok) return kzv_error;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of a non-ASCII name can be where char is signed.
  for (char* c = shown; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  std::snprintf(out.data(), out.size(), "/system/apps/112/assets/Resources/%s/", shown);
  return kzv_ok;
}

ZvStatus AppRegistry::icon_file(uint32_t id, std::span<char, 128> out) {
  // Keeps the low seven bits, as property_key() does, instead of refusing a large id: 130 reads
  // the record of app 2.
  return read_text(id & 0x7F, kzv_appprop_icon_file, out);
}

ZvStatus AppRegistry::wipe_color(uint32_t id, std::span<char, 8> out) {
  return read_text(id & 0x7F, kzv_appprop_wipe_color, out);
}

// System ids hold every non-zero permission without a record. For other apps a record that cannot
// be read means no.
bool AppRegistry::has_system_permission(uint32_t id, uint32_t permission) {
  if (permission == 0 || !is_app_id(id)) return false;
  if (is_system_id(id)) return true;
  ZvAppPermissions record{};
  uint16_t length = 0;
  if (read_property(id, kzv_appprop_permissions, &record, sizeof record, &length) != kzv_ok) {
    return false;
  }
  return Zvsys_Permission_HasSystem(&record, permission);
}

// Unlike system permissions, named ones are not granted to system ids by default: they too need a
// record that lists the permission.
bool AppRegistry::has_named_permission(uint32_t id, uint32_t permission) {
  if (permission < 1 || permission > kzv_permission_max_named || !is_app_id(id)) return false;
  ZvAppNamedPermissions record{};
  uint16_t length = 0;
  if (read_property(id, kzv_appprop_named_permissions, &record, sizeof record, &length) !=
      kzv_ok) {
    return false;
  }
  return Zvsys_Permission_HasNamed(&record, permission);
}

// Takes a snapshot of the complete apps, then handles them in rising id order, so an app added
// during the walk is not visited. The first getter that fails ends the walk with its status,
// before the callback sees that app. With no apps the result is kzv_ok.
ZvStatus AppRegistry::for_each_app(ZvAppmgrForEachFn callback, void* user_data) {
  if (callback == nullptr) APPMGR_FATAL("no callback");
  ZvBitset128 set{};
  if (installed_apps(set) != kzv_ok) APPMGR_FATAL("header read failed");
  int32_t result = kzv_ok;
  for (uint32_t id = 0; id <= kzv_app_id_runner; ++id) {
    if (Zvutil_Bitset128_Test(&set, id) == 0) continue;
    // Locked per app, so that the fresh check and all the getters below see one state. The
    // snapshot may be stale by now because the callbacks run between the locked parts.
    take(m_mgr);
    ZvBitset128 now{};
    if (installed_apps(now) != kzv_ok) APPMGR_FATAL("header read failed");
    if (Zvutil_Bitset128_Test(&now, id) == 0) {
      give(m_mgr);
      continue;  // removed meanwhile
    }
    ZvAppmgrAppInfo info{};
    info.local_id = id;
    ZvStatus status = uuid(id, info.uuid);
    if (status == kzv_ok) status = build_id_with_sideloaded_flag(id, info.build_id_with_sideloaded_flag);
    if (status == kzv_ok) status = build_id(id, info.build_id);
    if (status == kzv_ok) status = name(id, info.name);
    if (status == kzv_ok) status = display_name(id, info.display_name);
    if (status == kzv_ok) status = version(id, info.version);
    if (status == kzv_ok) status = is_sideloaded(id, info.sideloaded);
    if (status == kzv_ok) status = is_built_in(id, info.built_in);
    if (status == kzv_ok) status = is_js(id, info.is_js);
    if (status == kzv_ok) {
      uint16_t length = 0;
      // An unreadable permission record does not end the walk, unlike the getters above; the app
      // is still reported.
      if (read_property(id, kzv_appprop_permissions, &info.system_permissions,
                        sizeof info.system_permissions, &length) != kzv_ok) {
        info.system_permissions.format = 0;
      }
      if (read_property(id, kzv_appprop_named_permissions, &info.named_permissions,
                        sizeof info.named_permissions, &length) != kzv_ok) {
        info.named_permissions.reserved[1] = 0;
      }
      status = bundle_type(id, info.bundle_type);
    }
    // Released before the callback, so this function adds no hold of m_mgr while foreign code
    // runs. The info lives on this stack frame: a callback must copy what it wants to keep.
    give(m_mgr);
    if (status != kzv_ok) return status;
    result = callback(&info, user_data);
    // A non-zero result stops the walk and is handed to the caller as the status.
    if (result != 0) return static_cast<ZvStatus>(result);
  }
  return static_cast<ZvStatus>(result);
}

}  // namespace zv::appmgr
