/*
 * Passes the brightness level and the brightness step to the host's display driver stub and
 * answers the other panel calls with fixed values.
 */
#include "services/display/display_panel.h"

#include "host/stubs/display_driver_stub.h"

namespace zv::services {

int32_t SimulatedDisplayPanel::backlight_on() { return 0; }
void SimulatedDisplayPanel::backlight_off() {}
void SimulatedDisplayPanel::set_level(uint32_t level) { Zv_DisplayDriver_SetBrightness(level); }
void SimulatedDisplayPanel::set_state(uint32_t) {}
void SimulatedDisplayPanel::set_mode(uint32_t) {}

void SimulatedDisplayPanel::ambient_config(uint32_t& config, bool& ambient) {
  uint32_t record[3] = {};
  (void)Zv_DisplayDriver_GetStatus(record);
  // Takes only the first status word as configuration; the zeroed record gives 0 if the driver
  // fills nothing in.
  config = record[0];
  ambient = false;
}

int32_t SimulatedDisplayPanel::brightness_algorithm(bool, uint32_t config, uint32_t,
                                                    uint32_t& state_a, uint32_t& state_b) {
  (void)Zv_DisplayDriver_Step(config, &state_a, &state_b);
  return 0;
}

}  // namespace zv::services
