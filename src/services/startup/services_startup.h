#pragma once
// Start-up wiring of the services: the hooks through which lower subsystems reach them, and
// the service thread's queue that carries the settings' change notices and the switchboard's
// jobs.

#include <cstdint>

namespace zv::services {

// Installs the hooks of the built services: the string tables' locale reader, the activity
// counters' goal refresh, the connected GPS's fix re-publication and the control server's
// requests for user data and sensor readings and its display requests. Call before the control
// server starts.
void register_hooks();

// The queue of "ServiceThread" ("srvThrQ"), once start-up has created it.
void set_service_queue(int32_t queue);

}  // namespace zv::services
