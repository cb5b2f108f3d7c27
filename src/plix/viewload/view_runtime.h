#pragma once
// How loading views and following links reach the parts that run views. Events go through
// event dispatch (send, post, the ring's flush) and, for a view's lifecycle events, the
// view's input processing registered with dispatch; the loop's element timers and capture
// callbacks live in the loop record. What the renderer does with views (noting a change,
// the close transition, element bounds) comes from a small table that the renderer registers
// at start-up (and tests register doubles). A null entry is a renderer this build does not
// have yet:
// - no close transition: a view that starts closing is finished at once, so the loop frees
//   it at its next pass;
// - no bounds: the activation point stays where it was.
//
// The table is one of the library's (plix/startup/plix_library.h), which start-up fills and
// installs before any app thread runs (tests install their own), then only read. With no
// library installed every entry reads as null.

#include <cstdint>

#include "base/installable.h"

#include "plix/model/view.h"

namespace zv::plix {

struct ViewRenderHooks : Installable<ViewRenderHooks> {
  // The view's content or place in the stack changed.
  void (*view_changed)(svgml* view);
  // The view starts its close transition: 0, or a status (the view is then finished).
  int (*start_close)(svgml* view, uint32_t flags);
  // The element's bounds in view pixels: 0 or a status.
  int (*element_bounds)(svgml* view, ElementOffset element, int32_t* left, int32_t* top,
                        int32_t* width, int32_t* height);
};

// Replaces the installed table's entries (fatal with no library installed).
void set_view_render_hooks(const ViewRenderHooks& hooks);
// The installed table, or one with every entry null.
const ViewRenderHooks& view_render_hooks();

// A lifecycle event (load, unload, reload) handed to the view's input processing with the
// view's first element as target: its result, 0 without input processing.
int view_input_event(svgml* view, uint32_t time_low, uint32_t time_high, int32_t code,
                     int32_t length, int32_t argument, void* data);
// Delivers what waits in the post ring of the view's context (nothing without a loop).
void flush_posted_events(PlixContext* context);
// Tells the renderer that the view changed.
void note_view_changed(svgml* view);
// Drops the view's element timers and capture callbacks from the loop.
void cancel_view_callbacks(svgml* view);
// Starts the element's animations for an event: 0, or the animation engine's status.
int trigger_view_animations(svgml* view, ElementOffset element, int64_t time, int32_t code,
                            uint32_t flags);

}  // namespace zv::plix
