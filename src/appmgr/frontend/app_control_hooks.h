#pragma once
// The control server's app requests and notices, served by the app registry through the
// server's hooks: the installed app of a UUID and its build id, "app.uninstall",
// "apps.status", the subscription of the notification queue to the registry's announcements
// and the "app.status" notifications for installed, upgraded, uninstalled, started and
// stopped apps. The notices run on the server's notification thread.

#include <cstdint>

#include "base/status.h"

namespace zv::appmgr {

// Appends {"uuid", "buildID" (16 upper-case hex digits), "name"} of an installed app, after a
// comma when asked; "name" is left out when the app has none. 0; 3 when the registry cannot
// say (nothing written); 22 when it does not fit.
ZvStatus write_app_descriptor(char* buffer, uint32_t size, uint32_t local_id, bool comma);

// {"apps": [descriptors of the installed apps that are not built in]}.
ZvStatus build_apps_status(char* buffer, uint32_t size);

// Removes an app for "app.uninstall" and announces the finished change.
ZvStatus uninstall_app(uint32_t local_id);

// The notification thread's handlers: registry announcements (message 35) and the launcher's
// app states (message 12, subtype 101).
void handle_registry_notice(uint16_t type, uint16_t subtype, uint32_t value,
                            const uint8_t* payload, uint8_t length);
void handle_launcher_notice(uint16_t type, uint16_t subtype, uint32_t value,
                            const uint8_t* payload, uint8_t length);

// Adds the app hooks to the control server's table and its notice handlers. Start-up, before
// the server starts.
void register_app_control_hooks();

}  // namespace zv::appmgr
