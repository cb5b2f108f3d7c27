#pragma once
// Services below app management read the registry through seams of their own; start-up
// points them at the registry once it is initialised.

namespace zv::appmgr {

// The alarms' installed-app reads and announcement subscription, and file transfer's app
// identity (UUID, build ids, name).
void connect_registry_clients();

}  // namespace zv::appmgr
