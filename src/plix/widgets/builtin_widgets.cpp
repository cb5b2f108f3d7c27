/*
 * Builds the table that maps built-in widget ids to handlers: names are turned into indexes, and
 * the widget groups fill in their own entries.
 */
#include "plix/widgets/builtin_widgets.h"

#include "base/sys/assert.h"
#include "plix/input/default_widget.h"

namespace zv::plix {

void set_builtin_handler(BuiltinHandlerTable& table, const char* name, WidgetHandler handler) {
  const int32_t index = builtin_widget_index(name);
  ZV_VERIFY(index >= 0);
  table[static_cast<size_t>(index)] = handler;
}

const WidgetHandler* builtin_widget_handlers() {
  // Built once, on the first call, and kept until the program ends, so the returned pointer stays
  // valid. Entries start null.
  static const BuiltinHandlerTable table = [] {
    BuiltinHandlerTable t{};
    for (const char* name : {"default-widget", "static-image", "static-text", "static-textarea"}) {
      set_builtin_handler(t, name, default_widget_event);
    }
    set_builtin_handler(t, "null-type", null_widget_event);
    add_button_handlers(t);
    add_layout_handlers(t);
    add_clock_handlers(t);
    add_text_widget_handlers(t);
    add_image_widget_handlers(t);
    add_progress_bar_handlers(t);
    add_scroll_indicator_handlers(t);
    add_baseview_handlers(t);
    return t;
  }();
  return table.data();
}

}  // namespace zv::plix
