/*
 * Forwards exit, window and launcher requests to the GUI layer after checking the pointers they
 * need, and reads the queue and settings handles straight from the app context. A null context
 * gives 0 from these two getters and kzv_invalid_param from exit_app and invalidate_window.
 */
#include "main/js_app_framework.h"

#include "gui/app/gui_app.h"
#include "gui/launcher/launcher.h"
#include "gui/wm/wm.h"
#include "plix/lib/plix_context.h"

namespace zv::startup {

int32_t GuiAppFramework::app_queue(ZvGuiAppContext* app) {
  return app != nullptr ? app->queue : 0;
}

ZvStatus GuiAppFramework::exit_app(ZvGuiAppContext* app) {
  if (app == nullptr) return kzv_invalid_param;
  return Zv_Gui_App_Exit(app);
}

int32_t GuiAppFramework::settings_handle(ZvGuiAppContext* app) {
  return app != nullptr ? app->settings_h : 0;
}

// Reports no arguments whatever the app: null, with kind 0.
const char* GuiAppFramework::launch_arguments(ZvGuiAppContext*, uint32_t* out_kind) {
  if (out_kind != nullptr) *out_kind = 0;
  return nullptr;
}

ZvStatus GuiAppFramework::invalidate_window(PlixContext* ui, uint32_t delay_ms) {
  if (ui == nullptr) return kzv_invalid_param;
  const auto* app = static_cast<const ZvGuiAppContext*>(context_get_platform(ui));
  if (app == nullptr || app->uifwk.window <= 0) return kzv_invalid_handle;
  return Zv_WM_InvalidateWindow(app->uifwk.window, nullptr, delay_ms);
}

ZvStatus GuiAppFramework::aod_state(bool* out_active) {
  if (out_active == nullptr) return kzv_invalid_param;
  *out_active = Zv_WM_IsAodDisplay();
  return kzv_ok;
}

ZvStatus GuiAppFramework::launcher_request(js::LauncherRequest request, uint32_t process_id,
                                           uint32_t reason) {
  gui::Launcher* launcher = gui::Launcher::installed();
  if (launcher == nullptr) return kzv_not_found;
  const uint32_t words[2] = {process_id, reason};
  // Only Close passes the reason on; other requests send a count of 1, so the launcher is given
  // just the process id.
  const bool close = request == js::LauncherRequest::Close;
  return launcher->request(static_cast<uint16_t>(request), words, close ? 2 : 1);
}

}  // namespace zv::startup
