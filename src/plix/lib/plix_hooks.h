#pragma once
// What the widget library needs of subsystems above it or not built yet, as one table of hooks
// that start-up registers: the settings store (subsystem 3), the developer bridge's console
// messages (subsystem 4), the GUI app record and the window manager (subsystem 7) and the ids
// of the system texts (the resource files). A null hook is a service this
// build does not have: settings reads fail (callers fall back to their defaults), console
// messages are dropped, app records give no locale and no glue state (the glue's loop calls
// then report 22), and window requests do nothing.
//
// The table is one of the library's (plix/startup/plix_library.h), which start-up fills and
// installs before the app threads run (tests install their own), then only read. With no
// library installed every hook reads as null.

#include <cstdint>

#include "base/installable.h"

struct PlixGlueState;
struct ZvGuiMurvikCtx;

namespace zv::plix {

// A console message for the developer tools; the bridge copies file and text.
struct ConsoleMessage {
  uint8_t from_host;
  const char* file;  // null: the message has no position
  uint32_t line;
  uint32_t column;
  uint32_t kind;  // 0 log, 1 info, 2 warn, 3 error
  const char* text;
};

inline constexpr uint32_t k_console_error = 3;

// The system settings provider and the settings the library reads.
inline constexpr uint32_t k_settings_provider_system = 1;
inline constexpr uint32_t k_setting_locale = 1;
inline constexpr uint32_t k_setting_clock_type = 5;
inline constexpr uint32_t k_setting_decimal_separator = 6;
inline constexpr uint32_t k_setting_group_separator = 7;
inline constexpr uint32_t k_setting_group_size = 8;

// The ids of the system texts that the locale and date formatting read from the system text
// table of the current locale. The ids come with the system text files.
struct SystemTextIds {
  uint32_t month_names[12];
  uint32_t month_abbreviations[12];
  uint32_t weekday_names[7];
  uint32_t weekday_abbreviations[7];
  uint32_t am_pm[2];        // conversion 'p': AM, PM
  uint32_t am_pm_second[2];  // conversion 'P'
  uint32_t time_separator;  // at most four bytes
  // Relative age: just now; minutes; one hour; hours; one day ago; days.
  uint32_t age_just_now;
  uint32_t age_minutes_prefix;
  uint32_t age_minutes_suffix;
  uint32_t age_hour_prefix;
  uint32_t age_hour_suffix;
  uint32_t age_hours_prefix;
  uint32_t age_hours_suffix;
  uint32_t age_one_day;
  uint32_t age_days_prefix;
  uint32_t age_days_suffix;
};

// A window's rectangle relative to its parent, in display pixels.
struct WindowRect {
  int16_t x;
  int16_t y;
  uint16_t w;
  uint16_t h;
};

struct Hooks : Installable<Hooks> {
  // Settings: a session handle above 0 (0 or below on failure), a read (0 with the value's
  // length), the close (0).
  int32_t (*settings_open)(uint32_t provider, int32_t change_queue);
  int32_t (*settings_get)(int32_t session, uint32_t setting, void* buffer, uint16_t size,
                          uint16_t* out_length);
  int32_t (*settings_close)(int32_t session);
  // Queues a console message: 0, 15 when the tools are not connected, 3 out of memory.
  int32_t (*console_message)(const ConsoleMessage& message);
  // The locale code kept in a GUI app record.
  uint32_t (*app_locale)(const void* app_record);
  // The glue's own block in a GUI app record, the app's window handle (0 while it has none)
  // and the app's queue.
  PlixGlueState* (*app_glue_state)(void* app_record);
  uint32_t (*app_window)(const void* app_record);
  int32_t (*app_queue)(const void* app_record);
  // The UI framework part of a GUI app record (its cache sizes and memory pools); null when
  // the app has none, and then the library's text glue cannot start (22).
  ZvGuiMurvikCtx* (*app_ui_framework)(void* app_record);
  // The window manager: a repaint of the window (rect null: the whole window) after delay_ms
  // (0: at the next frame), the window's rectangle (0, or 7 for no such window), and a repaint
  // of the whole display (the desktop and every window over it).
  int32_t (*window_invalidate)(uint32_t window, const WindowRect* rect, uint32_t delay_ms);
  int32_t (*window_rect)(uint32_t window, WindowRect* out);
  int32_t (*display_invalidate)();
  // The system text ids; null: every system text is missing.
  const SystemTextIds* text_ids;
};

// Replaces the installed table's hooks (fatal with no library installed).
void set_hooks(const Hooks& hooks);
// The installed table, or one with every hook null.
const Hooks& hooks();

// One system setting read through its own session on the system provider, closed on every
// path: 0 with the value and its length; 3 when there is no settings service or no session;
// otherwise the read's status.
int32_t read_system_setting(uint32_t setting, void* buffer, uint16_t size, uint16_t* out_length);

}  // namespace zv::plix
