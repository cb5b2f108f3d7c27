#pragma once
// The handler table of the built-in widget types, assembled from the widget groups. Each group
// registers the handlers of the types it builds; a type no group registers stays null and
// swallows its events (see plix/dispatch/dispatch_hooks.h).

#include <array>

#include "plix/dispatch/plix_loop.h"
#include "plix/dispatch/widget_types.h"

namespace zv::plix {

using BuiltinHandlerTable = std::array<WidgetHandler, builtin_widget_count>;

// Sets the handler of the built-in type `name` (fatal for a name that is not built in).
void set_builtin_handler(BuiltinHandlerTable& table, const char* name, WidgetHandler handler);

// The widget groups' registrations, each in its own source file.
void add_button_handlers(BuiltinHandlerTable& table);
void add_layout_handlers(BuiltinHandlerTable& table);
void add_clock_handlers(BuiltinHandlerTable& table);
void add_text_widget_handlers(BuiltinHandlerTable& table);
void add_image_widget_handlers(BuiltinHandlerTable& table);
void add_progress_bar_handlers(BuiltinHandlerTable& table);
void add_scroll_indicator_handlers(BuiltinHandlerTable& table);
void add_baseview_handlers(BuiltinHandlerTable& table);

// The handlers of the built-in widget types this build has, in id order (null for the rest).
const WidgetHandler* builtin_widget_handlers();

}  // namespace zv::plix
