#pragma once
// Start-up wiring of app management: its part of the control server's table and what it hands
// the server once the registry has started.

namespace zv::simcontrol {
class SimControlServer;
struct Services;
}  // namespace zv::simcontrol

namespace zv::appmgr {

class Context;

// Fills file transfer's, the developer bridge's and the app requests' hooks; each reaches the
// installed context.
void fill_control_hooks(simcontrol::Services& hooks);

// Once the registry has started: the public app calls read it, and the server's "app.status"
// notices learn the apps installed before this start and get their handlers. Start-up, once,
// before the server starts.
void connect_front_end(Context& appmgr, simcontrol::SimControlServer& server);

}  // namespace zv::appmgr
