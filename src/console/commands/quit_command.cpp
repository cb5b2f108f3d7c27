#include "console/commands/quit_command.h"

#include "base/vos/thread.h"
#include "console/dispatch/result_records.h"
#include "gui/launcher/launcher.h"

namespace zv::console {

namespace {

constexpr uint32_t launcher_wait_ms = 30000;
constexpr uint32_t launcher_look_ms = 10;

// The system GUI app makes the launcher once start-up is done, a little after the console's
// first prompt; a quit typed at once (a piped script) waits for it. The launcher offers no
// event for its start, so this looks every 10 ms, 30 s at most.
void wait_for_launcher() {
  uint32_t app = 0;
  for (uint32_t waited = 0; waited < launcher_wait_ms; waited += launcher_look_ms) {
    if (Zv_Gui_Launcher_GetCurrentApp(0, &app) != kzv_not_permitted) return;
    (void)Zv_Vos_ThreadSleep(launcher_look_ms);
  }
}

}  // namespace

int quit_command(int argc, char**) {
  if (argc != 1) {
    (void)Zv_Mftest_PrintRecord({text_field("USAGE", "quit")});
    Zv_Mftest_ResultFail(1);
    return 1;
  }
  wait_for_launcher();
  const ZvStatus status = Zv_Gui_Launcher_Shutdown();
  Zv_Mftest_ResultStatus(status);
  return status;
}

}  // namespace zv::console
