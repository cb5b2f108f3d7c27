// The baseview's structure and events: its handler and its parts' handlers, the state block,
// the part walk, selection, highlight, the hit test and the current part. The layout pass
// lives in baseview_layout.cpp, gestures, the spring and scroll-to in baseview_scroll.cpp.

#include <algorithm>
#include <cstring>

#include "base/sys/assert.h"
#include "plix/anim/animation_engine.h"
#include "plix/baseview/baseview.h"
#include "plix/baseview/baseview_internal.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/widget_types.h"
#include "plix/geometry/element_geometry.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/viewload/view_stack.h"
#include "plix/widgets/builtin_widgets.h"

namespace zv::plix::baseview {
namespace {

// Byte offset, within a var element's record, of the value that load_phase_1 reads.
constexpr uint32_t at_var_value = 20;

// Widget ids are the position in the builtin table plus first_builtin_id. An unknown name stops at
// the check, because a negative index would otherwise turn into some other widget's id.
uint16_t builtin_id(const char* name) {
  const int32_t index = builtin_widget_index(name);
  ZV_VERIFY(index >= 0);
  return static_cast<uint16_t>(first_builtin_id + static_cast<uint32_t>(index));
}

// The field is a byte offset into the record. A missing record reads as unset, so callers handle
// one "no value" case for both.
int32_t element_int(svgml* view, ElementOffset at, uint32_t field) {
  const uint8_t* r = record_of(view, at);
  return r != nullptr ? static_cast<int32_t>(load_u32(r + field)) : unset;
}
void set_element_int(svgml* view, ElementOffset at, uint32_t field, int32_t value) {
  if (uint8_t* r = record_of(view, at)) store_u32(r + field, static_cast<uint32_t>(value));
}

// The mode digits 1..6, 8 and 9 with 0 read as 1: false when one is out of range.
bool decode_mode(int32_t mode, uint8_t digits[8]) {
  // An unset mode is the same as 0, which gives 1 in all eight slots.
  if (mode == unset) mode = 0;
  if (mode < 0) return false;
  static constexpr int positions[8] = {1, 2, 3, 4, 5, 6, 8, 9};
  for (int i = 0; i < 8; ++i) {
    // Positions count from the right, starting at 1. Mode 21 has 1 at position 1 and 2 at position
    // 2; the remaining digits are 0 and become 1, so digits holds 1, 2, 1, 1, 1, 1, 1, 1.
    int32_t d = mode;
    for (int k = 1; k < positions[i]; ++k) d /= 10;
    d %= 10;
    if (d == 0) d = 1;
    // Position 9 allows 1 to 5, the others 1 or 2. Mode 3 is therefore refused, while 300000000 is
    // accepted.
    const int32_t top = positions[i] == 9 ? 5 : 2;
    if (d > top) return false;
    digits[i] = static_cast<uint8_t>(d);
  }
  // The seventh digit has no slot in the array, so digits[6] holds position 8 and digits[7]
  // position 9. A value here is logged but does not make the mode fail.
  int32_t seventh = mode;
  for (int k = 1; k < 7; ++k) seventh /= 10;
  if (seventh % 10 != 0) {
    log_line(
        "baseview: highlight mode (digit 7 from the right) is deprecated, consider setting "
        "to '0' in 'mode' attribute");
  }
  return true;
}

// Runs on the first event, while the flags still hold the unset word. Offsets and indices whose
// "none" is not zero have to be written after the memset, and the new flags replace the unset word
// so that this is not repeated.
void initialise(BaseviewState& s, svgml* view, ElementOffset element) {
  std::memset(&s, 0, sizeof s);
  s.value = unset;
  s.current_part = no_element;
  s.selected_part = no_element;
  s.highlighted_index = unset;
  s.highlighted_part = no_element;
  s.armed_command = no_element;
  s.invalidate_metrics();
  s.range_min_index = unset;
  s.anchor_fraction = unset;
  s.anchor_coord = unset;
  s.flags = never_pressed | initial_pending;
  // Gives the pending first scroll in load_phase_2 an index to go to when the element names none.
  if (element_int(view, element, at_value) == unset) set_element_int(view, element, at_value, 0);
}

// collect_parts compares against these ids, so they must be filled before it can find parts by
// widget type. Until then they are zero from initialise, which matches no part.
void find_part_ids(BaseviewState& s) {
  s.id_background = builtin_id("baseview-background");
  s.id_command = builtin_id("baseview-command");
  s.id_animated_header = builtin_id("baseview-animated-header");
  s.id_header = builtin_id("baseview-header");
  s.id_item = builtin_id("baseview-item");
}

// Prepares the parts before sizes are known. The loading flag set here keeps baseview_event from
// laying out on size and animation events until load_phase_2 clears it.
int load_phase_1(const Baseview& b) {
  BaseviewState& s = b.s();
  s.set(loading);
  if (!decode_mode(element_int(b.view, b.element, at_mode), s.digits)) {
    return glue_error(kplix_invalid);
  }
  // Both facts about scroll indicators are worked out afresh on each load, so nothing stays behind
  // from an earlier one.
  s.clear(has_indicators);
  s.range_min_index = unset;
  const ElementOffset range_min =
      find_element(b.view, b.element, 0, 0, 0, "scroll-indicator-range-min");
  if (const uint8_t* r = record_of(b.view, range_min); r != nullptr && kind_of(r) == kind_var) {
    s.range_min_index = static_cast<int32_t>(load_u32(r + at_var_value));
  }
  find_part_ids(s);
  s.invalidate_metrics();
  std::vector<Part> parts;
  // Hidden parts are included because they need their auto-size flag too, should they be shown
  // later. The viewport of 0 does no harm, since the extents are not used here.
  collect_parts(b, true, true, 0, &parts);
  const uint32_t auto_size = s.vertical() ? part_auto_height : part_auto_width;
  for (const Part& p : parts) {
    if (p.role == Role::Indicator) {
      s.set(has_indicators);
    } else if (p.role == Role::Item || p.role == Role::Header) {
      uint8_t* w = part_word(b.view, p.at);
      // A part without a proper data block has already been logged by part_word. It is skipped and
      // the load goes on.
      if (w == nullptr) continue;
      uint32_t flags = load_u32(w);
      // 0x80000000 marks a word that was not set. Taken as flags it would look like one stray bit,
      // so it counts as none.
      if (flags == 0x80000000u) flags = 0;
      // Both auto-size bits are cleared before one is set. If the baseview scrolled the other way
      // at an earlier load, the old axis would otherwise still be measured.
      store_u32(w, (flags & ~(part_auto_width | part_auto_height)) | auto_size);
    }
  }
  return 0;
}

// Adopts the marks the visible parts carry in their flag words, then brings the scroll position
// and the layout up to date.
int load_phase_2(const Baseview& b) {
  BaseviewState& s = b.s();
  s.clear(loading);
  std::vector<Part> parts;
  collect_parts(b, false, false, 0, &parts);
  ElementOffset selected = no_element, highlighted = no_element, current = no_element;
  for (const Part& p : parts) {
    if (p.role != Role::Item && p.role != Role::Header) continue;
    const uint32_t flags = part_flags(b.view, p.at);
    if ((flags & part_selected) != 0) {
      // The first marked part in tree order wins. Later ones lose the flag and are told so, which
      // keeps at most one visible part selected, and the same rule follows for the highlight.
      if (selected == no_element) {
        selected = p.at;
      } else {
        set_part_flags(b.view, p.at, 0, part_selected);
        post(b, p.at, ev_unselect, 3, kplix_data_unset);
      }
    }
    if ((flags & part_highlighted) != 0) {
      if (highlighted == no_element) {
        highlighted = p.at;
      } else {
        set_part_flags(b.view, p.at, 0, part_highlighted);
        post(b, p.at, ev_unhighlight, 3, kplix_data_unset);
      }
    }
    if ((flags & part_current) != 0) {
      if (current == no_element) {
        current = p.at;
      } else {
        // A surplus current mark is dropped without an event, unlike selection and highlight.
        set_part_flags(b.view, p.at, 0, part_current | part_by_program);
      }
    }
  }
  // With no marked part found, the offset already in the state stays as it is.
  if (selected != no_element) s.selected_part = selected;
  if (highlighted != no_element) s.highlighted_part = highlighted;
  if (current != no_element) s.current_part = current;
  // The flag makes this a one-time step: a later load keeps the position reached instead of
  // jumping back to the element's value.
  if (s.has(initial_pending)) {
    s.clear(initial_pending);
    static_cast<void>(scroll_to(b, element_int(b.view, b.element, at_value), 3));
  }
  if (s.has(spring_running)) static_cast<void>(timer_step(b));
  s.invalidate_metrics();
  return layout(b, 0x12e, 3);
}

}  // namespace

bool is_baseview(svgml* view, ElementOffset element) {
  const uint8_t* r = record_of(view, element);
  return r != nullptr && widget_id(r) == builtin_id("baseview");
}

// Returns the state stored in the element's data block, or null unless the element is an svg or
// use whose declared data size is exactly state_size. Without that check the struct would be laid
// over a block of another size. Callers that merely ask, such as baseview_is_at_rest, turn logging
// off.
BaseviewState* state_of(svgml* view, ElementOffset element, bool log) {
  const uint8_t* r = record_of(view, element);
  if (!svg_or_use(r)) return nullptr;
  const int16_t size = declared_data_size(r);
  if (size != static_cast<int16_t>(state_size)) {
    // A size of -32768 means none was declared and is shown as 0.
    if (log)
      log_line("baseview: expected data size %d, have %d", state_size, size == -32768 ? 0 : size);
    return nullptr;
  }
  return data_block<BaseviewState>(view, element);
}

// Returns the flag word of an item or header, or null after recording an error. The size must
// match exactly, as for the baseview's own state.
uint8_t* part_word(svgml* view, ElementOffset part) {
  const uint8_t* r = record_of(view, part);
  if (!svg_or_use(r)) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  const int16_t size = declared_data_size(r);
  if (size != static_cast<int16_t>(part_data_size)) {
    log_line("baseview: expected item/header data size %d, have %d", part_data_size,
             size == -32768 ? 0 : size);
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  return data_area(view, part, part_data_size);
}

// Reading goes through the same check as writing, so a part with a bad data block simply has no
// flags.
uint32_t part_flags(svgml* view, ElementOffset part) {
  const uint8_t* w = part_word(view, part);
  if (w == nullptr) return 0;
  const uint32_t flags = load_u32(w);
  return flags == 0x80000000u ? 0 : flags;
}

void set_part_flags(svgml* view, ElementOffset part, uint32_t set, uint32_t clear) {
  uint8_t* w = part_word(view, part);
  if (w == nullptr) return;
  uint32_t flags = load_u32(w);
  if (flags == 0x80000000u) flags = 0;
  // Bits are cleared before they are set, so a bit named in both arguments ends up set. Bits in
  // neither are kept.
  store_u32(w, (flags & ~clear) | set);
}

// The last digit of an item's mode, with 0 and unset read as 1. Mode 23 gives 3 and mode 20 gives
// 1, while mode 7 records an error and falls back to 1.
int32_t item_units(int32_t mode) {
  if (mode == unset || mode < 0) return 1;
  const int32_t units = mode % 10;
  if (units >= 5) {
    static_cast<void>(glue_error(1));
    return 1;
  }
  return units == 0 ? 1 : units;
}

// Mode 23 gives 2. Unlike item_units, a missing digit stays 0.
int32_t tens_digit(int32_t mode) { return mode == unset || mode < 0 ? 0 : mode / 10 % 10; }

// The baseview's size along its scroll axis, or 0 when the size cannot be had.
int32_t viewport_extent(const Baseview& b) {
  int32_t w = 0, h = 0;
  if (element_size(b.view, b.element, &w, &h) != 0) return 0;
  return b.s().vertical() ? h : w;
}

// The room a part takes up along the scroll axis. Items whose last mode digit is 2 or 3 take none,
// whatever their own size; own_extent still gives that size.
int32_t part_extent(const Baseview& b, ElementOffset part, int32_t viewport) {
  const uint8_t* r = record_of(b.view, part);
  if (r == nullptr) return 0;
  if (widget_id(r) == b.s().id_item) {
    const int32_t units = item_units(static_cast<int32_t>(load_u32(r + at_mode)));
    if (units == 2 || units == 3) return 0;
  }
  return own_extent(b, part, viewport);
}

int32_t own_extent(const Baseview& b, ElementOffset part, int32_t viewport) {
  const uint8_t* r = record_of(b.view, part);
  if (r == nullptr) return 0;
  const uint32_t length = load_u32(r + (b.s().vertical() ? at_height : at_width));
  // Unset and inherited lengths carry no number to work with and count as 0.
  if (length == length_unset || length == length_inherit) return 0;
  // The pixel and percent parts add up: 10 pixels and 50 percent of a viewport of 400 give 210.
  // With a viewport of 0, as in the load phases, the percent part vanishes.
  return length_pixels(length) + length_percent(length) * viewport / 100;
}

int32_t part_coordinate(const Baseview& b, ElementOffset part) {
  const uint8_t* r = record_of(b.view, part);
  if (r == nullptr) return 0;
  const uint32_t v = load_u32(r + (b.s().vertical() ? at_y : at_x));
  // Just the pixel part counts here, which suits the coordinates place_part writes, as those have
  // no percent part.
  return v == length_unset ? 0 : length_pixels(v);
}

void place_part(const Baseview& b, ElementOffset part, int32_t coordinate) {
  uint8_t* r = record_of(b.view, part);
  if (r == nullptr) return;
  // Coordinates past 32767 either way are stored as that limit, so a part very far away does not
  // keep its exact position.
  store_u32(r + (b.s().vertical() ? at_y : at_x),
            make_length(std::clamp(coordinate, -32767, 32767), 0, false));
}

// Lists the parts in tree order. It walks the flat records of the baseview's subtree, going down
// into plain groups but not into a part, so a part nested in another is not listed. The ids from
// find_part_ids must be in place, and extents depend on the viewport passed in.
void collect_parts(const Baseview& b, bool include_hidden, bool with_indicators, int32_t viewport,
                   std::vector<Part>* out) {
  out->clear();
  svgml* view = b.view;
  const BaseviewState& s = b.s();
  const uint8_t* root = record_of(view, b.element);
  if (root == nullptr) return;
  // at_total covers an element with its whole subtree, at_length the record alone. Starting after
  // the root's record and ending at its total visits exactly its descendants.
  const ElementOffset end = b.element + load_u32(root + at_total);
  for (ElementOffset at = b.element + load_u16(root + at_length); at < end && at < view->end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    const uint32_t kind = kind_of(r);
    // Steps are at least one record header long, so a record with a zero size cannot hold the loop
    // in place.
    const ElementOffset skip = at + std::max<uint32_t>(load_u32(r + at_total), record_header_size);
    const ElementOffset next = at + std::max<uint32_t>(load_u16(r + at_length), record_header_size);
    // The contents of these elements are templates that are not shown where they stand, so their
    // subtrees are passed over.
    if (kind == kind_defs || kind == kind_symbol || kind == kind_mask) {
      at = skip;
      continue;
    }
    const uint32_t id = widget_id(r);
    if (svg_or_use(r)) {
      const bool hidden = get_display_mode(view, at) == kw_none;
      // Skipping by the total leaves out the hidden element together with its subtree.
      if (hidden && !include_hidden) {
        at = skip;
        continue;
      }
      Role role = Role::Indicator;
      bool part = true;
      // Zero has to be ruled out first. Before find_part_ids has run the cached ids are zero as
      // well, and an element without a widget would pass for an item.
      if (id == 0) {
        part = false;
      } else if (id == s.id_item) {
        role = Role::Item;
      } else if (id == s.id_header) {
        role = Role::Header;
      } else if (id == s.id_animated_header) {
        role = Role::AnimatedHeader;
      } else if (id == s.id_command) {
        role = Role::Command;
      } else if (id == s.id_background) {
        role = Role::Background;
      } else {
        part = false;
      }
      if (part) {
        const auto mode = static_cast<int32_t>(load_u32(r + at_mode));
        Part p{at, role, hidden, 0, mode == unset ? 0 : mode};
        p.extent = part_extent(b, at, viewport);
        out->push_back(p);
        at = skip;
        continue;
      }
    }
    // Indicators need not be svg or use elements, and the walk continues into their children. They
    // are listed with extent and mode 0.
    if (with_indicators && id != 0 && is_scroll_indicator(view, at)) {
      out->push_back(Part{at, Role::Indicator, false, 0, 0});
    }
    at = next;
  }
}

// Sends an event from the baseview itself, stamped with the time of the event being handled, so a
// chain of reactions shares one time.
void post(const Baseview& b, ElementOffset target, int32_t code, intptr_t argument, void* data) {
  static_cast<void>(post_event(b.view, b.element, target, time_low(b.time), time_high(b.time), code,
                               unset, argument, data));
}

// Moves a part mark (selected, highlighted) from the part holding it to `part`: the old part
// loses the flag and gets `lose`, the new one gains it and gets `gain`.
void move_part_mark(const Baseview& b, ElementOffset& holder, ElementOffset part, uint32_t flag,
                    int32_t lose, int32_t gain, intptr_t argument) {
  // Marking the same part again sends nothing.
  if (part == holder) return;
  // The holder is a reference into the state, so the old offset is copied before it is
  // overwritten. With the new one in place before the posts, code run by them already finds the
  // new part.
  const ElementOffset old = holder;
  holder = part;
  if (old != no_element) {
    set_part_flags(b.view, old, 0, flag);
    post(b, old, lose, argument, kplix_data_unset);
  }
  if (part != no_element) {
    set_part_flags(b.view, part, flag, 0);
    post(b, part, gain, argument, kplix_data_unset);
  }
}

// The part and the index are tracked apart: the parts get their own events, and the baseview gets
// one when the index changes. With 2 stored, selecting 5 writes 5 and posts it, and selecting 5
// again posts nothing.
void set_selection(const Baseview& b, ElementOffset part, int32_t index, intptr_t argument) {
  BaseviewState& s = b.s();
  move_part_mark(b, s.selected_part, part, part_selected, ev_unselect, ev_select, argument);
  if (index == unset) {
    // Clearing the index sends no event from the baseview, though the old part is still told it
    // was unselected.
    set_element_int(b.view, b.element, at_value, unset);
    s.value = unset;
  } else if (index != element_int(b.view, b.element, at_value)) {
    set_element_int(b.view, b.element, at_value, index);
    s.value = index;
    post(b, b.element, ev_select, argument, data_word(index));
  } else {
    // The element already holds this index, so only the state has to catch up.
    s.value = index;
  }
}

// Works like set_selection, except that the index lives in the state alone and is not written to
// the element.
void set_highlight(const Baseview& b, ElementOffset part, int32_t index, intptr_t argument) {
  BaseviewState& s = b.s();
  move_part_mark(b, s.highlighted_part, part, part_highlighted, ev_unhighlight, ev_highlight,
                 argument);
  if (index == unset) {
    s.highlighted_index = unset;
  } else if (index != s.highlighted_index) {
    s.highlighted_index = index;
    post(b, b.element, ev_highlight, argument, data_word(index));
  }
}

// The current part, with a point inside it, is the anchor for the scroll position. The fraction is
// in 1/65536 of the part's extent, so 0 is its start and 32768 its middle.
void set_current_part(const Baseview& b, ElementOffset part, int32_t fraction,
                      uint32_t extra_flags) {
  BaseviewState& s = b.s();
  // The old part gives up its flags first, so two parts do not hold the mark at once.
  if (s.current_part != no_element && s.current_part != part) {
    set_part_flags(b.view, s.current_part, 0, part_current | part_by_program);
  }
  if (part == no_element) {
    s.current_part = no_element;
    s.anchor_fraction = unset;
    s.anchor_coord = unset;
    return;
  }
  // The by-program bit survives only if asked for again. Without the clearing, a part once marked
  // by the program would keep the bit when marked in another way.
  set_part_flags(b.view, part, part_current | extra_flags,
                 (extra_flags & part_by_program) != 0 ? 0u : uint32_t{part_by_program});
  s.current_part = part;
  s.anchor_fraction = fraction;
  const int32_t extent = part_extent(b, part, viewport_extent(b));
  // Kept relative to the stored offset: the part's coordinate as the last pass showed it, less
  // what that pass added for the spring, the drag and overscroll.
  s.anchor_coord = part_coordinate(b, part) - s.display_delta +
                   static_cast<int32_t>((int64_t{extent} * fraction) >> 16);
}

// Makes the item under the point current, or the next one when the point falls in a gap. It relies
// on items following each other in tree order along the axis. A point past the last item leaves
// the current part unchanged.
void hit_test(const Baseview& b, int32_t x, int32_t y, uint32_t extra_flags) {
  const int32_t point = b.s().vertical() ? y : x;
  std::vector<Part> parts;
  const int32_t viewport = viewport_extent(b);
  collect_parts(b, false, false, viewport, &parts);
  for (const Part& p : parts) {
    if (p.role != Role::Item) continue;
    const int32_t units = item_units(p.mode);
    // Items of these three kinds cannot become current by position.
    if (units == 2 || units == 3 || units == 4) continue;
    const int32_t start = part_coordinate(b, p.at);
    // The end is excluded, so a point on the border of two touching items belongs to the later
    // one.
    if (point >= start && point < start + p.extent) {
      // A point at 150 in an item from 100 to 300 gives 50 * 65536 / 200 = 16384, a quarter of the
      // way in.
      const int32_t fraction =
          p.extent > 0 ? static_cast<int32_t>((int64_t{point - start} << 16) / p.extent) : 0;
      set_current_part(b, p.at, fraction, extra_flags);
      return;
    }
    // This item starts beyond the point and no earlier one held it, so the point lies in a gap or
    // before the first item. The item is anchored at its start.
    if (start > point) {
      set_current_part(b, p.at, 0, extra_flags);
      return;
    }
  }
}

}  // namespace zv::plix::baseview

namespace zv::plix {

void add_baseview_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "baseview", baseview_event);
  set_builtin_handler(table, "baseview-item", baseview_item_event);
  set_builtin_handler(table, "baseview-header", baseview_header_event);
  set_builtin_handler(table, "baseview-animated-header", baseview_animated_header_event);
  set_builtin_handler(table, "baseview-background", baseview_background_event);
  // A command is a push button: whatever the buttons' group registered for that type (the
  // buttons register before the baseview).
  set_builtin_handler(table, "baseview-command",
                      table[static_cast<size_t>(builtin_widget_index("push-button"))]);
}

}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::baseview;

// Events from the baseview or below it are notices on their way up and go to the parent. Those
// from elsewhere are requests, handled here and then given to the default handler. Codes fully
// dealt with here are passed on as 0, so the default does not act on them a second time.
int baseview_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                   uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                   void* data) {
  BaseviewState* state = state_of(view, target, true);
  if (state == nullptr) return glue_error(kplix_invalid);
  const Baseview b{view, target, event_time(time_low, time_high), state};
  // The flags word still has its unset value, so this is the first event for this data block.
  if (state->flags == 0x80000000u) {
    initialise(*state, view, target);
  } else if (((code >= ev_animationstart && code <= ev_animationiteration) || code == ev_setsize) &&
             !state->has(loading)) {
    // Sizes may have changed under the cached metrics. This runs before the notice is passed up,
    // so a part's size event has already led to a new layout when the parent hears of it. During a
    // load it is left to load_phase_2.
    state->invalidate_metrics();
    static_cast<void>(layout(b, 0x12e, 3));
  }
  if (source == target || is_descendant(view, target, source)) {
    if (code == ev_highlight && source == target) {
      static_cast<void>(trigger_animations(view, target, b.time, ev_highlight, 0));
    }
    return post_event(view, source, parent_or_application(view, target), time_low, time_high, code,
                      length, argument, data);
  }
  int32_t passed = code;
  int status = 0;
  if (code == ev_unload) {
    // These offsets point at records of the content being unloaded and must not outlive it.
    state->current_part = no_element;
    state->selected_part = no_element;
    state->highlighted_part = no_element;
    state->armed_command = no_element;
  } else if (code == ev_load && data_value(data) == 1) {
    // A failed first phase ends the event at once. The second phase keeps its status and still
    // lets the default handler run.
    if (const int s = load_phase_1(b); s != 0) return s;
  } else if (code == ev_load && data_value(data) == 2) {
    status = load_phase_2(b);
  } else if ((code >= 5 && code <= 11) || code == 39) {
    status = pointer(b, code, static_cast<int32_t>(length), static_cast<int32_t>(argument), data);
    passed = 0;
  } else if (code == ev_enable) {
    resume(b);
  } else if (code == ev_disable) {
    pause(b);
  } else if (code == ev_timer) {
    status = timer_step(b);
    passed = 0;
  } else if (code == ev_setvalue) {
    status = scroll_to(b, data_value(data), argument);
    passed = 0;
  } else if (code == ev_getvalue) {
    if (data == nullptr) return glue_error(kplix_invalid);
    *static_cast<int32_t*>(data) = state->value;
    passed = 0;
  }
  const int result = default_widget_event(view, source, target, time_low, time_high, passed, length,
                                          argument, data);
  // A failure in the baseview's own step takes precedence over the default handler's result.
  return status != 0 ? status : result;
}

namespace {

// Shared by items and headers. Size events first refit the part, notices from inside go up to the
// parent, and the rest is handled here or by the default handler.
int part_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
               uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  if (code == ev_setsize) {
    // Refitting comes before the notice is passed up, so the baseview lays out with the part's new
    // size.
    const uint32_t flags = part_flags(view, target);
    if ((flags & (part_auto_width | part_auto_height)) != 0) {
      int32_t x = 0, y = 0, w = 0, h = 0;
      // Bit 1 stands for the width and bit 2 for the height: the axes whose size is being worked
      // out and cannot be taken as given.
      const uint32_t undetermined =
          ((flags & part_auto_width) != 0 ? 1u : 0u) | ((flags & part_auto_height) != 0 ? 2u : 0u);
      if (get_subtree_bounds(view, target, &x, &y, &w, &h, undetermined, nullptr, 0) == 0) {
        uint8_t* r = record_of(view, target);
        if (r != nullptr && (flags & part_auto_width) != 0 && x != unset && w != unset) {
          // The size runs from the part's own origin to the far edge of its content: content from
          // 5 with a width of 90 needs 95. Unset bounds leave the stored size alone.
          store_u32(r + at_width, make_length(x + w, 0, false));
        }
        if (r != nullptr && (flags & part_auto_height) != 0 && y != unset && h != unset) {
          store_u32(r + at_height, make_length(y + h, 0, false));
        }
      }
    }
  }
  if (source == target || is_descendant(view, target, source)) {
    return post_event(view, source, parent_or_application(view, target), time_low, time_high, code,
                      length, argument, data);
  }
  if (code == ev_setvalue) {
    set_element_int(view, target, at_value, data_value(data));
  } else if (code == ev_getvalue) {
    if (data == nullptr) return glue_error(kplix_invalid);
    *static_cast<int32_t*>(data) = element_int(view, target, at_value);
  }
  if (code == ev_setvalue || code == ev_getvalue) {
    // The value has been stored or read above, so the default handler gets code 0.
    return default_widget_event(view, source, target, time_low, time_high, 0, length, argument,
                                data);
  }
  if (code == ev_setstate) {
    // The default handler goes first, so the new state is in place when the baseview is told to
    // lay out. Its status is what the caller gets.
    const int status = default_widget_event(view, source, target, time_low, time_high, code, length,
                                            argument, data);
    // A new state may change the item's size: the baseview lays its parts out again.
    static_cast<void>(post_event(view, target, parent_or_application(view, target), time_low,
                                 time_high, ev_setsize, unset, unset, kplix_data_unset));
    return status;
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

}  // namespace

int baseview_item_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                        uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                        void* data) {
  // Items and headers react to events alike; what sets them apart is the role collect_parts gives
  // them.
  return part_event(view, source, target, time_low, time_high, code, length, argument, data);
}

int baseview_header_event(svgml* view, ElementOffset source, ElementOffset target,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data) {
  return part_event(view, source, target, time_low, time_high, code, length, argument, data);
}

int baseview_animated_header_event(svgml* view, ElementOffset source, ElementOffset target,
                                   uint32_t time_low, uint32_t time_high, int32_t code,
                                   intptr_t length, intptr_t argument, void* data) {
  // On the first load phase the data size is checked, and a mismatch fails the event, whereas
  // load_phase_1 merely skips an ill-sized item.
  if (code == ev_load && data_value(data) == 1) {
    uint8_t* r = record_of(view, target);
    if (r == nullptr || !svg_or_use(r)) return glue_error(kplix_invalid);
    const auto size = static_cast<int16_t>(load_u16(r + at_data_size));
    if (size != static_cast<int16_t>(part_data_size)) {
      log_line("baseview-animated-header: expected data size %d, have %d", part_data_size,
               size == -32768 ? 0 : size);
      return glue_error(kplix_invalid);
    }
    // The whole word is overwritten, so flags from an earlier load do not survive.
    store_u32(r + at_data, 2);
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

// Events end here: neither the default handler nor the parent gets them.
int baseview_background_event(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t,
                              intptr_t, intptr_t, void*) {
  return 0;
}

// Gives 1 at rest and 0 while moving. A baseview that has had no event yet is still uninitialised
// and counts as an error. The widget type is checked as well, since state_of looks just at the
// element kind and the data size.
int baseview_is_at_rest(svgml* view, ElementOffset element) {
  BaseviewState* state = state_of(view, element, false);
  if (!is_baseview(view, element) || state == nullptr || state->flags == 0x80000000u) {
    return glue_error(kplix_invalid);
  }
  return moving(*state) ? 0 : 1;
}
