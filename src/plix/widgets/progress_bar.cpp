// The built-in progress bars. The parts are looked up again every time the value is shown,
// so a part the application adds or removes later counts from then on.

#include "plix/widgets/progress_bar.h"

#include <algorithm>
#include <cstring>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix {
namespace {

// find_element: any descendant, and a named child (not inside another named element).
constexpr uint32_t find_any = 4, find_named_child = kplix_find_unnamed_only;

// Returns null both for a missing element and for one of the wrong kind, so callers need a single
// test.
uint8_t* bar_record(svgml* view, ElementOffset at) {
  uint8_t* r = record_of(view, at);
  return svg_or_use(r) ? r : nullptr;
}

// A length of that many percent of the parent, no pixels.
uint32_t percent_length(int32_t percent) { return (static_cast<uint32_t>(percent) & 0xFFF) << 16; }

// Integer division drops the fraction: 25 gives 90 and 33 gives 118. Callers pass 0 to 100, so the
// angle fits 16 bits.
int16_t forward_angle(int32_t percent) { return static_cast<int16_t>(percent * 360 / 100); }
// Backward arcs start at a whole turn and shrink to nothing at completion.
int16_t backward_angle(int32_t percent) {
  // 0 gives -360, 25 gives -270 and 100 gives 0.
  return static_cast<int16_t>(-360 * (100 - percent) / 100);
}

// The value is passed untyped, so the caller must point at the size the attribute expects: 32 bits
// for a length, 16 for an angle. The handle is held just for this call and must be released.
// Failures are dropped.
void set_attribute(svgml* view, ElementOffset at, const char* name, const void* value) {
  const ElementHandle handle = acquire_element_handle(view, at);
  if (handle == 0) return;
  static_cast<void>(set_element_attribute(view, handle, attribute_number(name), value));
  static_cast<void>(release_element_handle(view, handle));
}

// What a part needs to know to show the value. The percentage is already clamped, and the
// direction matters to arcs and angle animations, not to widths.
struct Shown {
  int32_t percent;
  bool backward;
};

// Moves the animation part towards the value and starts it.
void show_by_animation(svgml* view, ElementOffset animation, Shown shown, int64_t time) {
  const uint8_t* r = checked_record(view, animation);
  if (r == nullptr) return;
  // The kind of animation tells what it drives: a length animation gets a percentage width, a
  // short one an angle.
  if (kind_of(r) == kind_length_animation) {
    const uint32_t to = percent_length(shown.percent);
    set_attribute(view, animation, "to", &to);
  } else if (kind_of(r) == kind_short_animation) {
    const int16_t to =
        shown.backward ? backward_angle(shown.percent) : forward_angle(shown.percent);
    set_attribute(view, animation, "to", &to);
  }
  // The animation starts at the time of the event that brought the value. One of another kind is
  // started too, with its "to" unchanged.
  static_cast<void>(trigger_animations(view, animation, time, ev_custom, 0));
}

// Sets the part at once, without an animation. Parts of kinds not listed are left alone.
void show_on_part(svgml* view, ElementOffset part, Shown shown) {
  const uint8_t* r = checked_record(view, part);
  if (r == nullptr) return;
  const uint32_t kind = kind_of(r);
  if (kind == kind_rect || kind == kind_gradient_rect || kind == kind_svg || kind == kind_use) {
    const uint32_t width = percent_length(shown.percent);
    set_attribute(view, part, "width", &width);
  } else if (kind == kind_arc) {
    const int16_t sweep =
        shown.backward ? backward_angle(shown.percent) : forward_angle(shown.percent);
    set_attribute(view, part, "sweep-angle", &sweep);
  } else if (kind == kind_gradient_arc) {
    // A gradient arc takes the forward sweep in either mode, so 50 gives 180.
    const int16_t sweep = forward_angle(shown.percent);
    set_attribute(view, part, "sweep-angle", &sweep);
  }
}

// Shows the value stored in the bar, so it must be stored before this call. An unset value shows
// nothing. The first part found is the only one changed, and an animation takes precedence over
// the rectangle, the rectangle over the arc.
void apply_value(svgml* view, ElementOffset bar, int64_t time) {
  const uint8_t* r = bar_record(view, bar);
  if (r == nullptr) return;
  const int32_t value = field_value(r, at_value);
  if (value == unset) return;
  // An unset mode counts as 1, which is forward and without collapse.
  const int32_t mode = field_value(r, at_mode) == unset ? 1 : field_value(r, at_mode);
  const Shown shown{std::clamp(value, 0, 100), mode % 10 == 2};
  if (const ElementOffset animation = find_element(view, bar, 0, find_any, 0, "progress-anim");
      animation != no_element) {
    show_by_animation(view, animation, shown, time);
    return;
  }
  for (const char* name : {"progress-rect", "progress-arc"}) {
    if (const ElementOffset part = find_element(view, bar, 0, find_named_child, 0, name);
        part != no_element) {
      show_on_part(view, part, shown);
      return;
    }
  }
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;

// A new value is stored, may start the collapse animations, and is then shown. The second load
// pass shows the initial value the same way. Except for mousemove, a valid bar's events then go on
// to the default widget.
int progress_bar_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  uint8_t* bar = bar_record(view, target);
  if (bar == nullptr) return glue_error(kplix_invalid);
  if (code == ev_mousemove) return 0;
  const auto time = static_cast<int64_t>(uint64_t{time_high} << 32 | time_low);
  if (code == ev_setvalue) {
    // The number is carried in the pointer itself, so data must not be dereferenced here.
    const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    // Stored unclamped: after a setvalue of 150 the field holds 150 while the part shows 100.
    store_u32(bar + at_value, static_cast<uint32_t>(value));
    const int32_t mode = field_value(bar, at_mode) == unset ? 1 : field_value(bar, at_mode);
    // Mode 21 is a forward bar that collapses: the tens digit is 2, and any value from 100 up
    // starts the animations.
    if ((mode / 10) % 10 == 2 && value > 99) {
      static_cast<void>(trigger_animations(view, target, time, ev_collapse, 0));
    }
    apply_value(view, target, time);
  } else if (code == ev_load && data == reinterpret_cast<void*>(uintptr_t{2})) {
    // Waiting for the second pass lets the first one finish before parts are looked up and
    // changed.
    apply_value(view, target, time);
  } else if (code == ev_getvalue && data != nullptr) {
    const int32_t value = field_value(bar, at_value);
    // The answer is copied out as four bytes, so the receiver's buffer need not be aligned. A null
    // pointer is skipped.
    std::memcpy(data, &value, sizeof value);
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

namespace zv::plix {

void add_progress_bar_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "progress-bar", progress_bar_event);
}

}  // namespace zv::plix
