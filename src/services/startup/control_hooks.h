#pragma once
// The services' part of the control server's table: the front end's user data and sensor
// readings, "display.update" through the idle policy, the notification queue registered as a
// display client and the parameters of "display.status", and the companion link (the session
// state the front end sets and reads, its messages to the app, the peer side of the app's
// messages). Each hook finds the installed object and calls one method.

#include <cstdint>

#include "base/status.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::services {

// Fills the services' hooks into `hooks` (start-up's one table): the three parts below.
void fill_control_hooks(simcontrol::Services& hooks);
// The front end's user data and sensor readings (the installed UserDataRequests).
void fill_user_data_hooks(simcontrol::Services& hooks);
// The display (through the installed services context).
void fill_display_hooks(simcontrol::Services& hooks);
// The companion link (the installed AppCommLoopback and AppDataStore).
void fill_app_comm_hooks(simcontrol::Services& hooks);

// {"on": lit and not on the always-on screen, "aodActive": false, "stayOn": the idle policy's
// flag, "brightness": "auto" while the panel has no level (255), else the level / 100}.
// kzv_buffer_too_small when it does not fit.
ZvStatus build_display_status(char* buffer, uint32_t size, bool on, bool stay_on,
                              uint32_t panel_level);

}  // namespace zv::services
