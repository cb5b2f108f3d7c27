/*
 * Joins the layers that System owns. The constructor fills the widget library's hooks and the
 * control server's table, then gives the lower layers the launcher functions they call. Small
 * adapters near the top convert arguments between the library's hook signatures and the settings
 * manager, the developer bridge and the JavaScript runner. Both tables are filled by passing one
 * struct through several functions, each setting its own entries.
 */
#include "main/system.h"

#include <cstdlib>

#include "appmgr/devbridge/devbridge_api.h"
#include "appmgr/startup/appmgr_startup.h"
#include "gui/app/app_record_hooks.h"
#include "gui/context/gui_wiring.h"
#include "host/devices/process_manager.h"
#include "js/runner/js_app.h"
#include "resources/text_ids.h"
#include "services/settings/settings_mgr.h"
#include "services/startup/control_hooks.h"

namespace zv::startup {

namespace {

int32_t settings_open(uint32_t provider, int32_t change_queue) {
  return ZvSettingsMgr_Open(provider, change_queue);
}

int32_t settings_get(int32_t session, uint32_t setting, void* buffer, uint16_t size,
                     uint16_t* out_length) {
  // The hook carries a 32-bit setting id, but only its low 16 bits reach the manager.
  return ZvSettingsMgr_Get(session, static_cast<uint16_t>(setting), buffer, size, out_length);
}

int32_t settings_close(int32_t session) { return ZvSettingsMgr_Close(session); }

int32_t console_message(const plix::ConsoleMessage& message) {
  // The bridge receives the address of a local that ends with this call.
  const ZvDevBridgeConsoleMessage forwarded{
      message.from_host, message.file, static_cast<int32_t>(message.line),
      static_cast<int32_t>(message.column), static_cast<int32_t>(message.kind), message.text};
  return Zvpub_DeveloperBridge_ConsoleMessage(&forwarded);
}

// The ids are positional: they fill the struct in member order, so swapping two can still compile
// and show the wrong text. Months run from January and weekdays from Sunday.
constexpr plix::SystemTextIds make_system_text_ids() {
  using namespace text_id;
  return plix::SystemTextIds{
      {month_january, month_february, month_march, month_april, month_may, month_june,
       month_july, month_august, month_september, month_october, month_november,
       month_december},
      {month_short_january, month_short_february, month_short_march, month_short_april,
       month_short_may, month_short_june, month_short_july, month_short_august,
       month_short_september, month_short_october, month_short_november, month_short_december},
      {weekday_sunday, weekday_monday, weekday_tuesday, weekday_wednesday, weekday_thursday,
       weekday_friday, weekday_saturday},
      {weekday_short_sunday, weekday_short_monday, weekday_short_tuesday,
       weekday_short_wednesday, weekday_short_thursday, weekday_short_friday,
       weekday_short_saturday},
      {am, pm},
      {am_lower, pm_lower},
      time_separator,
      age_just_now,
      age_minutes_prefix,
      age_minutes_suffix,
      age_one_hour_prefix,
      age_one_hour_suffix,
      age_hours_prefix,
      age_hours_suffix,
      age_one_day,
      age_days_prefix,
      age_days_suffix};
}

// Static storage keeps the address placed in the hooks valid for the whole run.
constexpr plix::SystemTextIds system_text_ids = make_system_text_ids();

// Every app runs in the JavaScript runner, the built-in clock face too.
int app_entry(int argc, char** argv) { return Zv_JsApp_Run(argc, argv); }

// The launcher's stop hook: a script that does not return is interrupted.
void stop_js_app(uint32_t) {
  // The argument is ignored: the installed context is the one asked to stop, and without one there
  // is nothing to do.
  if (js::Context* js = js::Context::installed()) js->request_stop();
}

}  // namespace

// The members are already built when this body runs, so each layer named here exists. The server
// and the lower layers keep working through addresses inside this object, which must therefore
// stay in place.
System::System() {
  fill_system_hooks(m_plix.system_hooks());
  m_plix.connect_parts();
  fill_control_hooks(m_control_hooks);
  m_host.control_server().set_service_table(&m_control_hooks);

  // The layers below reach the launcher through these: the window's close key, the developer
  // bridge's launcher and debug commands. Apps run in the JavaScript runner.
  m_host.keys().set_launcher_shutdown(&gui::launcher_close_request);
  m_appmgr.bridge().set_launcher(&m_gui.bridge_launcher());
  m_appmgr.debug_commands().set_queue_lookup(&gui::launcher_app_queue);
  host::set_app_entry(&app_entry);
  m_gui.launcher_neighbours().set_stop_hook(&stop_js_app);
}

void fill_settings_hooks(plix::Hooks& hooks) {
  hooks.settings_open = settings_open;
  hooks.settings_get = settings_get;
  hooks.settings_close = settings_close;
}

void fill_system_hooks(plix::Hooks& hooks) {
  fill_settings_hooks(hooks);
  hooks.console_message = console_message;
  hooks.text_ids = &system_text_ids;
  gui::fill_app_record_hooks(hooks);
}

void fill_control_hooks(simcontrol::Services& hooks) {
  simcontrol::fill_host_hooks(hooks);
  services::fill_control_hooks(hooks);
  appmgr::fill_control_hooks(hooks);
  gui::fill_control_hooks(hooks);
}

}  // namespace zv::startup
