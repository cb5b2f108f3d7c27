/*
 * Adapts the C entry points for buttons, charger and battery to the control server's hook
 * signatures, with bools passed as 1 or 0, and gives the installed server its table.
 */
#include "host/simcontrol/sim_control_services.h"

#include "host/power/battery.h"
#include "host/power/charger.h"
#include "host/sdl/button_driver.h"
#include "host/simcontrol/sim_control_server.h"

namespace zv::simcontrol {

namespace {

ZvStatus inject_button(uint32_t button, bool pressed) {
  Zv_DriversButton_Inject(button, pressed ? 1 : 0);
  return kzv_ok;
}

ZvStatus charger_set_state(uint32_t state, bool connected) {
  return Zv_ServiceCharger_SetState(state, connected ? 1 : 0);
}

ZvStatus battery_set_level(uint16_t level) { return Zv_ServiceBattery_SetLevel(level); }

}  // namespace

// Leaves the other entries as they are, so the caller must start from a zeroed table.
void fill_host_hooks(Services& hooks) {
  hooks.inject_button = inject_button;
  hooks.charger_set_state = charger_set_state;
  hooks.battery_set_level = battery_set_level;
}

}  // namespace zv::simcontrol

void Zv_SimControl_SetServices(const zv::simcontrol::Services* services) {
  zv::simcontrol::SimControlServer::the().set_service_table(services);
}
