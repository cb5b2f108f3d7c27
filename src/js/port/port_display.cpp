// The display calls of the port: thin over the display service, the settings and the GUI
// app framework. A failed service call that the port treats as impossible ends the app.

#include <cmath>
#include <cstdlib>

#include "appmgr/devbridge/devbridge_api.h"
#include "appmgr/devbridge/developer_bridge.h"
#include "base/sys/debug_log.h"
#include "js/port/bramoport_display.h"
#include "js/port/port.h"
#include "services/display/display_service.h"
#include "services/idle/app_idle.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings_defs.h"

namespace zv::js {

namespace {

constexpr const char* display_source = "zv_libs/bramojs/src/port/kelto/zv_bramoport_display";
constexpr uint32_t no_app_brightness = 255;
constexpr uint32_t preset_levels[] = {1, 40, 100};

bool check(bool condition, int line) {
  if (!condition) Port::the().assertion_failed(display_source, line);
  return condition;
}

}  // namespace

uint32_t brightness_for_fraction(double fraction, bool has_aod) {
  // Truncated toward zero to 16 bits, of which the low 8 are the percentage.
  const auto wide = static_cast<int16_t>(fraction * 100.0);
  const uint32_t percent = static_cast<uint8_t>(wide);
  if (!has_aod) return percent;
  const int p = static_cast<int>(percent);
  const int d1 = std::abs(p - 1);
  const int d40 = std::abs(p - 40);
  const int d100 = std::abs(p - 100);
  if (d1 < d40) return 1;
  return d40 < d100 ? 40 : 100;
}

}  // namespace zv::js

using zv::js::Port;

void Zv_Bramoport_Display_RegisterEvents() {
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (!zv::js::check(record != nullptr, __LINE__)) return;
  if (record->display_events_client < 1) {
    const int32_t handle = Zvpub_Display_Register(port.app_queue());
    if (!zv::js::check(handle >= 1, __LINE__)) return;
    record->display_events_client = handle;
  }
  zv::js::check(Zvpub_Display_Start(record->display_events_client) == kzv_ok, __LINE__);
}

void Zv_Bramoport_Display_UnregisterEvents() {
  ZvBramoportContext* record = Port::the().record();
  if (record == nullptr || record->display_events_client <= 0) return;
  const ZvStatus status = Zvpub_Display_Unregister(record->display_events_client);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_debug, "Failed to unregister from Display events [%d]", status);
    return;
  }
  record->display_events_client = 0;
}

bool Zv_Bramoport_Display_GetAutoOff() { return !Zvpub_Display_GetStayOn(); }

void Zv_Bramoport_Display_SetAutoOff(bool auto_off) {
  if (!Zvpub_Display_IsAodAvailable()) {
    (void)Zvpub_Display_SetStayOn(!auto_off);
    return;
  }
  int32_t state = 0;
  if (Zvpub_DeveloperBridge_GetState(&state) == kzv_ok && state == kzv_devbridge_initialized) {
    const ZvDevBridgeConsoleMessage message{
        1, nullptr, 0, 0, 2, "Device display type does not support disabling \"autoOff\"\n"};
    (void)Port::the().bridge().console_message(message);
  }
}

bool Zv_Bramoport_Display_IsOn() { return Zvpub_Display_IsOn(); }
void Zv_Bramoport_Display_SetOn(bool on) { (void)Zvpub_Display_SetOn(on); }
void Zv_Bramoport_Display_Poke() { (void)Zvpub_Display_Poke(); }

void Zv_Bramoport_Display_SetBrightnessFraction(double fraction) {
  (void)Zvpub_Display_SetBrightness(
      zv::js::brightness_for_fraction(fraction, Zvpub_Display_IsAodAvailable()));
}

void Zv_Bramoport_Display_SetBrightnessPreset(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(std::size(zv::js::preset_levels))) {
    Zv_DebugLog_Print(kzv_log_error, "Invalid predefined brightness value.");
    return;
  }
  (void)Zvpub_Display_SetBrightness(zv::js::preset_levels[index]);
}

void Zv_Bramoport_Display_ResetBrightness() {
  (void)Zvpub_Display_SetBrightness(zv::js::no_app_brightness);
}

static void request_redraw(uint32_t delay_ms) {
  Port& port = Port::the();
  zv::js::AppFramework* framework = port.framework();
  auto* ui = static_cast<PlixContext*>(port.extra(1));
  if (framework == nullptr || ui == nullptr) return;
  (void)framework->invalidate_window(ui, delay_ms);
}

void Zv_Bramoport_Display_RequestRedraw() { request_redraw(0); }
void Zv_Bramoport_Display_RequestRedrawSoon() { request_redraw(1); }

bool Zv_Bramoport_Display_IsAodActive() {
  zv::js::AppFramework* framework = Port::the().framework();
  bool active = false;
  if (!zv::js::check(framework != nullptr && framework->aod_state(&active) == kzv_ok, __LINE__)) {
    return false;
  }
  return active;
}

bool Zv_Bramoport_Display_IsAodEnabled() {
  if (!Zvpub_Display_IsAodAvailable()) return false;
  const int32_t session = ZvSettingsMgr_Open(kzv_settings_provider_system, 0);
  if (!zv::js::check(session >= 1, __LINE__)) return false;
  uint32_t value[10] = {};
  uint16_t length = 0;
  const ZvStatus status = ZvSettingsMgr_Get(session, kzv_system_setting_aod_enabled, value,
                                            sizeof value, &length);
  (void)ZvSettingsMgr_Close(session);
  if (!zv::js::check(status == kzv_ok, __LINE__)) return false;
  return value[0] == 1;
}

bool Zv_Bramoport_Display_GetAppAodAllowed() {
  Port& port = Port::the();
  ZvBramoportContext* record = port.record();
  if (!zv::js::check(record != nullptr && port.framework() != nullptr, __LINE__)) return false;
  uint32_t value = 0;
  uint16_t length = 0;
  const ZvStatus status =
      ZvSettingsMgr_Get(port.framework()->settings_handle(record->app_context),
                        kzv_system_setting_aod_app_available, &value, sizeof value, &length);
  if (!zv::js::check(status == kzv_ok, __LINE__)) return false;
  return value == 1;
}

void Zv_Bramoport_Display_SetAppAodAllowed(bool allowed) {
  Port& port = Port::the();
  const bool current = Zv_Bramoport_Display_GetAppAodAllowed();
  if (port.fatal() || current == allowed) return;
  const uint32_t value = allowed ? 1 : 0;
  const ZvStatus status = ZvSettingsMgr_PutAodAppAvailable(
      port.framework()->settings_handle(port.record()->app_context), &value, sizeof value);
  if (!zv::js::check(status == kzv_ok, __LINE__)) return;
  (void)Zvpub_Display_Poke();
}

bool Zv_Bramoport_Display_IsAodAvailable() { return Zvpub_Display_IsAodAvailable(); }
