#pragma once
// What loading views and following links needs of the parts that run views: event dispatch
// (send, post, the post ring's flush), a view's input processing (load, unload, reload and
// error events), the renderer (a view changed, its close transition), the event loop's
// element timers and frame callbacks, load animations and element bounds. Those parts
// register their functions here at start-up (and tests register doubles); a null entry is a
// part this build does not have yet:
// - no dispatch or input processing: the event is not delivered and 0 stands for its result;
// - no close transition: a view that starts closing is finished at once (nothing animates
//   its way out), so the loop frees it at its next pass;
// - no bounds: the activation point stays where it was.
//
// The table is written before any app thread runs (and by tests), then only read.

#include <cstdint>

#include "plix/model/view.h"

namespace zv::plix {

// The arguments of every event: view, source, target, time (low and high words), code,
// length, argument, data.
using ViewEventFunction = int (*)(svgml* view, ElementOffset source, ElementOffset target,
                                  uint32_t time_low, uint32_t time_high, int32_t code,
                                  int32_t length, int32_t argument, void* data);

struct ViewRuntimeHooks {
  // Event dispatch: synchronous and deferred sends, and delivering what waits in the ring.
  ViewEventFunction send_event;
  ViewEventFunction post_event;
  void (*flush_events)(PlixContext* context);
  // A view's input processing: lifecycle events with the view's first element as target, and
  // the error event from the system to the application.
  ViewEventFunction view_input;
  // The renderer: the view's content or place changed; the view starts its close transition.
  void (*view_changed)(svgml* view);
  int (*start_close)(svgml* view, uint32_t flags);
  // The event loop's element timers and the frame callbacks of a view.
  void (*cancel_timers)(svgml* view);
  void (*cancel_frame_callbacks)(svgml* view);
  // Starts the element's animations for an event at time (mode 3 or 0): 0 or a status.
  int (*trigger_animations)(svgml* view, ElementOffset element, int32_t event, int64_t time,
                            int mode);
  // The element's bounds in view pixels: 0 or a status.
  int (*element_bounds)(svgml* view, ElementOffset element, int32_t* left, int32_t* top,
                        int32_t* width, int32_t* height);
};

void set_view_runtime_hooks(const ViewRuntimeHooks& hooks);
const ViewRuntimeHooks& view_runtime_hooks();

// Calls through the table with its fallbacks.
int runtime_send_event(svgml* view, ElementOffset source, ElementOffset target, int64_t time,
                       int32_t code, int32_t length, int32_t argument, void* data);
int runtime_post_event(svgml* view, ElementOffset source, ElementOffset target, int64_t time,
                       int32_t code, int32_t length, int32_t argument, void* data);
int runtime_view_input(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, int32_t length,
                       int32_t argument, void* data);
void runtime_flush_events(PlixContext* context);
void runtime_view_changed(svgml* view);

}  // namespace zv::plix
