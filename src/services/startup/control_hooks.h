#pragma once
// What the simulator control server asks of the display: "display.update" through the idle
// policy, the notification queue registered as a display client, and the parameters of
// "display.status".

#include <cstdint>

#include "base/status.h"

namespace zv::services {

// {"on": lit and not on the always-on screen, "aodActive": false, "stayOn": the idle policy's
// flag, "brightness": "auto" while the panel has no level (255), else the level / 100}.
// kzv_buffer_too_small when it does not fit.
ZvStatus build_display_status(char* buffer, uint32_t size, bool on, bool stay_on,
                              uint32_t panel_level);

// Adds the display's hooks to the control server's service table.
void register_display_control_hooks();

}  // namespace zv::services
