// The built-in aligned content, springs, containers, application widgets, popup dialogs, and
// the "layout" and "command-bar" types that lend the radio button's and the default widget's
// behaviour.
//
// Positions are stored lengths: a 16-bit pixel part, a 12-bit percentage and the pen-relative
// mark. Moving one changes only its pixel part; the renderer resolves the rest.

#include "plix/widgets/layout_widgets.h"

#include <algorithm>
#include <cmath>

#include "plix/dispatch/inherited_state.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/transform_values.h"
#include "plix/widgets/builtin_widgets.h"
#include "plix/widgets/buttons.h"
#include "plix/widgets/buttons_internal.h"

namespace zv::plix {
namespace {

using namespace widgets;

// Reacts to events for widgets that arrange or route rather than draw. Aligned content measures
// its children's bounds, turns a two-digit code into pixel deltas and shifts the children in
// place. The horizontal spring takes the width its row's other cells leave. The container passes
// events from inside up to its parent and system events from elsewhere down to descendants that
// accept them, and aligned content uses it for both. These handlers depend on load order, since
// the second pass aligns what the first has prepared. Elements are offsets into one record store,
// so tree walks step by record lengths.
constexpr int32_t code_unset_alignment = 22;

// Other settings than "all" count as not enabled. This one test decides what is a row, what is a
// cell and which descendants a container serves.
bool system_events_enabled(svgml* view, ElementOffset at) {
  return accepts_system_events(view, at) == kw_all;
}

// Entering steps over the record alone, which lands on the first child, or on whatever follows
// when there is none. Not entering steps over the whole subtree. The result may lie past the
// walked element, so callers compare it with their own end offset.
uint32_t next_sibling_or_child(svgml* view, ElementOffset at, bool enter) {
  const uint8_t* r = record_of(view, at);
  if (r == nullptr) return no_element;
  // The header size is the least step, so a record with a zero length cannot hold a walk in place.
  return at + (enter ? std::max<uint32_t>(load_u16(r + at_length), record_header_size)
                     : std::max<uint32_t>(load_u32(r + at_total), record_header_size));
}

// The row of a row element: its nearest ancestor with system events enabled.
ElementOffset row_of(svgml* view, ElementOffset element) {
  // The search starts at the parent, so an element with system events enabled is never its own
  // row.
  for (ElementOffset at = parent_of(view, element); at != no_element; at = parent_of(view, at)) {
    if (system_events_enabled(view, at)) return at;
  }
  return no_element;
}

// A length read as 0 when it is unset or inherited.
uint32_t length_word(const uint8_t* r, const char* name) {
  const uint32_t v = word_of(r, name);
  return v == length_unset || v == length_inherit ? 0 : v;
}

// ---- Aligned content ----------------------------------------------------------------------

bool valid_alignment(int32_t code) { return code >= 0 && code <= 33 && code % 10 <= 3; }

// A delta within half a pixel is none; otherwise it rounds half away from zero.
int32_t round_delta(double delta) {
  // The explicit test is needed because lround alone would turn 0.5 into 1. So 0.5 and -0.5 give
  // 0, 0.75 gives 1 and -1.5 gives -2.
  return std::fabs(delta) <= 0.5 ? 0 : static_cast<int32_t>(std::lround(delta));
}

// The shift along one axis for one digit of the code: 1 centres the content, 2 puts it at the
// start, 3 at the end, and 0 leaves it. With size 200 and content at 10 that is 50 long, the
// deltas are 65, -10 and 140.
double delta_for(int32_t digit, int32_t size, int32_t at, int32_t extent) {
  switch (digit) {
    case 1:
      return (size - extent) / 2.0 - at;
    case 2:
      return -at;
    case 3:
      return size - (extent + at);
    default:
      return 0;
  }
}

// Shifts positions by pixel deltas. Relative positions follow the pen; only the first child
// shifted moves its relative ones too, so the rest keep following it.
class Shifter {
 public:
  Shifter(svgml* view, int32_t dx, int32_t dy) : m_view(view), m_dx(dx), m_dy(dy) {}

  // Writes the new position into the element's own record and leaves its descendants alone. A kind
  // without a case here is an error, so callers filter the children first.
  int shift(ElementOffset at) {
    uint8_t* r = record_of(m_view, at);
    if (r == nullptr) return glue_error(kplix_invalid);
    switch (kind_of(r)) {
      case kind_svg:
      case kind_use:
      case kind_canvas:
      case kind_textarea:
      case kind_rect:
      case kind_image:
      case kind_arc:
      case kind_section:
      case kind_gradient_arc:
      case kind_gradient_rect:
        move(r, "x", m_dx, false);
        move(r, "y", m_dy, false);
        break;
      // A text whose y is unset keeps it unset, while an unset x counts as 0 and receives the
      // shift.
      case kind_text:
        move(r, "x", m_dx, false);
        move(r, "y", m_dy, true);
        break;
      // A group is moved through the two translate words of its transform, x first and then y,
      // each four bytes long. A group without that field is refused.
      case kind_g: {
        const uint32_t t = position_of(r, "transform");
        if (t == unset_word) return glue_error(kplix_invalid);
        move_word(r + t + 4 * transform_translate, m_dx, false);
        move_word(r + t + 4 * (transform_translate + 1), m_dy, false);
        break;
      }
      case kind_circle:
        move(r, "cx", m_dx, false);
        move(r, "cy", m_dy, false);
        break;
      case kind_line:
        move(r, "x1", m_dx, false);
        move(r, "x2", m_dx, false);
        move(r, "y1", m_dy, false);
        move(r, "y2", m_dy, false);
        break;
      default:
        return glue_error(kplix_invalid);
    }
    // Cleared after the whole element is done, so both ends of a first line move even when they
    // are relative. It is cleared even if the element had no relative position.
    m_forced = false;
    static_cast<void>(invalidate_render_caches(m_view, at));
    return 0;
  }

 private:
  // A position the record does not have is skipped without an error.
  void move(uint8_t* r, const char* name, int32_t delta, bool keep_unset) {
    const uint32_t at = position_of(r, name);
    if (at != unset_word) move_word(r + at, delta, keep_unset);
  }
  void move_word(uint8_t* p, int32_t delta, bool keep_unset) {
    // Leaving before the unset test matters: an axis with no shift keeps its unset or inherited
    // value instead of being rewritten as 0.
    if (delta == 0) return;
    uint32_t v = load_u32(p);
    const bool unset_value = v == length_unset || transform_word_unset(v) || v == length_inherit;
    if (unset_value) {
      if (keep_unset) return;
      v = 0;
    }
    // A relative position already follows the shifted first child through the pen, so moving it
    // too would apply the delta twice.
    if ((v & 0xF0000000u) == length_relative && !m_forced) return;
    // The sum wraps to 16 bits and the upper half of the word is kept. A length of 50% and 10
    // pixels, 0x0032000A, moved by -15 becomes 0x0032FFFB, that is 50% and -5 pixels.
    const auto pixels = static_cast<uint32_t>(length_pixels(v) + delta) & 0xFFFF;
    store_u32(p, (v & 0xFFFF0000u) | pixels);
  }

  svgml* m_view;
  int32_t m_dx;
  int32_t m_dy;
  bool m_forced = true;
};

// Shifter::shift refuses these kinds, and one refusal would end the alignment for the children
// after it.
bool skipped_in_alignment(uint32_t kind) {
  return kind == kind_defs || kind == kind_var || kind == kind_style || kind == kind_mask ||
         kind == kind_symbol || kind == kind_mask_instance;
}

// Moves the content as one block: both deltas come from the bounds of the whole subtree, so the
// gaps between children stay. The units digit places x and the tens digit y. Code 13 with a 300 by
// 100 element and content of 100 by 40 at 0,0 gives dx 200 and dy 30.
int align(svgml* view, ElementOffset element, int32_t code) {
  // Code 0 returns before the element is checked, so it succeeds for any kind of element.
  if (code == 0) return 0;
  const uint8_t* r = record_of(view, element);
  if (r == nullptr || !(svg_or_use(r) || kind_of(r) == kind_g)) {
    return glue_error(kplix_invalid);
  }
  int32_t w = 0;
  int32_t h = 0;
  if (const int status = get_element_size(view, element, &w, &h); status != 0) return status;
  int32_t x = 0;
  int32_t y = 0;
  int32_t bw = 0;
  int32_t bh = 0;
  // The bounds must be measured before the first shift, as moving children changes them.
  if (const int status = get_subtree_bounds(view, element, &x, &y, &bw, &bh, 0, nullptr, 0);
      status != 0) {
    return status;
  }
  const int32_t dx = round_delta(delta_for(code % 10, w, x, bw));
  const int32_t dy = round_delta(delta_for(code / 10, h, y, bh));
  Shifter shifter(view, dx, dy);
  r = record_of(view, element);
  const ElementOffset end = element + load_u32(r + at_total);
  for (ElementOffset at = element + load_u16(r + at_length); at < end;) {
    const uint8_t* c = record_of(view, at);
    if (c == nullptr) return glue_error(kplix_invalid);
    const uint32_t kind = kind_of(c);
    // An "a" element has no position to move, so the walk goes into it and shifts its children as
    // if they were direct ones.
    if (kind == kind_a) {
      at = next_sibling_or_child(view, at, true);
      continue;
    }
    // An undisplayed child is passed over and does not use up the Shifter's first turn, which
    // stays for the next child that is displayed.
    if (!skipped_in_alignment(kind) && (load_u32(c + at_type) & class_drawable) != 0 &&
        get_display_mode(view, at) != kw_none) {
      // An error ends the walk here, and children shifted before it keep their new positions.
      if (const int status = shifter.shift(at); status != 0) return status;
    }
    // The subtree is skipped because nested content moves with the child that holds it.
    at = next_sibling_or_child(view, at, false);
  }
  static_cast<void>(glue_invalidate(view->context));
  return 0;
}

// A missing element reads as 0, the code for which align does nothing.
int32_t alignment_code(svgml* view, ElementOffset element) {
  const uint8_t* r = record_of(view, element);
  return r != nullptr ? static_cast<int32_t>(word_of(r, "value")) : 0;
}

// Writes the word straight into the record without sending an event. An element without a "value"
// field is left as it is.
void store_alignment(svgml* view, ElementOffset element, int32_t code) {
  uint8_t* r = record_of(view, element);
  const uint32_t at = r != nullptr ? position_of(r, "value") : unset_word;
  if (at != unset_word) store_u32(r + at, static_cast<uint32_t>(code));
}

// While this holds, changes reported by children do not realign the content; the second load pass
// does it once for all of them.
bool between_load_passes(svgml* view, ElementOffset element) {
  const uint8_t* r = record_of(view, element);
  return r != nullptr && (load_u32(r + at_type) & element_loading) != 0;
}

}  // namespace

// The nearest enabled ancestor is the row, so no cell can enclose the element and skipping a
// cell's subtree never jumps over it. A last cell at 10 pixels with a width of 50 pixels and 20%
// gives 60 pixels and 20%. The two kinds of 22 are returned without being reported.
int row_position_after_previous(svgml* view, ElementOffset element, uint32_t* out_x) {
  if (view == nullptr || out_x == nullptr || record_of(view, element) == nullptr) {
    return kplix_invalid;
  }
  const ElementOffset row = row_of(view, element);
  if (row == no_element) return 2;
  ElementOffset last = no_element;
  for (ElementOffset at = row + load_u16(record_of(view, row) + at_length); at < element;) {
    const bool cell = system_events_enabled(view, at);
    if (cell) last = at;
    // A cell is stepped over whole, so enabled elements nested in it do not count as cells of this
    // row.
    at = next_sibling_or_child(view, at, !cell);
    if (at == no_element) return kplix_invalid;
  }
  if (last == no_element) return 2;
  const uint8_t* r = record_of(view, last);
  const uint32_t x = length_word(r, "x");
  const uint32_t width = length_word(r, "width");
  // One relative part is enough to make the sum relative.
  const bool relative = ((x | width) & 0xF0000000u) == length_relative;
  *out_x = make_length(length_pixels(x) + length_pixels(width),
                       length_percent(x) + length_percent(width), relative);
  return 0;
}

}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::widgets;

// Events from descendants travel up through the container code, and some of them trigger a new
// alignment on the way. Events from elsewhere either set or read the code, drive the load passes,
// or are handed down to the children.
int aligned_content_event(svgml* view, ElementOffset source, ElementOffset target,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data) {
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  if (code == ev_mousemove) return 0;
  if (inside(view, target, source)) {
    const int status = widget_container_event(view, source, target, time_low, time_high, code,
                                              length, argument, data);
    // A child that changed or was resized may have altered the bounds, so the stored code is
    // applied again. The result of that alignment is dropped, and the sender gets the container's
    // status.
    if ((code == ev_change || code == ev_setsize) && !between_load_passes(view, target)) {
      static_cast<void>(align(view, target, alignment_code(view, target)));
    }
    return status;
  }
  if (code == ev_setvalue) {
    const int32_t requested = data_value(data);
    // An invalid code is ignored with result 0, not reported. Repeating the current code does
    // nothing.
    if (!valid_alignment(requested) || requested == alignment_code(view, target)) return 0;
    // The code is stored before aligning, so it stays in place for later alignments even when this
    // one fails.
    store_alignment(view, target, requested);
    return align(view, target, requested);
  }
  if (code == ev_getvalue) {
    auto* out = static_cast<int32_t*>(key_word(data));
    if (out == nullptr) return glue_error(kplix_invalid);
    *out = alignment_code(view, target);
    return 0;
  }
  // For load events the data pointer carries the number of the pass, 1 or 2, and is not an
  // address.
  const bool second_pass = data == reinterpret_cast<void*>(uintptr_t{2});
  if (code == ev_setsize || ((code == ev_load || code == ev_reload) && second_pass)) {
    // The children get the event first, so that any resizing they do in response comes before the
    // bounds are measured. Alignment runs even if this fails, but the container's error is the one
    // returned.
    const int status = widget_container_event(view, source, target, time_low, time_high, code,
                                              length, argument, data);
    const int aligned = align(view, target, alignment_code(view, target));
    return status != 0 ? status : aligned;
  }
  if (code == ev_load && data == reinterpret_cast<void*>(uintptr_t{1})) {
    // An unset code becomes 22, which puts the content at the start of both axes. This happens in
    // the first pass so that the second finds a code to apply.
    if (static_cast<uint32_t>(alignment_code(view, target)) == unset_word) {
      store_alignment(view, target, code_unset_alignment);
    }
    return 0;
  }
  // What remains of the load to reload range, such as the first reload pass, ends here and is not
  // handed to the children.
  if (code == 0 || (code >= ev_load && code <= ev_reload)) return 0;
  const int status = widget_container_event(view, source, target, time_low, time_high, code, length,
                                            argument, data);
  // Highlight changes concern the element itself as well as its children, so the default widget
  // also runs and its result replaces the container's.
  if (code == ev_highlight || code == ev_unhighlight) {
    return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                                data);
  }
  return status;
}

// On load and reload it computes its width and x and stores them before the default widget sees
// the event. Other codes go straight to the default widget.
int horizontal_spring_event(svgml* view, ElementOffset source, ElementOffset target,
                            uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                            intptr_t argument, void* data) {
  uint8_t* r = record_of(view, target);
  if (r == nullptr || kind_of(r) != kind_use) return kplix_invalid;
  if (code == ev_load || code == ev_reload) {
    for (const char* name : {"x", "y"}) {
      const uint32_t at = position_of(r, name);
      if (at != unset_word && load_u32(r + at) == length_unset) store_u32(r + at, 0);
    }
    // Outside a row the spring takes the full width of its parent.
    uint32_t width = make_length(0, 100, false);
    if (const ElementOffset row = row_of(view, target); row != no_element) {
      int32_t pixels = 0;
      int32_t percent = 0;
      const ElementOffset end = row + load_u32(record_of(view, row) + at_total);
      for (ElementOffset at = row + load_u16(record_of(view, row) + at_length); at < end;) {
        // The spring leaves itself out of the sum. Another spring in the row counts with whatever
        // width it holds at that moment.
        const bool cell = at != target && system_events_enabled(view, at);
        if (cell) {
          const uint32_t w = length_word(record_of(view, at), "width");
          pixels += length_pixels(w);
          percent += length_percent(w);
        }
        at = next_sibling_or_child(view, at, !cell);
        if (at == no_element) break;
      }
      // Cells of 40 pixels and of 60 pixels plus 25% leave a width of 75% minus 100 pixels.
      width = make_length(-pixels, 100 - percent, false);
    }
    r = record_of(view, target);
    if (const uint32_t at = position_of(r, "width"); at != unset_word) store_u32(r + at, width);
    uint32_t x = 0;
    // Without an earlier cell the status is not 0 and x keeps its value. The result builds on the
    // previous cell's stored x and width, so those have to be settled first.
    if (row_position_after_previous(view, target, &x) == 0) {
      if (const uint32_t at = position_of(r, "x"); at != unset_word) store_u32(r + at, x);
    }
    // The words were written directly into the record, so caches made from the old geometry must
    // be dropped here.
    static_cast<void>(invalidate_render_caches(view, target));
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

// The direction depends on the source: from inside the container an event climbs one level, from
// elsewhere it goes down. Codes outside the two accepted ranges return an invalid status without a
// report.
int widget_container_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data) {
  const bool system_code = code >= 17 && code <= 41;
  if (!system_code && !(code >= ev_change && code <= ev_setstate)) return kplix_invalid;
  const uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  if (inside(view, target, source)) {
    const ElementOffset parent = parent_of(view, target);
    // Going up, the original source is kept, so the parent still sees which element sent the
    // event. A container without a parent posts to the application.
    return post_event(view, source, parent == no_element ? application_endpoint : parent, time_low,
                      time_high, code, length, argument, data);
  }
  // Only system events find takers below; no element takes change..setstate this way.
  if (!system_code) return 0;
  const ElementOffset end = target + load_u32(r + at_total);
  for (ElementOffset at = target + load_u16(r + at_length); at < end;) {
    const uint8_t* c = record_of(view, at);
    if (c == nullptr) return glue_error(kplix_invalid);
    const uint32_t kind = kind_of(c);
    // Definitions are skipped with everything in them, so enabled elements inside a symbol or mask
    // get no events from here.
    if (kind == kind_defs || kind == kind_symbol || kind == kind_mask) {
      at = next_sibling_or_child(view, at, false);
      continue;
    }
    const bool takes = system_events_enabled(view, at);
    if (takes) {
      // Going down, the container itself becomes the source. Results are dropped, so one child's
      // failure does not keep the event from the next.
      static_cast<void>(
          post_event(view, target, at, time_low, time_high, code, length, argument, data));
    }
    // An element that took the event is not entered, so enabled elements nested in it get nothing
    // from this walk.
    at = next_sibling_or_child(view, at, !takes);
  }
  return 0;
}

// Hands each event to the application with this widget as the source, whatever the first source
// was, and returns the application's result.
int application_widget_event(svgml* view, ElementOffset, ElementOffset target, uint32_t time_low,
                             uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                             void* data) {
  return send_event(view, target, application_endpoint, time_low, time_high, code, length, argument,
                    data);
}

// Loading, unloading in the first pass and activation reach the default widget. Everything else
// ends here with 0, so the dialog adds no default behaviour for it.
int popup_dialog_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  const bool first_pass = data == reinterpret_cast<void*>(uintptr_t{1});
  const auto to_default = [&] {
    return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                                data);
  };
  if ((code == ev_load || code == ev_reload) && !first_pass) {
    // The dialog takes the focus while loading only if no element is recorded there, so it does
    // not displace one that is.
    if (view != nullptr && view->mem != nullptr && view->mem->input_state[0] == no_element) {
      static_cast<void>(set_focus_element(view, target, 1, 1, static_cast<int32_t>(unset),
                                          static_cast<int32_t>(unset), kplix_data_unset));
    }
    return to_default();
  }
  if (((code == ev_load || code == ev_unload || code == ev_reload) && first_pass) ||
      code == ev_activate) {
    return to_default();
  }
  if (code == ev_keypress) {
    const int32_t key = key_of(length, data);
    // The dialog keeps every key but those that move the focus or choose.
    if (key != key_tab && key != key_backtab && key != key_select) {
      // The key is cleared in the sender's own data, which is how the sender learns that it was
      // used. Tab, back-tab and select stay as they are.
      if (int32_t* word = key_word(data)) *word = 0;
    }
  }
  return 0;
}

namespace zv::plix {

// Binds type names to the functions above. A handler that is not entered in the table cannot be
// found by its name.
void add_layout_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "aligned-content", aligned_content_event);
  set_builtin_handler(table, "horizontal-spring", horizontal_spring_event);
  set_builtin_handler(table, "widget-container", widget_container_event);
  set_builtin_handler(table, "application-widget", application_widget_event);
  set_builtin_handler(table, "popup-dialog", popup_dialog_event);
  // "layout" is the radio button and "command-bar" the default widget, unchanged.
  set_builtin_handler(table, "layout", radio_button_event);
  set_builtin_handler(table, "command-bar", default_widget_event);
}

}  // namespace zv::plix
