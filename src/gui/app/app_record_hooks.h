#pragma once
// What the widget library reads of a GUI app's record and asks of the window manager: the
// app's locale, glue block, window and queue, window repaints and rectangles, and a repaint of
// the whole display. Start-up puts them into the library's hook table.

#include "plix/lib/plix_hooks.h"

namespace zv::gui {

void fill_app_record_hooks(plix::Hooks& hooks);

}  // namespace zv::gui
