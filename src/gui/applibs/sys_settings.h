#pragma once
// A per-app copy of the system settings: filled from the app's settings session when the app
// is created, kept current by re-reading a setting whenever the settings manager announces its
// change (message 60 on the app's queue), with one accessor per setting. Used on the owning
// app's thread only.

#include <cstdint>

#include "base/status.h"

struct ZvGuiAppContext;

struct ZvLibSysSettings {
  uint32_t airplane_mode;
  uint32_t backlight;
  uint16_t backlight_delay;
  uint32_t bt_classic;
  uint32_t device_lock;
  uint32_t glonass;
  uint32_t hrm;
  uint32_t notifications[2];
  uint32_t wrist_flip;
  uint16_t group_size;
  uint32_t measurement_type;
  uint32_t group_separator;
  uint32_t decimal_separator;
  uint32_t first_day_of_week;
  uint32_t clock_type;
  uint32_t date_time_format;
  uint32_t exercise_status;
  uint32_t auto_run;
  uint32_t run_detect_first_use;
  uint32_t run_gps;
  uint32_t vibe_strength;
  uint8_t aod_config[40];
  uint32_t mode_button_long_press;
  uint32_t voice_assistant_dnd;
  uint32_t microphone;
  uint32_t dnd;
  uint32_t exercise_dnd;
  uint8_t sleep_mode[20];
  int32_t settings_h;
};

// 0 (a setting that cannot be read whole is fatal: every setting has a default).
ZvStatus Zvapps_Lib_SysSettingsInit(ZvGuiAppContext* app, ZvLibSysSettings* settings);
ZvStatus Zvapps_Lib_SysSettingsDeinit();
// Always 12 (not consumed): re-reads the setting a message 60, subtype 0, names. An id above
// 48 is fatal; an id the copy does not hold changes nothing.
uint32_t Zvapps_Lib_SysSettingsEvent(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                     const void* payload, ZvLibSysSettings* settings);
int32_t Zvapps_Lib_SysSettingsGetHandle(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetAodConfig(void* out, const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetNotifications(uint32_t* out, const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetSleepMode(void* out, const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetAirplaneMode(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetBacklight(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetBacklightDelay(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetBtClassic(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetDeviceLock(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetGlonass(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetHrm(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetWristFlip(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetGroupSize(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetMeasurementType(const ZvLibSysSettings* settings);
char Zvapps_Lib_SysSettingsGetGroupSeparator(const ZvLibSysSettings* settings);
char Zvapps_Lib_SysSettingsGetDecimalSeparator(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetFirstDayOfWeek(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetClockType(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetDateTimeFormat(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetExerciseStatus(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetAutoRun(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetRunDetectFirstUse(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetRunGps(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetVibeStrength(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetModeButtonLongPress(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetVoiceAssistantDnd(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetMicrophoneEnabled(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetDnd(const ZvLibSysSettings* settings);
uint32_t Zvapps_Lib_SysSettingsGetExerciseDnd(const ZvLibSysSettings* settings);

namespace zv::gui {
// The number of settings the copy holds.
uint32_t sys_settings_count();
}  // namespace zv::gui
