#pragma once
// The control server's companion hooks, served by one loopback and app data store: the
// session state the front end sets and reads, its messages to the app (owned by the app that
// holds the session, the app in front while there is no launcher), and the peer side of the
// app's messages (registration, taking a message, the send throttle).

#include "host/simcontrol/sim_control_services.h"

namespace zv::services {

class AppCommLoopback;
class AppDataStore;

class AppCommControl {
 public:
  // The loopback and store the hooks use (null: the hooks fail).
  static void install(AppCommLoopback* loopback, AppDataStore* app_data);
  // Unhooks `loopback` and its store if the hooks use them (their owner is going).
  static void uninstall(AppCommLoopback* loopback);
  // `base` with the companion hooks added.
  static simcontrol::Services with_hooks(const simcontrol::Services& base);
};

// Start-up: installs the services context's loopback and adds its hooks to the control
// server's table.
void register_app_comm_control_hooks();

}  // namespace zv::services
