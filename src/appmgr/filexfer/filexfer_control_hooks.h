#pragma once
// File transfer's part of the control server: "appcomm.file" delivers a front-end file as an
// inbound file, the front end's answer to an outbound file completes it, and the requests
// carry the app's descriptor. The app registry's answers come through an AppIdentity seam
// until the registry sets its own (set_app_identity).

#include <cstdint>

#include "appmgr/filexfer/app_file_transfer.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::appmgr {

// The registry's answers for the installed file transfer and the hooks (null: none).
void set_app_identity(const AppIdentity* identity);

// The app descriptor {"uuid", "buildID", "name"} of an installed app; "name" is left out when
// the registry has none. kzv_error when the registry cannot say, kzv_buffer_too_small.
ZvStatus write_app_descriptor(const AppIdentity& identity, uint32_t app_id, char* buffer,
                              uint32_t size);

// Fills file transfer's hooks into the control server's table; they reach the installed
// transfer.
void fill_file_transfer_hooks(simcontrol::Services& hooks);

}  // namespace zv::appmgr
