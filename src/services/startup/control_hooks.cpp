#include "services/startup/control_hooks.h"

#include "base/codec/json_writer.h"
#include "host/simcontrol/sim_control_services.h"
#include "host/stubs/display_driver_stub.h"
#include "services/display/display_service.h"
#include "services/idle/app_idle.h"

namespace zv::services {

namespace {

constexpr uint32_t no_level = 255;

ZvStatus display_enable(bool on) { return Zvsys_AppIdle_EnableDisplay(on); }

ZvStatus display_status(char* buffer, uint32_t size) {
  return build_display_status(buffer, size, Zvpub_Display_IsOn(), Zvpub_Display_GetStayOn(),
                              Zv_DisplayDriver_GetBrightness());
}

}  // namespace

ZvStatus build_display_status(char* buffer, uint32_t size, bool on, bool stay_on,
                              uint32_t panel_level) {
  if (size == 0) return kzv_buffer_too_small;
  buffer[0] = '\0';
  bool fits = Zvutil_Json_OpenObject(buffer, size, nullptr, false) != 0 &&
              Zvutil_Json_AddBool(buffer, size, "on", on, false) != 0 &&
              Zvutil_Json_AddBool(buffer, size, "aodActive", false, true) != 0 &&
              Zvutil_Json_AddBool(buffer, size, "stayOn", stay_on, true) != 0;
  if (panel_level == no_level) {
    fits = fits && Zvutil_Json_AddString(buffer, size, "brightness", "auto", true) != 0;
  } else {
    const double level = panel_level > 100 ? 1.0 : panel_level / 100.0;
    fits = fits && Zvutil_Json_AddDouble(buffer, size, "brightness", level, true) != 0;
  }
  fits = fits && Zvutil_Json_CloseObject(buffer, size) != 0;
  if (fits) return kzv_ok;
  buffer[0] = '\0';
  return kzv_buffer_too_small;
}

void register_display_control_hooks() {
  // The table the control server has so far (host's own entries and those of services
  // registered before), with the display's added.
  static simcontrol::Services s_table{};
  s_table = simcontrol::services();
  s_table.display_enable = display_enable;
  s_table.display_register = Zvpub_Display_Register;
  s_table.display_start = Zvpub_Display_Start;
  s_table.display_status = display_status;
  Zv_SimControl_SetServices(&s_table);
}

}  // namespace zv::services
