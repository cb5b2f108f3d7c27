#pragma once
// Record helpers shared by the button and layout widgets: element kinds, the "value" word,
// lengths and the event words that several handlers read.

#include <cstdint>

#include "plix/dispatch/event_dispatch.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/view.h"
#include "plix/svgml/attribute_setting.h"

namespace zv::plix::widgets {

inline constexpr int32_t ev_keydown = 2, ev_keyup = 3, ev_keypress = 4, ev_mousemove = 5,
                         ev_mousedown = 6, ev_mouseup = 7, ev_click = 10, ev_longpress = 11,
                         ev_activate = 17, ev_select = 20, ev_unselect = 21, ev_highlight = 22,
                         ev_unhighlight = 23, ev_load = 35, ev_unload = 36, ev_reload = 37,
                         ev_contextmenu = 39, ev_timer = 50, ev_change = 52, ev_setsize = 54,
                         ev_setstate = 55, ev_setvalue = 56, ev_getvalue = 57;
inline constexpr int32_t key_tab = 0x09, key_enter = 0x0D, key_select = 0x20, key_backtab = 0x1029,
                         key_left = 0x0F51, key_right = 0x0F53, key_back = 0x207F;
inline constexpr int32_t state_selected = 20, state_unselected = 21;
inline constexpr intptr_t unset = static_cast<int32_t>(0x80000000u);
inline constexpr uint32_t unset_word = 0x80000000u;

inline constexpr uint32_t kind_a = 1, kind_arc = 6, kind_canvas = 8, kind_circle = 9, kind_g = 11,
                          kind_gradient_arc = 12, kind_gradient_rect = 13, kind_image = 14,
                          kind_line = 16, kind_rect = 19, kind_section = 20, kind_svg = 23,
                          kind_var = 30;

// The record of an element of the view, or null.
inline uint8_t* record(svgml* view, ElementOffset at) {
  return view != nullptr && at != no_element && is_view_element(view, at) ? checked_record(view, at)
                                                                          : nullptr;
}
inline uint32_t kind_of(const uint8_t* r) { return load_u32(r) & 0x3F; }
inline bool svg_or_use(const uint8_t* r) {
  return r != nullptr && (kind_of(r) == kind_svg || kind_of(r) == kind_use);
}
inline ElementOffset parent_of(svgml* view, ElementOffset at) {
  const uint8_t* r = record(view, at);
  if (r == nullptr || at == view->first) return no_element;
  const ElementOffset up = load_u32(r + at_parent);
  return up < at ? up : no_element;
}
// Whether source lies strictly inside element's subtree.
inline bool inside(svgml* view, ElementOffset element, ElementOffset source) {
  const uint8_t* r = record(view, element);
  return r != nullptr && source != element && source >= element + load_u16(r + at_length) &&
         source < element + load_u32(r + at_total);
}
inline uint16_t widget_type(const uint8_t* r) {
  return (load_u32(r + at_type) & class_widget) != 0 ? load_u16(r + at_widget) : 0;
}

// The byte position of a named attribute in the record, 0x80000000 when it has none.
inline uint32_t position_of(const uint8_t* r, const char* name) {
  return get_attribute_offset(r, attribute_number(name), nullptr);
}
// The raw 32-bit word of an attribute (0x80000000 when the element has none).
inline uint32_t word_of(const uint8_t* r, const char* name) {
  const uint32_t at = position_of(r, name);
  return at == 0x80000000u ? unset_word : load_u32(r + at);
}

// The event word as a 32-bit value, and the data word made of one.
inline int32_t data_value(void* data) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}
inline void* data_word(int32_t value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}
// The key word a key event points at, or null when its data is no address.
inline int32_t* key_word(void* data) {
  return data == nullptr || data == kplix_data_unset ? nullptr : static_cast<int32_t*>(data);
}
inline int32_t key_of(intptr_t length, void* data) {
  const int32_t* word = key_word(data);
  return word != nullptr ? *word : static_cast<int32_t>(length);
}

inline int64_t event_time(uint32_t time_low, uint32_t time_high) {
  return static_cast<int64_t>(uint64_t{time_high} << 32 | time_low);
}

}  // namespace zv::plix::widgets
