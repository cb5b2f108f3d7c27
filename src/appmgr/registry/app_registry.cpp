/*
 * Reads and writes the registry's key/value records and keeps the few hot properties of each id in
 * a memory cache. The typed writers shape a value and pass it to write_property, which stores it
 * and refreshes the cache in one hold of "AppProp"; cached reads the store only on a miss.
 * Localised names live in two properties, an index and a run of packed entries, which must be
 * changed together. Header functions take no lock themselves, while config and set_config hold
 * "AppMgr". The destructor and the folder removals complete the life cycle of the registry and of
 * its apps.
 */
#include "appmgr/registry/app_registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "appmgr/registry/registry_internal.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs_tree.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "resources/builtin_build_id.h"
#include "services/settings/system_settings.h"

namespace zv::appmgr {

using detail::give;
using detail::is_app_id;
using detail::property_key;
using detail::take;

namespace {


// Length of the whole packed record, not just of the signature: 4 + 1 + 4 + 2 bytes used and one
// left zero.
constexpr uint16_t name_index_signature_length = 12;
constexpr uint32_t name_index_signature = 0xD4E9A2;
// One less than the 31 characters callers pass in, which leaves room for the terminating zero.
constexpr uint32_t max_display_name = 30;

// Property 15, packed little-endian as stored.
struct NameIndex {
  // Number of entries in the names property.
  uint32_t count = 0;
  // Bytes the entries take there, without the pad byte that may follow them. It is also the offset
  // at which the next entry starts.
  uint16_t used = 0;
};

// Fields are copied one by one because count sits at the odd offset 5 and used at 9, so the
// struct's own memory layout cannot be stored directly. Clearing first keeps byte 11 zero.
void pack_index(const NameIndex& index, uint8_t (&out)[name_index_signature_length]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, &name_index_signature, 4);
  out[4] = 1;
  std::memcpy(out + 5, &index.count, 4);
  std::memcpy(out + 9, &index.used, 2);
}

// Offsets must match pack_index. An all-zero buffer gives count 0 and used 0, which readers treat
// as having no names.
NameIndex unpack_index(const uint8_t (&in)[name_index_signature_length]) {
  NameIndex index;
  std::memcpy(&index.count, in + 5, 4);
  std::memcpy(&index.used, in + 9, 2);
  return index;
}

// Even length with at least one terminating zero.
uint16_t stored_text_length(size_t length) {
  // Length 5 gives 6 and length 4 also gives 6; an empty text gives 2.
  return static_cast<uint16_t>(length % 2 == 1 ? length + 1 : length + 2);
}

}  // namespace

// Copies the installed app's uuid into the active setting only when the user's selection names
// that same app. If the selection cannot be read, the active clock face stays as it is.
void settings_clockface_hook(const ZvUuid& uuid) {
  ZvUuid selected{};
  if (ZvSystemSettings_Get(kzv_system_setting_user_selected_clockface, &selected,
                           sizeof selected) != kzv_ok) {
    return;
  }
  if (Zvutil_Uuid_Equal(&selected, &uuid)) {
    (void)ZvSystemSettings_Put(kzv_system_setting_active_clockface, &uuid, sizeof uuid);
  }
}

const BuiltinApp& builtin_app() {
  // The values follow the field order of BuiltinApp, ending in bundle type 17 and is_js 1, so a
  // change to that order must be repeated here. Static storage keeps the returned reference valid
  // after the call.
  static constexpr BuiltinApp app{
      "Calyx",
      {{0x00, 0x00, 0x13, 0xff, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0xd4, 0xe9,
        0xa2}},
      kzv_app_id_runner,
      kzv_builtin_build_id,
      {1, 33, 7},
      17,
      1,
  };
  return app;
}

AppRegistry::AppRegistry(RegistryOptions options) : m_options(options) {}

AppRegistry::~AppRegistry() {
  // Each member starts out zero and is released only when it was set, so a registry that never ran
  // init releases nothing. For a mutex, a non-empty name marks it as created.
  if (m_reply_queue > 0) (void)Zv_Vos_MsgQueueDelete(m_reply_queue);
  if (m_store != 0) (void)Zv_Kv_Close(m_store);
  if (m_mgr.name[0] != '\0') (void)Zv_Vos_MutexDelete(&m_mgr);
  if (m_prop.name[0] != '\0') (void)Zv_Vos_MutexDelete(&m_prop);
}

// For callers that need several steps under one hold. The mutex is recursive, so methods that take
// it again on the same thread do not block.
void AppRegistry::lock() { take(m_mgr); }
void AppRegistry::unlock() { give(m_mgr); }

ZvStatus AppRegistry::read_header(ZvAppmgrHeader& out) {
  uint16_t length = 0;
  const ZvStatus status = Zv_Kv_Read(m_store, kzv_appmgr_header_key, sizeof out, &length, &out);
  // A stored header of another size is reported as an error, so a partly filled struct does not
  // pass for a good one.
  if (status == kzv_ok && length != sizeof out) return kzv_kv_more_data_than_allocated;
  return status;
}

ZvStatus AppRegistry::write_header(const ZvAppmgrHeader& header) {
  return Zv_Kv_Write(m_store, kzv_appmgr_header_key, sizeof header, &header);
}

// Falls back to the default when the value is absent, unreadable or of the wrong size, and stores
// that default so later reads find it. One hold covers the read and the write, which stops a
// set_config from another thread landing between them and being overwritten.
ZvStatus AppRegistry::config(ZvAppmgrConfig& out) {
  take(m_mgr);
  uint16_t length = 0;
  if (Zv_Kv_Read(m_store, kzv_appmgr_config_key, sizeof out, &length, &out) != kzv_ok ||
      length != sizeof out) {
    out = kzv_appmgr_config_default;
    if (Zv_Kv_Write(m_store, kzv_appmgr_config_key, sizeof out, &out) != kzv_ok) {
      APPMGR_FATAL("config write failed");
    }
  }
  give(m_mgr);
  return kzv_ok;
}

ZvStatus AppRegistry::set_config(ZvAppmgrConfig value) {
  take(m_mgr);
  if (Zv_Kv_Write(m_store, kzv_appmgr_config_key, sizeof value, &value) != kzv_ok) {
    APPMGR_FATAL("config write failed");
  }
  give(m_mgr);
  return kzv_ok;
}

// Goes straight to the store, past the cache. The stored length is handed back for the caller to
// check against what it expected.
ZvStatus AppRegistry::read_property(uint32_t id, uint32_t property, void* buffer, uint16_t size,
                                    uint16_t* out_length) {
  take(m_prop);
  const ZvStatus status = Zv_Kv_Read(m_store, property_key(id, property), size, out_length, buffer);
  give(m_prop);
  return status;
}

ZvStatus AppRegistry::write_property(uint32_t id, uint32_t property, const void* data,
                                     uint16_t length) {
  take(m_prop);
  const ZvStatus status = Zv_Kv_Write(m_store, property_key(id, property), length, data);
  // Done inside the same hold as the store write, so cached cannot return the old value in
  // between; a failed write leaves the cache alone. The data must be at least as long as the
  // cached field, because update_cache copies a fixed size.
  if (status == kzv_ok) update_cache(id, static_cast<ZvAppProperty>(property), data);
  give(m_prop);
  return status;
}

// Needs a non-empty span, since the last character is always written. The early fill makes a read
// that delivers nothing come back as an empty text.
ZvStatus AppRegistry::read_text(uint32_t id, uint32_t property, std::span<char> out) {
  std::fill(out.begin(), out.end(), '\0');
  uint16_t length = 0;
  ZvStatus status = read_property(id, property, out.data(), static_cast<uint16_t>(out.size()),
                                  &length);
  // Always a terminated text; a longer stored one comes back cut.
  out[out.size() - 1] = '\0';
  return status;
}

// Copies one value into the id's entry and marks it loaded. Ids beyond the table are ignored, and
// properties outside the switch return before the mark is set.
void AppRegistry::update_cache(uint32_t id, ZvAppProperty property, const void* data) {
  if (id >= m_cache.size()) return;
  CacheEntry& entry = m_cache[id];
  switch (property) {
    case kzv_appprop_uuid: std::memcpy(&entry.uuid, data, sizeof entry.uuid); break;
    case kzv_appprop_version: std::memcpy(&entry.version, data, sizeof entry.version); break;
    case kzv_appprop_build_id: std::memcpy(&entry.build_id, data, sizeof entry.build_id); break;
    // Looks at the first byte only. For a word from write_flag that is the low byte; cached folds
    // both bytes into the first one before it calls here.
    case kzv_appprop_is_js: entry.is_js = *static_cast<const uint8_t*>(data) != 0; break;
    case kzv_appprop_built_in: entry.built_in = *static_cast<const uint8_t*>(data) != 0; break;
    case kzv_appprop_sideloaded: entry.sideloaded = *static_cast<const uint8_t*>(data) != 0; break;
    default: return;  // not a cached property
  }
  // The mask has 64 bits, one for each property key an id can have.
  entry.loaded |= uint64_t{1} << property;
}

// Serves the property from memory when its bit is set, otherwise reads it from the store and
// caches it. The whole entry is copied out even on failure, so callers must check the status
// before using a field. A failed read sets no bit, and the next call tries the store again.
ZvStatus AppRegistry::cached(uint32_t id, ZvAppProperty property, CacheEntry& out) {
  uint16_t size = 0;
  switch (property) {
    case kzv_appprop_uuid: size = sizeof(ZvUuid); break;
    case kzv_appprop_version: size = sizeof(ZvAppVersion); break;
    case kzv_appprop_build_id: size = sizeof(uint64_t); break;
    case kzv_appprop_is_js:
    case kzv_appprop_built_in:
    case kzv_appprop_sideloaded: size = 2; break;
    default: APPMGR_FATAL("property is not cached");
  }
  take(m_prop);
  CacheEntry& entry = m_cache[id & 0x7F];
  ZvStatus status = kzv_ok;
  if ((entry.loaded & (uint64_t{1} << property)) == 0) {
    // Large enough for the 16-byte uuid, the longest of the raw values read here.
    uint8_t buffer[16] = {};
    uint16_t length = 0;
    status = Zv_Kv_Read(m_store, property_key(id, property), size, &length, buffer);
    // A value shorter than its type would leave part of the field at zero, so it counts as an
    // error and is not cached.
    if (status == kzv_ok && length < size) status = kzv_error;
    if (status == kzv_ok) {
      // Flags are 16-bit words: set when either byte is non-zero.
      if (size == 2) buffer[0] = (buffer[0] | buffer[1]) != 0;
      update_cache(id & 0x7F, property, buffer);
    }
  }
  out = entry;
  give(m_prop);
  return status;
}

// The limit counts characters without the terminator. Text over it is refused, not cut.
ZvStatus AppRegistry::write_text(uint32_t id, ZvAppProperty property, const char* text,
                                 uint32_t limit) {
  if (text == nullptr) return kzv_invalid_param;
  const size_t length = std::strlen(text);
  if (length > limit) return kzv_invalid_param;
  const uint16_t stored = stored_text_length(length);
  if (stored > kzv_kv_max_value_length) return kzv_invalid_param;
  // The zeroed buffer supplies the terminator and padding: "Calyx" is 5 characters and is stored
  // as 6 bytes. The length check above must come first, as it keeps the copy inside this buffer.
  uint8_t buffer[kzv_kv_max_value_length] = {};
  std::memcpy(buffer, text, length);
  return write_property(id, property, buffer, stored);
}

ZvStatus AppRegistry::write_flag(uint32_t id, ZvAppProperty property, bool flag) {
  // Stored as a 16-bit word, the size cached asks for; a single byte would be rejected there as
  // too short.
  const uint16_t word = flag ? 1 : 0;
  return write_property(id, property, &word, sizeof word);
}

ZvStatus AppRegistry::write_version(uint32_t id, const ZvAppVersion& version) {
  return write_property(id, kzv_appprop_version, &version, sizeof version);
}

ZvStatus AppRegistry::write_build_id(uint32_t id, uint64_t build_id) {
  return write_property(id, kzv_appprop_build_id, &build_id, sizeof build_id);
}

ZvStatus AppRegistry::write_bundle_type(uint32_t id, uint32_t type) {
  // Only the low byte of the type is kept, in a 16-bit word.
  const uint16_t word = static_cast<uint16_t>(type & 0xFF);
  return write_property(id, kzv_appprop_bundle_type, &word, sizeof word);
}

ZvStatus AppRegistry::write_uuid(uint32_t id, const ZvUuid& uuid) {
  // A null uuid is refused, so it never reaches the store or the cache through this writer.
  if (Zvutil_Uuid_IsNull(&uuid)) return kzv_invalid_handle;
  return write_property(id, kzv_appprop_uuid, &uuid, sizeof uuid);
}

ZvStatus AppRegistry::write_locales(uint32_t id, std::span<const LocaleCode> codes) {
  // Layout is a 4-byte count and then 4 bytes per code, so three locales take 16 bytes. An empty
  // list is still written, as a count of zero.
  const size_t length = 4 + 4 * codes.size();
  if (length > kzv_kv_max_value_length) return kzv_no_mem;
  std::vector<uint8_t> buffer(length);
  const uint32_t count = static_cast<uint32_t>(codes.size());
  std::memcpy(buffer.data(), &count, 4);
  if (!codes.empty()) std::memcpy(buffer.data() + 4, codes.data(), 4 * codes.size());
  return write_property(id, kzv_appprop_locales, buffer.data(), static_cast<uint16_t>(length));
}

ZvStatus AppRegistry::delete_display_names(uint32_t id) {
  take(m_prop);
  // The index goes first, because without it display_name_by_locale stops before it reads the
  // names. An index that is already absent does not stop the names from being deleted; any other
  // failure leaves them in place.
  ZvStatus status = Zv_Kv_Delete(m_store, property_key(id, kzv_appprop_name_index));
  if (status == kzv_ok || status == kzv_kv_key_not_found) {
    status = Zv_Kv_Delete(m_store, property_key(id, kzv_appprop_names));
  }
  give(m_prop);
  return status;
}

ZvStatus AppRegistry::set_api_requirement(uint32_t id, const ZvAppApiRequirement& entry,
                                          uint32_t index) {
  if (index >= kzv_appmgr_max_api_requirements) return kzv_invalid_param;
  uint8_t record[4 + 8 * kzv_appmgr_max_api_requirements] = {};
  // The hold spans read, change and write, so two callers filling different slots cannot lose each
  // other's entry.
  take(m_prop);
  uint16_t length = 0;
  ZvStatus status = Zv_Kv_Read(m_store, property_key(id, kzv_appprop_api_requirements),
                               sizeof record, &length, record);
  if (status == kzv_kv_key_not_found) {
    // The first requirement of an app starts from an empty record.
    std::memset(record, 0, sizeof record);
    status = kzv_ok;
  }
  if (status == kzv_ok) {
    uint32_t count = 0;
    std::memcpy(&count, record, 4);
    ++count;
    std::memcpy(record, &count, 4);
    // Slots are 8 bytes wide after the 4-byte count, so index 2 starts at byte 20.
    std::memcpy(record + 4 + 8 * index, &entry, sizeof entry);
    status = Zv_Kv_Write(m_store, property_key(id, kzv_appprop_api_requirements), sizeof record,
                         record);
  }
  give(m_prop);
  return status;
}

ZvStatus AppRegistry::write_permissions(uint32_t id, const ZvAppPermissions& record) {
  return write_property(id, kzv_appprop_permissions, &record, sizeof record);
}

ZvStatus AppRegistry::write_named_permissions(uint32_t id, const ZvAppNamedPermissions& record) {
  return write_property(id, kzv_appprop_named_permissions, &record, sizeof record);
}

// Adds one entry of locale, text length and text behind those already stored, by rebuilding the
// whole names value and then the index. It does not look for an entry with the same locale.
ZvStatus AppRegistry::append_display_name(uint32_t id, LocaleCode locale, const char* text) {
  if (text == nullptr || !is_app_id(id)) return kzv_invalid_param;
  const size_t text_length = std::strlen(text);
  if (text_length == 0) return kzv_invalid_handle;
  take(m_prop);
  ZvStatus status = kzv_ok;
  uint8_t packed[name_index_signature_length] = {};
  uint16_t got = 0;
  NameIndex index;
  status = Zv_Kv_Read(m_store, property_key(id, kzv_appprop_name_index), sizeof packed, &got,
                      packed);
  if (status == kzv_ok) {
    index = unpack_index(packed);
  } else if (status != kzv_kv_key_not_found) {
    give(m_prop);
    return status;
  }
  // With nothing stored, "Calyx" needs 0 + 5 + 8 = 13 bytes and is written as 14, while used
  // becomes 13. The next entry then starts at 13, over the pad byte.
  size_t new_length = index.used + text_length + 8;
  if (new_length % 2 == 1) ++new_length;
  if (new_length > kzv_kv_max_value_length) {
    give(m_prop);
    return kzv_kv_more_data_than_allocated;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[new_length]());
  if (buffer == nullptr) {
    give(m_prop);
    return kzv_no_mem;
  }
  if (index.used > 0) {
    // Asks for used bytes only, so a stored value with a pad byte is longer than the request. That
    // is why the "more data" status is accepted below.
    status = Zv_Kv_Read(m_store, property_key(id, kzv_appprop_names), index.used, &got,
                        buffer.get());
    // Names that cannot be read back are never overwritten with a shorter run of entries.
    if (status != kzv_ok && status != kzv_kv_more_data_than_allocated) {
      give(m_prop);
      return status;
    }
  }
  const uint32_t length32 = static_cast<uint32_t>(text_length);
  std::memcpy(buffer.get() + index.used, &locale, 4);
  std::memcpy(buffer.get() + index.used + 4, &length32, 4);
  std::memcpy(buffer.get() + index.used + 8, text, text_length);
  index.count += 1;
  index.used = static_cast<uint16_t>(index.used + 8 + text_length);
  pack_index(index, packed);
  // Names are written before the index. If the index write then fails, the old index still
  // describes the unchanged front part of the names; the other order could leave an index pointing
  // past the stored data.
  status = Zv_Kv_Write(m_store, property_key(id, kzv_appprop_names),
                       static_cast<uint16_t>(new_length), buffer.get());
  if (status != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "kzv_ok == status");
  if (status == kzv_ok) {
    status = Zv_Kv_Write(m_store, property_key(id, kzv_appprop_name_index), sizeof packed, packed);
    if (status != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "kzv_ok == status");
  }
  give(m_prop);
  return status;
}

// Looks for the exact locale, then settles for the first entry with the same upper 16 bits and a
// zero lower half. The output is an empty text unless a match was copied.
ZvStatus AppRegistry::display_name_by_locale(uint32_t id, LocaleCode locale,
                                             std::span<char, 31> out) {
  if (!is_app_id(id)) return kzv_invalid_param;
  out[0] = '\0';
  take(m_prop);
  uint8_t packed[name_index_signature_length] = {};
  uint16_t got = 0;
  ZvStatus status = Zv_Kv_Read(m_store, property_key(id, kzv_appprop_name_index), sizeof packed,
                               &got, packed);
  if (status != kzv_ok && status != kzv_kv_more_data_than_allocated) {
    give(m_prop);
    return status;
  }
  const NameIndex index = unpack_index(packed);
  // Bounds the allocation and read below, since used comes from stored data.
  if (index.used > kzv_kv_max_value_length) {
    give(m_prop);
    return kzv_kv_invalid_length;
  }
  if (index.count == 0 || index.used == 0) {
    give(m_prop);
    return kzv_kv_key_not_found;
  }
  std::vector<uint8_t> names(index.used);
  status = Zv_Kv_Read(m_store, property_key(id, kzv_appprop_names), index.used, &got, names.data());
  // The rest works on the local copy, so the lock is not needed while searching.
  give(m_prop);
  if (status == kzv_kv_key_not_found) return status;
  if (status != kzv_ok && status != kzv_kv_more_data_than_allocated) return status;
  if (got < index.used) {
    ZV_ASSERT_LOG(detail::assert_module, "false");
    return kzv_invalid_handle;
  }
  bool have_fallback = false;
  // The condition guarantees that both 4-byte fields of an entry lie inside the data before they
  // are read.
  for (size_t at = 0; at + 8 <= index.used;) {
    uint32_t code = 0;
    uint32_t length = 0;
    std::memcpy(&code, names.data() + at, 4);
    std::memcpy(&length, names.data() + at + 4, 4);
    // The length is checked before any copy: at most 30 characters fit the output with their zero,
    // and the text must end within used. A bad entry ends the search, even if a fallback was
    // already found.
    if (length > max_display_name || at + 8 + length > index.used) return kzv_invalid_handle;
    const char* text = reinterpret_cast<const char*>(names.data() + at + 8);
    if (code == locale) {
      std::memcpy(out.data(), text, length);
      out[length] = '\0';
      return kzv_ok;
    }
    // A request for 0x00120034 accepts an entry for 0x00120000. The search goes on afterwards,
    // because an exact match later in the list overwrites the fallback.
    if (!have_fallback && (code & 0xFFFF) == 0 && (code >> 16) == (locale >> 16)) {
      std::memcpy(out.data(), text, length);
      out[length] = '\0';
      have_fallback = true;
    }
    at += 8 + length;
  }
  return have_fallback ? kzv_ok : kzv_kv_key_not_found;
}

// Removes the app's folders under both roots. System ids keep theirs and get kzv_ok; a path that
// cannot be built is skipped.
ZvStatus AppRegistry::delete_app_directories(uint32_t id) {
  if (detail::is_system_id(id)) return kzv_ok;
  Zv_DebugLog_Print(kzv_log_debug, "Deleting app directories %d", static_cast<int>(id));
  char path[128];
  ZvStatus status = kzv_ok;
  if (detail::app_path(path, sizeof path, "/system/apps/", id, "")) {
    status = static_cast<ZvStatus>(zv_vfs_rm_r(path));
    if (status != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
  }
  if (detail::app_path(path, sizeof path, "/system/approot/", id, "")) {
    status = static_cast<ZvStatus>(zv_vfs_rm_r(path));
    if (status != kzv_ok) ZV_ASSERT_LOG(detail::assert_module, "status == kzv_ok");
  }
  return status;
}

void AppRegistry::empty_cache(uint32_t id) {
  if (!is_app_id(id)) return;
  char path[128];
  if (!detail::app_path(path, sizeof path, "/system/apps/", id, "assets/cache")) return;
  // A failure is only logged, as the caller gets no status.
  if (zv_vfs_rm_r(path) != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Could not empty the cache of app %u", id);
  }
}

ZvStatus AppRegistry::drop_properties(uint32_t id) {
  // Every key of the id's range goes, so a later app given the same id inherits nothing.
  if (!is_app_id(id)) return kzv_invalid_param;  // id 127's range holds the header
  take(m_prop);
  // The range is the id's 64 keys; one read of it finds the few that hold something.
  const ZvStatus result = Zv_Kv_DeleteRange(m_store, property_key(id, 0), 64);
  // Cleared in the same hold, so cached cannot hand out values of the removed app. This happens
  // even when the delete failed, which costs no more than another read of the store.
  if (id < m_cache.size()) m_cache[id] = {};
  give(m_prop);
  return result;
}

}  // namespace zv::appmgr
