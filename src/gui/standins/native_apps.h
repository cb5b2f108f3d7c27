#pragma once
// The app entry of this build until the JavaScript runner takes it: app 111 (the built-in clock
// face) runs natively as a GUI app with a placeholder clock view of ours
// (resources/standins/clock.gui); any other app ends at once.

#include <cstdint>

#include "gui/app/gui_app.h"

namespace zv::gui {

inline constexpr uint32_t standin_clock_app = 111;
inline constexpr const char* standin_clock_view = "/mnt/sysassets/standins/clock.gui";

// The process manager's app entry (argv[0] the app id).
int standin_app_entry(int argc, char** argv);

// The placeholder clock's descriptor.
const ZvGuiAppDescriptor& standin_clock_descriptor();

}  // namespace zv::gui
