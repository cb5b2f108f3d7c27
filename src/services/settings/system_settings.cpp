/*
 * Keeps each setting as a record, a 4-byte time followed by the value, in one cache array backed
 * by the key-value store. A read fills the cache on demand from the store, or from the default
 * when the stored record is missing or unfit. A write is validated, compared with the cached
 * record and then put in both places. That work runs under the settings mutex; notices and change
 * hooks follow once it is released. open() must come before any write, because a write without a
 * store handle is refused, while a read then falls back to defaults.
 */
#include "services/settings/system_settings.h"

#include <cctype>
#include <cstring>

#include "base/i18n/locale_codes.h"
#include "base/sys/assert.h"
#include "base/util/calendar.h"
#include "base/vos/time.h"

namespace zv::services {

namespace {

// The assertion-log module of the settings store.
constexpr uint32_t settings_module = 6;

// A default record's time: far enough in the past that any real write is newer.
constexpr uint32_t default_age_seconds = 0x3FFFFFFF;

// The key and exact length of the old packed record; migrate_legacy() ignores a record of another
// length.
constexpr uint16_t legacy_key = 263;
constexpr uint16_t legacy_size = 104;

// __LINE__ is this helper's line for every caller, so the function and expression strings are what
// tell the failures apart.
void log_failure(const char* function, const char* expression) {
  ASSERT_Log(settings_module, 0, "zv_settings_system_storage", __LINE__, function, expression);
}

// Copies instead of casting, because the times in the legacy record sit at offsets such as 26 that
// need not be aligned.
uint32_t read_u32(const uint8_t* bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

void SystemSettings::open() {
  ZvHandle store = 0;
  ZV_VERIFY(Zv_Kv_Open(kzv_kv_store_system, &store) == kzv_ok);
  {
    SettingsGuard guard(m_mutex);
    m_store = store;
  }
  // Must follow the assignment of m_store, which the migrated writes need, and run outside the
  // guard, since those writes post notices. A failed migration does not stop start-up.
  static_cast<void>(migrate_legacy());
}

void SystemSettings::close() {
  ZvHandle store = 0;
  {
    SettingsGuard guard(m_mutex);
    // Taken and zeroed under the mutex, so no later call can use the handle while it is being
    // closed. Cached settings can still be read afterwards; writes return kzv_corrupt.
    store = m_store;
    m_store = 0;
  }
  if (store != 0) static_cast<void>(Zv_Kv_Close(store));
}

// Hands out cache positions in rising order. Space is given back only by reset(), all at once.
ZvStatus SystemSettings::allocate(const ZvSystemSettingDef& def) {
  if (m_next_free > cache_size - 3) {
    log_failure("_allocate", "false");
    return kzv_no_mem;
  }
  // A position other than 0 marks the setting as cached, so the caller must fill the record before
  // it lets go of the mutex.
  m_position[def.id] = m_next_free;
  m_next_free = static_cast<uint16_t>(m_next_free + setting_record_length(def));
  return kzv_ok;
}

// Returns the cached record, filling it first if needed, or null when the cache has no room. The
// caller must hold the mutex for as long as it uses the pointer, because reset() gives the space
// to other records.
uint8_t* SystemSettings::load(const ZvSystemSettingDef& def) {
  if (m_position[def.id] != 0) return &m_cache[m_position[def.id]];
  if (allocate(def) != kzv_ok) return nullptr;
  uint8_t* record = &m_cache[m_position[def.id]];
  const uint16_t length = setting_record_length(def);
  bool taken = false;
  if (m_store != 0) {
    uint16_t read = 0;
    const ZvStatus status = Zv_Kv_Read(m_store, setting_key(def.id), length, &read, record);
    // The stored record counts only if its length is exact and its value passes the validator;
    // otherwise the default below replaces it.
    if (status == kzv_ok && read == length && def.validator(&def, record + 4)) {
      taken = true;
    } else if (status != kzv_ok && status != kzv_kv_key_not_found &&
               status != kzv_kv_more_data_than_allocated) {
      log_failure("_kvGet", "Zv_Kv_Read");
    }
  } else {
    log_failure("_kvGet", "store open");
  }
  if (!taken) {
    std::memset(record, 0, length);
    // Unsigned arithmetic, so an early clock wraps instead of overflowing: with now() at 0 the
    // result is 0xC0000001, stored as -1073741823.
    const int32_t time = static_cast<int32_t>(static_cast<uint32_t>(now()) - default_age_seconds);
    std::memcpy(record, &time, sizeof time);
    copy_setting_default(def, record + 4);
    if (m_store != 0) {
      // The default replaces the rejected record in the store as well. If the write fails, the
      // cached default still answers reads.
      static_cast<void>(Zv_Kv_Delete(m_store, setting_key(def.id)));
      if (Zv_Kv_Write(m_store, setting_key(def.id), length, record) != kzv_ok) {
        log_failure("_kvGet", "Zv_Kv_Write");
      }
    }
  }
  return record;
}

// The caller holds the mutex. kzv_settings_unchanged means the value was already there, so no
// notice is due. With value 1 cached at time 100, writing 1 at time 100 skips the store, while
// writing 1 at time 101 saves the new time and still reports unchanged.
ZvStatus SystemSettings::store_write(const ZvSystemSettingDef& def, const void* value,
                                     int32_t time) {
  // Checked before anything is modified, so a rejected value leaves the cache and the store as
  // they were.
  if (!def.validator(&def, value)) {
    log_failure("ZvSystemSettings_StoreWrite", "false");
    return kzv_invalid_param;
  }
  if (m_store == 0) {
    log_failure("ZvSystemSettings_StoreWrite", "store open");
    return kzv_corrupt;
  }
  const uint16_t size = setting_size(def);
  bool value_unchanged = false;
  // Only a cached record is compared. A put of a setting that has not been loaded counts as a
  // change, even if the store holds the same value.
  if (m_position[def.id] != 0) {
    const uint8_t* cached = &m_cache[m_position[def.id]];
    int32_t cached_time = 0;
    std::memcpy(&cached_time, cached, sizeof cached_time);
    value_unchanged = std::memcmp(cached + 4, value, size) == 0;
    if (value_unchanged && cached_time == time) return kzv_settings_unchanged;
  } else if (const ZvStatus status = allocate(def); status != kzv_ok) {
    return status;
  }
  // Looked up again because allocate() may just have set the position.
  uint8_t* record = &m_cache[m_position[def.id]];
  const uint16_t length = setting_record_length(def);
  std::memset(record, 0, length);
  std::memcpy(record, &time, sizeof time);
  std::memcpy(record + 4, value, size);
  const ZvStatus status = Zv_Kv_Write(m_store, setting_key(def.id), length, record);
  if (status == kzv_ok && value_unchanged) return kzv_settings_unchanged;
  return status;
}

ZvStatus SystemSettings::get(uint32_t id, void* buffer, uint16_t size, int32_t* out_time) {
  const ZvSystemSettingDef* def = find_system_setting(id);
  // The size must match exactly; there are no partial reads.
  if (def == nullptr || size != setting_size(*def)) return kzv_invalid_param;
  SettingsGuard guard(m_mutex);
  const uint8_t* record = load(*def);
  if (record == nullptr) return kzv_no_mem;
  // Copied out while the mutex is held, since the record lies in the shared cache. Either output
  // may be null, for a caller that wants just the other.
  if (buffer != nullptr) std::memcpy(buffer, record + 4, size);
  if (out_time != nullptr) std::memcpy(out_time, record, sizeof *out_time);
  return kzv_ok;
}

ZvStatus SystemSettings::put(uint32_t id, const void* value, uint16_t size) {
  const ZvSystemSettingDef* def = find_system_setting(id);
  if (def == nullptr || value == nullptr || size != setting_size(*def)) return kzv_invalid_param;
  ZvStatus status;
  {
    SettingsGuard guard(m_mutex);
    status = store_write(*def, value, now());
  }
  // An unchanged value is a success for the caller, but it skips changed().
  if (status == kzv_settings_unchanged) return kzv_ok;
  if (status == kzv_ok) changed(id);
  return status;
}

ZvStatus SystemSettings::put_if_newer(uint32_t id, const void* value, uint16_t size,
                                      int32_t time) {
  const ZvSystemSettingDef* def = find_system_setting(id);
  if (def == nullptr || value == nullptr || size != setting_size(*def)) return kzv_invalid_param;
  ZvStatus status;
  {
    SettingsGuard guard(m_mutex);
    // Loaded first so that a setting not yet cached is compared with its stored time, or with the
    // old default time if it has none. The guard spans the comparison and the write, so no other
    // write can slip in between.
    const uint8_t* record = load(*def);
    if (record == nullptr) return kzv_no_mem;
    int32_t stored_time = 0;
    std::memcpy(&stored_time, record, sizeof stored_time);
    if (!Zvutil_Time_IsAfter(static_cast<uint32_t>(time), static_cast<uint32_t>(stored_time))) {
      return kzv_settings_not_newer;
    }
    status = store_write(*def, value, time);
  }
  if (status == kzv_settings_unchanged) return kzv_ok;
  if (status == kzv_ok) changed(id);
  return status;
}

int32_t SystemSettings::get_primitive(uint32_t id) {
  const ZvSystemSettingDef* def = find_system_setting(id);
  const uint16_t size = def != nullptr ? setting_size(*def) : 0;
  // An unknown id has size 0 here and fails along with the settings that do not fit a 32-bit
  // result.
  if (size != 1 && size != 2 && size != 4) {
    ASSERT_Log(settings_module, 0, "zv_settings_system", __LINE__,
               "ZvSystemSettings_Get_Primitive", "false");
    return -1;
  }
  uint8_t bytes[4] = {};
  if (get(id, bytes, size) != kzv_ok) return -1;
  switch (size) {
    // One- and two-byte values are zero-extended: a stored 0xFF returns 255, not -1.
    case 1:
      return bytes[0];
    case 2:
      // The low byte comes first: 0x2C, 0x01 gives 0x2C + 0x100 = 300.
      return static_cast<int32_t>(bytes[0] | bytes[1] << 8);
    default:
      return static_cast<int32_t>(read_u32(bytes));
  }
}

ZvStatus SystemSettings::put_primitive(uint32_t id, int32_t value) {
  const ZvSystemSettingDef* def = find_system_setting(id);
  if (def == nullptr) return kzv_invalid_param;
  const uint16_t size = setting_size(*def);
  // A setting of any other size is left alone, and the call still succeeds.
  if (size != 1 && size != 2 && size != 4) return kzv_ok;
  uint8_t bytes[4];
  std::memcpy(bytes, &value, sizeof bytes);  // little-endian: the low bytes come first
  // Just the low bytes are kept: 300 (0x12C) for a one-byte setting is offered to the validator as
  // 0x2C, or 44.
  return put(id, bytes, size);
}

void SystemSettings::reset() {
  {
    SettingsGuard guard(m_mutex);
    for (const ZvSystemSettingDef& def : system_setting_table()) {
      if (m_store != 0) {
        const ZvStatus status = Zv_Kv_Delete(m_store, setting_key(def.id));
        if (status != kzv_ok && status != kzv_kv_key_not_found) {
          log_failure("ZvSystemSettings_Reset", "status == kzv_ok || status == kzv_kv_key_not_found");
        }
      }
      m_position[def.id] = 0;
    }
    // Starts at 2, not 0, because position 0 means not cached. All positions were cleared above,
    // so the old records may be overwritten.
    m_next_free = 2;
  }
  // A separate pass, after every setting is cleared and the mutex released, so a receiver that
  // reads other settings does not meet a half-done reset. The hooks re-read their settings, which
  // brings back the defaults.
  for (const ZvSystemSettingDef& def : system_setting_table()) {
    m_sink.notify_now(static_cast<uint16_t>(def.id));
    run_change_hook(def.id);
  }
}

// Call with the mutex free: the sink posts a message, and the hook takes the mutex again through
// get().
void SystemSettings::changed(uint32_t id) {
  m_sink.announce(id);
  run_change_hook(id);
}

void SystemSettings::run_change_hook(uint32_t id) {
  switch (id) {
    case kzv_system_setting_time_zone: {
      ZvTimeZoneSetting zone{};
      if (get(id, &zone, sizeof zone) == kzv_ok) {
        // Minutes to seconds: an offset of 330 becomes 19800.
        Zv_Vos_TimeSetZoneOffset(zone.offset_minutes * 60, 10);
      }
      break;
    }
    case kzv_system_setting_bt_classic:
    case kzv_system_setting_hrm: {
      // Their radio and heart-rate mode hooks do nothing in the simulator; the value is
      // re-read all the same, so a damaged record is replaced by its default here.
      uint32_t value = 0;
      static_cast<void>(get(id, &value, sizeof value));
      break;
    }
    default:
      break;
  }
}

// The legacy record packed the early settings into 104 bytes; each field goes through the
// normal writes so that validators and times apply. 832 (an older time) counts as success.
ZvStatus SystemSettings::migrate_legacy() {
  // A separate handle on the same store for reading and deleting the old record; the new values
  // are written through m_store.
  ZvHandle legacy = 0;
  if (Zv_Kv_Open(kzv_kv_store_system, &legacy) != kzv_ok) return kzv_error;
  uint8_t r[legacy_size] = {};
  uint16_t length = 0;
  const ZvStatus read = Zv_Kv_Read(legacy, legacy_key, legacy_size, &length, r);
  bool failed = false;
  if (read == kzv_ok && length == legacy_size) {
    bool all_ok = true;
    // A failed field does not stop the ones after it. It makes the final result kzv_error and
    // holds back the locale.
    auto note = [&](ZvStatus status) {
      if (status != kzv_ok && status != kzv_settings_not_newer) {
        failed = true;
        all_ok = false;
      }
    };
    // For fields with no time of their own in the record; put() stamps them with the current time.
    auto put_word = [&](uint32_t id, uint32_t value) { note(put(id, &value, 4)); };
    // The offset is where the field's own 4-byte time lies in the record, so a setting written
    // later than that keeps its value.
    auto put_word_if_newer = [&](uint32_t id, uint32_t value, int offset) {
      note(put_if_newer(id, &value, 4, static_cast<int32_t>(read_u32(r + offset))));
    };
    // The first byte packs five settings. For 0xB5 (binary 10110101), from the low bit up: vibe 1,
    // backlight 2, bt_classic 3, wrist_flip 0, chatter 1.
    put_word_if_newer(kzv_system_setting_vibe, r[0] & 1, 26);
    put_word_if_newer(kzv_system_setting_backlight, (r[0] >> 1) & 7, 30);
    put_word_if_newer(kzv_system_setting_bt_classic, (r[0] >> 4) & 3, 34);
    put_word_if_newer(kzv_system_setting_wrist_flip, (r[0] >> 6) & 1, 38);
    put_word_if_newer(kzv_system_setting_chatter, (r[0] >> 7) & 1, 42);
    note(put(kzv_system_setting_backlight_delay, r + 46, 2));
    note(put(kzv_system_setting_time_zone, r + 48, 4));
    put_word(kzv_system_setting_measurementType, r[52] & 1);
    put_word(kzv_system_setting_clockType, (r[52] >> 1) & 1);
    put_word(kzv_system_setting_decimalSeparator, (r[52] >> 2) & 7);
    // This setting takes 2 bytes, so it cannot go through put_word(), which passes 4.
    const uint16_t group_size = (r[52] >> 5) & 3;
    note(put(kzv_system_setting_groupSize, &group_size, 2));
    // The value straddles two bytes: its low bit is the top bit of r[52], its upper two bits are
    // the low bits of r[53]. With 0x80 and 0x02 it is 1 | 4 = 5.
    put_word(kzv_system_setting_groupSeparator, ((r[52] >> 7) & 1) | (r[53] & 3) << 1);
    put_word(kzv_system_setting_dateTimeFormat, (r[53] >> 2) & 3);
    put_word(kzv_system_setting_weightUnits, (r[53] >> 4) & 3);
    put_word(kzv_system_setting_volumeUnits, (r[53] >> 6) & 3);
    put_word(kzv_system_setting_disableLiveData, (r[59] >> 3) & 1);
    put_word(kzv_system_setting_isDeveloper, (r[59] >> 4) & 1);
    // The setting is two words; the old record supplies one bit of the first, and the second
    // starts at 0.
    const uint32_t notifications[2] = {r[59] & 1u, 0};
    note(put_if_newer(kzv_system_setting_notifications, notifications, 8,
                      static_cast<int32_t>(read_u32(r + 60))));
    put_word(kzv_system_setting_firstDayOfWeek, (r[59] >> 1) & 1);
    put_word_if_newer(kzv_system_setting_payments, (r[59] >> 2) & 1, 64);
    const auto lower = [](uint8_t c) { return static_cast<uint32_t>(std::tolower(c)); };
    // Packs four letters with the first in the top byte, skipping r[56] and lowering the last two:
    // "en" and "US" give 0x656E7573.
    const LocaleCode locale = static_cast<uint32_t>(r[54]) << 24 |
                              static_cast<uint32_t>(r[55]) << 16 | lower(r[57]) << 8 |
                              lower(r[58]);
    // Written only if no earlier field failed; one that was merely older does not count as a
    // failure.
    if (all_ok) note(put(kzv_system_setting_locale, &locale, 4));
    note(put_if_newer(kzv_system_setting_user_selected_clockface, r + 68, 16,
                      static_cast<int32_t>(read_u32(r + 84))));
    // The last 16 bytes of the record, 88 to 103.
    note(put(kzv_system_setting_active_clockface, r + 88, 16));
  }
  // Deleted even when a field failed; otherwise the next start would put the old untimed values
  // over newer ones.
  static_cast<void>(Zv_Kv_Delete(legacy, legacy_key));
  static_cast<void>(Zv_Kv_Close(legacy));
  return failed ? kzv_error : kzv_ok;
}

// Bit id - 1 of the mask opens a setting to this call, which makes ids 1 to 5, 10, 11, 22 and 32
// readable. A refused id returns before out_length is written; later failures set it to 0.
ZvStatus public_setting_get(SystemSettings& store, uint32_t id, void* buffer, uint16_t size,
                            uint16_t* out_length) {
  constexpr uint32_t readable = 0x8020061F;
  // Ids 0 and above 32 have no bit; the shift must not run past the word.
  if (id == 0 || id - 1 >= 32 || (readable & (1u << (id - 1))) == 0) return kzv_access_denied;
  const ZvStatus status =
      buffer != nullptr ? store.get(id, buffer, size) : kzv_invalid_param;
  if (out_length != nullptr) *out_length = status == kzv_ok ? size : 0;
  return status;
}

}  // namespace zv::services
