// The built-in scroll indicators. The scroll range arrives as a pointer to four 32-bit words,
// read with memcpy: the sender's record need not be aligned.

#include "plix/widgets/scroll_indicators.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/widget_types.h"
#include "plix/geometry/element_geometry.h"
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

// Turns a scroll range into animations on two kinds of indicator. The scrollbar scales the range
// to its own length, writes the results into its "position" and "size" animations and starts them.
// The pages indicator maps the range to one of its visible dots, then runs the select and unselect
// animations of the dots that changed. It keeps the chosen dot's index in its "value" field, which
// the next range is compared with. Both collect their targets during a tree walk and start
// animations after it.
constexpr uint32_t scroll_range_tag = 0x10010;
// Byte offsets into the record of a drawable element; dot_hidden tests the drawable bit before it
// reads them.
constexpr uint32_t at_display = 29, at_visibility = 46;
// These are compared with the units digit of the mode, so the higher digits are free for other
// uses.
constexpr int32_t mode_vertical = 1, mode_horizontal = 2;
constexpr const char* pages_item_name = "scroll-indicator-pages-item";

// Animation flags from a setvalue's argument (unset: none).
uint32_t trigger_flags(intptr_t argument) {
  return argument == unset ? 0u : static_cast<uint32_t>(argument);
}

// All three numbers share one unit. The position may lie before the start or past the end during
// an overscroll, so users clamp what they derive from it.
struct ScrollRange {
  int32_t position;
  int32_t visible;
  int32_t total;
};

// The scroll range a setvalue carries, false for none or another record. The range comes
// with length 1; a setvalue of a plain number (any other length) carries no pointer.
bool read_scroll_range(intptr_t length, const void* data, ScrollRange* out) {
  // The length has to be tested before data is read: with any other length, data may be a plain
  // number and not an address.
  if (length != 1 || data == nullptr || data == kplix_data_unset) return false;
  uint32_t words[4];
  std::memcpy(words, data, sizeof words);
  // The first of the four words identifies the record. With another tag the output stays
  // untouched.
  if (words[0] != scroll_range_tag) return false;
  *out = {static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]),
          static_cast<int32_t>(words[3])};
  return true;
}

// ---- Scrollbar ---------------------------------------------------------------------------------

struct Thumb {
  int32_t position;
  int32_t size;
};

// Scales the range to the bar. For an extent of 200, a range at 100 showing 50 of 400 gives size
// 25 at position 50.
Thumb thumb_of(int32_t extent, const ScrollRange& range) {
  // Without a total there is nothing to scale, and the division below would fail, so the thumb
  // gets size 0.
  if (range.total <= 0) return {extent > 0 ? 0 : extent, 0};
  // The product is formed in 64 bits because two 32-bit numbers can overflow before the division.
  const int64_t size = int64_t{extent} * range.visible / range.total;
  const int64_t position = int64_t{extent} * range.position / range.total;
  // The thumb stays inside the bar: with size 25 in 200, position 195 becomes 175. The inner
  // maximum keeps the upper bound from going below 0 when more is visible than the total, as
  // std::clamp needs ordered bounds.
  const int64_t clamped = std::clamp<int64_t>(position, 0, std::max<int64_t>(extent - size, 0));
  return {static_cast<int32_t>(clamped), static_cast<int32_t>(size)};
}

// A length of whole pixels.
uint32_t pixel_length(int32_t pixels) { return static_cast<uint16_t>(pixels); }

// Sets where the animation ends without starting it. If no handle can be had, the old end value
// stays.
void set_animation_to(svgml* view, ElementOffset animation, int32_t pixels) {
  const ElementHandle handle = acquire_element_handle(view, animation);
  if (handle == 0) return;
  const uint32_t to = pixel_length(pixels);
  static_cast<void>(set_element_attribute(view, handle, attribute_number("to"), &to));
  static_cast<void>(release_element_handle(view, handle));
}

// Finds the animations by id at each call. Several may share an id, and all of them get the same
// value.
void move_thumb(svgml* view, ElementOffset scrollbar, const ScrollRange& range, int64_t time,
                intptr_t argument) {
  const uint8_t* r = record_of(view, scrollbar);
  if (r == nullptr) return;
  const bool horizontal = field_value(r, at_mode) % 10 == mode_horizontal;
  int32_t width = 0;
  int32_t height = 0;
  // If the size cannot be found, the thumb stays where it is and no animation starts.
  if (element_size(view, scrollbar, &width, &height) != 0) return;
  const Thumb thumb = thumb_of(horizontal ? width : height, range);
  std::vector<std::pair<ElementOffset, int32_t>> targets;
  for_each_descendant(view, scrollbar, [&](ElementOffset at, const uint8_t* d) {
    if (kind_of(d) != kind_length_animation) return;
    const char* id = element_id_string(view, at);
    if (id == nullptr) return;
    if (std::strcmp(id, "position") == 0) targets.emplace_back(at, thumb.position);
    if (std::strcmp(id, "size") == 0) targets.emplace_back(at, thumb.size);
  });
  // Animations write into the store: the walk is over before they start.
  for (const auto& [at, pixels] : targets) {
    set_animation_to(view, at, pixels);
    static_cast<void>(trigger_animations(view, at, time, ev_enable, trigger_flags(argument)));
  }
}

// The first lifecycle pass settles the value and the direction.
int settle_scrollbar(svgml* view, ElementOffset scrollbar) {
  uint8_t* r = record_of(view, scrollbar);
  if (field_value(r, at_value) == unset) store_u32(r + at_value, 0);
  int32_t mode = field_value(r, at_mode);
  if (mode == unset) mode = mode_vertical;
  if (mode % 10 > mode_horizontal) return glue_error(kplix_invalid);
  if (mode % 10 == 0) mode += 1;
  store_u32(r + at_mode, static_cast<uint32_t>(mode));
  return 0;
}

// ---- Pages -------------------------------------------------------------------------------------

bool is_pages_item(svgml* view, const uint8_t* record) {
  if (kind_of(record) != kind_svg && kind_of(record) != kind_use) return false;
  // The handler number is read only after the class word shows that the element is a widget.
  if ((load_u32(record) & class_widget) == 0) return false;
  const char* name = handler_name(view, load_u16(record + at_widget), nullptr);
  return name != nullptr && std::strcmp(name, pages_item_name) == 0;
}

// Whether the dot or anything between it and the indicator is hidden. The indicator's own
// visibility does not count: it hides itself while disabled, and its dots still count then.
bool dot_hidden(svgml* view, ElementOffset pages, ElementOffset dot) {
  // Climbs from the dot towards the indicator and stops at the first hidden element. A missing
  // record counts as hidden.
  for (ElementOffset at = dot; at != pages && at != no_element;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) return true;
    if ((load_u32(r) & class_drawable) != 0 &&
        (r[at_visibility] == kw_hidden || r[at_display] == kw_none)) {
      return true;
    }
    const ElementOffset up = load_u32(r + at_parent);
    // A parent lies before its children in the store, so a link that does not lead backwards ends
    // the climb and cannot make it loop.
    if (up >= at) break;
    at = up;
  }
  return false;
}

// Numbers the visible dots from 0 in document order. Hidden ones get no index, so hiding a dot
// renumbers those after it.
template <typename Visit>
void for_each_dot(svgml* view, ElementOffset pages, Visit&& visit) {
  int32_t index = 0;
  for_each_descendant(view, pages, [&](ElementOffset at, const uint8_t* d) {
    if (is_pages_item(view, d) && !dot_hidden(view, pages, at)) visit(index++, at);
  });
}

// Needs at least one dot, as the clamp would otherwise have its bounds reversed. With 100 visible,
// position 250 gives dot 2 of five, but dot 1 when there are three.
int32_t current_dot(const ScrollRange& range, int32_t dots) {
  // Nothing visible counts as the first page, which also avoids a division by zero.
  const int32_t page = range.visible == 0 ? 0 : range.position / range.visible;
  if (dots == 3) {
    // Three dots stand for start, inside and end, not for pages.
    if (range.position < range.visible) return 0;
    if (range.total - range.position < range.visible) return 2;
    return 1;
  }
  // A position before the start (an overscroll) still shows the first dot.
  return std::clamp(page, 0, dots - 1);
}

// Walks the dots twice, since the choice depends on how many there are. Without visible dots,
// "value" stays as it was.
void choose_dot(svgml* view, ElementOffset pages, const ScrollRange& range, int64_t time,
                intptr_t argument) {
  int32_t dots = 0;
  for_each_dot(view, pages, [&](int32_t, ElementOffset) { ++dots; });
  if (dots == 0) return;
  const int32_t chosen = current_dot(range, dots);
  uint8_t* r = record_of(view, pages);
  if (r == nullptr) return;
  const int32_t previous = field_value(r, at_value);
  // Scrolling within one page picks the same dot again and must not restart its animations.
  if (chosen != previous) {
    std::vector<std::pair<ElementOffset, int32_t>> changes;
    for_each_dot(view, pages, [&](int32_t index, ElementOffset at) {
      if (index == chosen) changes.emplace_back(at, ev_select);
      // When the previous value matches no visible dot, as on the first range, nothing is
      // unselected.
      if (index == previous) changes.emplace_back(at, ev_unselect);
    });
    // Animations may write into the store: the walk is over before they start.
    for (const auto& [at, code] : changes) {
      static_cast<void>(trigger_animations(view, at, time, code, trigger_flags(argument)));
    }
  }
  // The record is looked up again because the animations may have written into the store since the
  // first lookup.
  r = record_of(view, pages);
  if (r != nullptr) store_u32(r + at_value, static_cast<uint32_t>(chosen));
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;

int scroll_indicator_scrollbar_event(svgml* view, ElementOffset source, ElementOffset target,
                                     uint32_t time_low, uint32_t time_high, int32_t code,
                                     intptr_t length, intptr_t argument, void* data) {
  uint8_t* r = record_of(view, target);
  if (r == nullptr || kind_of(r) != kind_use) return glue_error(kplix_invalid);
  if (code == ev_mousemove) return 0;
  if (code == ev_load && data == reinterpret_cast<void*>(uintptr_t{1})) {
    // A refused mode ends the event here, before the default widget sees the load.
    if (const int status = settle_scrollbar(view, target); status != 0) return status;
  } else if (code == ev_setvalue) {
    ScrollRange range{};
    if (!read_scroll_range(length, data, &range)) return glue_error(kplix_invalid);
    move_thumb(view, target, range, event_time(time_low, time_high), argument);
    // The default widget gets code 0 in place of setvalue, so it does not take the range pointer
    // for a value.
    return default_widget_event(view, source, target, time_low, time_high, 0, length, argument,
                                data);
  } else if ((code == ev_getmode || code == ev_getvalue) && data != nullptr) {
    const int32_t word = field_value(r, code == ev_getmode ? at_mode : at_value);
    std::memcpy(data, &word, sizeof word);
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

// The target and the range are checked for setvalue alone. Unlike the scrollbar, this handler
// passes setvalue on to the default widget under its own code.
int scroll_indicator_pages_event(svgml* view, ElementOffset source, ElementOffset target,
                                 uint32_t time_low, uint32_t time_high, int32_t code,
                                 intptr_t length, intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  if (code == ev_setvalue) {
    const uint8_t* r = record_of(view, target);
    ScrollRange range{};
    if (r == nullptr || (kind_of(r) != kind_svg && kind_of(r) != kind_use) ||
        !read_scroll_range(length, data, &range)) {
      return glue_error(kplix_invalid);
    }
    choose_dot(view, target, range, event_time(time_low, time_high), argument);
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

namespace zv::plix {

void add_scroll_indicator_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "scroll-indicator-scrollbar", scroll_indicator_scrollbar_event);
  set_builtin_handler(table, "scroll-indicator-pages", scroll_indicator_pages_event);
  // The items need no handler of their own, but the name has to be registered and must equal
  // pages_item_name, by which the indicator recognises its dots.
  set_builtin_handler(table, "scroll-indicator-pages-item", default_widget_event);
}

}  // namespace zv::plix
