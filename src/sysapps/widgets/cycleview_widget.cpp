/*
 * Shows a column of items as an endless ring, one slot high, and scrolls forward from one to the
 * next with a spring. cycleview_event() turns keys, clicks and value events into select(), which
 * stores a target index, a start time, an offset and a velocity. Timer events run tick(), which
 * computes the spring from those values and has lay_out() write each item's y. The state lives in
 * the widget's data area, which initialise() must fill before the other steps read it. Items have
 * their own handler, which hides those with nothing to show.
 */
#include "sysapps/widgets/cycleview_widget.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "plix/api/public_api.h"
#include "plix/baseview/baseview.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "sysapps/widgets/button_records.h"

// A namespace of its own: the widget files compile together in one batch.
namespace zv::sysapps::cycleview {
namespace {

using namespace zv::sysapps::buttons;
using zv::plix::load_u16;
using zv::plix::load_u32;
using zv::plix::store_u32;

constexpr const char* view_type = "cycleview";
constexpr const char* item_type = "cycleview-item";
// The data size an element has to provide; the fields below use the first 32 bytes.
constexpr int16_t record_size = 48;
constexpr uint32_t running = 0x2;
constexpr int64_t tick_ms = 10;
// Byte of an element record that holds its display keyword.
constexpr uint8_t display_byte = 29;

// Byte positions of the record's fields.
enum Field : uint32_t {
  f_flags = 0,
  f_count = 4,
  // A 64-bit time in ms, stored as two words with the low one first, so the next field starts at
  // 16.
  f_start = 8,
  f_offset = 16,
  // In 1/1024 pixel per ms, while the offset is in whole pixels.
  f_velocity = 20,
  // The target of the scroll. It may run past the last item while moving, and tick() folds it back
  // at rest.
  f_index = 24,
  // Position in the item list of the centred item last announced, or the unset word for none.
  f_centre = 28,
};

// The record is looked up again for every access: notices may dispatch and move the store.
int32_t get(svgml* view, ElementOffset cv, Field f) {
  const uint8_t* d = data_area(view, cv, record_size);
  // Reads as 0 when the data area is gone; put() then writes nothing.
  return d != nullptr ? static_cast<int32_t>(load_u32(d + f)) : 0;
}
void put(svgml* view, ElementOffset cv, Field f, int32_t value) {
  if (uint8_t* d = data_area(view, cv, record_size)) store_u32(d + f, static_cast<uint32_t>(value));
}
int64_t start_time(svgml* view, ElementOffset cv) {
  const uint8_t* d = data_area(view, cv, record_size);
  if (d == nullptr) return 0;
  return static_cast<int64_t>(uint64_t{load_u32(d + f_start + 4)} << 32 | load_u32(d + f_start));
}
void put_start_time(svgml* view, ElementOffset cv, int64_t t) {
  put(view, cv, f_start, static_cast<int32_t>(static_cast<uint64_t>(t) & 0xFFFFFFFFu));
  put(view, cv, static_cast<Field>(f_start + 4), static_cast<int32_t>(static_cast<uint64_t>(t) >> 32));
}
bool is_running(svgml* view, ElementOffset cv) { return (get(view, cv, f_flags) & running) != 0; }

// The items in document order.
std::vector<ElementOffset> items_of(svgml* view, ElementOffset cv) {
  std::vector<ElementOffset> items;
  const uint8_t* c = record_of(view, cv);
  if (c == nullptr) return items;
  const ElementOffset end = cv + load_u32(c + zv::plix::at_total);
  for (ElementOffset at = cv + load_u16(c + zv::plix::at_length); at < end;) {
    const uint8_t* r = zv::plix::checked_record(view, at);
    if (r == nullptr) break;
    const uint32_t kind = kind_of(r);
    // Subtrees that are not drawn are passed over whole, so items inside them are not counted.
    bool skip = kind == zv::plix::kind_defs || kind == zv::plix::kind_symbol ||
                kind == zv::plix::kind_mask;
    if (!skip && svg_or_use(r)) {
      if (get_display_mode(view, at) == zv::plix::kw_none) {
        skip = true;
      } else if (std::strcmp(type_name(view, r), item_type) == 0) {
        items.push_back(at);
        // An item's contents are skipped too, so an item nested in another does not count.
        skip = true;
      }
    }
    // The total length jumps over a subtree, the record's own length steps into it.
    const uint32_t step = skip ? load_u32(r + zv::plix::at_total) : load_u16(r + zv::plix::at_length);
    at += step > zv::plix::record_header_size ? step : zv::plix::record_header_size;
  }
  return items;
}

int32_t slot_height(svgml* view, ElementOffset cv) {
  int32_t width = 0;
  int32_t height = 0;
  // An unknown size counts as height 0, for which lay_out() does not repeat items.
  return get_widget_size(view, cv, &width, &height) == 0 ? height : 0;
}

void notify(svgml* view, ElementOffset cv, ElementOffset to, int32_t code, intptr_t length,
            intptr_t argument, int32_t data) {
  const int64_t now = glue_get_time(view->context);
  static_cast<void>(post_event(view, cv, to, static_cast<uint32_t>(now & 0xFFFFFFFF),
                               static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32), code,
                               length, argument, data_word(data)));
}

// Places the items for a scroll offset of x pixels and finds the centred one; with notices
// a change of the centre is told.
void lay_out(svgml* view, ElementOffset cv, int64_t x, bool notices) {
  const int32_t n = get(view, cv, f_count);
  const std::vector<ElementOffset> items = items_of(view, cv);
  if (n < 1 || items.empty()) return;
  const int64_t h = slot_height(view, cv);
  const int64_t c = get(view, cv, f_index);
  const int64_t span = n * h;
  // A single item has no neighbour to scroll to, so it bounces: with h 100, x falling from 100 to
  // 0 moves its top from 0 up to -50 and back to 0.
  if (n == 1 && 2 * x < span) x = span - x;
  // Shifts the column so that item c lies at x, then brings the first top into the range above
  // -span up to 0. Three items of 100 with c 1 and x 0 start at -100, which puts item 1 at 0.
  const int64_t b = span != 0 ? (x - c * h) % span : 0;
  int64_t top = b <= 0 ? b : b - span;
  std::vector<int64_t> tops(items.size(), 0);
  const auto place = [&](size_t i) {
    // The stored count can exceed the items found now; the missing ones still take up a slot.
    if (i < items.size()) tops[i] = top;
    top += h;
  };
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) place(i);
  // The first items again below the last while the view is not filled (place moves top).
  size_t again = 0;
  while (n >= 2 && h > 0 && top < h) place(again++ % static_cast<size_t>(n));
  int32_t centre = static_cast<int32_t>(unset_word);
  for (size_t i = 0; i < items.size() && i < static_cast<size_t>(n); ++i) {
    uint8_t* r = record_of(view, items[i]);
    if (r == nullptr) continue;
    set_word(r, "y", zv::plix::make_length(static_cast<int32_t>(tops[i]), 0, false));
    static_cast<void>(invalidate_render_caches(view, items[i]));
    const int64_t bottom = tops[i] + resolve_length(word_of(r, "height"), static_cast<int32_t>(h));
    // The first item that covers the middle of the slot is the centre. One without a height
    // resolves to 0 and can never cover it.
    if (centre == static_cast<int32_t>(unset_word) && tops[i] <= h / 2 && bottom > h / 2) {
      centre = static_cast<int32_t>(i);
    }
  }
  const int32_t old = get(view, cv, f_centre);
  // Without notices the stored centre stays old, so the change is still announced by the next
  // layout that has them.
  if (!notices || centre == old) return;
  // Stored before anything is posted, so a layout run by a notice does not announce the same
  // change again.
  put(view, cv, f_centre, centre);
  if (old >= 0 && static_cast<size_t>(old) < items.size()) {
    notify(view, cv, items[static_cast<size_t>(old)], ev_setstate, unset, unset, ev_unselect);
  }
  if (centre != static_cast<int32_t>(unset_word)) {
    notify(view, cv, items[static_cast<size_t>(centre)], ev_setstate, unset, unset, ev_select);
    // Posted from the view to itself, which cycleview_event() relays to the parent widget or the
    // application.
    notify(view, cv, cv, ev_select, 0, 0, centre);
  }
}

struct Motion {
  int32_t offset;
  int32_t velocity;
};

// The spring at time `now`: critically damped, from the recorded offset and velocity (in
// 1/1024 pixel per ms) at the start time.
Motion spring(svgml* view, ElementOffset cv, int64_t now) {
  const double p = get(view, cv, f_offset);
  const double v = get(view, cv, f_velocity);
  const double t = static_cast<double>(now - start_time(view, cv));
  // The time constant is 64 ms. From offset 100 at rest, after 64 ms d is 100 and k about 0.368,
  // which gives offset 74 and velocity -589.
  const double d = t * (v + 16 * p) / 1024;
  const double k = std::exp(-t / 64);
  Motion m{static_cast<int32_t>(std::lround(k * (p + d))),
           static_cast<int32_t>(std::lround(k * (v - 16 * d)))};
  // Once the offset rounds to 0 and less than a pixel of motion is left, the velocity is dropped
  // so that tick() sees rest.
  if (m.offset == 0 && std::fabs(k * d) < 1) m.velocity = 0;
  return m;
}

void arm_tick(svgml* view, ElementOffset cv, int64_t delay) {
  static_cast<void>(set_element_timer(view, cv, delay < 0 ? 0 : delay, nullptr));
}

// Moves to index `target`, never backwards.
void select(svgml* view, ElementOffset cv, int32_t target, bool animated) {
  const int32_t n = get(view, cv, f_count);
  const int32_t c = get(view, cv, f_index);
  // An unset target, or a view without items, means index 0.
  int64_t t = target == static_cast<int32_t>(unset_word) || n < 1 ? 0 : target;
  if (n >= 2 && t < c) {
    // Reaches an earlier item by going on around the ring: with 3 items, from 2 to 0 gives 2 + 1 =
    // 3, which is item 0 again.
    t = c + (((t - c) % n) + n) % n;
  } else if (n == 1 && t != c) {
    // With one item a different target means a single bounce.
    t = c + 1;
  }
  const bool was_running = is_running(view, cv);
  // Nothing to do when the view already rests at the target, or is already moving there and may go
  // on.
  if (t == c && animated == was_running) return;
  const int64_t now = glue_get_time(view->context);
  Motion present{0, 0};
  if (was_running) {
    // Taken before the index and the spring fields are overwritten, so a scroll under way passes
    // its position and speed to the new one.
    present = spring(view, cv, now);
    lay_out(view, cv, 0, false);
  }
  // lay_out() reads the index, so it is stored before the next layout.
  put(view, cv, f_index, static_cast<int32_t>(t));
  if (animated) {
    const int64_t h = slot_height(view, cv);
    // The offset is measured from the new target, so the picture does not jump: from 0 to 1 with h
    // 100 it starts at 100, which still shows item 0. If 40 were left of an earlier scroll it
    // would start at 140.
    Motion from{static_cast<int32_t>((t - c) * h + present.offset), present.velocity};
    if (n < 2) {
      // The bounce starts a full slot away at rest; with an unchanged target the recorded spring
      // goes on.
      from = t != c ? Motion{static_cast<int32_t>(h), 0}
                    : Motion{get(view, cv, f_offset), get(view, cv, f_velocity)};
    }
    lay_out(view, cv, from.offset, false);
    put_start_time(view, cv, now);
    put(view, cv, f_offset, from.offset);
    put(view, cv, f_velocity, from.velocity);
    // A running scroll already has its timer, so only a new one sets the flag and arms it.
    if ((from.offset != 0 || from.velocity != 0) && !was_running) {
      put(view, cv, f_flags, get(view, cv, f_flags) | static_cast<int32_t>(running));
      arm_tick(view, cv, tick_ms);
    }
    return;
  }
  if (was_running) {
    // Stopped in place: the next tick finds the spring at rest and ends the animation.
    put_start_time(view, cv, now);
    put(view, cv, f_offset, 0);
    put(view, cv, f_velocity, 0);
  }
  // A jump announces the new centre at once, where a scroll waits until it comes to rest.
  lay_out(view, cv, 0, true);
  if (!was_running) static_cast<void>(glue_invalidate(view->context));
}

void tick(svgml* view, ElementOffset cv, int64_t time) {
  const Motion m = spring(view, cv, time);
  if (m.offset != 0 || m.velocity != 0) {
    // No notices while moving, so items passed on the way are not announced.
    lay_out(view, cv, m.offset, false);
    // Counted from the time of this event, not from now: a tick handled 4 ms late waits only 6,
    // and arm_tick() turns a negative delay into 0.
    arm_tick(view, cv, time + tick_ms - glue_get_time(view->context));
  } else {
    lay_out(view, cv, 0, true);
    const int32_t n = get(view, cv, f_count);
    const int32_t c = get(view, cv, f_index);
    // Index 3 of 3 items becomes 0, which gives the same layout because positions repeat every
    // span.
    put(view, cv, f_index, n >= 2 ? ((c % n) + n) % n : 0);
    put(view, cv, f_flags, get(view, cv, f_flags) & ~static_cast<int32_t>(running));
  }
  static_cast<void>(glue_invalidate(view->context));
}

void initialise(svgml* view, ElementOffset cv) {
  uint8_t* d = data_area(view, cv, record_size);
  // Clears the flags word, whose unset mark is what made cycleview_event() call this. That caller
  // has already checked that the data area exists.
  std::memset(d, 0, static_cast<size_t>(record_size));
  // Counted now, so that the value shown first is reached before the load counts again.
  put(view, cv, f_count, static_cast<int32_t>(items_of(view, cv).size()));
  put(view, cv, f_centre, static_cast<int32_t>(unset_word));
  uint8_t* r = record_of(view, cv);
  uint32_t value = word_of(r, "value");
  if (value == unset_word) {
    value = 0;
    set_word(r, "value", 0);
  }
  lay_out(view, cv, 0, false);
  // For value 0 this returns at once, and the centre is left for a later layout with notices, such
  // as the one in the second load pass.
  select(view, cv, static_cast<int32_t>(value), false);
}

int32_t key_of(intptr_t length, void* data) {
  // Without data the key code travels in the length itself.
  if (data == nullptr || data == kplix_data_unset) return static_cast<int32_t>(length);
  return *static_cast<const int32_t*>(data);
}

}  // namespace
}  // namespace zv::sysapps::cycleview


int cycleview_widget_register(PlixContext* context) {
  using namespace zv::sysapps;
  using namespace zv::sysapps::cycleview;
  const int status = register_handler(context, view_type, cycleview_event);
  return status == 0 ? 0 : glue_error(status);
}

int cycleview_item_widget_register(PlixContext* context) {
  using namespace zv::sysapps;
  using namespace zv::sysapps::cycleview;
  const int status = register_handler(context, item_type, cycleview_item_event);
  return status == 0 ? 0 : glue_error(status);
}

int cycleview_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data) {
  using namespace zv::sysapps;
  using namespace zv::sysapps::cycleview;
  if (code == ev_mousemove) return 0;
  if (data_area(view, target, record_size) == nullptr) return glue_error(kplix_invalid);
  if (static_cast<uint32_t>(get(view, target, f_flags)) == unset_word) initialise(view, target);
  // Done before the source is looked at, so a size or animation event from an item also places the
  // items again.
  if ((code >= ev_animationstart && code <= ev_animationiteration) || code == ev_setsize) {
    lay_out(view, target, 0, true);
  }
  // Events from the view itself or its contents are handed up and do not move the ring.
  if (source == target || is_descendant(view, target, source)) {
    const ElementOffset parent = get_widget_parent(view, target);
    return post_event(view, source, parent == 0 ? zv::plix::application_endpoint : parent,
                      time_low, time_high, code, length, argument, data);
  }
  int32_t passed = code;
  if (load_pass(code, data, 1)) {
    // Counts again, since items may have been hidden or shown after initialise() counted them.
    put(view, target, f_count, static_cast<int32_t>(items_of(view, target).size()));
  } else if (load_pass(code, data, 2)) {
    if (is_running(view, target)) {
      // A scroll begun before this pass gets its timer armed again; a view at rest is laid out and
      // its centre announced.
      arm_tick(view, target, tick_ms);
    } else {
      lay_out(view, target, 0, true);
    }
  } else if ((code == ev_keypress && (key_of(length, data) == zv::plix::key_select ||
                                      key_of(length, data) == zv::plix::key_enter)) ||
             code == ev_click || code == ev_activate) {
    // May go one past the last item; the layout wraps it.
    select(view, target, get(view, target, f_index) + 1, true);
    // The default behaviour below still runs, but with code 0 in place of an event already
    // handled.
    passed = 0;
  } else if (code == ev_timer && is_running(view, target)) {
    tick(view, target, event_time(time_low, time_high));
    passed = 0;
  } else if (code == ev_setvalue) {
    // Bit value 2 in the argument asks for a jump without animation.
    select(view, target, data_value(data), (argument & 2) == 0);
    passed = 0;
  } else if (code == ev_getvalue) {
    auto* out = static_cast<int32_t*>(data);
    if (out == nullptr || data == kplix_data_unset) return glue_error(kplix_invalid);
    // Gives the target's place in the list, even while the scroll towards it is running.
    const int32_t n = get(view, target, f_count);
    const int32_t c = get(view, target, f_index);
    *out = n >= 1 ? ((c % n) + n) % n : 0;
    passed = 0;
  }
  return default_widget_event(view, source, target, time_low, time_high, passed, length, argument,
                              data);
}

int cycleview_item_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data) {
  using namespace zv::sysapps;
  using namespace zv::sysapps::cycleview;
  // An item with no displayed svg or use child, or with no children at all, hides itself, and
  // items_of() then leaves it out of the ring.
  if (load_pass(code, data, 1)) {
    bool shown = false;
    if (const uint8_t* r = record_of(view, target)) {
      const ElementOffset end = target + load_u32(r + zv::plix::at_total);
      for (ElementOffset at = target + load_u16(r + zv::plix::at_length); at < end && !shown;) {
        const uint8_t* child = zv::plix::checked_record(view, at);
        if (child == nullptr) break;
        shown = svg_or_use(child) && get_display_mode(view, at) != zv::plix::kw_none;
        const uint32_t total = load_u32(child + zv::plix::at_total);
        // Steps over whole subtrees, so only direct children are examined.
        at += total > zv::plix::record_header_size ? total : zv::plix::record_header_size;
      }
    }
    if (uint8_t* item = record_of(view, target); item != nullptr && !shown) {
      item[display_byte] = zv::plix::kw_none;
    }
  }
  return baseview_item_event(view, source, target, time_low, time_high, code, length, argument,
                             data);
}
