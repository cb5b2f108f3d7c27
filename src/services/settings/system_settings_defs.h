#pragma once
// The fixed table of the 48 system settings: ids, value sizes, defaults, bounds and
// validators. Rows are not in id order; the row order is the order of the reset's notices.

#include <array>
#include <cstdint>

enum ZvSystemSettingId : uint32_t {
  kzv_system_setting_time_zone = 0,
  kzv_system_setting_locale = 1,
  kzv_system_setting_measurementType = 2,
  kzv_system_setting_weightUnits = 3,
  kzv_system_setting_volumeUnits = 4,
  kzv_system_setting_clockType = 5,
  kzv_system_setting_decimalSeparator = 6,
  kzv_system_setting_groupSeparator = 7,
  kzv_system_setting_groupSize = 8,
  kzv_system_setting_dateTimeFormat = 9,
  kzv_system_setting_firstDayOfWeek = 10,
  kzv_system_setting_vibe = 11,
  kzv_system_setting_backlight = 12,
  kzv_system_setting_backlight_delay = 13,
  kzv_system_setting_bt_classic = 14,
  kzv_system_setting_wrist_flip = 15,
  kzv_system_setting_chatter = 16,
  kzv_system_setting_notifications = 17,
  kzv_system_setting_hrm = 18,
  kzv_system_setting_payments = 19,
  kzv_system_setting_device_lock = 20,
  kzv_system_setting_glonass = 21,
  kzv_system_setting_airplane_mode = 22,
  kzv_system_setting_exerciseStatus = 23,
  kzv_system_setting_autoRun = 24,
  kzv_system_setting_runTile = 25,
  kzv_system_setting_runDetectFirstUse = 26,
  kzv_system_setting_musicTrackTimer = 27,
  kzv_system_setting_runGps = 28,
  kzv_system_setting_relaxStatus = 29,
  kzv_system_setting_vibeStrength = 30,
  kzv_system_setting_disableLiveData = 31,
  kzv_system_setting_isDeveloper = 32,
  kzv_system_setting_unnamed33 = 33,
  kzv_system_setting_user_selected_clockface = 34,
  kzv_system_setting_active_clockface = 35,
  kzv_system_setting_aod_enabled = 36,
  kzv_system_setting_aod_app_available = 37,
  kzv_system_setting_mode_btn_long_press = 38,
  kzv_system_setting_voice_assistant_dnd_enabled = 39,
  kzv_system_setting_voice_reply = 40,
  kzv_system_setting_microphone_enabled = 41,
  kzv_system_setting_snore_detect = 42,
  kzv_system_setting_dnd_enabled = 43,
  kzv_system_setting_exercise_dnd_enabled = 44,
  kzv_system_setting_sleepmode_enabled = 45,
  kzv_system_setting_va_status = 46,
  kzv_system_setting_exercise_shortcut = 47,
};

inline constexpr int kzv_system_setting_count = 48;

struct ZvSystemSettingDef;
using ZvSystemSettingValidator = bool (*)(const ZvSystemSettingDef* def, const void* value);

// The default: a plain number's value (its low `size` bytes, little-endian), or a pointer to
// a record's default bytes (widened to a pointer on this 64-bit build).
union ZvSystemSettingDefault {
  uint32_t number;
  const void* record;
};

struct ZvSystemSettingDef {
  uint32_t id;
  uint16_t size_and_kind;  // bits 1..15 the size in bytes, bit 0 set for a record
  uint16_t reserved;       // always 0
  ZvSystemSettingValidator validator;
  ZvSystemSettingDefault default_value;
  int32_t min;
  int32_t max;
};

// The time-zone record.
struct ZvTimeZoneSetting {
  uint16_t unused;
  int16_t offset_minutes;
};
static_assert(sizeof(ZvTimeZoneSetting) == 4);

namespace zv::services {

constexpr uint16_t setting_size(const ZvSystemSettingDef& def) { return def.size_and_kind >> 1; }
constexpr bool setting_is_record(const ZvSystemSettingDef& def) {
  return (def.size_and_kind & 1) != 0;
}
// The stored record: the 4-byte time and the value, rounded up to an even length.
constexpr uint16_t setting_record_length(const ZvSystemSettingDef& def) {
  return static_cast<uint16_t>((setting_size(def) + 5) & ~1u);
}
// The key of setting `id` in store 112.
constexpr uint16_t setting_key(uint32_t id) { return static_cast<uint16_t>(id + 704); }

// The 48 rows in table order.
const std::array<ZvSystemSettingDef, kzv_system_setting_count>& system_setting_table();

// Row 0 for id 0, else a linear search of rows 1..47; null when the id is not in the table.
const ZvSystemSettingDef* find_system_setting(uint32_t id);

// The name the test console shows ("" for id 33); null for an id not in the table.
const char* system_setting_name(uint32_t id);

// Copies the default value bytes (setting_size bytes) into `out`.
void copy_setting_default(const ZvSystemSettingDef& def, uint8_t* out);

// The separator index's character: NUL, space, apostrophe, comma, full stop; any other index
// reads as a space.
char separator_character(uint32_t index);

}  // namespace zv::services
