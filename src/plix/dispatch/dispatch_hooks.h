#pragma once
// What dispatch asks of the widgets, the input handling, the animation engine, the event
// tracer and the view stack, which sit beside or above it: one table of hooks that start-up
// (or a test) registers. A null hook is a part this build does not have: built-in widget
// types without a handler swallow their events, system-addressed events are walked from the
// view's first element, no animation is triggered, overlay links close nothing and a cancelled
// touch resets no pointer state.
//
// The table is one of the library's (plix/startup/plix_library.h), which start-up fills and
// installs before the app threads run (tests install their own), then only read. With no
// library installed every hook reads as null.

#include <cstdint>

#include "base/installable.h"

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

namespace zv::plix {

struct DispatchHooks : Installable<DispatchHooks> {
  // The handlers of the 41 built-in widget types, in id order; null: none is built.
  const WidgetHandler* builtin_handlers;
  // A view's input processing for events addressed to the system (flag must be 0).
  int (*deliver_input)(svgml* view, ElementOffset element, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data, int flag);
  // Begins or ends the animations of an element's subtree for an event code.
  int (*trigger_animations)(svgml* view, ElementOffset element, int64_t time, int32_t code,
                            uint32_t flags);
  // The library's event tracer, recognised as a view's trace hook by identity.
  WidgetHandler trace_event;
  // Asks a view to close (the view stack's unload request).
  int (*request_unload_view)(svgml* view, uint32_t flags);
  // The input handling's pointer reset of a view's context and the context's long-press
  // cancel, for the glue's touch cancel (the glue sits below the input handling).
  int (*reset_input)(svgml* view);
  int (*cancel_long_press)(PlixContext* context);
};

// Replaces the installed table's hooks (fatal with no library installed).
void set_dispatch_hooks(const DispatchHooks& hooks);
// The installed table, or one with every hook null.
const DispatchHooks& dispatch_hooks();

}  // namespace zv::plix
