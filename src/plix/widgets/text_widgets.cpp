// The built-in dynamic text and textarea, time text, date text, and the mixed text that a
// product registers.
#include "plix/widgets/text_widgets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/text_attributes.h"
#include "plix/draw/text_seams.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/gfx/graphics.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/element_handles.h"
#include "plix/model/numbers.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/widgets/builtin_widgets.h"
#include "plix/widgets/clock_widgets.h"
#include "plix/widgets/time_widget_records.h"

namespace zv::plix {
namespace {

using namespace timew;

// The two markers share a bit pattern but belong to different fields: rows_all to the row count,
// unmeasured to the measured height. Read as a signed 16-bit number it is -32768, apart from real
// counts and heights.
constexpr uint16_t rows_all = 0x8000;
constexpr uint16_t unmeasured = 0x8000;

// Load, unload and reload can arrive with the data word 1. The handlers below use this test to
// keep their own work out of that pass.
bool first_pass(int32_t code, void* data) {
  return (code == ev_load || code == ev_unload || code == ev_reload) && data == word(1);
}

// The container's named child of that kind, or 0x80000000.
ElementOffset child_of_kind(svgml* view, ElementOffset container, const char* name,
                            uint32_t kind) {
  const ElementOffset at = find_element(view, container, 0, kplix_find_unnamed_only, 0, name);
  // The kind is checked after the search by name, so a child with the right name but another kind
  // counts as not found.
  const uint8_t* r = record_of(view, at);
  return r != nullptr && kind_of(r) == kind ? at : no_element;
}

int default_behaviour(svgml* view, ElementOffset source, ElementOffset target,
                      uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                      intptr_t argument, void* data) {
  return default_widget_event(view, source, target, time_low, time_high, code, length,
                              argument, data);
}

// The container is the source, so the parent can tell which child the event is about. A container
// without a parent posts nothing.
void post_to_parent(svgml* view, ElementOffset container, int64_t time, int32_t code) {
  const ElementOffset up = parent_of(view, container);
  if (up == no_element) return;
  static_cast<void>(post_event(view, container, up, time_low(time), time_high(time), code,
                               unset, unset, word(unset)));
}

// Changes the record and its caches but tells nobody; the caller posts the size change where the
// parent has to know.
void set_height(svgml* view, ElementOffset at, int32_t h) {
  if (uint8_t* r = record_of(view, at)) store_u32(r + at_height, pixels(h));
  static_cast<void>(invalidate_render_caches(view, at));
}

// ---- Dynamic text -------------------------------------------------------------------------

int measure_text(svgml* view, ElementOffset text) {
  // The copy keeps the characters in place for the whole measuring call, apart from the view's
  // store.
  const std::string s = text_of(view, text);
  const char* family = get_font_family(view, text);
  return glue_text_width(static_cast<PlixGraphics*>(view->context->graphics),
                         family != nullptr ? family : "",
                         static_cast<uint16_t>(get_font_size(view, text)),
                         static_cast<uint32_t>(get_font_flags(view, text)),
                         get_letter_spacing(view, text), static_cast<int32_t>(s.size()),
                         s.c_str(), nullptr);
}

// ---- Dynamic textarea ---------------------------------------------------------------------

struct TextArea {
  // The struct keeps offsets rather than record pointers, since dispatching may move the store.
  svgml* view;
  ElementOffset container;
  ElementOffset area;
  int64_t time;

  // The accessors look up their record on each call, so a read after a dispatch sees the current
  // store. Both elements must still exist when they are used.
  uint8_t* box() const { return record_of(view, container); }
  uint8_t* text() const { return record_of(view, area); }
  // The number of rows shown when collapsed. While it is unset the area has no collapsed state,
  // and clicks or state changes just measure again.
  uint32_t value() const { return load_u32(box() + at_value); }
  bool has_value() const { return value() != unset_word; }
  uint16_t rows() const { return load_u16(text() + at_rows); }
  void set_rows(uint16_t n) const { store_u16(text() + at_rows, n); }
  uint16_t measured() const { return load_u16(text() + at_measured); }
  void set_measured(uint16_t h) const { store_u16(text() + at_measured, h); }
  bool expanded() const { return rows() == rows_all; }

  // The height the text takes in at most n rows (all for 0x8000).
  int32_t rows_height(uint16_t n) const {
    // Counts are judged as signed 16-bit numbers, so 0 and negative ones take no height. The
    // marker for all rows is negative too and has to be let through first.
    if (n != rows_all && static_cast<int16_t>(n) <= 0) return 0;
    int32_t w = 0, h = 0, bytes = 0;
    if (measure_text_area(view, area, &w, &h, &bytes, 0x7FFFFFFF, static_cast<int16_t>(n)) != 0) {
      return 0;
    }
    return h;
  }

  ElementOffset animation(const char* name) const {
    return child_of_kind(view, container, name, kind_length_animation);
  }
  // remeasure() stores the target when it starts an animation and the end of the animation unsets
  // it, so a set target is taken to mean that the animation has not ended.
  bool animation_with_target(const char* name) const {
    const ElementOffset at = animation(name);
    return at != no_element && load_u32(record_of(view, at) + at_animation_to) != unset_word;
  }

  // Brings the heights up to date. The change is 0 for a plain measurement, or the expand or
  // collapse event. The measured height serves as a cache: the text is measured only while it
  // holds the unmeasured marker, so callers set that marker whenever rows, text or font may have
  // changed.
  void remeasure(int32_t change, intptr_t flags) const {
    const uint16_t old = measured();
    // A hidden container is not measured. An unmeasured text gets height 0, while a height already
    // known is kept.
    if (hidden(view, container)) {
      if (measured() == unmeasured) set_measured(0);
    } else if (measured() == unmeasured) {
      set_measured(static_cast<uint16_t>(rows_height(rows())));
    }
    const auto height = static_cast<int16_t>(measured());
    store_u32(text() + at_height, pixels(height));
    static_cast<void>(invalidate_render_caches(view, area));
    // In a collapse the text keeps the height of all its rows and just the container shrinks. With
    // ten rows of 20 pixels and a value of 3, the text stays 200 high and the container goes to
    // 60.
    const int32_t target =
        change == ev_collapse ? rows_height(static_cast<uint16_t>(value())) : height;
    if (change != 0) post_to_parent(view, container, time, change);
    const ElementOffset animate =
        change != 0 ? animation(change == ev_expand ? "expand" : "collapse") : no_element;
    // With an animation the container's height is not set here: the animation receives the final
    // height as its target, and the end event brings the row count up to date.
    if (animate != no_element) {
      store_u32(record_of(view, animate) + at_animation_to, pixels(target));
      static_cast<void>(trigger_animations(view, container, time, change,
                                           static_cast<uint32_t>(flags)));
      return;
    }
    // An unchanged height stops here, so the parent gets no needless size event. For an expand or
    // collapse the old height is the unmeasured marker, which lets the new height through.
    if (measured() == old) return;
    // Without an animation no end event will follow, so the row count returns to the collapsed
    // value now, and expanded() turns false.
    if (change == ev_collapse) set_rows(static_cast<uint16_t>(value()));
    set_height(view, container, target);
    post_to_parent(view, container, time, ev_setsize);
  }

  // Both directions first measure the full text, because a collapse also starts from all rows;
  // remeasure() then works out the smaller container height.
  void expand_or_collapse(int32_t change, intptr_t flags) const {
    set_rows(rows_all);
    set_measured(unmeasured);
    remeasure(change, flags);
  }
};

// An argument left unset means no flags; passing the marker on would set bits nobody asked for.
intptr_t flags_of(intptr_t argument) { return argument == unset ? 0 : argument; }

// ---- Time text ----------------------------------------------------------------------------

constexpr std::array<const char*, 6> leading_order = {"hour-text",        "minute-text",
                                                      "second-text",      "decisecond-text",
                                                      "centisecond-text", "millisecond-text"};

bool time_part_kind(const uint8_t* r) {
  return svg_or_use(r) || kind_of(r) == kind_text;
}

// The value is in milliseconds and is split by magnitude, the sign being kept apart: -3723045
// becomes 1 hour, 2 minutes, 3 seconds and 45 ms, negative. An id that is not listed gives an
// empty string.
std::string time_part_text(std::string_view id, std::string_view leading, int64_t value) {
  const int64_t v = std::llabs(value);
  const bool negative = value < 0;
  const auto hours = static_cast<int32_t>(v / 3600000);
  const auto minutes = static_cast<int32_t>(v % 3600000 / 60000);
  const auto seconds = static_cast<int32_t>(v % 60000 / 1000);
  const auto ms = static_cast<int32_t>(v % 1000);
  const bool lead = id == leading;
  const char* prefix = lead && negative ? "-" : "";
  char text[16] = {};
  // The leading part is shown without zero padding and carries the sign; the others are padded and
  // have an empty prefix. For -65000 with the minutes leading, the parts read "-1" and "05". Both
  // formats must take the prefix and one number.
  const auto put = [&](const char* padded, int32_t n) {
    std::snprintf(text, sizeof text, lead ? "%s%d" : padded, prefix, n);
  };
  const auto digit = [&](int32_t n) { std::snprintf(text, sizeof text, "%d", n); };
  if (id == "hour-text") {
    // Hours are not wrapped at 24 and not padded, so 100 hours read "100".
    std::snprintf(text, sizeof text, "%s%d", prefix, hours);
  } else if (id == "minute-text") {
    put("%s%02d", minutes);
  } else if (id == "second-text") {
    put("%s%02d", seconds);
  } else if (id == "decisecond-text") {
    std::snprintf(text, sizeof text, "%s%d", prefix, ms / 100);
  } else if (id == "centisecond-text") {
    put("%s%02d", ms / 10);
  } else if (id == "millisecond-text") {
    put("%s%03d", ms);
  } else if (id == "hour-text-hundreds") {
    // 360000000 ms are 100 hours. The result is not cut to one digit, but the 32-bit values from
    // show_duration() reach 596 hours at most, so it stays within 5.
    digit(static_cast<int32_t>(v / 360000000));
  } else if (id == "hour-text-tens") {
    // The hundreds are removed first: 123 hours give 23, then 2.
    digit(hours % 100 / 10);
  } else if (id == "hour-text-ones") {
    digit(hours % 10);
  } else if (id == "minute-text-tens") {
    digit(minutes / 10);
  } else if (id == "minute-text-ones") {
    digit(minutes % 10);
  } else if (id == "second-text-tens") {
    digit(seconds / 10);
  } else if (id == "second-text-ones") {
    digit(seconds % 10);
  } else if (id == "centisecond-text-tens") {
    digit(ms / 100);
  } else if (id == "centisecond-text-ones") {
    digit(ms % 100 / 10);
  } else if (id == "millisecond-text-hundreds") {
    digit(ms / 100);
  } else if (id == "millisecond-text-tens") {
    digit(ms % 100 / 10);
  } else if (id == "millisecond-text-ones") {
    digit(ms % 10);
  } else if (id == "elapsed-time") {
    // This text holds the whole duration, so it carries its own sign whichever part leads. 3723000
    // reads "1:02:03", and 65000, having no hours, reads "1:05".
    const char* sign = negative ? "-" : "";
    if (hours != 0) {
      std::snprintf(text, sizeof text, "%s%d:%02d:%02d", sign, hours, minutes, seconds);
    } else {
      std::snprintf(text, sizeof text, "%s%d:%02d", sign, minutes, seconds);
    }
  } else if (id == "minus-sign") {
    if (negative) std::snprintf(text, sizeof text, "-");
  } else if (id == "sign") {
    if (value != 0) std::snprintf(text, sizeof text, "%s", negative ? "-" : "+");
  }
  return text;
}

// Works in three steps: collect the named parts, choose the one that leads, then set the texts.
// The choice must come first because it decides the sign and padding of the others.
void show_duration(svgml* view, ElementOffset container, int64_t time, int32_t value) {
  std::vector<ElementOffset> parts;
  for (ElementOffset at = next_record(view, container); at < subtree_end(view, container);
       at = next_record(view, at)) {
    const uint8_t* r = record_of(view, at);
    if (r != nullptr && time_part_kind(r) && id_of(view, at)[0] != '\0') parts.push_back(at);
  }
  std::string_view leading;
  // The search goes from the largest unit down, whatever the order in the tree. With a hidden
  // "hour-text" and a visible "minute-text", the minutes lead.
  for (const char* name : leading_order) {
    for (ElementOffset at : parts) {
      if (std::strcmp(id_of(view, at), name) == 0 && !hidden(view, at)) {
        // The view refers to the constant name, not to the id in the store, so it stays valid
        // while the texts below are set.
        leading = name;
        break;
      }
    }
    if (!leading.empty()) break;
  }
  for (ElementOffset at : parts) {
    const std::string text = time_part_text(id_of(view, at), leading, value);
    // A named part that is not one of the time parts yields an empty string and keeps its own
    // text.
    if (text.empty()) continue;
    static_cast<void>(set_part_text(view, container, at, time, text, 0, false));
  }
  repaint_unless_culled(view, container);
}

// ---- Date text ----------------------------------------------------------------------------

void show_date(svgml* view, ElementOffset element, int32_t code, int64_t time, bool arm) {
  // A set value is a time in seconds shown as UTC; without one the element shows the current local
  // time.
  const uint32_t value = load_u32(record_of(view, element) + at_value);
  const std::tm when = value != unset_word ? utc_time(static_cast<int32_t>(value))
                                           : local_time(now_seconds());
  static_cast<void>(clock_format_time_text(view, element, element, time, 0, false, when));
  // A fixed date does not change by itself and needs no timer. For the current time each timer
  // event comes back here with arm set, which keeps the clock running.
  if (arm && value == unset_word) {
    static_cast<void>(clock_arm_timer(view, element, code, 60000, false));
  }
}

// ---- Mixed text ---------------------------------------------------------------------------

struct Blocks {
  std::vector<ElementOffset> blocks;  // visible svg and use elements
  // Taken from outside the skipped subtrees; they carry the font variants and the minimum height.
  std::vector<ElementOffset> vars;
};

Blocks walk_blocks(svgml* view, ElementOffset container) {
  Blocks out;
  const ElementOffset end = subtree_end(view, container);
  // The step is chosen in the body: a block or a definition is skipped as a whole, so that what
  // lies inside a block is not taken for a block of the stack.
  for (ElementOffset at = next_record(view, container); at < end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    const uint32_t kind = kind_of(r);
    if (kind == kind_svg || kind == kind_use) {
      // A hidden block takes no room in the stack, but its subtree is skipped all the same.
      if (!hidden(view, at)) out.blocks.push_back(at);
      at = subtree_end(view, at);
    } else if (kind == kind_defs || kind == kind_symbol || kind == kind_mask || kind == kind_g) {
      at = subtree_end(view, at);
    } else {
      if (kind == kind_var) out.vars.push_back(at);
      at = next_record(view, at);
    }
  }
  return out;
}

// A block's length resolved against the stack's height h: its pixels plus its percentage of
// h; a length never set counts 0 (a block states its height).
int32_t resolved(uint32_t length, int32_t h) {
  // For h = 200, a length of 10 pixels plus 50 percent gives 10 + 100 = 110. The division drops
  // fractions.
  if (length == unset_word || length == length_inherit) return 0;
  return length_pixels(length) + length_percent(length) * h / 100;
}

// Applies the font variants named "dfs_<block>" or "ufs_<block>": whether any text changed.
bool apply_font_variants(svgml* view, ElementOffset container, const Blocks& walk,
                         std::string_view prefix, int64_t time) {
  // Returning true tells the layout that block heights are about to change, because the blocks
  // concerned have been sent a reload.
  bool changed = false;
  for (ElementOffset var : walk.vars) {
    const std::string_view id = id_of(view, var);
    // The low byte is the font size and the next byte the line increment: 0x120E stands for size
    // 14 and increment 18. The top bit is masked off, and a value of 0 means no variant.
    const uint32_t value = load_u32(record_of(view, var) + at_var_value) & 0x7FFFFFFFu;
    if (id.substr(0, prefix.size()) != prefix || value == 0) continue;
    const std::string name(id.substr(prefix.size()));
    const ElementOffset block = find_element(view, container, 0, 0, 0, name.c_str());
    const uint8_t* b = record_of(view, block);
    if (!svg_or_use(b) || hidden(view, block)) continue;
    ElementOffset text = child_of_kind(view, block, "text", kind_text);
    if (text == no_element) text = child_of_kind(view, block, "text", kind_textarea);
    if (text == no_element) continue;
    const auto size = static_cast<int16_t>(value & 0xFF);
    const auto increment = static_cast<int16_t>(value >> 8 & 0xFF);
    // A text that already has the size does not count as changed. Without this test an overfull
    // stack would ask for the same variant at each layout and never get as far as placing its
    // blocks.
    if (static_cast<int16_t>(load_u16(record_of(view, text) + at_font_size)) == size) continue;
    // Two attributes may be set in a row, and the handle names the text for both without relying
    // on its offset. It must be released on the way out.
    const ElementHandle handle = acquire_element_handle(view, text);
    if (handle == 0) continue;
    static const uint32_t font_size = attribute_number("font-size");
    static const uint32_t line_increment = attribute_number("line-increment");
    static_cast<void>(set_element_attribute(view, handle, font_size, &size));
    // An increment of 0 leaves the text's own line increment as it is.
    if (increment != 0) {
      static_cast<void>(set_element_attribute(view, handle, line_increment, &increment));
    }
    static_cast<void>(release_element_handle(view, handle));
    // The reload makes the block take up its new font; it goes through the event queue with the
    // container as source.
    static_cast<void>(post_event(view, container, block, time_low(time), time_high(time),
                                 ev_reload, unset, unset, word(unset)));
    changed = true;
  }
  return changed;
}

// Stacks the visible blocks from top to bottom. Sizes are settled first, through the minimum
// height, the font variants and growth, and positions come after, since the alignment needs the
// final height and total.
int lay_out_mixed_text(svgml* view, ElementOffset container, int32_t code, int64_t time) {
  Blocks walk = walk_blocks(view, container);
  if (code == ev_load) {
    static_cast<void>(apply_font_variants(view, container, walk, "ufs_", time));
    // Setting attributes can move records, so the offsets from the first walk are not used again.
    walk = walk_blocks(view, container);
  }
  int32_t minimum = 0;
  for (ElementOffset var : walk.vars) {
    if (std::strcmp(id_of(view, var), "min-height") != 0) continue;
    // The first "min-height" found decides, and a negative number counts as 0, which means a
    // container of fixed height.
    minimum = std::max(static_cast<int32_t>(load_u32(record_of(view, var) + at_var_value)), 0);
    break;
  }
  // The container goes back to its minimum before it is measured, so that growth from an earlier
  // layout does not remain once the content is smaller.
  if (minimum > 0) set_height(view, container, minimum);
  int32_t w = 0, h = 0;
  if (get_element_size(view, container, &w, &h) != 0) return kplix_invalid;
  int32_t total = 0;
  for (ElementOffset block : walk.blocks) {
    total += resolved(load_u32(record_of(view, block) + at_height), h);
  }
  if (total == 0) return 0;
  if (minimum > 0) {
    if (h != minimum) return glue_error(kplix_invalid);
    if (total > minimum) {
      // Smaller fonts are tried before the container grows. If one was applied, the heights added
      // up above are out of date, so the layout stops without moving a block.
      if (apply_font_variants(view, container, walk, "dfs_", time)) return 0;
      h = total;
      set_height(view, container, total);
    }
  } else if (total > h) {
    if (apply_font_variants(view, container, walk, "dfs_", time)) return 0;
  }
  const uint32_t alignment = load_u32(record_of(view, container) + at_value);
  // Alignment 1 centres the stack, 2 puts it at the bottom and other values at the top. With h =
  // 200 and a total of 120, y starts at 40, 80 or 0. For an overflowing stack centring gives a
  // negative start: h = 100 and 120 give -10.
  int32_t y = alignment == 1 ? (h - total) / 2 : alignment == 2 ? h - total : 0;
  bool moved = false;
  for (ElementOffset block : walk.blocks) {
    uint8_t* r = record_of(view, block);
    const int32_t height = resolved(load_u32(r + at_height), h);
    // Blocks already in place are left alone, so repeating a layout that changes nothing causes no
    // repaint.
    if (resolved(load_u32(r + at_y), h) != y) {
      store_u32(r + at_y, pixels(y));
      static_cast<void>(invalidate_render_caches(view, block));
      moved = true;
    }
    y += height;
  }
  if (moved) static_cast<void>(glue_invalidate(view->context));
  // Only a container with a minimum height has its height set here, so the others have no new size
  // to report.
  if (minimum > 0) post_to_parent(view, container, time, ev_setsize);
  return 0;
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::timew;

// Keeps the container as wide as its text. The default widget handles the event first; then the
// text is measured if its fit width is unset, and the parent hears of the new width if it differs
// from the one before the event.
int dynamic_text_event(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  const uint8_t* r = record_of(view, target);
  const ElementOffset text = svg_or_use(r) ? child_of_kind(view, target, "text", kind_text)
                                           : no_element;
  if (text == no_element) return glue_error(kplix_invalid);
  if (first_pass(code, data)) return 0;
  // Read before the default widget runs, both to notice a change it makes and because the record
  // pointer may be out of date afterwards.
  const uint32_t width = load_u32(r + at_width);
  const int result = default_behaviour(view, source, target, time_low, time_high, code, length,
                                       argument, data);
  uint8_t* t = record_of(view, text);
  uint8_t* box = record_of(view, target);
  if (t == nullptr || box == nullptr) return glue_error(kplix_invalid);
  // The stored fit width doubles as the mark that the text has been measured, so later events skip
  // the measuring until it is unset again.
  if (static_cast<int16_t>(load_u16(t + at_text_fit_width)) == text_fit_unset) {
    const int measured = measure_text(view, text);
    // The records are looked up again after measuring and before the writes.
    t = record_of(view, text);
    box = record_of(view, target);
    store_u16(t + at_text_fit_width, static_cast<uint16_t>(measured));
    store_u32(box + at_width, pixels(measured));
  }
  if (load_u32(box + at_width) != width) {
    static_cast<void>(invalidate_render_caches(view, target));
    post_to_parent(view, target, event_time(time_low, time_high), ev_setsize);
  }
  return result;
}

int dynamic_textarea_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  const uint8_t* r = record_of(view, target);
  const ElementOffset area = svg_or_use(r) ? child_of_kind(view, target, "text", kind_textarea)
                                           : no_element;
  if (area == no_element) return glue_error(kplix_invalid);
  if (first_pass(code, data)) {
    return default_behaviour(view, source, target, time_low, time_high, code, length, argument,
                             data);
  }
  const int64_t time = event_time(time_low, time_high);
  const TextArea t{view, target, area, time};
  const auto state = reinterpret_cast<intptr_t>(data);
  // The data word of a state change is the event number itself, not a pointer.
  if (code == ev_setstate && (state == ev_expand || state == ev_collapse)) {
    if (t.has_value()) {
      t.expand_or_collapse(static_cast<int32_t>(state), flags_of(argument));
    } else {
      t.remeasure(0, 0);
    }
    return 0;
  }
  // The animation is changing the container's height, so the parent is told at each iteration. The
  // text itself has not changed and is not measured.
  if (code == ev_animationiteration) {
    post_to_parent(view, target, time, ev_setsize);
    return 0;
  }
  const int result = default_behaviour(view, source, target, time_low, time_high, code, length,
                                       argument, data);
  if (code == ev_load) {
    // The area starts collapsed to its value; without a value it keeps the row count in its
    // record.
    if (t.has_value()) t.set_rows(static_cast<uint16_t>(t.value()));
    t.set_measured(unmeasured);
    t.remeasure(0, 0);
  } else if (code == ev_reload || code == ev_settext) {
    // Text or font may differ now, so the cached height is dropped, while the row count and with
    // it the expanded or collapsed state stay.
    t.set_measured(unmeasured);
    t.remeasure(0, 0);
  } else if (code == ev_click) {
    if (t.has_value()) {
      t.expand_or_collapse(t.expanded() ? ev_collapse : ev_expand, 0);
    } else {
      t.remeasure(0, 0);
    }
  } else if (code == ev_setvalue) {
    if (state == t.rows()) {
      t.remeasure(0, 0);
    } else {
      const bool collapsed = !t.expanded();
      // Stored before the branches below, because the collapse works out its target height from
      // this value.
      store_u32(t.box() + at_value, static_cast<uint32_t>(state));
      const intptr_t flags = flags_of(argument);
      if (collapsed) {
        t.expand_or_collapse(ev_collapse, flags);
      } else if (t.animation_with_target("collapse")) {
        static_cast<void>(trigger_animations(view, target, time, ev_expand, 0));
        t.expand_or_collapse(ev_collapse, flags);
      } else {
        // A fully expanded area looks the same for now; the new value takes effect at its next
        // collapse.
        t.remeasure(0, 0);
      }
    }
  } else if (code == ev_getvalue) {
    if (data == nullptr) return glue_error(kplix_invalid);
    *static_cast<int32_t*>(data) = static_cast<int32_t>(t.value());
    t.remeasure(0, 0);
  } else if (code == ev_animationend) {
    const uint8_t* ending = record_of(view, source);
    // Once a collapse has ended, the text is cut to the collapsed rows and measured again. If an
    // expand has started in the meantime, the full text has to stay.
    if (std::strcmp(id_of(view, source), "collapse") == 0 && !t.animation_with_target("expand")) {
      t.set_rows(static_cast<uint16_t>(t.value()));
      t.set_measured(unmeasured);
    }
    if (ending != nullptr && kind_of(ending) == kind_length_animation) {
      // Unsetting the target marks the animation as ended for animation_with_target(). It comes
      // after the test above, which looks at the targets.
      store_u32(record_of(view, source) + at_animation_to, unset_word);
    }
    post_to_parent(view, target, time, ev_setsize);
    t.remeasure(0, 0);
  } else {
    t.remeasure(0, 0);
  }
  return result;
}

int time_text_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data) {
  if (code == ev_mousemove) return 0;
  uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  // Events that come from the widget's own parts are handed to its parent with their source
  // unchanged, and the widget does not act on them itself.
  if (inside(view, target, source)) {
    return post_event(view, source, parent_of(view, target), time_low, time_high, code, length,
                      argument, data);
  }
  if (code == ev_setvalue) {
    // The data word carries the number itself. It is stored before the update below, which reads
    // the value back from the record.
    store_u32(r + at_value, static_cast<uint32_t>(reinterpret_cast<intptr_t>(data)));
  }
  const bool update =
      code == ev_setvalue || ((code == ev_load || code == ev_reload) && data != word(1));
  const uint32_t value = load_u32(r + at_value);
  // Without a value the parts keep the text they have.
  if (update && value != unset_word) {
    show_duration(view, target, event_time(time_low, time_high), static_cast<int32_t>(value));
  }
  return default_behaviour(view, source, target, time_low, time_high, code, length, argument,
                           data);
}

int date_text_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data) {
  if (code == ev_mousemove) return 0;
  uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  if (first_pass(code, data)) {
    return default_behaviour(view, source, target, time_low, time_high, code, length, argument,
                             data);
  }
  const int64_t time = event_time(time_low, time_high);
  if (code == ev_setvalue) {
    store_u32(r + at_value, static_cast<uint32_t>(reinterpret_cast<intptr_t>(data)));
  }
  if (code == ev_setvalue || code == ev_load || code == ev_reload || code == ev_timer) {
    // A timer event arms the next one by the same path as a load or a new value.
    show_date(view, target, code, time, true);
  } else if (code == ev_change && std::strcmp(id_of(view, source), "format") == 0) {
    // A new format is shown at once but arms nothing: if the element shows the current time, its
    // timer is already running.
    show_date(view, target, code, time, false);
  }
  return default_behaviour(view, source, target, time_low, time_high, code, length, argument,
                           data);
}

int mixed_text_event(svgml* view, ElementOffset source, ElementOffset target,
                     uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                     intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  // The stack is laid out again when a size changes, which is also how the dynamic text widgets
  // report a block's new size to their parent.
  if (code == ev_setsize || ((code == ev_load || code == ev_reload) && data != word(1))) {
    // The result is dropped, so the default widget sees the event even when the layout fails.
    static_cast<void>(lay_out_mixed_text(view, target, code, event_time(time_low, time_high)));
  }
  return default_behaviour(view, source, target, time_low, time_high, code, length, argument,
                           data);
}

// Mixed text is not part of the built-in table below, so a context knows the name only after this
// call.
int register_mixed_text_widget(PlixContext* context) {
  return register_handler(context, "mixed-text", mixed_text_event);
}

namespace zv::plix {

void add_text_widget_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "dynamic-text", dynamic_text_event);
  set_builtin_handler(table, "dynamic-textarea", dynamic_textarea_event);
  set_builtin_handler(table, "time-text", time_text_event);
  set_builtin_handler(table, "date-text", date_text_event);
}

}  // namespace zv::plix
