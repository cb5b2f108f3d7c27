/*
 * Describes the system settings as constant data and answers lookups over it. A caller finds a
 * setting's row by id, takes the value size from it, then either calls the row's validator with
 * the row itself and a candidate value, or copies the row's default. Validators get no length, so
 * the value must already be known to hold setting_size bytes. Nothing here changes at run time, so
 * these functions need no lock.
 */
#include "services/settings/system_settings_defs.h"

#include <cstring>

#include "base/i18n/locale_codes.h"

namespace zv::services {

namespace {

// Reads the 32-bit word at a word index, not a byte offset. The memcpy allows an unaligned value;
// there is no bounds check, so the record must hold at least (index + 1) * 4 bytes.
uint32_t word_at(const void* value, int index) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(value) + index * 4, sizeof word);
  return word;
}

// Plain numbers: 1- and 2-byte values are unsigned, 4-byte values signed.
bool validate_primitive(const ZvSystemSettingDef* def, const void* value) {
  // Signedness matters here: 60000 for id 13 would read as -5536 if its two bytes were taken as
  // signed, while 0xFFFFFFFF in a 4-byte setting reads as -1 and fails a minimum of 0.
  int64_t number = 0;
  switch (setting_size(*def)) {
    case 1:
      number = *static_cast<const uint8_t*>(value);
      break;
    case 2: {
      uint16_t half = 0;
      std::memcpy(&half, value, sizeof half);
      number = half;
      break;
    }
    case 4: {
      int32_t word = 0;
      std::memcpy(&word, value, sizeof word);
      number = word;
      break;
    }
    // A plain row of any other width could never accept a value.
    default:
      return false;
  }
  return number >= def->min && number <= def->max;
}

bool validate_time_zone(const ZvSystemSettingDef*, const void* value) {
  ZvTimeZoneSetting zone{};
  std::memcpy(&zone, value, sizeof zone);
  // One unsigned comparison checks both ends of -840..840: -840 becomes 0 and 840 becomes 1680,
  // while -841 becomes -1, which wraps to 65535 and is refused. The unused half is not checked.
  return static_cast<uint16_t>(zone.offset_minutes + 840) <= 1680;
}

bool validate_locale(const ZvSystemSettingDef*, const void* value) {
  const LocaleCode code = word_at(value, 0);
  const LocaleCode* codes = zv_supported_locales();
  for (int i = 0; i < kzv_supported_locale_count; ++i) {
    if (codes[i] == code) return true;
  }
  return false;
}

bool validate_notifications(const ZvSystemSettingDef*, const void* value) {
  return word_at(value, 0) <= 1 && word_at(value, 1) <= 7;
}

bool validate_uuid(const ZvSystemSettingDef*, const void* value) {
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  for (int i = 0; i < 16; ++i) {
    // One non-zero byte is enough; 16 zero bytes are refused.
    if (bytes[i] != 0) return true;
  }
  return false;
}

bool validate_always_on(const ZvSystemSettingDef*, const void* value) {
  uint32_t w[10];
  for (int i = 0; i < 10; ++i) w[i] = word_at(value, i);
  // Words 3 and 4 must each be 1..5 and differ from each other. Words 7 and 8 are bounded
  // separately with no order between them: the default has 82800 before 25200.
  return w[0] <= 1 && (w[1] == 0 || w[1] == 4) && w[2] <= 1 && w[3] >= 1 && w[3] <= 5 &&
         w[4] >= 1 && w[4] <= 5 && w[4] != w[3] && w[5] <= 3 && w[6] <= 1 && w[7] <= 86399 &&
         w[8] <= 86399 && w[9] <= 1;
}

bool validate_any(const ZvSystemSettingDef*, const void*) { return true; }

bool validate_sleep(const ZvSystemSettingDef*, const void* value) {
  // The words are unsigned, so a negative number stored in one reads as a huge value and is
  // refused.
  return word_at(value, 0) <= 1 && word_at(value, 1) <= 1 && word_at(value, 2) <= 1 &&
         word_at(value, 3) <= 86399 && word_at(value, 4) <= 86399;
}

bool validate_two_switches(const ZvSystemSettingDef*, const void* value) {
  return word_at(value, 0) <= 1 && word_at(value, 1) <= 1;
}

// Record defaults.
constexpr ZvTimeZoneSetting default_time_zone{0, -480};
// The table keeps pointers to these record defaults, so they need static storage and exactly the
// size their row states; copy_setting_default copies that many bytes without a check.
constexpr uint32_t default_locale = kzv_locale_en_us;
constexpr uint32_t default_notifications[2] = {1, 3};
// Shared by the rows of ids 34 and 35.
constexpr uint8_t default_uuid[16] = {};
constexpr uint32_t default_always_on[10] = {0, 0, 1, 1, 5, 3, 1, 82800, 25200, 1};
// Held as bytes: read as a little-endian word this is 16777216, which a 0..1 word check would
// refuse.
constexpr uint8_t default_snore[4] = {0, 0, 0, 1};
constexpr uint32_t default_sleep[5] = {0, 0, 0, 82800, 25200};
constexpr uint32_t default_va_status[2] = {1, 0};

// Shifting the size left keeps bit 0 clear, which marks a plain number: size 4 is stored as 8, and
// setting_size gives 4 back. Both bounds are inclusive.
constexpr ZvSystemSettingDef number_setting(uint32_t id, uint16_t size, uint32_t value, int32_t min,
                                            int32_t max) {
  return ZvSystemSettingDef{.id = id,
                            .size_and_kind = static_cast<uint16_t>(size << 1),
                            .reserved = 0,
                            .validator = validate_primitive,
                            .default_value = {.number = value},
                            .min = min,
                            .max = max};
}

constexpr ZvSystemSettingDef record(uint32_t id, uint16_t size, const void* value,
                                    ZvSystemSettingValidator validator) {
  // Bit 0 tells copy_setting_default to read the union as a pointer, so it must be set whenever
  // .record is: size 40 is stored as 81. The bounds stay 0 because record validators ignore them.
  return ZvSystemSettingDef{.id = id,
                            .size_and_kind = static_cast<uint16_t>(size << 1 | 1),
                            .reserved = 0,
                            .validator = validator,
                            .default_value = {.record = value},
                            .min = 0,
                            .max = 0};
}

// A row's index is not its id: row 12 holds id 30 and row 13 holds id 12. Id 0 must stay in row 0.
// Dropping a row without lowering the count still compiles, but leaves a zeroed last row with a
// null validator.
constexpr std::array<ZvSystemSettingDef, kzv_system_setting_count> s_table{{
    record(0, 4, &default_time_zone, validate_time_zone),
    record(1, 4, &default_locale, validate_locale),
    number_setting(2, 4, 0, 0, 1),
    number_setting(3, 4, 0, 0, 2),
    number_setting(4, 4, 0, 0, 1),
    number_setting(5, 4, 0, 0, 1),
    number_setting(6, 4, 4, 0, 4),
    number_setting(7, 4, 3, 0, 4),
    number_setting(8, 2, 3, 0, 9),
    number_setting(9, 4, 0, 0, 1),
    number_setting(10, 4, 0, 0, 1),
    number_setting(11, 4, 1, 0, 1),
    number_setting(30, 4, 0, 0, 1),
    number_setting(12, 4, 0, 0, 3),
    number_setting(13, 2, 10000, 5000, 60000),
    number_setting(14, 4, 0, 0, 2),
    number_setting(15, 4, 1, 0, 1),
    number_setting(16, 4, 1, 0, 1),
    record(17, 8, default_notifications, validate_notifications),
    number_setting(18, 4, 2, 0, 2),
    number_setting(33, 4, 0, 0, 1),
    number_setting(19, 4, 0, 0, 1),
    number_setting(20, 4, 0, 0, 2),
    number_setting(21, 4, 1, 0, 1),
    number_setting(22, 4, 0, 0, 1),
    number_setting(23, 4, 0, 0, 1),
    number_setting(29, 4, 0, 0, 1),
    number_setting(24, 4, 1, 0, 1),
    number_setting(25, 4, 1, 0, 1),
    number_setting(26, 4, 1, 0, 1),
    number_setting(27, 4, 0, 0, 1),
    number_setting(28, 4, 1, 0, 1),
    number_setting(31, 4, 0, 0, 1),
    number_setting(32, 4, 0, 0, 1),
    record(34, 16, default_uuid, validate_uuid),
    record(35, 16, default_uuid, validate_uuid),
    record(36, 40, default_always_on, validate_always_on),
    number_setting(37, 4, 0, 0, 1),
    number_setting(38, 4, 0, 0, 11),
    number_setting(43, 4, 0, 0, 1),
    number_setting(44, 4, 0, 0, 1),
    number_setting(39, 4, 0, 0, 1),
    number_setting(40, 4, 2, 0, 2),
    number_setting(41, 4, 1, 0, 1),
    record(42, 4, default_snore, validate_any),
    record(45, 20, default_sleep, validate_sleep),
    record(46, 8, default_va_status, validate_two_switches),
    number_setting(47, 4, 0, 0, 65535),
}};

// Names by id.
constexpr std::array<const char*, kzv_system_setting_count> s_names{
    "time_zone",        "locale",
    "measurementType",  "weightUnits",
    "volumeUnits",      "clockType",
    "decimalSeparator", "groupSeparator",
    "groupSize",        "dateTimeFormat",
    "firstDayOfWeek",   "vibe",
    "backlight",        "backlight_delay",
    "bt_classic",       "wrist_flip",
    "chatter",          "notifications",
    "hrm",              "payments",
    "device_lock",      "glonass",
    "airplane_mode",    "exerciseStatus",
    "autoRun",          "runTile",
    "runDetectFirstUse", "musicTrackTimer",
    "runGps",           "relaxStatus",
    "vibeStrength",     "disableLiveData",
    "isDeveloper",      "",
    "user_selected_clockface", "active_clockface",
    "aod_enabled",      "aod_app_available",
    "mode_btn_long_press", "voice_assistant_dnd_enabled",
    "voice_reply",      "microphone_enabled",
    "snore_detect",     "dnd_enabled",
    "exercise_dnd_enabled", "sleepmode_enabled",
    "va_status",        "exercise_shortcut",
};

}  // namespace

// The table is static, so this reference and the pointers from find_system_setting stay valid for
// the whole run.
const std::array<ZvSystemSettingDef, kzv_system_setting_count>& system_setting_table() {
  return s_table;
}

const ZvSystemSettingDef* find_system_setting(uint32_t id) {
  // Row 0 is returned without comparing its id, so the search can start at row 1.
  if (id == 0) return &s_table[0];
  for (size_t row = 1; row < s_table.size(); ++row) {
    if (s_table[row].id == id) return &s_table[row];
  }
  return nullptr;
}

// Indexes by id, not by table row, so s_names must stay in id order: 12 gives "backlight",
// although row 12 of the table is id 30.
const char* system_setting_name(uint32_t id) {
  return id < s_names.size() ? s_names[id] : nullptr;
}

void copy_setting_default(const ZvSystemSettingDef& def, uint8_t* out) {
  const uint16_t size = setting_size(def);
  if (setting_is_record(def)) {
    std::memcpy(out, def.default_value.record, size);
  } else {
    const uint32_t word = def.default_value.number;
    // Writes the low byte first whatever the host's byte order: 10000 (0x2710) for id 13 becomes
    // 0x10, 0x27. Sizes stay at 4 or less here, which keeps the shift below 32.
    for (uint16_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
  }
}

char separator_character(uint32_t index) {
  constexpr char characters[5] = {'\0', ' ', '\'', ',', '.'};
  // The five entries match the bounds 0..4 of ids 6 and 7, whose defaults 4 and 3 give '.' and
  // ','. Index 5 and above fall back to a space.
  return index < 5 ? characters[index] : ' ';
}

}  // namespace zv::services
