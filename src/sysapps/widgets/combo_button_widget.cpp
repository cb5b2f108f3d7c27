// The combo button and its cog-tracking indicator. Cog positions, fades and rotations are
// 16.16 fixed point; products are formed in 64 bits and cut toward zero.

#include "sysapps/widgets/combo_button_widget.h"

#include <cstring>
#include <vector>

#include "plix/anim/animation_engine.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/widget_types.h"
#include "plix/geometry/element_geometry.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/tree_queries.h"
#include "plix/widgets/buttons.h"
#include "sysapps/widgets/button_records.h"

namespace {

using namespace zv::sysapps;
using namespace zv::sysapps::buttons;
using zv::plix::load_u16;
using zv::plix::load_u32;
using zv::plix::store_u16;
using zv::plix::store_u32;

constexpr const char* combo_type = "combo-button";
constexpr const char* indicator_type = "scroll-indicator-cog-tracking";
// The two values of the button's mode word; an unset mode counts as neither, so keypresses pass.
constexpr uint32_t state_enabled = 1, state_disabled = 2;
// Room for one 32-bit element offset, that of the bound button.
constexpr int16_t indicator_data_size = 4;
constexpr uint32_t scroll_record_kind = 0x10010;
constexpr int32_t one = 0x10000;

// The inner cog's roll is measured from the start of its range, the outer cog's from the end, so
// the two turn in opposite directions.
enum class Cog { inner, outer };

// The widget-type name of an element, "" for none.
// The first combo button of the view whose data-binding names the indicator.
ElementOffset find_bound_button(svgml* view, ElementOffset indicator) {
  // An indicator without an id cannot be named by a binding, so the search ends before the walk.
  const char* id = element_id_string(view, indicator);
  if (id == nullptr || id[0] == '\0') return zv::plix::no_element;
  for (ElementOffset at = view->first; at < view->end;) {
    const uint8_t* r = zv::plix::checked_record(view, at);
    if (r == nullptr) break;
    if (svg_or_use(r) && std::strcmp(type_name(view, r), combo_type) == 0) {
      const uint32_t binding = position_of(r, "data-binding");
      if (binding != unset_word) {
        const char* name = get_name_string(view, load_u16(r + binding));
        if (name != nullptr && std::strcmp(name, id) == 0) return at;
      }
    }
    // Steps by the record's own length, which leads into nested elements too; the header size is
    // the least step, so the walk moves on even for a length of 0.
    const uint32_t length = load_u16(r + zv::plix::at_length);
    at += length > zv::plix::record_header_size ? length : zv::plix::record_header_size;
  }
  return zv::plix::no_element;
}

// 8.8 opacity from 16.16, keeping the unset and inherit marks.
uint16_t opacity_half(uint32_t opacity) {
  // The marks are not numbers and are mapped by hand. Other values lose their low 8 bits: 0x10000
  // (opaque) becomes 0x100 and 0x8000 becomes 0x80.
  if (opacity == 0x80000000u) return 0x8000;
  if (opacity == 0xC0000000u) return 0xC000;
  return static_cast<uint16_t>(static_cast<int32_t>(opacity) / 256);
}

// Moves, turns and fades one cog: 0, or 22 (not reported) for a cog or part of the wrong kind.
int update_cog(svgml* view, ElementOffset cog, int32_t fraction, Cog kind, uint32_t opacity) {
  if (!svg_or_use(record_of(view, cog))) return kplix_invalid;
  int32_t width = 0;
  int32_t height = 0;
  if (element_size(view, cog, &width, &height) != 0) return kplix_invalid;
  const ElementOffset range = find_element(view, cog, 0, 0, 0, "move-range");
  const ElementOffset rotate = find_element(view, cog, 0, 0, 0, "cog-rotate");
  // Both optional parts are checked before the first write, so a part of the wrong kind leaves the
  // cog as it was.
  if (rotate != zv::plix::no_element) {
    const uint8_t* g = record_of(view, rotate);
    if (g == nullptr || kind_of(g) != kind_g) return kplix_invalid;
  }
  if (range != zv::plix::no_element) {
    const uint8_t* rect = record_of(view, range);
    if (rect == nullptr || kind_of(rect) != kind_rect) return kplix_invalid;
    // Percentages in the range are taken of the cog's own width and height.
    const int32_t range_x = resolve_length(word_of(rect, "x"), width);
    const int32_t range_y = resolve_length(word_of(rect, "y"), height);
    const int32_t range_width = resolve_length(word_of(rect, "width"), width);
    const int32_t range_height = resolve_length(word_of(rect, "height"), height);
    // With range_x 10, range_width 40 and a fraction of 0x8000 the cog lands at 10 + 20 = 30.
    const auto x = static_cast<int32_t>(range_x + int64_t{range_width} * fraction / one);
    const auto y = static_cast<int32_t>(range_y + int64_t{range_height} * fraction / one);
    uint8_t* c = record_of(view, cog);
    set_word(c, "x", zv::plix::make_length(x, 0, false));
    set_word(c, "y", zv::plix::make_length(y, 0, false));
    // The width is the divisor below, so a cog of width 0 is moved but not turned.
    if (rotate != zv::plix::no_element && width != 0) {
      // For a cog 80 wide at the middle of a range 40 wide, the inner cog has travelled 20 and
      // turns 180 * 20 / 80 = 45 degrees; the outer has travelled -20 and turns -45.
      const int32_t travelled = kind == Cog::inner ? x - range_x : x - range_x - range_width;
      const auto degrees = static_cast<int32_t>(int64_t{180} * travelled * one / width);
      uint8_t* g = record_of(view, rotate);
      const uint32_t transform = position_of(g, "transform");
      if (transform != unset_word) {
        // Only the rotation word is replaced; translation and scale stay.
        store_u32(g + transform + transform_rotation, static_cast<uint32_t>(degrees));
      }
    }
  }
  // The opacity is set even for a cog without a move range.
  uint8_t* c = record_of(view, cog);
  const uint32_t at = position_of(c, "opacity");
  if (at != unset_word) store_u16(c + at, opacity_half(opacity));
  static_cast<void>(invalidate_render_caches(view, cog));
  return 0;
}

// Offset, visible extent and total extent of the scrolling view, all in the same unit; the offset
// can be negative or lie beyond the total.
struct ScrollPosition {
  int32_t offset;
  int32_t visible;
  int32_t total;
};

// Turns a scroll position into a fraction along the range and a fade, then applies them to each
// cog under the bound button. The fraction runs from one down to 0 while the fade rises from 0 to
// one across a page.
int track(svgml* view, ElementOffset indicator, const ScrollPosition& p) {
  const uint8_t* data = data_area(view, indicator, indicator_data_size);
  const ElementOffset button = data != nullptr ? load_u32(data) : zv::plix::no_element;
  // Covers a stored offset that has no record as well as an indicator that found no button.
  if (record_of(view, button) == nullptr) return glue_error(kplix_invalid);
  // These values stand when the visible extent is 0 and no page can be computed: cogs at the end
  // of their range, the inner one transparent.
  int32_t fraction = one;
  int32_t fade = 0;
  if (p.visible != 0) {
    // Holds the position short of a full page before the start. With visible 100 an offset of -150
    // becomes -99, which the remainder below turns into 1, the very beginning of a page.
    const int32_t position = p.offset < -p.visible ? 1 - p.visible
                             : p.offset > p.total  ? p.total
                                                   : p.offset;
    int32_t within = position % p.visible;
    // The remainder takes the sign of the position, so a negative one is moved up by a page.
    if (within < 0) within += p.visible < 0 ? -p.visible : p.visible;
    // An exact multiple counts as the end of the page before, so the cogs rest at the start of
    // their range, fully faded in.
    if (within == 0) {
      fraction = 0;
      fade = one;
    } else {
      // Offset 25 with visible 100 gives a fade of 0x4000 and a fraction of 0xC000.
      fade = static_cast<int32_t>(int64_t{within} * one / p.visible);
      fraction = one - fade;
    }
  }
  // The walk is over before any cog is written.
  std::vector<std::pair<ElementOffset, Cog>> cogs;
  for_each_descendant(view, button, [&](ElementOffset at, const uint8_t*) {
    const char* id = element_id_string(view, at);
    if (id == nullptr) return;
    if (std::strcmp(id, "cog-outer") == 0) cogs.emplace_back(at, Cog::outer);
    if (std::strcmp(id, "cog-inner") == 0) cogs.emplace_back(at, Cog::inner);
  });
  for (const auto& [cog, kind] : cogs) {
    // The outer cog is either opaque or, at negative offsets, hidden. The inner one follows the
    // fade but is hidden past the last page: with total 300 and visible 100, from offset 201 on.
    const uint32_t opacity =
        kind == Cog::outer ? (p.offset >= 0 ? one : 0)
                           : (p.offset > p.total - p.visible ? 0u : static_cast<uint32_t>(fade));
    // The first cog that fails ends the loop; cogs already written keep their new place.
    if (update_cog(view, cog, fraction, kind, opacity) != 0) return glue_error(kplix_invalid);
  }
  static_cast<void>(glue_invalidate(view->context));
  return 0;
}

// The scroll position a setvalue carries (with length 1, as scrolling views send it).
bool read_position(intptr_t length, const void* data, ScrollPosition* out) {
  if (length != 1 || data == nullptr || data == kplix_data_unset) return false;
  // Length 1 counts records, not bytes: the sender must supply four 32-bit words, the kind
  // followed by offset, visible and total.
  uint32_t words[4];
  std::memcpy(words, data, sizeof words);
  if (words[0] != scroll_record_kind) return false;
  *out = {static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]),
          static_cast<int32_t>(words[3])};
  return true;
}

}  // namespace

int combo_button_widget_register(PlixContext* context) {
  const int button = register_handler(context, combo_type, combo_button_event);
  if (button != 0) {
    static_cast<void>(glue_error(button));
    return kplix_invalid;
  }
  // A failure here leaves the combo button registered, although the caller gets 22.
  const int indicator =
      register_handler(context, indicator_type, scroll_indicator_cog_tracking_event);
  if (indicator != 0) {
    static_cast<void>(glue_error(indicator));
    return kplix_invalid;
  }
  return 0;
}

int combo_button_show_hide(svgml* view, ElementOffset element, bool show, bool animated) {
  // Without animation the sound is skipped and the animations jump to their end state.
  const uint32_t flags =
      animated ? 0u : zv::plix::trigger_skip_audio | zv::plix::trigger_jump_to_end;
  return animate_widget(view, element, show ? ev_expand : ev_collapse, flags);
}

// The mode word is not written here; combo_button_event() sets it when an enable or disable event
// arrives.
int combo_button_enable_disable(svgml* view, ElementOffset element, bool enable) {
  return animate_widget(view, element, enable ? ev_enable : ev_disable, 0);
}

int combo_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  if (code == ev_mousemove) return 0;
  uint8_t* r = record_of(view, target);
  if (r == nullptr) return kplix_invalid;
  // Read before the changes below, so the keypress test sees the mode as the event found it.
  const uint32_t state = word_of(r, "mode");
  // A mode already present in the document is kept, so a button can start out disabled.
  if (load_pass(code, data, 1) && state == unset_word) {
    set_word(r, "mode", state_enabled);
  } else if (code == ev_enable) {
    set_word(r, "mode", state_enabled);
  } else if (code == ev_disable) {
    set_word(r, "mode", state_disabled);
  } else if (code == ev_keypress && state == state_disabled) {
    // The keypress ends here and never reaches the push-button behaviour.
    return 0;
  }
  return push_button_event(view, source, target, time_low, time_high, code, length, argument, data);
}

int scroll_indicator_cog_tracking_event(svgml* view, ElementOffset, ElementOffset target, uint32_t,
                                        uint32_t, int32_t code, intptr_t length, intptr_t,
                                        void* data) {
  if (data_area(view, target, indicator_data_size) == nullptr) return kplix_invalid;
  if (code == ev_load) {
    if (load_pass(code, data, 1)) {
      // The button is looked up once, in the first load pass, and its offset kept for later scroll
      // events; no match stores the none mark.
      const ElementOffset button = find_bound_button(view, target);
      store_u32(data_area(view, target, indicator_data_size), button);
    }
    return 0;
  }
  if (code == ev_setvalue) {
    ScrollPosition position{};
    // A setvalue that is not a scroll record is refused and reported; events other than load and
    // setvalue are ignored.
    if (!read_position(length, data, &position)) return glue_error(kplix_invalid);
    return track(view, target, position);
  }
  return 0;
}
