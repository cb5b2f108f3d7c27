#pragma once
// The library's event loop. The library has no thread or loop of its own: the app's message
// loop runs it through the callbacks that start_event_loop registers with the glue. Every
// callback brackets its work with enter_loop and, when it entered as the outermost, leave_loop,
// the end of the pass: posted events are delivered, animations advance, views close, free,
// reset and re-read, the input view is chosen and the next wake-up is asked of the glue on a
// 10 ms grid while something animates. Element timers, long presses and frame steps are glue
// timers whose callbacks are one more loop entry.
//
// Everything runs on the app's thread; nothing locks. The asset monitor's thread only posts.

#include <cstdint>
#include <span>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

// Starts the library for the context of the placeholder view (which is freed): registers the
// callbacks, creates the graphics and the display, starts the asset monitor, creates and reads
// the definitions view and the views (the list of paths ends with null). 0; 22 for a bad
// placeholder, context, loop or cache or a size of 0; 2 when a view cannot be created.
int start_event_loop(svgml* placeholder, const char* platform, int width, int height, int depth,
                     int display_a, int display_b, void* handler_data, PlixViewFunction handler,
                     PlixViewFunction second_handler, PlixViewFunction trace_hook,
                     const char* definitions_path, ...);
// The library's own set-up of a context: resource cache, zeroed loop record, empty placeholder
// view (returned through out_placeholder when it is not null). 0, 12, 22.
int init_event_loop(PlixContext* context, svgml** out_placeholder = nullptr);
// The loop, or null (22 reported) without one; outermost 1 when this entry began the loop.
PlixLoop* enter_loop(PlixContext* context, int* outermost);
// The pass; run only by the outermost entry.
void leave_loop(PlixContext* context, PlixLoop* loop, int64_t time);
// 0 inside the loop; otherwise "Invalid call from outside PLIX event loop to" and the call
// name are reported and 13 returned; 22 for a null view, a bad context or no loop.
int check_in_loop(svgml* view, const char* call_name);
// 0; 16 when no slot is free; 22 without a loop; the glue's error.
int set_element_timer(svgml* view, ElementOffset target, int64_t delay, void* data);
// Frees the view's slots (a slot whose glue timer is pending stays armed).
int cancel_view_timers(svgml* view);
int finish_view_close(svgml* view);
// Finishes and frees every closing view at once: the focus view.
svgml* close_finished_views(PlixContext* context);
// Unloads every view carrying flag 0x40, from the top down: the top view left; null (22
// reported) for an invalid context.
svgml* purge_overlay_views(PlixContext* context);
// Posts a request code to the context's loop (safe from other threads): the glue's status.
int post_reload_request(PlixContext* context, int code);

// The loop's callbacks.
int loop_on_exit(PlixContext* context, int64_t time);
int loop_on_request(PlixContext* context, int64_t time, int code);
int loop_on_paint(PlixContext* context, int64_t time);
int loop_on_resize(PlixContext* context, int64_t time, int width, int height);
int loop_on_call(PlixContext* context, int64_t time,
                 int (*function)(PlixContext*, int64_t, void*), void* argument);
int loop_on_app_hook(PlixContext* context, int64_t time, void* argument);
int loop_on_orientation(PlixContext* context, int64_t time, int orientation);
int loop_on_frame_timer(PlixContext* context, int64_t time, uint64_t target);
int loop_on_element_timer(PlixContext* context, int64_t time, uint64_t due);

namespace zv::plix {

// Request codes.
inline constexpr int request_reload_app = 1;
inline constexpr int request_reload_all = 2;
inline constexpr int request_refresh = 3;
inline constexpr int request_redraw = 4;
inline constexpr int request_reload_cached = 5;

// start_event_loop with the view paths as a list.
int start_event_loop_with(svgml* placeholder, const char* platform, int width, int height,
                          int depth, int display_a, int display_b, void* handler_data,
                          PlixViewFunction handler, PlixViewFunction second_handler,
                          PlixViewFunction trace_hook, const char* definitions_path,
                          std::span<const char* const> view_paths);

}  // namespace zv::plix
