// The swipe-back button: a horizontal drag of the button's parent that follows the finger and
// activates the button once the drag completes. The gesture record lives in the button's data
// area; the capture callback and the settling timer get its address as their pointer-wide
// data word, and find it again from the button itself on every step, since the store may move
// while a step dispatches.
//
// The record is packed: data areas start 4 bytes into an 8-byte grid.

#include "plix/widgets/swipeback_button.h"

#include <algorithm>
#include <cstdlib>

#include "plix/dispatch/event_trace.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/input/input_handling.h"
#include "plix/input/loop_input.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/numbers.h"
#include "plix/model/tree_queries.h"
#include "plix/widgets/buttons.h"
#include "plix/widgets/buttons_internal.h"

namespace zv::plix {
namespace {

using namespace widgets;

// Horizontal travel that turns a press into a drag, and vertical travel that gives it up. The
// comparison is strict: after a press at x 100, x 120 is still a candidate and x 121 starts the
// drag.
constexpr int32_t start_distance = 20;
// Compared with the signed velocity, so a fast flick to the right commits even a short drag and
// one to the left does not.
constexpr int32_t commit_velocity = 500;
constexpr int32_t settle_step_ms = 10;
// Floor for the divisor in release(), which would be 0 when the samples share one time. With it,
// 10 pixels in 0 ms count as 10 * 1024 / 50 = 204.
constexpr int64_t min_velocity_span_ms = 50;

// Callers repeat this lookup after a step that can dispatch, because a pointer taken before it may
// no longer lie in the store.
SwipeGesture* gesture_of(svgml* view, ElementOffset button) {
  const uint8_t* r = record_of(view, button);
  if (r == nullptr || kind_of(r) != kind_use) return nullptr;
  return reinterpret_cast<SwipeGesture*>(data_area(view, button, swipe_data_size));
}

// The parent's horizontal position: the x translation of a group, the x of a container.
uint32_t* position_word(svgml* view, ElementOffset button) {
  const ElementOffset parent = parent_of(view, button);
  uint8_t* p = record_of(view, parent);
  if (p == nullptr) return nullptr;
  const uint32_t kind = kind_of(p);
  // A parent of another kind has no position word: reads then give 0 and writes do nothing, while
  // the gesture itself still runs.
  const char* name = kind == kind_g ? "transform" : svg_or_use(p) ? "x" : nullptr;
  if (name == nullptr) return nullptr;
  const uint32_t at = position_of(p, name);
  // Word 0 of a transform is its x translation.
  return at == unset_word ? nullptr : reinterpret_cast<uint32_t*>(p + at);
}

uint32_t read_position(svgml* view, ElementOffset button) {
  const uint32_t* word = position_word(view, button);
  if (word == nullptr) return 0;
  const uint32_t v = load_u32(reinterpret_cast<const uint8_t*>(word));
  // Unset, inherited or relative positions rest at 0.
  return transform_word_unset(v) || v == length_inherit ? 0 : v;
}

// The unit is the percent part and the number the pixel part, so 100 and -120 place the parent 120
// pixels short of its full percentage.
void write_position(svgml* view, ElementOffset button, int32_t unit, int32_t number) {
  uint32_t* word = position_word(view, button);
  if (word == nullptr) return;
  store_u32(reinterpret_cast<uint8_t*>(word), make_length(number, unit, false));
  const ElementOffset parent = parent_of(view, button);
  static_cast<void>(invalidate_render_caches(view, parent));
  static_cast<void>(glue_invalidate(view->context));
}

void arm_settling(svgml* view, ElementOffset button, SwipeGesture* g) {
  // A full timer table leaves the parent where it is until the next press.
  static_cast<void>(set_element_timer(view, button, settle_step_ms, g));
}

// The button is both source and target. Handlers may change the tree, so a caller that goes on
// using the record must look it up again.
int activate(svgml* view, ElementOffset button, int64_t time) {
  return default_widget_event(view, button, button, static_cast<uint32_t>(time),
                              static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), ev_activate,
                              0, 0, nullptr);
}

// Declared ahead because move() registers it, while its body reaches move() again through
// gesture_step().
int capture_step(svgml* view, ElementOffset element, void* data, uint32_t time_low,
                 uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* phase);

void press(svgml* view, ElementOffset button, int64_t time, int32_t x, int32_t y) {
  SwipeGesture* g = gesture_of(view, button);
  // A press that catches the parent still settling finishes that settling at once: the parent
  // jumps to its rest position and a pending activation runs now. Otherwise the new gesture would
  // take a halfway position for its rest.
  if ((g->flags & swipe_settling) != 0) {
    write_position(view, button, g->rest_unit, g->rest_number);
    g->flags &= ~swipe_settling;
    if ((g->flags & swipe_commit) != 0) {
      // Cleared before the activation, so that settle() cannot deliver the same commit a second
      // time.
      g->flags &= ~swipe_commit;
      static_cast<void>(activate(view, button, time));
      g = gesture_of(view, button);
      if (g == nullptr) return;
    }
  }
  const uint32_t rest = read_position(view, button);
  g->rest_unit = static_cast<int16_t>(length_percent(rest));
  g->rest_number = static_cast<int16_t>(length_pixels(rest));
  g->press_time = time;
  g->press_x = x;
  g->press_y = y;
  g->release_time = 0;
  g->offset = 0;
  g->velocity = 0;
  g->sample_index = 0;
  // The whole ring starts at the press, so release() finds four valid samples however few moves
  // follow, and a plain click has velocity 0.
  for (int i = 0; i < 4; ++i) {
    g->sample_time[i] = time;
    g->sample_x[i] = x;
  }
  // The busy flag has to survive, as gesture_step() is still running; the other flags of the
  // previous gesture are dropped.
  g->flags = (g->flags & swipe_busy) | swipe_pressed | swipe_candidate;
}

void move(svgml* view, ElementOffset button, int64_t time, int32_t x, int32_t y) {
  SwipeGesture* g = gesture_of(view, button);
  if ((g->flags & swipe_pressed) == 0) return;
  if ((g->flags & swipe_candidate) != 0) {
    if (std::abs(x - g->press_x) > start_distance) {
      g->flags = (g->flags & ~swipe_candidate) | swipe_dragging;
      // The anchor moves to where the drag starts, so the parent does not jump by the start
      // distance. After a press at 100 and a move to 125, a move to 135 is smoothed to (135 + 125)
      // / 2 = 130, an offset of 5.
      g->press_x = x;
      g->sample_index = 0;
      for (int i = 0; i < 4; ++i) {
        g->sample_time[i] = time;
        g->sample_x[i] = x;
      }
      // The drag is the button's from here: every pointer event comes to the capture step.
      static_cast<void>(reset_input(view));
      static_cast<void>(cancel_long_press(view->context));
      g = gesture_of(view, button);
      if (g != nullptr) static_cast<void>(add_frame_callback(view, button, g, capture_step));
    } else if (std::abs(y - g->press_y) > start_distance) {
      g->flags &= ~swipe_candidate;  // a vertical move gives the swipe up
    }
    return;
  }
  // A press given up by a vertical move stays pressed but is neither candidate nor dragging, and
  // ends here until the release.
  if ((g->flags & swipe_dragging) == 0) return;
  const int32_t smoothed = (x + g->sample_x[g->sample_index & 3]) / 2;
  // Moving left of the anchor drags the anchor along, which keeps the offset from going negative.
  // With the anchor at 125, a smoothed 115 makes the anchor 115, and a later 120 gives an offset
  // of 5 at once.
  if (smoothed < g->press_x) {
    g->press_x = smoothed;
    g->offset = 0;
  } else {
    g->offset = smoothed - g->press_x;
  }
  g->sample_index = (g->sample_index + 1) & 3;
  g->sample_time[g->sample_index] = time;
  g->sample_x[g->sample_index] = smoothed;
  write_position(view, button, g->rest_unit, g->rest_number + g->offset);
}

void release(svgml* view, ElementOffset button, int64_t time) {
  SwipeGesture* g = gesture_of(view, button);
  // The capture callback is registered when a drag starts, so a release without a drag has none to
  // cancel.
  if ((g->flags & swipe_dragging) != 0) {
    static_cast<void>(cancel_frame_callback(view, button));
    g = gesture_of(view, button);
    if (g == nullptr) return;
  }
  g->release_time = time;
  g->flags = (g->flags & ~(swipe_pressed | swipe_dragging | swipe_candidate)) | swipe_settling;
  const uint32_t newest = g->sample_index & 3;
  // In a ring of four the slot after the newest is the oldest: with the newest at 3, the oldest is
  // at 0.
  const uint32_t oldest = (newest + 1) & 3;
  const int64_t span =
      std::max(g->sample_time[newest] - g->sample_time[oldest], min_velocity_span_ms);
  // The product is taken in 64 bits before the division. A move of 60 pixels in 120 ms gives 60 *
  // 1024 / 120 = 512, just above the commit velocity.
  g->velocity = static_cast<int32_t>(
      (static_cast<int64_t>(g->sample_x[newest] - g->sample_x[oldest]) * 1024) / span);
  int32_t width = 0;
  int32_t height = 0;
  static_cast<void>(get_element_size(view, button, &width, &height));
  g = gesture_of(view, button);
  if (g == nullptr) return;
  // With a width of 320, an offset of 161 commits and 160 does not, unless the velocity does.
  if (g->offset > width / 2 || g->velocity > commit_velocity) {
    g->flags |= swipe_commit;
    // The rest position becomes 100 percent and the offset is restated from there, so the parent
    // does not jump where 100 percent equals the button's width: at width 320, an offset of 200
    // becomes -120.
    g->rest_unit = 100;
    g->rest_number = 0;
    g->offset -= width;
  }
  arm_settling(view, button, g);
}

// The gesture step of one pointer event; re-entry (from the input reset it starts) is ignored.
void gesture_step(svgml* view, ElementOffset button, int64_t time, int32_t code, int32_t x,
                  int32_t y) {
  SwipeGesture* g = gesture_of(view, button);
  if (g == nullptr || (g->flags & swipe_busy) != 0) return;
  g->flags |= swipe_busy;
  if (code == ev_mousedown) {
    press(view, button, time, x, y);
  } else if (code == ev_mousemove) {
    move(view, button, time, x, y);
  } else if (code == ev_mouseup || code == ev_contextmenu) {
    release(view, button, time);
  }
  // The step may have removed the button, so the flag is cleared through a fresh lookup.
  if ((g = gesture_of(view, button)) != nullptr) g->flags &= ~swipe_busy;
}

int capture_step(svgml* view, ElementOffset element, void*, uint32_t time_low, uint32_t time_high,
                 int32_t code, intptr_t length, intptr_t argument, void*) {
  // The registered data pointer is ignored, since the store may have moved since; the record is
  // found from the element.
  if (element == no_element || gesture_of(view, element) == nullptr) return 0;
  gesture_step(view, element, event_time(time_low, time_high), code, static_cast<int32_t>(length),
               static_cast<int32_t>(argument));
  return 0;
}

void settle(svgml* view, ElementOffset button, int64_t now) {
  SwipeGesture* g = gesture_of(view, button);
  // A press since the release owns the parent now; its own release settles again.
  if ((g->flags & swipe_settling) == 0 && (g->flags & (swipe_pressed | swipe_dragging)) != 0) {
    return;
  }
  int32_t position = 0;
  if ((g->flags & swipe_settling) != 0) {
    int32_t velocity = 0;
    const auto elapsed = static_cast<int32_t>(std::min<int64_t>(now - g->release_time, INT32_MAX));
    // The spring is evaluated from the release offset and velocity over the whole elapsed time,
    // not from the previous step, so late timers do not add up to an error. The resulting velocity
    // is not needed.
    static_cast<void>(spring_step(&position, &velocity, g->offset, g->velocity, elapsed));
  }
  // Each timer serves one step, so the next is armed here; a position of exactly 0 ends the
  // settling.
  if (position != 0) {
    write_position(view, button, g->rest_unit, g->rest_number + position);
    if ((g = gesture_of(view, button)) != nullptr) arm_settling(view, button, g);
    return;
  }
  const bool commit = (g->flags & swipe_commit) != 0;
  // Both flags go before the activation, so a gesture or timer that its handlers cause finds the
  // settling finished.
  g->flags &= ~(swipe_settling | swipe_commit);
  write_position(view, button, g->rest_unit, g->rest_number);
  if (commit) static_cast<void>(activate(view, button, now));
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::widgets;

int swipeback_button_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data) {
  if (gesture_of(view, target) == nullptr) return glue_error(kplix_invalid);
  const int64_t time = event_time(time_low, time_high);
  // Clearing the flags is enough at load, because press() fills in the rest of the record before a
  // drag can use it.
  if (code == ev_load && data == reinterpret_cast<void*>(uintptr_t{1})) {
    gesture_of(view, target)->flags = 0;
  } else if ((code >= ev_mousemove && code <= ev_longpress) || code == ev_contextmenu) {
    gesture_step(view, target, time, code, static_cast<int32_t>(length),
                 static_cast<int32_t>(argument));
  } else if (code == ev_timer) {
    settle(view, target, time);
  }
  // An activation during the step may have removed the button, so it is checked again before the
  // default widget gets the event.
  if (record_of(view, target) == nullptr) return glue_error(kplix_invalid);
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

namespace zv::plix {

SwipeGesture* swipe_gesture(svgml* view, ElementOffset button) { return gesture_of(view, button); }

}  // namespace zv::plix
