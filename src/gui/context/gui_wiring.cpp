/*
 * Connects the services beneath the GUI shell to the launcher's C entry points, mostly by passing
 * arguments on and folding a status and an out value into one plain result. The bridge adapter and
 * the free functions keep no state, so the launcher holds the truth about what runs.
 * fill_control_hooks() stores the control functions in a table as pointers, and the table's owner
 * calls them later.
 */
#include "gui/context/gui_wiring.h"

#include "base/sys/debug_log.h"
#include "gui/input/input.h"
#include "gui/launcher/launcher.h"
#include "host/simcontrol/sim_control_services.h"
#include "services/idle/app_idle.h"

namespace zv::gui {

namespace {

constexpr uint32_t wiring_close_reason = 5;

}  // namespace

uint32_t BridgeLauncherAdapter::current_app() {
  uint32_t app = kzv_app_none;
  // A failed lookup yields kzv_app_none whatever was written to app.
  return Zv_Gui_Launcher_GetCurrentApp(0, &app) == kzv_ok ? app : kzv_app_none;
}

int32_t BridgeLauncherAdapter::app_queue(uint32_t app_id) { return launcher_app_queue(app_id); }

ZvStatus BridgeLauncherAdapter::launch(uint32_t app_id) {
  return Zv_Gui_Launcher_LaunchApp(app_id, 0, kzv_launch_developer_bridge, 0, nullptr);
}

ZvStatus BridgeLauncherAdapter::close(uint32_t app_id, uint32_t reason) {
  return Zv_Gui_Launcher_CloseApp(app_id, reason);
}

int32_t launcher_app_queue(uint32_t app_id) {
  int32_t queue = 0;
  return Zv_Gui_Launcher_GetAppQueue(app_id, &queue) == kzv_ok ? queue : 0;
}

ZvStatus launcher_close_request() {
  const ZvStatus status = Zv_Gui_Launcher_Shutdown();
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Launcher shutdown request not posted (%d)",
                      static_cast<int>(status));
  }
  return kzv_ok;
}

ZvStatus control_app_start(uint32_t local_id) {
  (void)Zvpub_Display_Poke();
  ZvStatus status = Zv_Gui_Launcher_LaunchApp(local_id, 0, kzv_launch_control_server, 0, nullptr);
  // Pending means the launch waits behind the running app; any other status, success included,
  // ends here.
  if (status != kzv_pending) return status;
  uint32_t current = 0;
  status = Zv_Gui_Launcher_GetCurrentApp(0, &current);
  if (status != kzv_ok) return status;
  // The caller gets the close request's status, not the launch's pending.
  return Zv_Gui_Launcher_CloseApp(current, wiring_close_reason);
}

ZvStatus control_app_stop(uint32_t local_id) {
  if (Zv_Gui_Launcher_GetForegroundApp() != local_id) return kzv_not_found;
  return Zv_Gui_Launcher_CloseApp(local_id, wiring_close_reason);
}

uint32_t control_app_foreground() { return Zv_Gui_Launcher_GetForegroundApp(); }

namespace {

// "input.touch": a touch as the window's pointer would give it.
ZvStatus control_inject_touch(ZvTouchKind kind, int32_t x, int32_t y, uint32_t time_ms) {
  // Coordinates are narrowed to 16 bits, so an x of -1 arrives as 65535.
  return static_cast<ZvStatus>(
      Zv_WM_InjectTouch(kind, static_cast<uint16_t>(x), static_cast<uint16_t>(y), time_ms));
}

}  // namespace

void fill_control_hooks(simcontrol::Services& hooks) {
  hooks.app_start = control_app_start;
  hooks.app_stop = control_app_stop;
  hooks.app_foreground = control_app_foreground;
  hooks.inject_touch = control_inject_touch;
}

}  // namespace zv::gui
