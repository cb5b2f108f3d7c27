/*
 * Keeps an app's copy of the system settings in step with the settings manager, driven by a table
 * that maps each setting id to a place and size in the copy. Init stores the session handle and
 * reads every table entry; a change message names one id, and only that entry is read again. The
 * accessors then answer from the copy without asking the manager. Failures that break these
 * assumptions, such as a null copy or a short read, are fatal rather than reported.
 */
#include "gui/applibs/sys_settings.h"

#include <cstddef>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "gui/app/gui_app.h"
#include "services/settings/settings_mgr.h"

namespace {

// One row of the table: where in ZvLibSysSettings the value for an id is written and how many
// bytes it must have.
struct Field {
  uint16_t id;
  size_t offset;
  uint16_t size;
};

// Takes offset and size from the member itself, so changing a member's type also changes the
// length that read_field demands from the manager.
#define ZV_FIELD(id, member) \
  Field { id, offsetof(ZvLibSysSettings, member), sizeof(ZvLibSysSettings::member) }

// In the order the copy is first read.
constexpr Field fields[] = {
    ZV_FIELD(22, airplane_mode),     ZV_FIELD(12, backlight),
    ZV_FIELD(13, backlight_delay),   ZV_FIELD(14, bt_classic),
    ZV_FIELD(20, device_lock),       ZV_FIELD(21, glonass),
    ZV_FIELD(18, hrm),               ZV_FIELD(17, notifications),
    ZV_FIELD(15, wrist_flip),        ZV_FIELD(8, group_size),
    ZV_FIELD(2, measurement_type),   ZV_FIELD(7, group_separator),
    ZV_FIELD(6, decimal_separator),  ZV_FIELD(10, first_day_of_week),
    ZV_FIELD(5, clock_type),         ZV_FIELD(23, exercise_status),
    ZV_FIELD(24, auto_run),          ZV_FIELD(26, run_detect_first_use),
    ZV_FIELD(28, run_gps),           ZV_FIELD(9, date_time_format),
    ZV_FIELD(30, vibe_strength),     ZV_FIELD(38, mode_button_long_press),
    ZV_FIELD(36, aod_config),        ZV_FIELD(39, voice_assistant_dnd),
    ZV_FIELD(41, microphone),        ZV_FIELD(45, sleep_mode),
    ZV_FIELD(43, dnd),               ZV_FIELD(44, exercise_dnd),
};
#undef ZV_FIELD

// Upper bound for ids in change messages, not the last id in the table, which is 45; ids within
// the bound that have no row are ignored.
constexpr uint16_t highest_setting_id = 48;

// Writes straight into the copy through the handle stored there, so settings_h must be set before
// the first call.
void read_field(ZvLibSysSettings* settings, const Field& field) {
  uint16_t length = 0;
  auto* target = reinterpret_cast<uint8_t*>(settings) + field.offset;
  const ZvStatus status =
      ZvSettingsMgr_Get(settings->settings_h, field.id, target, field.size, &length);
  // Every setting of the table exists with a default: a short read is a broken system.
  ZV_VERIFY(status == kzv_ok && length == field.size);
}

// Lets the accessors check for null and read the member in one expression.
const ZvLibSysSettings& checked(const ZvLibSysSettings* settings) {
  ZV_VERIFY(settings != nullptr);
  return *settings;
}

// Codes 1 to 4 give a space, an apostrophe, a comma and a full stop. Code 0 gives a NUL, which
// would end a C string if appended, and codes from 5 up fall back to a space.
char separator(uint32_t code) {
  constexpr char characters[5] = {'\0', ' ', '\'', ',', '.'};
  return code < 5 ? characters[code] : ' ';
}

}  // namespace

namespace zv::gui {
uint32_t sys_settings_count() { return static_cast<uint32_t>(std::size(fields)); }
}  // namespace zv::gui

ZvStatus Zvapps_Lib_SysSettingsInit(ZvGuiAppContext* app, ZvLibSysSettings* settings) {
  ZV_VERIFY(settings != nullptr);
  // Has to precede the loop, as each read goes through this handle.
  settings->settings_h = Zv_Gui_App_GetSettingsHandle(app);
  ZV_VERIFY(settings->settings_h > 0);
  for (const Field& field : fields) read_field(settings, field);
  return kzv_ok;
}

// The copy lives in the caller's storage and Init allocates nothing, so there is nothing to free.
ZvStatus Zvapps_Lib_SysSettingsDeinit() { return kzv_ok; }

uint32_t Zvapps_Lib_SysSettingsEvent(ZvGuiAppContext*, uint16_t type, uint16_t subtype,
                                     const void* payload, ZvLibSysSettings* settings) {
  // Checked before the pointers, so unrelated messages may arrive with a null payload.
  if (type != kzv_msg_settings || subtype != 0) return kzv_gui_not_handled;
  ZV_VERIFY(settings != nullptr && payload != nullptr);
  uint16_t id = 0;
  // The payload supplies only the id; the value is fetched from the manager. Id 13 re-reads the
  // two bytes of backlight_delay, id 16 has no row and changes nothing, and id 49 stops at the
  // check below.
  std::memcpy(&id, payload, sizeof id);
  ZV_VERIFY(id <= highest_setting_id);
  for (const Field& field : fields) {
    if (field.id == id) read_field(settings, field);
  }
  // Returned even after a re-read, so the message stays available to other handlers.
  return kzv_gui_not_handled;
}

int32_t Zvapps_Lib_SysSettingsGetHandle(const ZvLibSysSettings* settings) {
  ZV_VERIFY(checked(settings).settings_h > 0);
  return settings->settings_h;
}

// Copies the whole 40-byte array, so out must have room for it; the result is 1 whenever the call
// returns.
uint32_t Zvapps_Lib_SysSettingsGetAodConfig(void* out, const ZvLibSysSettings* settings) {
  ZV_VERIFY(out != nullptr);
  std::memcpy(out, checked(settings).aod_config, sizeof settings->aod_config);
  return 1;
}
// Writes two 32-bit words, so out must point to an array of at least two, not a single variable.
uint32_t Zvapps_Lib_SysSettingsGetNotifications(uint32_t* out, const ZvLibSysSettings* settings) {
  ZV_VERIFY(out != nullptr);
  std::memcpy(out, checked(settings).notifications, sizeof settings->notifications);
  return 1;
}
// The caller's buffer must hold 20 bytes.
uint32_t Zvapps_Lib_SysSettingsGetSleepMode(void* out, const ZvLibSysSettings* settings) {
  ZV_VERIFY(out != nullptr);
  std::memcpy(out, checked(settings).sleep_mode, sizeof settings->sleep_mode);
  return 1;
}

// Generates one null-checked getter per scalar setting, widening the 16-bit members to 32 bits. A
// new setting needs a struct member, a table row and a declaration in the header as well as a line
// here.
#define ZV_ACCESSOR(name, member)                                   \
  uint32_t Zvapps_Lib_SysSettingsGet##name(const ZvLibSysSettings* settings) { \
    return checked(settings).member;                                \
  }
ZV_ACCESSOR(AirplaneMode, airplane_mode)
ZV_ACCESSOR(Backlight, backlight)
ZV_ACCESSOR(BacklightDelay, backlight_delay)
ZV_ACCESSOR(BtClassic, bt_classic)
ZV_ACCESSOR(DeviceLock, device_lock)
ZV_ACCESSOR(Glonass, glonass)
ZV_ACCESSOR(Hrm, hrm)
ZV_ACCESSOR(WristFlip, wrist_flip)
ZV_ACCESSOR(GroupSize, group_size)
ZV_ACCESSOR(MeasurementType, measurement_type)
ZV_ACCESSOR(FirstDayOfWeek, first_day_of_week)
ZV_ACCESSOR(ClockType, clock_type)
ZV_ACCESSOR(DateTimeFormat, date_time_format)
ZV_ACCESSOR(ExerciseStatus, exercise_status)
ZV_ACCESSOR(AutoRun, auto_run)
ZV_ACCESSOR(RunDetectFirstUse, run_detect_first_use)
ZV_ACCESSOR(RunGps, run_gps)
ZV_ACCESSOR(VibeStrength, vibe_strength)
ZV_ACCESSOR(ModeButtonLongPress, mode_button_long_press)
ZV_ACCESSOR(VoiceAssistantDnd, voice_assistant_dnd)
ZV_ACCESSOR(MicrophoneEnabled, microphone)
ZV_ACCESSOR(Dnd, dnd)
ZV_ACCESSOR(ExerciseDnd, exercise_dnd)
#undef ZV_ACCESSOR

char Zvapps_Lib_SysSettingsGetGroupSeparator(const ZvLibSysSettings* settings) {
  // Returns the character, not the stored code, unlike the generated getters.
  return separator(checked(settings).group_separator);
}
char Zvapps_Lib_SysSettingsGetDecimalSeparator(const ZvLibSysSettings* settings) {
  return separator(checked(settings).decimal_separator);
}
