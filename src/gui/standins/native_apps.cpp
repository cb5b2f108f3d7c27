/*
 * Runs the native clock when the process manager starts app 111 and ends other apps at once with a
 * warning. Its descriptor is a compile-time constant whose context memory comes from the app heap.
 */
#include "gui/standins/native_apps.h"

#include <cstdlib>

#include "base/sys/debug_log.h"
#include "host/system/app_heap.h"

namespace zv::gui {

namespace {

void* allocate(uint32_t size) { return Zv_AppHeap_Malloc(size); }
void release(void* memory) { Zv_AppHeap_Free(memory); }

constexpr ZvGuiAppDescriptor make_clock_descriptor() {
  ZvGuiAppDescriptor d{};
  d.main_gui = standin_clock_view;
  d.ctx_alloc = &allocate;
  d.spare_fn = &release;
  return d;
}

constexpr ZvGuiAppDescriptor clock_descriptor = make_clock_descriptor();

}  // namespace

const ZvGuiAppDescriptor& standin_clock_descriptor() { return clock_descriptor; }

int standin_app_entry(int argc, char** argv) {
  // "111" gives 111; a missing or null argument, or text without a leading number, gives 0 and so
  // takes the warning path.
  const uint32_t app_id =
      argc > 0 && argv[0] != nullptr ? static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 10)) : 0;
  if (app_id != standin_clock_app) {
    Zv_DebugLog_Print(kzv_log_warning, "No runner for app %u in this build: it ends at once",
                      static_cast<unsigned>(app_id));
    return 0;
  }
  Zv_Gui_App_RunApp(&clock_descriptor);
  return 0;
}

}  // namespace zv::gui
