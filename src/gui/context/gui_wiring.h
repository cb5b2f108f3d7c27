#pragma once
// How the services below the GUI shell reach its launcher: the developer bridge's launcher,
// the debug-command channel's queue lookup, the key service's window-close request and the
// control server's "app.start", "app.stop", foreground app and "input.touch". Start-up
// connects them.

#include <cstdint>

#include "appmgr/devbridge/devbridge_seams.h"
#include "base/status.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::gui {

// The developer bridge's launcher: launches are of kind 3, in the foreground.
class BridgeLauncherAdapter final : public appmgr::BridgeLauncher {
 public:
  uint32_t current_app() override;
  int32_t app_queue(uint32_t app_id) override;
  ZvStatus launch(uint32_t app_id) override;
  ZvStatus close(uint32_t app_id, uint32_t reason) override;
};

// The queue of a running app (0 when it has none), for debug commands.
int32_t launcher_app_queue(uint32_t app_id);

// The window's close key: a shutdown request to the launcher. 0 always: a request that cannot
// be posted is logged, and the key service must not abort.
ZvStatus launcher_close_request();

// The control server's app calls. "app.start": the display is woken and the app launched in the
// foreground (kind 4); when it has to wait behind the current app, that app is asked to close.
ZvStatus control_app_start(uint32_t local_id);
// "app.stop": 0 when the app was in the foreground and is asked to close; 4 otherwise.
ZvStatus control_app_stop(uint32_t local_id);
uint32_t control_app_foreground();

// Fills the three calls and "input.touch" (Zv_WM_InjectTouch) into the control server's table
// (start-up's one table).
void fill_control_hooks(simcontrol::Services& hooks);

}  // namespace zv::gui
