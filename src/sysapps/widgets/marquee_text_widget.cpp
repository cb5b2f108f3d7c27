// The marquee text. The group's translation moves one pixel per pixel travelled, so that the
// copy stands exactly where the text began when a cycle restarts.

#include "sysapps/widgets/marquee_text_widget.h"

#include <cstring>
#include <string>

#include "base/sys/assert.h"
#include "plix/anim/animation_engine.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/text_attributes.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/line_table.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/text_values.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/viewload/view_list.h"
#include "plix/widgets/layout_widgets.h"
#include "sysapps/widgets/button_records.h"

namespace zv::sysapps::marquee {
namespace {

using namespace zv::sysapps::buttons;
using zv::plix::load_u16;
using zv::plix::load_u32;
using zv::plix::store_u32;

// Scrolls one line of text sideways in an endless loop by shifting a group that holds the text, a
// separator and a second copy. Load and settext lead to measure, which compares the drawn text
// with the widget and stores a scroll distance, 0 when it fits. restart then arms a timer, and
// tick rearms itself while the distance is nonzero and the state is enabled. These steps share the
// words in the element's data area, so event checks that area before any of them runs.
constexpr const char* marquee_type = "marquee-text-widget";
constexpr int16_t marquee_data_size = 16;
constexpr uint32_t at_start = 0, at_distance = 4, at_state = 8, at_ticks = 12;
constexpr uint32_t tick_pending = 0x1;
constexpr int32_t default_speed = 120;
// restart waits 400 ms for its first tick, which only notes the start time, so the text starts
// moving at the tick after it. Later cycles follow one another without that pause.
constexpr int64_t first_tick_ms = 400, tick_ms = 10;
constexpr uint8_t kw_clip = 82, kw_ellipsis = 83;
// Byte offset in the text element's record. set_text writes the overflow keyword there, and
// animate reads it back to tell static text from scrolling text.
constexpr uint32_t at_text_overflow = 87;
constexpr uint32_t assert_type = 1;

// The marquee's record words, read and written through the data area each time: records
// move when the store is edited.
struct Marquee {
  svgml* view;
  ElementOffset at;
  uint8_t* data() const { return data_area(view, at, marquee_data_size); }
  // Neither get nor set tests for a missing data area; event does so once, before it calls
  // anything that uses them.
  uint32_t get(uint32_t field) const { return load_u32(data() + field); }
  void set(uint32_t field, uint32_t value) const { store_u32(data() + field, value); }
};

ElementOffset child_named(svgml* view, ElementOffset widget, const char* id) {
  const ElementOffset at = find_element(view, widget, 0, 0, 0, id);
  return record_of(view, at) != nullptr ? at : zv::plix::no_element;
}
bool is_text(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  return r != nullptr && kind_of(r) == kind_text;
}

// Returns a copy, which stays usable when later edits move the records. The stored length is a
// signed 16-bit upper bound: a terminator inside it ends the text earlier, so length 10 over three
// letters and a zero byte gives 3 characters. No record, no text buffer or a length of 0 or less
// gives an empty string.
std::string text_content(svgml* view, ElementOffset text) {
  const uint8_t* r = record_of(view, text);
  const uint32_t position = r != nullptr ? zv::plix::text_buffer_position(r) : 0;
  if (position == 0) return {};
  const auto length = static_cast<int16_t>(load_u16(r + zv::plix::at_text_length));
  if (length <= 0) return {};
  const char* bytes = reinterpret_cast<const char*>(r + position);
  return std::string(bytes, strnlen(bytes, static_cast<size_t>(length)));
}

// Sets a child's text through the default behaviour: the marquee is the child's nearest
// handler, so the handler chain would only come back here.
int set_child_text(svgml* view, ElementOffset widget, ElementOffset child, uint32_t time_low,
                   uint32_t time_high, intptr_t length, const char* text) {
  if (!is_text(view, child)) return kplix_invalid;
  return default_widget_event(view, widget, child, time_low, time_high, ev_settext, length, unset,
                              const_cast<char*>(text));
}

// The display attribute is one byte in the record. An element whose record has none is left
// untouched, and its caches are kept.
void set_display(svgml* view, ElementOffset at, bool shown) {
  uint8_t* r = record_of(view, at);
  if (r == nullptr) return;
  const uint32_t position = position_of(r, "display");
  if (position == unset_word) return;
  r[position] = shown ? zv::plix::kw_inline : zv::plix::kw_none;
  static_cast<void>(invalidate_render_caches(view, at));
}

// Text layout and render caches both depend on the old width, so both are dropped once the new one
// is written.
void set_width(svgml* view, ElementOffset at, uint32_t length) {
  set_word(record_of(view, at), "width", length);
  zv::plix::invalidate_text_layout(view, at);
  static_cast<void>(invalidate_render_caches(view, at));
}

// The group's x translation: its percentage part kept, the pixel part replaced.
void translate_group(svgml* view, ElementOffset group, int32_t pixels) {
  uint8_t* g = record_of(view, group);
  if (g == nullptr) return;
  const uint32_t transform = position_of(g, "transform");
  if (transform == unset_word) return;
  const uint32_t old = load_u32(g + transform);
  // An unset or inherited word carries no percentage of its own, so it counts as 0 percent instead
  // of being taken apart.
  const bool stated = !zv::plix::transform_word_unset(old) && old != zv::plix::length_inherit;
  const int32_t percent = stated ? zv::plix::length_percent(old) : 0;
  store_u32(g + transform, zv::plix::make_length(pixels, percent, false));
  static_cast<void>(invalidate_render_caches(view, group));
}

// Arms the tick unless one is pending (a timer or load event has just consumed it).
int arm_tick(const Marquee& m, int32_t code, int64_t delay) {
  uint32_t ticks = m.get(at_ticks);
  if (code == ev_timer || code == ev_load) {
    ticks &= ~tick_pending;
    m.set(at_ticks, ticks);
  }
  if ((ticks & tick_pending) != 0) return 0;
  // A closing view gets no new timer. This counts as success, so callers log nothing.
  if ((m.view->state & zv::plix::view_closing) != 0) return 0;
  const int status = set_element_timer(m.view, m.at, delay, nullptr);
  // The flag is set only once the timer exists. After a failure it stays clear, so a later call
  // can try again.
  if (status == 0) m.set(at_ticks, m.get(at_ticks) | tick_pending);
  return status;
}

// Begins a cycle from rest: start 0 makes the next tick take its own time as the start, and the
// cleared tick word lets arm_tick go ahead.
void restart(const Marquee& m, int32_t code) {
  m.set(at_start, 0);
  m.set(at_ticks, 0);
  if (arm_tick(m, code, first_tick_ms) != 0) ZV_ASSERT_LOG(assert_type, "arm_tick == 0");
}

// Sizes the text, decides whether it has to scroll and prepares the copy. The new text must
// already be in the "text" child, since content and width are taken from there.
int measure(const Marquee& m, ElementOffset group, int32_t code, uint32_t time_low,
            uint32_t time_high) {
  svgml* view = m.view;
  const ElementOffset copy = child_named(view, m.at, "copy");
  const ElementOffset text = child_named(view, m.at, "text");
  if (!is_text(view, copy) || !is_text(view, text)) return glue_error(kplix_invalid);
  const std::string content = text_content(view, text);
  const char* family = get_font_family(view, text);
  const int32_t drawn = glue_text_width(
      static_cast<PlixGraphics*>(context_get_graphics(view->context)),
      family != nullptr ? family : "", static_cast<uint16_t>(get_font_size(view, text)),
      static_cast<uint32_t>(get_font_flags(view, text)), get_letter_spacing(view, text),
      static_cast<int32_t>(content.size()), content.c_str(), nullptr);
  // The text gets its whole drawn width, even when that exceeds the widget's; the comparison
  // further down decides on scrolling.
  set_width(view, text, zv::plix::make_length(drawn, 0, false));
  int32_t width = 0;
  int32_t height = 0;
  if (element_size(view, m.at, &width, &height) != 0) return kplix_invalid;
  const ElementOffset separator = child_named(view, m.at, "separator");
  const uint8_t* s = record_of(view, separator);
  if (s == nullptr || kind_of(s) != kind_rect) return glue_error(kplix_invalid);
  // The word is read out now, because the edits that follow may move the record s points into.
  const uint32_t gap = word_of(s, "width");
  translate_group(view, group, 0);
  if (drawn <= width) {
    // Distance 0 is also what ends a running scroll: a tick still pending sees it and arms no
    // other.
    m.set(at_distance, 0);
    set_display(view, separator, false);
    set_display(view, copy, false);
  } else {
    set_display(view, separator, true);
    set_display(view, copy, true);
    // At settext, event has already given the copy its text; at load it is filled here from the
    // text's content.
    if (code != ev_settext &&
        set_child_text(view, m.at, copy, time_low, time_high, static_cast<intptr_t>(content.size()),
                       content.c_str()) != 0) {
      ZV_ASSERT_LOG(assert_type, "settext == 0");
    }
    set_width(view, copy, zv::plix::make_length(drawn, 0, false));
    // The separator's width may be a percentage of the widget's. A 300 pixel text and a 20 pixel
    // separator in a widget 200 wide give 320, stored as -320.
    const int32_t distance = drawn + resolve_length(gap, width);
    m.set(at_distance, static_cast<uint32_t>(-distance));
    // With scrolling disabled the distance is still kept, so a later enable can restart without
    // measuring again.
    if (m.get(at_state) == ev_enable) restart(m, code);
  }
  static_cast<void>(glue_invalidate(view->context));
  return 0;
}

void tick(const Marquee& m, ElementOffset group, int64_t now) {
  // This timer is no longer pending, whether or not the next one is armed.
  m.set(at_ticks, m.get(at_ticks) & ~tick_pending);
  const auto distance = static_cast<int32_t>(m.get(at_distance));
  // Disabling and a text that fits both take effect here: nothing is drawn or armed, and the group
  // stays where it was last put.
  if (m.get(at_state) != ev_enable || distance == 0) return;
  int64_t offset = 0;
  const uint32_t start = m.get(at_start);
  // The first tick of a scroll only sets the time base and draws at offset 0.
  if (start == 0) {
    m.set(at_start, static_cast<uint32_t>(now));
  } else {
    // The speed is read at each tick, so a changed value applies at once, to the whole time
    // elapsed in this cycle.
    const auto value = static_cast<int32_t>(word_of(record_of(m.view, m.at), "value"));
    const int64_t speed = value <= 0 ? default_speed : value;
    // The clock's low word: a cycle is far shorter than its wrap.
    const auto elapsed = static_cast<int64_t>(static_cast<uint32_t>(now) - start);
    // Working from the cycle's start keeps rounding from adding up: at 120 pixels per second, 10
    // ms give 1 pixel, 20 give 2 and 50 give 6. The 32-bit unsigned difference stays right when
    // the clock's low word wraps.
    offset = speed * elapsed / 1000;
    if (offset < 0) offset = -offset;
    // With distance -300 at speed 120, 2500 ms give 300 and are still drawn; 2510 ms give 301, so
    // the cycle starts again at 0 with this tick as its start.
    if (offset > -int64_t{distance}) {
      m.set(at_start, static_cast<uint32_t>(now));
      offset = 0;
    }
  }
  translate_group(m.view, group, static_cast<int32_t>(-offset));
  static_cast<void>(glue_invalidate(m.view->context));
  // Passing ev_timer tells arm_tick that the last timer is used up.
  if (arm_tick(m, ev_timer, tick_ms) != 0) ZV_ASSERT_LOG(assert_type, "arm_tick == 0");
}

}  // namespace

int event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
          uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  if (code == ev_mousemove) return 0;
  if (view != nullptr && is_descendant(view, target, source)) return 0;
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  const Marquee m{view, target};
  // Past this check the record words can be read and written freely.
  if (m.data() == nullptr) {
    ZV_ASSERT_LOG(assert_type, "data-size == 16");
    return kplix_invalid;
  }
  const ElementOffset group = child_named(view, target, "group");
  if (group == zv::plix::no_element) return glue_error(kplix_invalid);

  if (code == ev_timer) {
    tick(m, group, event_time(time_low, time_high));
  } else if (code == ev_reload) {
    // arm_tick leaves the pending flag alone for this code, so a reload adds no second timer
    // beside a live one. The start time is kept, and the cycle goes on.
    if (m.get(at_state) == ev_enable && arm_tick(m, code, tick_ms) != 0) {
      ZV_ASSERT_LOG(assert_type, "arm_tick == 0");
    }
  } else if (load_pass(code, data, 2)) {
    m.set(at_start, 0);
    m.set(at_distance, 0);
    m.set(at_ticks, 0);
    // The state must be stored before measure, which starts the scroll only if it finds it
    // enabled. Any mode but 1, unset included, enables.
    m.set(at_state, word_of(record_of(view, target), "mode") == 1 ? ev_disable : ev_enable);
    if (const int status = measure(m, group, code, time_low, time_high); status != 0) return status;
  } else if (code == ev_settext) {
    const char* text = static_cast<const char*>(data);
    if (text == nullptr || text == kplix_data_unset) return glue_error(kplix_invalid);
    if (length == unset) length = static_cast<intptr_t>(std::strlen(text));
    if (length < 0) return glue_error(kplix_invalid);
    const ElementOffset copy = child_named(view, target, "copy");
    if (set_child_text(view, target, copy, time_low, time_high, length, text) != 0) {
      ZV_ASSERT_LOG(assert_type, "settext == 0");
    }
    const ElementOffset shown = child_named(view, target, "text");
    const std::string current = text_content(view, shown);
    // The same text again returns before measure, so a running scroll is neither moved back to its
    // start nor restarted.
    if (is_text(view, shown) && current.size() == static_cast<size_t>(length) &&
        std::memcmp(current.data(), text, current.size()) == 0) {
      return 0;
    }
    if (set_child_text(view, target, shown, time_low, time_high, length, text) != 0) {
      ZV_ASSERT_LOG(assert_type, "settext == 0");
    }
    if (const int status = measure(m, group, code, time_low, time_high); status != 0) return status;
  } else if (code == ev_setstate) {
    if (widget_container_event(view, source, target, time_low, time_high, code, length, argument,
                               data) != 0) {
      ZV_ASSERT_LOG(assert_type, "setstate == 0");
    }
    const int32_t state = data_value(data);
    if (state == ev_enable) {
      m.set(at_state, ev_enable);
      m.set(at_ticks, 0);
      // A text that fits has nothing to scroll, so only the state is recorded; measure starts the
      // timer if a longer text comes later.
      if (m.get(at_distance) != 0) restart(m, code);
    } else if (state == ev_disable) {
      // No timer is cancelled: the pending tick sees the new state and stops.
      m.set(at_state, ev_disable);
    }
  }

  // Load, unload and reload with data 1 are handled by this widget but not passed on to the
  // parent.
  const bool first_pass = (code == ev_load || code == ev_unload || code == ev_reload) &&
                          reinterpret_cast<uintptr_t>(data) == 1;
  if (((code >= 17 && code <= 41) || code == ev_setstate) && !first_pass) {
    const uint8_t* r = record_of(view, target);
    const ElementOffset up =
        target == view->first ? zv::plix::no_element : load_u32(r + zv::plix::at_parent);
    return post_event(view, source, up < target ? up : zv::plix::application_endpoint, time_low,
                      time_high, code, length, argument, data);
  }
  return 0;
}

// The text goes in first, since measure would otherwise replace the full-width setting made below
// with the drawn width.
int set_text(svgml* view, ElementOffset element, int32_t length, const char* text,
             bool static_text) {
  const int status = set_widget_text(view, element, length, text);
  if (status != 0) return status;
  const ElementOffset shown = child_named(view, element, "text");
  if (is_text(view, shown)) {
    uint8_t* r = record_of(view, shown);
    // The keyword also serves as the record of the static choice, which animate looks up.
    r[at_text_overflow] = static_text ? kw_ellipsis : kw_clip;
    zv::plix::invalidate_text_layout(view, shown);
    // An ellipsis needs a width narrower than the text, so the drawn width gives way to 100
    // percent of the widget.
    if (static_text) set_width(view, shown, zv::plix::make_length(0, 100, false));
  }
  return static_text ? set_widget_state(view, element, ev_disable, 0) : 0;
}

int animate(svgml* view, ElementOffset element) {
  const ElementOffset shown = child_named(view, element, "text");
  // Static text, or a widget without its text child, is left as it is and counts as success.
  if (!is_text(view, shown) || record_of(view, shown)[at_text_overflow] == kw_ellipsis) return 0;
  return set_widget_state(view, element, ev_enable, 0);
}

}  // namespace zv::sysapps::marquee

int marquee_text_widget_register(PlixContext* context) {
  const int status =
      register_handler(context, zv::sysapps::marquee::marquee_type, marquee_text_widget_event);
  return status == 0 ? 0 : glue_error(status);
}

int marquee_text_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                              uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                              intptr_t argument, void* data) {
  return zv::sysapps::marquee::event(view, source, target, time_low, time_high, code, length,
                                     argument, data);
}

int marquee_text_set_text(svgml* view, ElementOffset element, int32_t length, const char* text,
                          bool static_text) {
  return zv::sysapps::marquee::set_text(view, element, length, text, static_text);
}

int marquee_text_animate(svgml* view, ElementOffset element) {
  return zv::sysapps::marquee::animate(view, element);
}
