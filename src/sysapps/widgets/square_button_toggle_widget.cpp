/*
 * Adds label fitting and state animations in front of the radio-button behaviour. On load, a tile
 * in a group shrinks its label until it fits and posts the size to its sibling tiles; each of them
 * decides on the resulting change event whether to adopt it. The label's fit cache is the state
 * both paths share, and the renderer draws from it. Other events choose animations from the
 * selected value, which has to be read before the radio button runs. Apart from mouse moves and
 * elements of the wrong kind, events end in the radio-button handler.
 */
#include "sysapps/widgets/square_button_toggle_widget.h"

#include <cstring>
#include <string>
#include <vector>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/text_attributes.h"
#include "plix/dispatch/widget_types.h"
#include "plix/draw/text_seams.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/line_table.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/text_values.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/widgets/buttons.h"
#include "sysapps/widgets/button_records.h"

namespace {

using namespace zv::sysapps;
using namespace zv::sysapps::buttons;
using zv::plix::load_u16;
using zv::plix::load_u32;
using zv::plix::store_u16;

constexpr const char* tile_type = "square-button-toggle";
constexpr const char* group_id = "square-button-group";
// These are data values of a setstate event, not event codes; a setstate with another value plays
// no animation here.
constexpr int32_t state_enable = 26, state_disable = 27;

bool is_tile(svgml* view, const uint8_t* r) {
  return svg_or_use(r) && std::strcmp(type_name(view, r), tile_type) == 0;
}

// The tile's group: its parent when that is named "square-button-group".
ElementOffset group_of(svgml* view, ElementOffset tile) {
  const uint8_t* r = record_of(view, tile);
  if (r == nullptr || tile == view->first) return zv::plix::no_element;
  const ElementOffset parent = load_u32(r + zv::plix::at_parent);
  // Parents precede their children in the store, so a parent offset at or beyond the tile is
  // treated as no group.
  if (parent >= tile || record_of(view, parent) == nullptr) return zv::plix::no_element;
  const char* id = element_id_string(view, parent);
  return id != nullptr && std::strcmp(id, group_id) == 0 ? parent : zv::plix::no_element;
}

// The first text element named "text" below the tile.
ElementOffset label_of(svgml* view, ElementOffset tile) {
  ElementOffset label = zv::plix::no_element;
  for_each_descendant(view, tile, [&](ElementOffset at, const uint8_t* d) {
    // The walk is not stopped from in here, so once a label is found the remaining elements are
    // passed over; this is what makes the first match win.
    if (label != zv::plix::no_element || kind_of(d) != kind_text) return;
    const char* id = element_id_string(view, at);
    if (id != nullptr && std::strcmp(id, "text") == 0) label = at;
  });
  return label;
}

// Copies the label's text. A missing buffer or a length that is zero or negative as a signed
// 16-bit number gives an empty string, and a terminator before the stored length ends the text
// early.
std::string text_of(svgml* view, ElementOffset label) {
  const uint8_t* r = record_of(view, label);
  const uint32_t position = r != nullptr ? zv::plix::text_buffer_position(r) : 0;
  if (position == 0) return {};
  const auto length = static_cast<int16_t>(load_u16(r + zv::plix::at_text_length));
  if (length <= 0) return {};
  const char* text = reinterpret_cast<const char*>(r + position);
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

// The label's text style, read once per measurement.
struct Label {
  svgml* view;
  ElementOffset at;
  std::string text;
  const char* family;
  uint32_t flags;
  int32_t spacing;

  Label(svgml* v, ElementOffset label)
      : view(v),
        at(label),
        text(text_of(v, label)),
        family(get_font_family(v, label)),
        flags(static_cast<uint32_t>(get_font_flags(v, label))),
        spacing(get_letter_spacing(v, label)) {
    if (family == nullptr) family = "";
  }
  // Reads the live record on each call, so it reflects what take() stored. The label must be a
  // readable element, because the record is used without a null test.
  int16_t fitted_width() const {
    return static_cast<int16_t>(load_u16(record_of(view, at) + zv::plix::at_text_fit_width));
  }
  int16_t current_size() const {
    return static_cast<int16_t>(load_u16(record_of(view, at) + zv::plix::at_text_fit_size));
  }
  // Either word being unset makes the whole cache count as empty, so a half-filled one is measured
  // again.
  bool unfitted() const {
    return fitted_width() == zv::plix::text_fit_unset || current_size() == zv::plix::text_fit_unset;
  }
  // The drawn width at a size, the advance through out.
  int32_t measure(int32_t size, int32_t* advance) const {
    *advance = 0;
    return glue_text_width(static_cast<PlixGraphics*>(context_get_graphics(view->context)), family,
                           static_cast<uint16_t>(size), flags, spacing,
                           static_cast<int32_t>(text.size()), text.c_str(), advance);
  }
  // The label draws at this size from now on: the renderer takes a full fit cache as it is.
  void take(int32_t size, int32_t width, int32_t advance) const {
    uint8_t* r = record_of(view, at);
    store_u16(r + zv::plix::at_text_fit_size, static_cast<uint16_t>(size));
    store_u16(r + zv::plix::at_text_fit_width, static_cast<uint16_t>(width));
    store_u16(r + zv::plix::at_text_fit_advance, static_cast<uint16_t>(advance));
    static_cast<void>(invalidate_render_caches(view, at));
    static_cast<void>(glue_invalidate(view->context));
  }
};

// Only direct children of the group are visited, since each step passes a child's whole subtree.
// The receivers are collected before the first event is posted, and an unreadable record ends the
// walk while the tiles found so far are still told.
void tell_siblings(svgml* view, ElementOffset tile, ElementOffset group, int32_t size,
                   uint32_t time_low, uint32_t time_high) {
  std::vector<ElementOffset> siblings;
  const uint8_t* g = record_of(view, group);
  if (g == nullptr) return;
  const ElementOffset end = group + load_u32(g + zv::plix::at_total);
  for (ElementOffset at = group + load_u16(g + zv::plix::at_length); at < end;) {
    const uint8_t* r = zv::plix::checked_record(view, at);
    if (r == nullptr) break;
    if (at != tile && is_tile(view, r)) siblings.push_back(at);
    const uint32_t total = load_u32(r + zv::plix::at_total);
    at += total > zv::plix::record_header_size ? total : zv::plix::record_header_size;
  }
  for (ElementOffset sibling : siblings) {
    // The tile is given as the source, which lets the receiver check that the size comes from
    // another tile.
    static_cast<void>(post_event(view, tile, sibling, time_low, time_high, ev_change, unset, unset,
                                 data_word(size)));
  }
}

// Fits the label into its width; a smaller size than the current one is told to the
// siblings.
void fit_label(svgml* view, ElementOffset tile, ElementOffset group, ElementOffset label,
               uint32_t time_low, uint32_t time_high) {
  const uint8_t* r = record_of(view, label);
  const uint32_t width_word = word_of(r, "width");
  // Without a width there is nothing to fit against: the error is reported and the cache stays as
  // it was.
  if (width_word == unset_word) {
    static_cast<void>(glue_error(kplix_invalid));
    return;
  }
  int32_t parent_width = 0;
  int32_t parent_height = 0;
  const ElementOffset parent = load_u32(r + zv::plix::at_parent);
  if (element_size(view, parent, &parent_width, &parent_height) != 0) return;
  const int32_t available = resolve_length(width_word, parent_width);
  const Label l(view, label);
  const int32_t size = get_font_size(view, label);
  int32_t advance = 0;
  // A label that fits at its own font size leaves the cache alone and tells nobody. With 120
  // available, a measured 110 returns here and 150 goes on to the fitting. A cache still unset can
  // later take a sibling's size.
  if (l.measure(size, &advance) <= available) return;
  int32_t fitted_width = 0;
  int32_t fitted_advance = 0;
  int32_t fitted_size = size;
  const auto length = static_cast<int32_t>(l.text.size());
  static_cast<void>(fit_text_size(
      static_cast<PlixDisplay*>(context_get_display(view->context)), &fitted_width, &fitted_advance,
      &fitted_size, available, l.family, size, get_min_font_size(view, label),
      get_font_step_size(view, label), l.flags, l.spacing, 0, length, length, l.text.c_str()));
  // The unset test has to come first: 0x8000 reads as -32768 in a signed 16-bit field, so no
  // fitted size would ever compare as smaller.
  if (l.unfitted() || fitted_size < l.current_size()) {
    l.take(fitted_size, fitted_width, fitted_advance);
    tell_siblings(view, tile, group, fitted_size, time_low, time_high);
  }
}

// A sibling's size: taken when the label has none yet, or when it is smaller and at or
// below the label's own min-font-size.
void adopt_size(svgml* view, ElementOffset label, int32_t size) {
  const Label l(view, label);
  // For a sibling's size of 24, a label now at 28 with a minimum of 26 adopts it, since 24 is
  // below both. With a minimum of 20 it stays at 28. A label without a fit takes 24 whatever its
  // minimum.
  const bool smaller = l.current_size() != zv::plix::text_fit_unset && size < l.current_size() &&
                       size <= get_min_font_size(view, label);
  if (!l.unfitted() && !smaller) return;
  int32_t advance = 0;
  const int32_t width = l.measure(size, &advance);
  l.take(size, width, advance);
}

void play(svgml* view, ElementOffset tile, uint32_t time_low, uint32_t time_high, int32_t code) {
  static_cast<void>(trigger_animations(view, tile, event_time(time_low, time_high), code, 0));
}

}  // namespace

int square_button_toggle_widget_register(PlixContext* context) {
  const int status = register_handler(context, tile_type, square_button_toggle_event);
  return status == 0 ? 0 : glue_error(status);
}

int square_button_toggle_event(svgml* view, ElementOffset source, ElementOffset target,
                               uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                               intptr_t argument, void* data) {
  // Moves end before any record is read and do not reach the radio button either.
  if (code == ev_mousemove) return 0;
  const uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  if (load_pass(code, data, 2) || code == ev_change) {
    const ElementOffset group = group_of(view, target);
    // The label is looked up only for a tile in a group, so a tile outside one neither fits its
    // text nor adopts a size.
    const ElementOffset label =
        group != zv::plix::no_element ? label_of(view, target) : zv::plix::no_element;
    if (code == ev_load) {
      if (label != zv::plix::no_element) fit_label(view, target, group, label, time_low, time_high);
    } else if (is_tile(view, record_of(view, source))) {
      if (label != zv::plix::no_element && source != target) {
        adopt_size(view, label, data_value(data));
      }
    } else if (!svg_or_use(record_of(view, source))) {
      static_cast<void>(glue_error(kplix_invalid));
    }
  } else {
    // The selected state before the radio-button behaviour changes it.
    const uint32_t value = word_of(record_of(view, target), "value");
    // A missing value counts as not selected, the same as 0.
    const bool selected = value != 0 && value != unset_word;
    const auto state = data_value(data);
    // Press and release animate only an unselected tile, so a selected one is not unhighlighted
    // when the pointer leaves it.
    if (code == ev_mousedown && !selected) {
      play(view, target, time_low, time_high, ev_highlight);
    } else if ((code == ev_mouseup || code == ev_mouseout) && !selected) {
      play(view, target, time_low, time_high, ev_unhighlight);
    } else if (code == ev_setstate && state == state_disable) {
      play(view, target, time_low, time_high, selected ? ev_custom : ev_collapse);
    } else if (code == ev_setstate && state == state_enable) {
      play(view, target, time_low, time_high, ev_expand);
      // Enabling plays expand for both cases, then highlight on top for a selected tile.
      if (selected) play(view, target, time_low, time_high, ev_highlight);
    }
  }
  return radio_button_event(view, source, target, time_low, time_high, code, length, argument,
                            data);
}
