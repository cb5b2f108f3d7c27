// The baseview's motion: presses, drags and releases become offset changes, the pointer is
// captured while the content is dragged, throws come from the touch history, a scroll comes to
// rest free or snapped, overscroll is limited or resisted, a critically damped spring runs on
// 10 ms element timers, and setvalue scrolls to an index, animated or at once.
//
// The spring is computed in closed form from its last start (offset, velocity, time stamp), so
// a late or missed timer adds no error; timers are re-armed relative to the event time.

#include <algorithm>
#include <cstdlib>

#include "plix/baseview/baseview.h"
#include "plix/baseview/baseview_internal.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/event_trace.h"
#include "plix/dispatch/widget_types.h"
#include "plix/geometry/element_geometry.h"
#include "plix/input/input_handling.h"
#include "plix/input/loop_input.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"

namespace zv::plix::baseview {
namespace {

// A press has to travel more than 20 px before it becomes a drag, and release() treats a drag of
// less than 20 px as no movement at all.
constexpr int32_t drag_threshold = 20;
constexpr int64_t step_ms = 10;

int32_t along(const BaseviewState& s, int32_t x, int32_t y) { return s.vertical() ? y : x; }
int32_t across(const BaseviewState& s, int32_t x, int32_t y) { return s.vertical() ? x : y; }
int32_t sign(int32_t v) { return (v > 0) - (v < 0); }

// The time stamp arrives as two 32-bit halves and is joined into the 64-bit event time that the
// spring and the timers calculate with.
int capture_callback(svgml* view, ElementOffset element, void*, uint32_t time_low,
                     uint32_t time_high, int32_t code, intptr_t x, intptr_t y, void* data) {
  BaseviewState* state = state_of(view, element, false);
  if (state == nullptr) return kplix_invalid;
  const Baseview b{view, element, static_cast<int64_t>(uint64_t{time_high} << 32 | time_low),
                   state};
  return pointer(b, code, static_cast<int32_t>(x), static_cast<int32_t>(y), data);
}

// Takes the pointer: every view's input is reset (the baseview's own pointer handling ignores
// the release that brings), a pending long press is cancelled and the callback registered.
void capture(const Baseview& b) {
  static_cast<void>(reset_input(b.view));
  static_cast<void>(cancel_long_press(b.view->context));
  static_cast<void>(add_frame_callback(b.view, b.element, nullptr, capture_callback));
}

// The offset and the current part's anchor move together.
void move_offset(BaseviewState& s, int32_t by) {
  s.offset += by;
  // unset is a marker, not a coordinate; adding to it would make it look like a real anchor.
  if (s.anchor_coord != unset) s.anchor_coord += by;
}

void reduce_offset(BaseviewState& s) {
  if (!s.cyclic() || s.total <= 0) return;
  move_offset(s, reduce_cyclic(s.offset, s.total) - s.offset);
}

void arm_timer(const Baseview& b, int64_t delay) {
  // timer_step can ask for a negative delay when a step took longer than the interval, so such a
  // timer is armed for 0 instead.
  static_cast<void>(set_element_timer(b.view, b.element, std::max<int64_t>(delay, 0), nullptr));
}

// After a programmatic scroll the item at the start edge becomes the current part.
void reset_current_part(const Baseview& b) {
  set_current_part(b, no_element, 0, 0);
  static_cast<void>(layout(b, 0x500, 3));
  hit_test(b, 0, 0, part_by_program);
}

// Blocks re-entry: events that arrive while pointer() is at work, such as those caused by the
// input reset in capture(), are ignored. The destructor clears the flag on every return path.
class InPointer {
 public:
  explicit InPointer(BaseviewState& s) : m_s(s) { m_s.set(in_pointer); }
  ~InPointer() { m_s.clear(in_pointer); }
  InPointer(const InPointer&) = delete;
  InPointer& operator=(const InPointer&) = delete;

 private:
  BaseviewState& m_s;
};

}  // namespace

// Returns the amount to add to an offset outside lower..upper. Rules 2 and 4 stop hard at the
// start, 2 and 3 at the end, and rule 5 resists; other rules leave the offset alone.
int32_t overscroll_correction(uint8_t rule, bool cyclic, int32_t lower, int32_t upper,
                              int32_t viewport, int32_t offset) {
  if (cyclic) return 0;
  const bool hard_start = rule == 2 || rule == 4;
  const bool hard_end = rule == 2 || rule == 3;
  if (offset > upper) {
    if (hard_start) return upper - offset;
    if (rule == 5) {
      const int64_t o = int64_t{offset} - upper;
      if (o > viewport) return upper + viewport / 2 - offset;
      // With a viewport of 400, an overshoot of 100 gives -(5000 / 400) = -12, so 88 remain
      // visible. At 400 exactly 200 remain, which meets the fixed half viewport used beyond that.
      // A zero viewport is caught by the test above and never reaches this division.
      return static_cast<int32_t>(-(o * o / 2) / viewport);
    }
  } else if (offset < lower) {
    if (hard_end) return lower - offset;
    if (rule == 5) {
      const int64_t o = int64_t{lower} - offset;
      if (o > viewport) return static_cast<int32_t>(o - viewport / 2);
      return static_cast<int32_t>((o * o / 2) / viewport);
    }
  }
  return 0;
}

// Finds where a scroll would rest. Distances are negated offsets, so they grow towards the end of
// the content; a positive throw therefore reduces the distance. The result carries the resting
// distance together with the item chosen there.
int snap_target(const Baseview& b, int32_t distance, int32_t thrown, uint8_t snapping,
                SnapTarget* out) {
  if (metrics(b) != 0) return kplix_invalid;
  const BaseviewState& s = b.s();
  const int32_t count = s.count, total = s.total, lower = s.lower, upper = s.upper;
  const int32_t viewport = viewport_extent(b);
  const int32_t middle = s.centred() ? viewport / 2 : 0;
  int32_t a = distance, throw_left = thrown;
  // Normally the throw is simply part of the distance. For a one-part throw it is kept apart and
  // only decides whether to step to a neighbouring item.
  if (!s.one_part_throw()) {
    a -= throw_left;
    throw_left = 0;
  }
  int32_t f = a, base = 0;
  if (s.cyclic() && total > 0) {
    f = a % total;
    // f is the place within one round and base the whole rounds taken off. With total 1000, upper
    // 0 and a = -300, f becomes 700 and base -1000, so base + f is still -300.
    if (f < -upper) f += total;
    base = a - f;
  }
  // The limits swap and change sign because distances are negated offsets: lower -600 and upper 0
  // allow 0 to 600. If the range is inverted, the start limit wins.
  if (!s.cyclic()) f = std::max(std::min(f, -lower), -upper);
  const int32_t t = f;
  int32_t q = f + middle;
  bool wrapped = false;
  if (total > 0 && q > total) {
    q %= total;
    wrapped = true;
    if (snapping != 1) base += total;
  }
  Measure m = measure(b, unset, q);
  // The item found can override the requested snapping through the tens digit of its mode.
  if (tens_digit(m.mode) == 2) snapping = 1;
  if (tens_digit(m.mode) == 3) snapping = 2;
  int32_t h = m.index, p = m.position, e = m.extent;
  ElementOffset part = m.part;
  // Without wrapping, no step is tried from the last item or from one that reaches past the probe
  // point at the end limit.
  if (count >= 2 && (s.cyclic() || (h < count - 1 && middle - lower >= p + e))) {
    int32_t k = h;
    if (s.centred()) {
      const int32_t shifted = wrapped ? t - total : t;
      // How far the viewport's middle lies inside the item. With 150 inside an item of 200, a
      // throw below -50 passes its end and selects the next item, and one above 150 passes its
      // start and selects the previous one. Without a one-part throw throw_left is 0 and the item
      // stays.
      const int32_t inside = viewport / 2 + shifted - p;
      if (throw_left < 0) {
        if (throw_left < inside - e) k = h + 1;
      } else if (throw_left > std::max(inside, 0) && (s.cyclic() || h > 0)) {
        k = h - 1;
      }
    } else if ((t - throw_left) - p > (p + e) - (t - throw_left)) {
      // The nearer edge wins: for an item from 100 to 200, a distance of 160 moves on to the next
      // item, while 150 is a tie and stays.
      k = h + 1;
    }
    if (k != h) {
      // The second remainder handles negative indexes: with 5 items, -1 becomes 4 and 5 becomes 0.
      const int32_t wrapped_index = ((k % count) + count) % count;
      const Measure stepped = measure(b, wrapped_index, unset);
      // A step across the seam lands in the neighbouring round, so base changes by one total;
      // otherwise the target would lie almost a full round away.
      if (k > h && stepped.index == 0) base += total;
      if (k < h && stepped.index == count - 1) base -= total;
      h = stepped.index;
      p = stepped.position;
      e = stepped.extent;
      part = stepped.part;
    }
  }
  if (snapping == 1) {
    out->distance = t + base;
  } else if (!s.cyclic() && (t >= -lower || t <= -upper)) {
    // At either limit the content rests exactly there, even when no item edge lines up with it.
    out->distance = t;
  } else {
    // Centring puts the item's middle on the viewport's middle: position 300, extent 100 and
    // viewport 400 give 300 + 50 - 200 = 150.
    out->distance = s.centred() ? base + p + e / 2 - viewport / 2 : base + p;
  }
  out->index = h;
  out->part = part;
  return 0;
}

// Returns how far the content still is from the stored offset, which already holds the target.
// While the spring runs, its start values stay untouched; they are rewritten only on a crossing, a
// freeze or at rest.
int32_t advance_spring(const Baseview& b, uint32_t* options) {
  BaseviewState& s = b.s();
  int32_t x = 0, v = 0;
  // An event older than the stamp counts as no time passed, and the upper bound keeps the value
  // within 32 bits.
  const auto elapsed = static_cast<int32_t>(std::clamp<int64_t>(b.time - s.stamp(), 0, 1 << 30));
  static_cast<void>(spring_step(&x, &v, s.spring_x, s.spring_v, elapsed));
  *options &= ~opt_commit;
  if (s.one_part_throw() && sign(x) != 0 && sign(x) == -sign(s.spring_x)) {
    // The content crossed its target: it stops there.
    s.spring_x = 0;
    // The running flag stays set here; ending the run is left to a later pass that finds both x
    // and v at zero.
    s.spring_v = 0;
    return 0;
  }
  if ((x != 0 || v != 0) && (*options & opt_freeze) == 0) return x;
  s.clear(spring_running | spring_program);
  move_offset(s, x);
  // After a freeze x is in the offset and also kept here, so spring_x - offset still yields the
  // distance of the interrupted target. release() relies on this.
  s.spring_x = x;
  s.spring_v = v;
  s.set_stamp(b.time);
  if (x == 0 && v == 0) *options |= opt_commit;
  // The stored offset now includes x: the pass shows it as the stored offset, but this pass
  // read the offset before the move.
  return x;
}

int pointer(const Baseview& b, int32_t code, int32_t x, int32_t y, void* data) {
  BaseviewState& s = b.s();
  if (s.has(paused) || s.has(in_pointer)) return 0;
  const InPointer guard(s);
  // A context menu event counts as a press here and as a release at the end, so one call goes
  // through both.
  if (code == ev_mousedown || code == ev_contextmenu) {
    s.clear(never_pressed);
    s.set(pressed);
    if (!s.has(spring_running)) {
      s.set(began_at_rest);
    } else if (!s.has(dragging)) {
      // Touching moving content stops it and drags at once.
      capture(b);
      s.set(dragging);
    }
    s.anchor_x = s.pointer_x = x;
    s.anchor_y = s.pointer_y = y;
    static_cast<void>(layout(b, 0x262, 3));
    int32_t bx = 0, by = 0, bw = 0, bh = 0;
    if (element_bounds(b.view, b.element, &bx, &by, &bw, &bh) == 0) {
      hit_test(b, x - bx, y - by, 0);
    }
  }
  // A release without usable data is placed at the anchor, which makes the movement zero and so
  // also drops any throw.
  if (code == ev_mouseup && data == kplix_data_unset) {
    x = s.anchor_x;
    y = s.anchor_y;
  }
  if (code == ev_mousemove && data == reinterpret_cast<void*>(uintptr_t{1}) &&
      s.has(never_pressed)) {
    // The finger was down before the baseview saw a press.
    capture(b);
    s.anchor_x = s.pointer_x = x;
    s.anchor_y = s.pointer_y = y;
    s.set(pressed | dragging);
    s.clear(began_at_rest | never_pressed);
  }
  if ((code == ev_mousemove || code == ev_mouseup) && s.has(pressed) && s.has(began_at_rest)) {
    const int32_t m = along(s, x, y) - along(s, s.anchor_x, s.anchor_y);
    const int32_t k = across(s, x, y) - across(s, s.anchor_x, s.anchor_y);
    // A mainly crosswise movement gives up the drag for this press: with began_at_rest cleared,
    // later moves no longer reach this test.
    if (std::abs(k) > drag_threshold && std::abs(k) > std::abs(m)) {
      s.clear(began_at_rest);
    } else if (std::abs(m) > drag_threshold) {
      if (!s.has(dragging)) capture(b);
      s.set(dragging);
      s.clear(began_at_rest);
      // The anchor follows to 20 px behind the pointer, so the content starts without a jump.
      const int32_t step = m > 0 ? drag_threshold : -drag_threshold;
      (s.vertical() ? s.anchor_y : s.anchor_x) += step;
      // At a movement of 25 the anchor advances by 20, so the content first moves by 5.
      s.pointer_x = s.anchor_x;
      s.pointer_y = s.anchor_y;
    }
  }
  if (code == ev_mousemove && s.has(pressed) && s.has(dragging)) {
    s.pointer_x = x;
    s.pointer_y = y;
    static_cast<void>(layout(b, 0x2e, 3));
  }
  // Presses that never became a drag end here too, because release() also has to settle content
  // and clear the flags.
  if ((code == ev_mouseup || code == ev_contextmenu) && s.has(pressed)) return release(b, x, y);
  return 0;
}

int release(const Baseview& b, int32_t x, int32_t y) {
  BaseviewState& s = b.s();
  static_cast<void>(layout(b, 0x32, 3));
  s.clear(pressed);
  // Saved before the branches below clear them: a scroll stopped by touch must still settle, even
  // if the finger did not move.
  const int32_t previous_x = s.spring_x, previous_v = s.spring_v;
  int32_t velocity = 0, moved = 0;
  const bool was_dragging = s.has(dragging);
  if (was_dragging) {
    s.pointer_x = x;
    s.pointer_y = y;
    int32_t vx = 0, vy = 0;
    static_cast<void>(get_touch_velocity(b.view, &vx, &vy));
    velocity = s.vertical() ? vy : vx;
    moved = along(s, x, y) - along(s, s.anchor_x, s.anchor_y);
    if (std::abs(moved) < drag_threshold) {
      // Too short a drag discards both the throw and the rest of an interrupted scroll.
      s.spring_x = s.spring_v = 0;
      velocity = 0;
    } else if (std::abs(s.spring_x) >= drag_threshold && sign(s.spring_x) == sign(moved)) {
      // A positive spring_x means the content was travelling towards smaller offsets, so a
      // movement of the same sign went against it and the old target is dropped. Otherwise it is
      // kept and the drag adds to it: target distance 300 and a movement of -50 give 350.
      s.spring_x = s.spring_v = 0;
    }
  } else {
    s.spring_x = s.spring_v = 0;
  }
  move_offset(s, moved);
  if (was_dragging) {
    static_cast<void>(cancel_frame_callback(b.view, b.element));
    s.clear(dragging);
  }
  reduce_offset(s);
  SnapTarget target;
  if (snap_target(b, s.spring_x - s.offset, fling_distance(velocity), s.snapping(), &target) != 0) {
    return glue_error(kplix_invalid);
  }
  const int32_t viewport = viewport_extent(b);
  // Applied after the target is chosen but before spring_x is taken, so the way back starts from
  // the limited offset and not from the raw drag distance.
  move_offset(
      s, overscroll_correction(s.overscroll(), s.cyclic(), s.lower, s.upper, viewport, s.offset));
  s.value = target.index;
  if (moved != 0 || previous_x != 0 || previous_v != 0) {
    const int32_t stored = -target.distance;
    // The offset jumps to the target and the spring holds the difference: offset -250 with target
    // distance 300 stores -300 and spring_x 50, so the content still starts at -250. The anchor
    // shifts by the same amount as the offset.
    s.spring_x = s.offset - stored;
    s.spring_v = velocity;
    s.offset = stored;
    if (s.anchor_coord != unset) s.anchor_coord -= s.spring_x;
  }
  s.clear(pressed | began_at_rest | never_pressed);
  if (s.spring_x != 0 || s.spring_v != 0) {
    s.set(spring_running);
    s.set_stamp(b.time);
    static_cast<void>(layout(b, 0x22, 3));
    arm_timer(b, step_ms);
    return 0;
  }
  return layout(b, 0xa3, 3);
}

int timer_step(const Baseview& b) {
  BaseviewState& s = b.s();
  // While paused no steps run; resuming arms the timer again.
  if (!s.has(spring_running) || s.has(paused)) return 0;
  static_cast<void>(layout(b, 0x22, 3));
  // Read again because the pass may have brought the spring to rest.
  if (s.has(spring_running)) {
    // Time already spent since the event is deducted: an event at 1000 handled at 1004 gets a
    // delay of 6.
    arm_timer(b, b.time - glue_get_time(b.view->context) + step_ms);
    return 0;
  }
  reduce_offset(s);
  return layout(b, 0xab, 3);
}

int scroll_to(const Baseview& b, int32_t index, intptr_t options) {
  BaseviewState& s = b.s();
  if (s.has(paused)) return 0;
  if (index == unset) {
    set_selection(b, no_element, unset, options);
    return 0;
  }
  int32_t x = 0, v = 0;
  const bool was_running = s.has(spring_running);
  if (was_running) {
    const auto elapsed = static_cast<int32_t>(std::clamp<int64_t>(b.time - s.stamp(), 0, 1 << 30));
    // The position and speed at this moment are taken before the layout pass, since the new spring
    // must continue from them.
    static_cast<void>(spring_step(&x, &v, s.spring_x, s.spring_v, elapsed));
    static_cast<void>(layout(b, 0x122, 3));
  }
  if (metrics(b) != 0) return glue_error(kplix_invalid);
  const int32_t count = s.count, total = s.total;
  const int32_t viewport = viewport_extent(b);
  int32_t i = 0;
  if (s.cyclic()) {
    i = count > 0 ? ((index % count) + count) % count : 0;
  } else {
    i = std::max(index, 0);
  }
  const Measure m = measure(b, i, unset);
  int32_t c = s.centred() ? m.position + m.extent / 2 - viewport / 2 : m.position;
  if (!s.cyclic() && (c > -s.lower || c < -s.upper)) {
    SnapTarget limit;
    // A target beyond the limits is replaced by the resting place at that limit, so the stored
    // value names the item reached there and not the one requested.
    if (snap_target(b, c > -s.lower ? -s.lower : -s.upper, 0, s.snapping(), &limit) != 0) {
      return glue_error(kplix_invalid);
    }
    c = limit.distance;
    i = limit.index;
  }
  s.value = i;
  // Under a finger only the value changes; the content is not pulled away.
  if (s.has(pressed)) return 0;
  const int32_t target = -c;
  int32_t moved = target - s.offset;
  if ((options & 2) != 0) {
    s.offset = s.cyclic() ? reduce_cyclic(target, total) : target;
    s.spring_x = s.spring_v = 0;
    s.clear(spring_running | spring_program);
    reset_current_part(b);
    return layout(b, 0x1ab, options);
  }
  if (s.cyclic() && total > 0) {
    // Takes the shorter way round: with total 1000, a movement of -700 becomes 300.
    if (moved < -total / 2) {
      moved += total;
    } else if (moved > total / 2) {
      moved -= total;
    }
    if (was_running && x > 0 && moved > 0 && moved < x) moved += total;
    if (was_running && x < 0 && moved < 0 && moved > x) moved -= total;
  }
  s.offset += moved;
  if (s.cyclic()) s.offset = reduce_cyclic(s.offset, total);
  reset_current_part(b);
  // Keeps the visible position: the offset grew by moved, so the spring gives up the same amount.
  // With x = 100 and moved = -300 it starts at 400, and v carries on the current speed.
  s.spring_x = x - moved;
  s.spring_v = v;
  s.set_stamp(b.time);
  s.set(spring_running | spring_program);
  if (s.spring_x != 0 || s.spring_v != 0) {
    // A scroll already under way has its timer armed, so a second one is not started.
    if (!was_running) arm_timer(b, step_ms);
    return layout(b, 0x162, options);
  }
  return layout(b, 0x1a2, options);
}

void pause(const Baseview& b) {
  BaseviewState& s = b.s();
  if (s.has(paused)) return;
  s.set(paused);
  // While paused the stamp holds elapsed time instead of a start time. Started at 1000 and paused
  // at 1040 it holds 40; resuming at 5000 makes it 4960, so the spring continues at 40 ms. A
  // second pause must not repeat the subtraction, hence the check above.
  s.set_stamp(b.time - s.stamp());
}

void resume(const Baseview& b) {
  BaseviewState& s = b.s();
  if (!s.has(paused)) return;
  s.set_stamp(b.time - s.stamp());
  s.clear(paused);
  if (s.has(spring_running)) arm_timer(b, step_ms);
  // pointer() ignores events while paused, so the end of a press may have gone unnoticed; it is
  // released at the last known position.
  if (s.has(pressed)) static_cast<void>(release(b, s.pointer_x, s.pointer_y));
}

}  // namespace zv::plix::baseview

using namespace zv::plix;
using namespace zv::plix::baseview;

// Starts a drag without a press or the threshold: the next move scrolls directly from x, y. A null
// view, absent state or an element that is not a baseview is rejected.
int baseview_begin_drag(svgml* view, ElementOffset element, int32_t x, int32_t y) {
  if (view == nullptr) return glue_error(kplix_invalid);
  BaseviewState* state = state_of(view, element, false);
  if (state == nullptr || state->flags == 0x80000000u || !is_baseview(view, element)) {
    return glue_error(kplix_invalid);
  }
  static_cast<void>(reset_input(view));
  static_cast<void>(cancel_long_press(view->context));
  // An element already being dragged has its callback registered.
  if (!state->has(dragging)) {
    static_cast<void>(add_frame_callback(view, element, nullptr, capture_callback));
  }
  state->anchor_x = state->pointer_x = x;
  state->anchor_y = state->pointer_y = y;
  state->set(pressed | dragging);
  state->clear(began_at_rest);
  return 0;
}

// Averages over the whole touch ring: slot n is taken as the newest entry and the slot after it as
// the oldest. The result is in pixels per 1024 time units, so 30 px in 60 gives 512.
int get_touch_velocity(svgml* view, int32_t* vx, int32_t* vy) {
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  const auto& history = loop->touch_history;
  const uint32_t n = loop->touch_index % history.size();
  const uint32_t o = (n + 1) % history.size();
  // Unsigned subtraction keeps the difference right when the 32-bit time wraps; a zero or negative
  // span yields no velocity.
  const auto dt = static_cast<int32_t>(static_cast<uint32_t>(history[n].time) -
                                       static_cast<uint32_t>(history[o].time));
  int32_t x = 0, y = 0;
  if (dt > 0) {
    x = static_cast<int32_t>(int64_t{history[n].x - history[o].x} * 1024 / dt);
    y = static_cast<int32_t>(int64_t{history[n].y - history[o].y} * 1024 / dt);
    // Slow drift is no throw: 5 px in 60 gives 85 and becomes 0.
    if (x > -100 && x < 100) x = 0;
    if (y > -100 && y < 100) y = 0;
  }
  if (vx != nullptr) *vx = x;
  if (vy != nullptr) *vy = y;
  return 0;
}
