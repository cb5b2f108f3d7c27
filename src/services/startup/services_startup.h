#pragma once
// Start-up wiring of the services: the hooks through which the host below reaches them.

namespace zv::services {

// Installs the activity counters' goal refresh and the connected GPS's fix re-publication.
// Start-up, once, before any thread runs.
void register_hooks();

}  // namespace zv::services
