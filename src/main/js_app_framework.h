#pragma once
// The JavaScript framework's view of the GUI app framework and the launcher: start-up gives
// the JavaScript context this adapter, which answers from the app record and posts to the
// launcher's queue.

#include "js/support/app_framework.h"

namespace zv::startup {

class GuiAppFramework final : public js::AppFramework {
 public:
  int32_t app_queue(ZvGuiAppContext* app) override;
  ZvStatus exit_app(ZvGuiAppContext* app) override;
  int32_t settings_handle(ZvGuiAppContext* app) override;
  // No runner lays out launch arguments in this build: none, kind 0.
  const char* launch_arguments(ZvGuiAppContext* app, uint32_t* out_kind) override;
  ZvStatus invalidate_window(PlixContext* ui, uint32_t delay_ms) override;
  ZvStatus aod_state(bool* out_active) override;
  ZvStatus launcher_request(js::LauncherRequest request, uint32_t process_id,
                            uint32_t reason) override;
};

}  // namespace zv::startup
