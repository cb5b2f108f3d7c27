#pragma once
// What the product's button widgets read and write of element records: kinds, attribute
// words by name, lengths resolved against a size, data areas and the first and second pass
// of a view's lifecycle events. Records move when a view's store is edited, so a caller looks
// a record up again after any call that may dispatch. App thread only.

#include <cstdint>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/numbers.h"
#include "plix/svgml/attribute_setting.h"

namespace zv::sysapps::buttons {

inline constexpr uint32_t unset_word = 0x80000000u;
inline constexpr intptr_t unset = static_cast<int32_t>(0x80000000u);

inline constexpr int32_t ev_keypress = 4, ev_mousemove = 5, ev_mousedown = 6, ev_mouseup = 7,
                         ev_mouseout = 9, ev_click = 10, ev_activate = 17, ev_highlight = 22,
                         ev_unhighlight = 23, ev_expand = 24, ev_collapse = 25, ev_enable = 26,
                         ev_disable = 27, ev_custom = 30, ev_load = 35, ev_change = 52,
                         ev_setstate = 55, ev_setvalue = 56;

// Element kinds (the type word's low six bits).
inline constexpr uint32_t kind_g = 11, kind_rect = 19, kind_svg = 23, kind_text = 25, kind_use = 29;

// Containers keep their declared data size (16 bits) here and their data area right after.
inline constexpr uint32_t at_data_size = 100, at_data = 104;
// A g element's transform starts with its x and y translation, its scale and its rotation
// (16.16 degrees).
inline constexpr uint32_t transform_rotation = 12;

// The record of an element of the view, or null.
inline uint8_t* record(svgml* view, ElementOffset at) {
  return view != nullptr && at != plix::no_element && plix::is_view_element(view, at)
             ? plix::checked_record(view, at)
             : nullptr;
}
inline uint32_t kind_of(const uint8_t* r) { return plix::load_u32(r) & 0x3F; }
inline bool svg_or_use(const uint8_t* r) {
  return r != nullptr && (kind_of(r) == kind_svg || kind_of(r) == kind_use);
}

// The name of the element's widget type, "" for none.
inline const char* type_name(svgml* view, const uint8_t* r) {
  if ((plix::load_u32(r + plix::at_type) & plix::class_widget) == 0) return "";
  const char* name = handler_name(view, plix::load_u16(r + plix::at_widget), nullptr);
  return name != nullptr ? name : "";
}

// The byte position of a named attribute in the record, 0x80000000 when it has none.
inline uint32_t position_of(const uint8_t* r, const char* name) {
  return get_attribute_offset(r, plix::attribute_number(name), nullptr);
}
// The 32-bit word of an attribute (0x80000000 when the element has none).
inline uint32_t word_of(const uint8_t* r, const char* name) {
  const uint32_t at = position_of(r, name);
  return at == unset_word ? unset_word : plix::load_u32(r + at);
}
inline void set_word(uint8_t* r, const char* name, uint32_t value) {
  const uint32_t at = position_of(r, name);
  if (at != unset_word) plix::store_u32(r + at, value);
}

// A length in pixels: its pixel part plus its percentage of `size`; 0 when unset.
inline int32_t resolve_length(uint32_t length, int32_t size) {
  if (length == plix::length_unset || length == plix::length_inherit) return 0;
  return plix::length_pixels(length) +
         static_cast<int32_t>(int64_t{plix::length_percent(length)} * size / 100);
}

// The element's data area when it declares exactly `size` bytes, else null.
inline uint8_t* data_area(svgml* view, ElementOffset at, int16_t size) {
  uint8_t* r = record(view, at);
  if (!svg_or_use(r) || static_cast<int16_t>(plix::load_u16(r + at_data_size)) != size) {
    return nullptr;
  }
  if (plix::load_u16(r + plix::at_length) < at_data + static_cast<uint32_t>(size)) return nullptr;
  return r + at_data;
}

inline bool load_pass(int32_t code, void* data, uintptr_t pass) {
  return code == ev_load && reinterpret_cast<uintptr_t>(data) == pass;
}
inline int64_t event_time(uint32_t time_low, uint32_t time_high) {
  return static_cast<int64_t>(uint64_t{time_high} << 32 | time_low);
}
inline int32_t data_value(void* data) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}
inline void* data_word(int32_t value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

// Calls `visit(offset, record)` for every element below `parent` in document order.
template <typename Visit>
void for_each_descendant(svgml* view, ElementOffset parent, Visit&& visit) {
  const uint8_t* p = record(view, parent);
  if (p == nullptr) return;
  const ElementOffset end = parent + plix::load_u32(p + plix::at_total);
  for (ElementOffset at = parent + plix::load_u16(p + plix::at_length); at < end;) {
    const uint8_t* d = plix::checked_record(view, at);
    if (d == nullptr) return;
    const uint32_t length = plix::load_u16(d + plix::at_length);
    visit(at, d);
    at += length > plix::record_header_size ? length : plix::record_header_size;
  }
}

}  // namespace zv::sysapps::buttons
