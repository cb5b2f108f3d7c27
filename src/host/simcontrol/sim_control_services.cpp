#include "host/simcontrol/sim_control_services.h"

#include "host/power/battery.h"
#include "host/power/charger.h"

namespace zv::simcontrol {

namespace {

ZvStatus charger_set_state(uint32_t state, bool connected) {
  return Zv_ServiceCharger_SetState(state, connected ? 1 : 0);
}

ZvStatus battery_set_level(uint16_t level) { return Zv_ServiceBattery_SetLevel(level); }

// The services built so far; the issue that builds another fills its entry.
constexpr Services make_built_services() {
  Services built{};
  built.charger_set_state = charger_set_state;
  built.battery_set_level = battery_set_level;
  return built;
}

constexpr Services built_services = make_built_services();

const Services* s_services = &built_services;

}  // namespace

const Services& services() { return *s_services; }

}  // namespace zv::simcontrol

void Zv_SimControl_SetServices(const zv::simcontrol::Services* services) {
  zv::simcontrol::s_services = services != nullptr ? services : &zv::simcontrol::built_services;
}
