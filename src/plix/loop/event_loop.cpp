// The library's event loop: start, the pass, wake-ups, element timers, request codes and exit.
//
// A glue timer cannot be cancelled: element-timer slots record whether the pending glue timer
// is theirs (armed), and a stale wake-up finds nothing to do. The frame timer's target is kept
// as the pending wake-up; a timer whose target is no longer pending only advances views.

#include "plix/loop/event_loop.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "plix/cache/resource_cache.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/draw/display.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/graphics.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/render/view_renderer.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_loader.h"
#include "plix/viewload/view_runtime.h"
#include "plix/viewload/view_stack.h"

using namespace zv::plix;

namespace {

// in_loop marks that a pass is running. The other two are requests to leave_loop: timing_changed
// asks for another advance_views, views_changed for another view_pass and input_view_pass.
constexpr uint32_t in_loop = 0x1, timing_changed = 0x2, views_changed = 0x4;
// Stands for a pointer position not yet known; hover events are held back while pointer_x has this
// value.
constexpr int32_t pointer_unknown = static_cast<int32_t>(0x80000000u);
// Frame wake-ups fall no earlier than the next step of this grid, counted from last_frame.
constexpr int64_t frame_grid_ms = 10;
// How much later than its old time a timer may be set and still keep its slot.
constexpr int64_t timer_reuse_slack_ms = 5;

// Creation flags read here.
constexpr uint32_t create_app_view = 0x1, create_not_read = 0x10;
constexpr uint32_t definitions_flags = 0x4B, empty_definitions_flags = 0x5B;

// The data argument of events that carry none. It is a marker value, distinct from null, and must
// not be dereferenced.
void* unset_data() { return reinterpret_cast<void*>(uintptr_t{0x80000000u}); }

// The magic word is checked before other fields are used, so a context without it counts as
// absent.
bool live(const PlixContext* context) {
  return context != nullptr && context->magic == kplix_context_magic;
}

PlixLoop* context_loop(PlixContext* context) { return live(context) ? context->loop : nullptr; }

svgml* top_of(PlixContext* context) { return top_view(context); }

// Compares addresses and does not read through view, so it can be asked about a view that has
// since been freed.
bool in_view_list(PlixContext* context, const svgml* view) {
  for (svgml* v = context->view_list; v != nullptr; v = v->up) {
    if (v == view) return true;
  }
  return false;
}

// The definitions view's handler: nothing.
int ignore_event(svgml*, ElementOffset, void*, uint32_t, uint32_t, int32_t, intptr_t, intptr_t,
                 void*) {
  return 0;
}

bool is_definitions_path(const char* path) {
  const size_t n = std::strlen(path);
  // The length test keeps path + n - 5 inside the string for names shorter than the suffix.
  return n >= 5 && std::strcmp(path + n - 5, ".defs") == 0;
}

void invalidate_window(PlixContext* context) { static_cast<void>(glue_invalidate(context)); }

// The "mousemove" at the pointer position that keeps hover on moving content.
void hover_at_pointer(PlixLoop* loop, svgml* view) {
  // Does nothing without a dispatch seam, for a view that takes no input, while the pointer
  // position is unknown, or while the view has hover suspended.
  const auto dispatch = loop_seams().dispatch_input;
  if (dispatch == nullptr || (view->state & view_takes_input) == 0) return;
  if (loop->pointer_x == pointer_unknown || view->mem->hover_suspended != 0) return;
  static_cast<void>(dispatch(view, 0, no_element, ev_mousemove, loop->pointer_x, loop->pointer_y,
                             loop->pointer_down));
}

// Walks the views from the top down, runs the animations that are due and finishes closing views
// whose time is up. covered becomes true below the first shown opaque view, and only uncovered
// shown views cause a repaint or a hover event.
void advance_views(PlixContext* context, PlixLoop* loop, int64_t time) {
  bool covered = false;
  bool any_visible = false;
  bool topmost_seen = false;
  for (svgml* v = top_of(context); v != nullptr;) {
    svgml* next = v->down;
    const uint32_t state = v->state;
    const bool shown = (state & view_shown) != 0;
    const bool closing = (state & view_closing) != 0;
    // Closing views are advanced even when hidden or covered, since the end of their animation is
    // what lets them finish. Opaque views are advanced in any case too.
    if ((state & view_animated) != 0 &&
        (closing || (shown && !covered) || (state & view_opaque) != 0)) {
      svgmlumem& mem = *v->mem;
      if (mem.next_animation_time != 0 && mem.next_animation_time <= time) {
        // Cleared before the call, since clearing it afterwards would wipe a time set during the
        // call for the next step.
        mem.next_animation_time = 0;
        if (const auto advance = loop_seams().advance_animations) {
          static_cast<void>(advance(v, time));
        }
        loop->flags |= views_changed;
      }
      if (shown && !covered) {
        any_visible = true;
        // The hover event goes to the topmost shown view alone, and only if that view is animated,
        // because its content may have moved under a resting pointer.
        if (!topmost_seen) hover_at_pointer(loop, v);
      }
    }
    // A closing view is done when no animation step is left or its deadline has passed, so an
    // animation that keeps going cannot hold it open beyond close_deadline.
    if (closing && (v->mem->next_animation_time == 0 || v->mem->close_deadline <= time)) {
      static_cast<void>(finish_view_close(v));
      loop->flags |= views_changed;
    }
    if (shown && !covered) topmost_seen = true;
    if (shown && (state & view_opaque) != 0) covered = true;
    v = next;
  }
  if (any_visible) invalidate_window(context);
}

// Finishes, frees and resets views from the top down, then reads the deferred ones. This is the
// step of the pass that frees views, so a view marked finished elsewhere stays in the list until
// it is reached here.
void view_pass(PlixContext* context, PlixLoop* loop, int64_t time) {
  int still_closing = 0;
  int deferred = 0;
  for (svgml* v = top_of(context); v != nullptr;) {
    // Taken now because the view may be freed below, and its links with it.
    svgml* next = v->down;
    if ((v->state & view_closing) != 0 && (v->state & view_finished) == 0) {
      // Still animating and inside its deadline: left alone, but counted, because it holds back
      // the deferred views.
      if (v->mem->next_animation_time != 0 && v->mem->close_deadline > time) {
        ++still_closing;
      } else {
        static_cast<void>(finish_view_close(v));
      }
    }
    if ((v->creation_flags & create_deferred) != 0) ++deferred;
    if ((v->state & view_finished) != 0) {
      // Cleared before the free so that input_view_pass does not reset the input of a view that no
      // longer exists.
      if (loop->input_view == v) loop->input_view = nullptr;
      free_view(v);
      // Removing a view can uncover others, so their animations need another look.
      loop->flags |= timing_changed;
      v = next;
      continue;
    }
    // A reset replays unload and load on the same view. Events queued by the unload are delivered
    // and the view's timers dropped before the load, so nothing from the old run reaches the new
    // one.
    if ((v->state & view_reset_requested) != 0) {
      static_cast<void>(view_input_event(v, time_low(time), time_high(time), ev_unload,
                                         loop->pointer_x, loop->pointer_y, unset_data()));
      static_cast<void>(flush_event_queue(loop));
      static_cast<void>(cancel_view_timers(v));
      // Cleared before the load event, so a request found afterwards must have been made by the
      // load itself. That nested request is reported and dropped, as it could otherwise repeat
      // without end.
      v->state &= ~view_reset_requested;
      static_cast<void>(view_input_event(v, time_low(time), time_high(time), ev_load,
                                         loop->pointer_x, loop->pointer_y, unset_data()));
      if ((v->state & view_reset_requested) != 0) {
        glue_report_error(v->mem->path, 0, kplix_invalid,
                          "Erroneous request for nested view reset", nullptr, nullptr);
        static_cast<void>(glue_error(kplix_invalid));
        v->state &= ~view_reset_requested;
      }
      invalidate_window(context);
      loop->flags |= timing_changed | views_changed;
    }
    v = next;
  }
  // Deferred views wait until no view is still playing its closing animation. While one is, they
  // keep their flag and a later pass tries again.
  if (deferred == 0 || still_closing != 0) return;
  // The views are gathered before the first is read, so the walk does not depend on links that
  // change during a read. The order is from the bottom up.
  std::vector<svgml*> waiting;
  for (svgml* v = context->view_list; v != nullptr; v = v->up) {
    if ((v->creation_flags & create_deferred) != 0) waiting.push_back(v);
  }
  for (svgml* v : waiting) {
    // Cleared first, so that the view is not picked up a second time by the next round.
    v->creation_flags &= ~create_deferred;
    static_cast<void>(read_view(v, 2));
  }
  invalidate_window(context);
  loop->flags |= timing_changed | views_changed;
}

// Marks the views below the first shown opaque one as covered, tells those that come back into
// sight, and makes the topmost shown view the input view. With no view shown the input view
// becomes null.
void input_view_pass(PlixContext* context, PlixLoop* loop) {
  svgml* candidate = nullptr;
  bool opaque_passed = false;
  for (svgml* v = top_of(context); v != nullptr; v = v->down) {
    if (opaque_passed) {
      v->state |= view_covered;
      continue;
    }
    if ((v->state & view_shown) != 0) {
      if (candidate == nullptr) candidate = v;
      // Was covered and is now visible again. If it is animated its timing must be looked at
      // again, because schedule_wakeup passes over covered views; if it takes input it is sent a
      // reload event.
      if ((v->state & view_covered) != 0) {
        v->state &= ~view_covered;
        if ((v->state & view_animated) != 0) loop->flags |= timing_changed;
        if ((v->state & view_takes_input) != 0) {
          static_cast<void>(view_input_event(v, 0, 0x80000000u, ev_reload, v->mem->activation_x,
                                             v->mem->activation_y, unset_data()));
          loop->flags |= views_changed;
        }
      }
      if ((v->state & view_opaque) != 0) opaque_passed = true;
    }
  }
  // The covered marks above are brought up to date even when the input view stays the same.
  if (candidate == loop->input_view) return;
  // The old view gives up its input state, a pending long press and a held key before the new one
  // takes over. Any of these seams may be absent.
  if (svgml* old = loop->input_view) {
    const LoopSeams& seams = loop_seams();
    if (seams.reset_input != nullptr) seams.reset_input(old);
    if (seams.cancel_long_press != nullptr) seams.cancel_long_press(context);
    if (seams.end_key_down != nullptr) seams.end_key_down(old);
    loop->flags |= views_changed;
  }
  if (candidate != nullptr) {
    const auto* display = static_cast<PlixDisplay*>(context->display);
    // The display follows the size of the view that gets the input, and is left alone if the sizes
    // agree already.
    if (display != nullptr &&
        (candidate->mem->width != display->width || candidate->mem->height != display->height)) {
      static_cast<void>(glue_set_display_size(context, candidate->mem->width,
                                              candidate->mem->height));
      loop->flags |= views_changed;
    }
    if ((candidate->state & view_takes_input) != 0 && loop->pointer_x != pointer_unknown &&
        candidate->mem->hover_suspended == 0 && loop_seams().dispatch_input != nullptr) {
      hover_at_pointer(loop, candidate);
      loop->flags |= views_changed;
    }
  }
  invalidate_window(context);
  // Set last: during the hover event above, input_view still names the old view.
  loop->input_view = candidate;
}

// Finds the earliest time at which a view needs attention and sets one frame timer for it. Called
// at the end of a pass, when the times in the views are settled.
void schedule_wakeup(PlixContext* context, PlixLoop* loop) {
  int64_t earliest = 0;
  // 0 means that no time is set, both in the argument and in earliest.
  const auto consider = [&](int64_t t) {
    if (t != 0 && (earliest == 0 || t < earliest)) earliest = t;
  };
  bool covered = false;
  for (svgml* v = top_of(context); v != nullptr; v = v->down) {
    const uint32_t state = v->state;
    const svgmlumem& mem = *v->mem;
    const bool closing = (state & view_closing) != 0;
    // A closing view counts even when covered or hidden, since it must be finished by its
    // deadline.
    if (closing) {
      consider(mem.next_animation_time != 0
                   ? std::min(mem.next_animation_time, mem.close_deadline)
                   : mem.close_deadline);
    } else if ((state & view_animated) != 0 && (state & view_shown) != 0 && !covered) {
      consider(mem.next_animation_time);
    }
    if ((state & view_shown) != 0 && (state & view_opaque) != 0) covered = true;
  }
  // Nothing is animating or closing, so no timer is set and the loop rests until the next
  // callback.
  if (earliest == 0) return;
  const int64_t now = glue_get_time(context);
  int64_t frame = loop->last_frame + frame_grid_ms;
  // Moves up to the next grid step. With last_frame 1000 and now 1023 the offset is 23 % 10 = 3,
  // so frame is 1023 + 7 = 1030; at 1020 the outer remainder keeps it at 1020 instead of skipping
  // a step.
  if (now > frame) {
    frame = now + (frame_grid_ms - ((now - loop->last_frame) % frame_grid_ms)) % frame_grid_ms;
  }
  const int64_t target = std::max(earliest, frame);
  // A wake-up that comes no later is already pending, and the pass it starts will schedule again.
  if (loop->pending_wakeup != 0 && loop->pending_wakeup <= target) return;
  loop->pending_wakeup = target;
  const auto delay = static_cast<uint32_t>(std::max<int64_t>(target - now, 0));
  // The target travels with the timer so that loop_on_frame_timer can tell whether it is still the
  // pending one. If no timer could be set the mark is removed, else later calls would wait for a
  // wake-up that never comes.
  if (glue_set_timer(context, delay, loop_on_frame_timer, static_cast<uint64_t>(target)) != 0) {
    loop->pending_wakeup = 0;
  }
}

void reset_input_state(svgml* view) {
  for (ElementOffset& o : view->mem->input_state) o = no_element;
}

// Request codes 1, 2 and 5.
void reload_views(PlixContext* context, PlixLoop* loop, int64_t time, int code) {
  // Detaches the timers from their views but leaves armed as it is, so a slot whose glue timer is
  // still pending stays taken until that timer fires.
  for (PlixElementTimer& timer : loop->element_timers) timer.view = nullptr;
  loop->input_view = nullptr;
  // The views are unloaded from the top down before fonts and cache are renewed, and read again
  // from the bottom up afterwards. finish_view_close marks only views that were already closing;
  // for the others it sends the finish event and drops timers and callbacks.
  for (svgml* v = top_of(context); v != nullptr; v = v->down) {
    if ((v->creation_flags & create_not_read) != 0) continue;
    static_cast<void>(view_input_event(v, time_low(time), time_high(time), ev_unload,
                                       loop->pointer_x, loop->pointer_y, unset_data()));
    static_cast<void>(finish_view_close(v));
    reset_input_state(v);
  }
  if (auto* graphics = static_cast<PlixGraphics*>(context->graphics)) {
    const TextSeams& text = text_seams();
    if (text.font_release != nullptr) text.font_release(graphics);
    if (text.font_init != nullptr) static_cast<void>(text.font_init(graphics));
  }
  // Flushed after the unloading and before the first read, so views that are read again do not
  // pick up entries cached earlier.
  if (context->cache != nullptr) static_cast<void>(flush_cache(context->cache));
  const int32_t width = glue_get_display_property(context, 9);
  const int32_t height = glue_get_display_property(context, 10);
  std::vector<svgml*> views;
  for (svgml* v = context->view_list; v != nullptr; v = v->up) views.push_back(v);
  for (svgml* v : views) {
    // Both must be positive; otherwise the views keep the size they had.
    if (width > 0 && height > 0) {
      v->mem->width = width;
      v->mem->height = height;
    }
    if ((v->creation_flags & create_not_read) != 0) continue;
    int reason = 0;
    if (code == request_reload_app) {
      // An app reload keeps the application's own views. Others are only marked finished here, and
      // the view_pass requested at the end frees them.
      if ((v->creation_flags & (create_app_view | create_main_view)) == 0) {
        v->state |= view_finished;
        invalidate_view(v);
        continue;
      }
      v->creation_flags &= ~create_from_cache;
      reason = 5;
    } else if (code == request_reload_all) {
      v->creation_flags &= ~create_from_cache;
      reason = 6;
    } else {
      // Unlike the two other codes, this one sets the cache flag instead of clearing it.
      v->creation_flags |= create_from_cache;
      reason = 7;
    }
    static_cast<void>(read_view(v, reason));
  }
  invalidate_window(context);
  loop->flags |= timing_changed | views_changed;
}

// The loop's own input callbacks while the input handling is not built: they only run the
// pass.
int enter_and_leave(PlixContext* context, int64_t time) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  // A nested call leaves the pass to the outer one, which has yet to run it.
  if (outermost != 0) leave_loop(context, loop, time);
  return 0;
}

int key_pass(PlixContext* context, int64_t time, int, int, int) {
  return enter_and_leave(context, time);
}
int touch_pass(PlixContext* context, int64_t time, int, int, int, int) {
  return enter_and_leave(context, time);
}
int point_pass(PlixContext* context, int64_t time, int, int) {
  return enter_and_leave(context, time);
}

// Connects the glue callbacks to the loop. Input callbacks come from the seams where these are
// set; otherwise a function of matching signature runs just the pass, so pending work still moves
// on with each input.
void register_callbacks(PlixContext* context) {
  const LoopSeams& s = loop_seams();
  static_cast<void>(glue_set_app_hook_callback(context, loop_on_app_hook));
  static_cast<void>(glue_set_exit_callback(context, loop_on_exit));
  static_cast<void>(glue_set_request_callback(context, loop_on_request));
  static_cast<void>(glue_set_paint_callback(context, loop_on_paint));
  static_cast<void>(glue_set_char_down_callback(context, s.char_down ? s.char_down : key_pass));
  static_cast<void>(glue_set_char_up_callback(context, s.char_up ? s.char_up : key_pass));
  static_cast<void>(glue_set_key_down_callback(context, s.key_down ? s.key_down : key_pass));
  static_cast<void>(glue_set_key_up_callback(context, s.key_up ? s.key_up : key_pass));
  static_cast<void>(glue_set_touch_callback(context, s.touch ? s.touch : touch_pass));
  static_cast<void>(
      glue_set_touch_move_callback(context, s.touch_move ? s.touch_move : point_pass));
  static_cast<void>(glue_set_hover_callback(context, s.hover ? s.hover : point_pass));
  static_cast<void>(glue_set_resize_callback(context, loop_on_resize));
  static_cast<void>(glue_set_orientation_callback(context, loop_on_orientation));
  static_cast<void>(glue_set_call_callback(context, loop_on_call));
}

}  // namespace

// ---- Entering and leaving -------------------------------------------------------------------

PlixLoop* enter_loop(PlixContext* context, int* outermost) {
  PlixLoop* loop = context_loop(context);
  if (loop == nullptr) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  // A handler called from the loop may get here again. outermost is then 0, and the caller must
  // not call leave_loop, which would end the pass under the outer call.
  if ((loop->flags & in_loop) != 0) {
    if (outermost != nullptr) *outermost = 0;
    return loop;
  }
  loop->flags |= in_loop;
  if (outermost != nullptr) *outermost = 1;
  // Handles given out in an earlier pass end here, on outermost entry, so application code cannot
  // keep one from one callback to the next. Nested entries leave them valid.
  if (context->handles != nullptr) static_cast<void>(release_all_element_handles(context));
  return loop;
}

// Repeats until the event queue is empty and neither request flag is set, because handlers run by
// one step can make work for another. Only the caller that got outermost = 1 may call it.
void leave_loop(PlixContext* context, PlixLoop* loop, int64_t time) {
  if (context == nullptr || loop == nullptr) return;
  // Starts with views_changed set and timing_changed clear: view_pass and input_view_pass run at
  // least once, while advance_views runs only if something in this pass asks for it.
  loop->flags &= ~timing_changed;
  loop->flags |= views_changed;
  while (loop->post_read != loop->post_write ||
         (loop->flags & (timing_changed | views_changed)) != 0) {
    if (loop->post_read != loop->post_write) {
      static_cast<void>(flush_event_queue(loop));
      loop->flags |= views_changed;
    }
    if ((loop->flags & timing_changed) != 0) {
      // Cleared before the work, so that a request made during it leads to another round. The same
      // holds for views_changed below.
      loop->flags &= ~timing_changed;
      advance_views(context, loop, time);
      if (loop->post_read != loop->post_write) static_cast<void>(flush_event_queue(loop));
    }
    if ((loop->flags & views_changed) != 0) {
      loop->flags &= ~views_changed;
      view_pass(context, loop, time);
      input_view_pass(context, loop);
    }
  }
  // Runs while in_loop is still set; the flag is dropped as the very last step.
  schedule_wakeup(context, loop);
  loop->flags &= ~in_loop;
}

// For calls that are allowed only inside a pass: 0 when in_loop is set, otherwise the outcome of a
// report that names the call and the view's path.
int check_in_loop(svgml* view, const char* call_name) {
  if (view == nullptr || view->mem == nullptr) return glue_error(kplix_invalid);
  PlixLoop* loop = context_loop(view->context);
  if (loop == nullptr) return glue_error(kplix_invalid);
  if ((loop->flags & in_loop) != 0) return 0;
  const std::string message = std::string("Invalid call from outside PLIX event loop to ") +
                              (call_name != nullptr ? call_name : "");
  return glue_report_error(view->mem->path, 0, kplix_outside_loop, message.c_str(), nullptr,
                           nullptr);
}

// ---- Start and set-up -----------------------------------------------------------------------

int init_event_loop(PlixContext* context, svgml** out_placeholder) {
  if (!live(context)) return glue_error(kplix_invalid);
  if (context->cache == nullptr) {
    PlixCache* cache = create_cache(context);
    if (cache == nullptr) return kplix_no_memory;
    static_cast<void>(context_set_cache(context, cache));
  }
  void* block = glue_calloc(context, kplix_pool_app_state, 1, sizeof(PlixLoop));
  if (block == nullptr) return kplix_no_memory;
  // The object is built in pool memory, so it must be ended by an explicit destructor call and
  // glue_free, as loop_on_exit does, and not by delete.
  auto* loop = new (block) PlixLoop{};
  loop->context = context;
  static_cast<void>(context_set_loop(context, loop));
  // The placeholder is an unnamed view of size 0 that carries the context to
  // start_event_loop_with, which frees it.
  svgml* placeholder = create_view(context, "", 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
  if (placeholder == nullptr) return kplix_no_memory;
  if (out_placeholder != nullptr) *out_placeholder = placeholder;
  return 0;
}

namespace zv::plix {

int start_event_loop_with(svgml* placeholder, const char* platform, int width, int height,
                          int depth, int display_a, int display_b, void* handler_data,
                          PlixViewFunction handler, PlixViewFunction second_handler,
                          PlixViewFunction trace_hook, const char* definitions_path,
                          std::span<const char* const> view_paths) {
  // Read before the placeholder is freed, as the context can be reached only through it.
  PlixContext* context = placeholder != nullptr ? placeholder->context : nullptr;
  PlixLoop* loop = context_loop(context);
  // The loop and the cache must both point back to this context, which rejects a start before
  // init_event_loop has run.
  if (loop == nullptr || loop->context != context || context->cache == nullptr ||
      context->cache->context != context) {
    return glue_error(kplix_invalid);
  }
  // The placeholder is gone from here on, also when a later step returns an error, so the caller
  // must not use it again.
  free_view(placeholder);
  loop->flags &= ~in_loop;
  // An argument of 0x80000000 asks for the display's own value; any other number is taken as
  // given.
  const auto property = [&](int value, int number) {
    return static_cast<uint32_t>(value) == 0x80000000u ? glue_get_display_property(context, number)
                                                       : value;
  };
  width = property(width, 6);
  height = property(height, 7);
  depth = property(depth, 8);
  if (width == 0 || height == 0) return glue_error(kplix_invalid);

  loop->pointer_x = pointer_unknown;
  loop->pointer_y = pointer_unknown;
  loop->pointer_down = pointer_unknown;
  static_cast<void>(glue_set_window_position(context, 100, 100));
  static_cast<void>(glue_set_window_size(context, width, height));
  static_cast<void>(glue_set_window_name(context, platform));
  register_callbacks(context);
  static_cast<void>(context_set_handler_lookup(context, handler_by_name));
  static_cast<void>(context_set_handler_name(context, handler_name));
  loop->held_key = 0;

  // Asked again after the window has been sized. These values, not the requested ones, size the
  // graphics, the display and, where positive, the views.
  const int32_t display_width = glue_get_display_property(context, 6);
  const int32_t display_height = glue_get_display_property(context, 7);
  const int32_t display_depth = glue_get_display_property(context, 8);
  const int32_t offset_x = static_cast<uint32_t>(display_a) == 0x80000000u ? 0 : display_a;
  const int32_t offset_y = static_cast<uint32_t>(display_b) == 0x80000000u ? 0 : display_b;
  PlixDisplay* display = nullptr;
  // The display is created only on top of working graphics. Without it display stays null, the
  // views are still opened and read, and the first paint is left out.
  if (display_width > 0 && display_height > 0 &&
      create_graphics(context, display_width, display_height, display_depth, 0, 0, 0) !=
          nullptr) {
    display = create_display(context, display_width, display_height, display_depth, offset_x,
                             offset_y);
  }

  if (const auto monitor = loop_seams().monitor_start) static_cast<void>(monitor(context));

  int outermost = 0;
  // Opening and reading views can run handlers, so it happens inside a pass; the error paths below
  // call leave_loop so that in_loop does not stay set, which would make later callbacks look
  // nested.
  static_cast<void>(enter_loop(context, &outermost));
  const int32_t view_width = display_width > 0 ? display_width : width;
  const int32_t view_height = display_height > 0 ? display_height : height;
  svgml* previous = nullptr;
  if (definitions_path != nullptr && definitions_path[0] != '\0') {
    previous = open_view(nullptr, context, definitions_path, view_width, view_height,
                         definitions_flags, nullptr, reinterpret_cast<PlixViewFunction>(ignore_event),
                         nullptr, nullptr, trace_hook);
  } else {
    previous = create_view(context, "no widget.defs", view_width, view_height,
                           empty_definitions_flags, nullptr,
                           reinterpret_cast<PlixViewFunction>(ignore_event), nullptr, nullptr,
                           trace_hook);
  }
  if (previous == nullptr) {
    glue_error(kplix_not_found);
    leave_loop(context, loop, glue_get_time(context));
    return kplix_not_found;
  }
  for (const char* path : view_paths) {
    if (path == nullptr) break;
    // A ".defs" path lacks create_main_view, but the app flag alone is enough for reload_views to
    // keep it on an app reload.
    const uint32_t flags =
        create_app_view | (is_definitions_path(path) ? 0 : create_main_view);
    svgml* view = open_view(previous, context, path, view_width, view_height, flags, handler_data,
                            handler, second_handler,
                            reinterpret_cast<PlixViewFunction>(post_event), trace_hook);
    if (view == nullptr) {
      glue_error(kplix_not_found);
      leave_loop(context, loop, glue_get_time(context));
      return kplix_not_found;
    }
    previous = view;
  }
  // Reading starts only after all views are open, from the bottom up, so the definitions view
  // comes before the views that follow it.
  std::vector<svgml*> unread;
  for (svgml* v = context->view_list; v != nullptr; v = v->up) {
    if ((v->creation_flags & create_not_read) == 0) unread.push_back(v);
  }
  for (svgml* v : unread) static_cast<void>(read_view(v, 1));
  leave_loop(context, loop, glue_get_time(context));
  if (display != nullptr && context->view_list != nullptr) {
    static_cast<void>(glue_first_paint(context));
  }
  return 0;
}

}  // namespace zv::plix

int start_event_loop(svgml* placeholder, const char* platform, int width, int height, int depth,
                     int display_a, int display_b, void* handler_data, PlixViewFunction handler,
                     PlixViewFunction second_handler, PlixViewFunction trace_hook,
                     const char* definitions_path, ...) {
  std::vector<const char*> paths;
  va_list arguments;
  va_start(arguments, definitions_path);
  // The list of paths must end with a null of type const char*; a plain 0 need not have the width
  // of a pointer, and without an end the loop would read on past the arguments.
  for (const char* path = va_arg(arguments, const char*); path != nullptr;
       path = va_arg(arguments, const char*)) {
    paths.push_back(path);
  }
  va_end(arguments);
  return start_event_loop_with(placeholder, platform, width, height, depth, display_a, display_b,
                               handler_data, handler, second_handler, trace_hook,
                               definitions_path, paths);
}

// ---- Timers -----------------------------------------------------------------------------------

int set_element_timer(svgml* view, ElementOffset target, int64_t delay, void* data) {
  if (view == nullptr) return glue_error(kplix_invalid);
  PlixLoop* loop = context_loop(view->context);
  if (loop == nullptr) return glue_error(kplix_invalid);
  const int64_t due = glue_get_time(view->context) + delay;
  int match = -1;
  int free_slot = -1;
  int64_t earliest = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < static_cast<int>(kplix_element_timer_slots); ++i) {
    const PlixElementTimer& t = loop->element_timers[static_cast<size_t>(i)];
    // A slot is free only if it has neither a view nor a pending glue timer. One without a view
    // but still armed has been given up and waits for its glue timer to fire.
    if (t.view == nullptr && t.armed == 0) {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    earliest = std::min(earliest, t.due);
    if (t.view == view && t.target == target && t.data == data) match = i;
  }
  int chosen = -1;
  if (match >= 0) {
    PlixElementTimer& m = loop->element_timers[static_cast<size_t>(match)];
    // The pending glue timer cannot be moved. With one due at 1000, a new time of 1004 keeps the
    // slot, whereas 1020 is beyond the slack of 5: the old slot is given up and a free one taken.
    if (m.armed != 0 && due > m.due + timer_reuse_slack_ms) {
      m.view = nullptr;  // given up: freed when its glue timer fires
      chosen = free_slot;
    } else {
      chosen = match;
    }
  } else {
    chosen = free_slot;
  }
  // All slots are taken, counting those given up whose glue timers have yet to fire.
  if (chosen < 0) return glue_error(kplix_busy);
  PlixElementTimer& slot = loop->element_timers[static_cast<size_t>(chosen)];
  slot.due = due;
  slot.view = view;
  slot.data = data;
  slot.target = target;
  slot.armed = 0;
  // A slot that is due no later exists; its callback looks for the next earliest slot and arms it.
  if (earliest <= due) return 0;
  // A negative delay waits 0, while due keeps the time in the past and so sorts before the others.
  const auto wait = static_cast<uint32_t>(std::max<int64_t>(delay, 0));
  const int status =
      glue_set_timer(view->context, wait, loop_on_element_timer, static_cast<uint64_t>(due));
  if (status != 0) return glue_error(status);
  slot.armed = 1;
  return 0;
}

int cancel_view_timers(svgml* view) {
  if (view == nullptr) return glue_error(kplix_invalid);
  PlixLoop* loop = context_loop(view->context);
  if (loop == nullptr) return glue_error(kplix_invalid);
  for (PlixElementTimer& t : loop->element_timers) {
    // armed stays set, which keeps the slot taken until the glue timer that belongs to it has
    // fired.
    if (t.view == view) t.view = nullptr;
  }
  return 0;
}

// Sends the timer events that are due, then arms a glue timer for the earliest slot left. Since
// any firing serves all due slots, several element timers can share one glue timer.
int loop_on_element_timer(PlixContext* context, int64_t time, uint64_t due_word) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  const auto due = static_cast<int64_t>(due_word);
  // The clock passed in may lie slightly before the requested time; taking the later one makes
  // sure that the slot which asked for this call counts as due.
  const int64_t t = std::max(time, due);
  for (PlixElementTimer& slot : loop->element_timers) {
    if ((slot.view == nullptr && slot.armed == 0) || slot.due > t) continue;
    svgml* view = slot.view;
    const ElementOffset target = slot.target;
    void* data = slot.data;
    // Emptied before the event is sent, so a handler that sets the same timer again finds a free
    // slot and its new entry is not wiped afterwards.
    slot.view = nullptr;
    slot.armed = 0;
    // The view may have been freed since the timer was set, so its address is looked up in the
    // list before it is used.
    if (view != nullptr && in_view_list(context, view)) {
      static_cast<void>(send_event(view, system_endpoint, target, time_low(t), time_high(t),
                                   ev_timer, 0, 0, data));
    }
  }
  // Searched after the events, because their handlers may have set or cancelled timers.
  PlixElementTimer* earliest = nullptr;
  for (PlixElementTimer& slot : loop->element_timers) {
    if (slot.view == nullptr && slot.armed == 0) continue;
    if (earliest == nullptr || slot.due < earliest->due) earliest = &slot;
  }
  // If the earliest slot is armed already, its own glue timer will come, and a second one would
  // only be a stale wake-up.
  if (earliest != nullptr && earliest->armed == 0) {
    const auto wait = static_cast<uint32_t>(std::max<int64_t>(earliest->due - t, 0));
    if (glue_set_timer(context, wait, loop_on_element_timer,
                       static_cast<uint64_t>(earliest->due)) == 0) {
      earliest->armed = 1;
    }
  }
  if (outermost != 0) leave_loop(context, loop, t);
  return 0;
}

int loop_on_frame_timer(PlixContext* context, int64_t time, uint64_t target) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  // Only the timer that is still pending moves the frame grid and frees the way for the next one.
  // A replaced timer leaves both alone, so the newer wake-up stays in force.
  if (static_cast<int64_t>(target) == loop->pending_wakeup) {
    loop->last_frame = static_cast<int64_t>(target);
    loop->pending_wakeup = 0;
  }
  advance_views(context, loop, time);
  if (outermost != 0) leave_loop(context, loop, time);
  return 0;
}

// ---- Closing ------------------------------------------------------------------------------------

int finish_view_close(svgml* view) {
  if (view == nullptr || view->mem == nullptr) return glue_error(kplix_invalid);
  // A view already marked finished gets no second finish event, though its timers and callbacks
  // are cancelled again.
  if ((view->state & view_finished) == 0) {
    static_cast<void>(
        send_event(view, view->first, application_endpoint, time_low(glue_get_time(view->context)),
                   time_high(glue_get_time(view->context)), ev_finish, 0, 0, unset_data()));
    // Tested after the event. A view that is not closing, as in reload_views, stays unmarked and
    // goes on living.
    if ((view->state & view_closing) != 0) {
      view->state |= view_finished;
      invalidate_view(view);
    }
  }
  const int status = cancel_view_timers(view);
  cancel_view_callbacks(view);
  return status;
}

// Closes and frees every closing view at once, from the bottom up, without waiting for animations
// or deadlines as view_pass does. Returns what find_focus_view picks from the rest, or null when
// no view is left.
svgml* close_finished_views(PlixContext* context) {
  if (!live(context)) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  PlixLoop* loop = context->loop;
  for (svgml* v = context->view_list; v != nullptr;) {
    // Read before free_view, after which v must not be touched.
    svgml* next = v->up;
    if ((v->state & view_closing) != 0) {
      static_cast<void>(finish_view_close(v));
      if (loop != nullptr && loop->input_view == v) loop->input_view = nullptr;
      free_view(v);
    }
    v = next;
  }
  invalidate_window(context);
  return context->view_list != nullptr ? find_focus_view(context->view_list) : nullptr;
}

// Does the same from the top down, but repaints only if a view was freed and returns the topmost
// view left.
svgml* purge_overlay_views(PlixContext* context) {
  if (!live(context)) {
    glue_error(kplix_invalid);
    return nullptr;
  }
  PlixLoop* loop = context->loop;
  bool purged = false;
  for (svgml* v = top_of(context); v != nullptr;) {
    svgml* next = v->down;
    if ((v->state & view_closing) != 0) {
      static_cast<void>(finish_view_close(v));
      if (loop != nullptr && loop->input_view == v) loop->input_view = nullptr;
      free_view(v);
      purged = true;
    }
    v = next;
  }
  if (purged) invalidate_window(context);
  return top_of(context);
}

int post_reload_request(PlixContext* context, int code) {
  return glue_post_request(context, code);
}

// ---- Callbacks ------------------------------------------------------------------------------

int loop_on_request(PlixContext* context, int64_t time, int code) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  switch (code) {
    case request_reload_app:
    case request_reload_all:
    case request_reload_cached:
      // The application's hook goes first; a result other than 0 means that it dealt with the
      // reload, and the built-in one is skipped.
      if (context->reload_hook == nullptr || context->reload_hook(context, code) == 0) {
        reload_views(context, loop, time, code);
      }
      break;
    case request_refresh:
      if (svgml* top = top_of(context)) {
        static_cast<void>(reload_all_views(top, time_low(time), time_high(time)));
      }
      break;
    case request_redraw:
      invalidate_window(context);
      break;
    default: {
      // Other codes reach all views as signal events, from the top down. The data argument carries
      // the view's place in the stack as a number, 0 for the topmost, and is no pointer to follow.
      uintptr_t position = 0;
      for (svgml* v = top_of(context); v != nullptr; v = v->down, ++position) {
        static_cast<void>(send_event(v, system_endpoint, application_endpoint, time_low(time),
                                     time_high(time), ev_signal, code, 0,
                                     reinterpret_cast<void*>(position)));
      }
      break;
    }
  }
  if (outermost != 0) leave_loop(context, loop, time);
  return 0;
}

int loop_on_paint(PlixContext* context, int64_t) {
  PlixLoop* loop = context_loop(context);
  if (loop == nullptr) return glue_error(kplix_invalid);
  // Painting does not use enter_loop and leave_loop: it neither releases element handles nor runs
  // a pass. in_loop is set only so that handlers may make calls meant for the loop, and is put
  // back as it was found.
  const bool was_inside = (loop->flags & in_loop) != 0;
  loop->flags |= in_loop;
  static_cast<void>(paint_all_views(context->view_list));
  ++loop->frame_counter;
  if (!was_inside) loop->flags &= ~in_loop;
  return 0;
}

int loop_on_resize(PlixContext* context, int64_t time, int width, int height) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  if (auto* display = static_cast<PlixDisplay*>(context->display)) {
    // Only width and height are given; the three other values are passed as unset. Without a
    // display the resize just runs a pass.
    static_cast<void>(display_set_geometry(display, width, height,
                                           static_cast<int32_t>(kplix_coord_unset),
                                           static_cast<int32_t>(kplix_coord_unset),
                                           static_cast<int32_t>(kplix_coord_unset)));
  }
  if (outermost != 0) leave_loop(context, loop, time);
  return 0;
}

// Runs a caller's function inside the loop, so that it may use calls that check_in_loop guards,
// and passes its result back once the pass has ended.
int loop_on_call(PlixContext* context, int64_t time,
                 int (*function)(PlixContext*, int64_t, void*), void* argument) {
  if (context == nullptr || function == nullptr) return glue_error(kplix_invalid);
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  const int result = function(context, time, argument);
  if (outermost != 0) leave_loop(context, loop, time);
  return result;
}

int loop_on_app_hook(PlixContext* context, int64_t time, void* argument) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  // Stays 0 when no hook is installed.
  int result = 0;
  if (context->app_hook != nullptr) {
    result = context->app_hook(context->view_list, context->user_data, argument);
  }
  if (outermost != 0) leave_loop(context, loop, time);
  return result;
}

int loop_on_orientation(PlixContext* context, int64_t time, int orientation) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  if (const auto orientate = loop_seams().orientate) {
    // Only the topmost view is told of the new orientation.
    if (svgml* top = top_of(context)) static_cast<void>(orientate(top, orientation));
  }
  if (outermost != 0) leave_loop(context, loop, time);
  return 0;
}

// Takes the context apart in order: monitor, exit hook, user data, loop, views, display, graphics,
// cache, handles. The views go before the drawing objects and the cache, which they may still use
// while being freed.
int loop_on_exit(PlixContext* context, int64_t) {
  if (context == nullptr) return glue_error(kplix_invalid);
  // The monitor thread posts into this context: it stops before anything is freed.
  if (const auto stop = loop_seams().monitor_stop) stop(context);
  PlixLoop* loop = context_loop(context);
  // Lets the exit hook make calls that need the loop. The flag is not cleared again, as the loop
  // is destroyed below and no further pass runs.
  if (loop != nullptr) loop->flags |= in_loop;
  if (context->exit_hook != nullptr) context->exit_hook(context->view_list, context->user_data);
  if (context->user_data != nullptr) {
    // The context owns user_data, so it must come from memory that glue_free can release. The exit
    // hook above is the last to see it.
    static_cast<void>(glue_free(context, context->user_data));
    context->user_data = nullptr;
  }
  if (loop != nullptr) {
    // Detached before it is destroyed, so that code running while the views are freed finds no
    // loop instead of a dangling one.
    static_cast<void>(context_set_loop(context, nullptr));
    loop->~PlixLoop();
    static_cast<void>(glue_free(context, loop));
  }
  while (svgml* bottom = context->view_list) free_view(bottom);
  if (auto* display = static_cast<PlixDisplay*>(context->display)) {
    static_cast<void>(destroy_display(display));
  }
  if (auto* graphics = static_cast<PlixGraphics*>(context->graphics)) {
    static_cast<void>(destroy_graphics(graphics));
  }
  if (context->cache != nullptr) static_cast<void>(destroy_cache(context->cache));
  if (context->handles != nullptr) {
    static_cast<void>(free_handle_table(context->handles));
    context->handles = nullptr;
  }
  return 0;
}
