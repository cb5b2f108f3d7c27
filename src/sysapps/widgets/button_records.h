#pragma once
// What the product's button widgets read and write of element records besides the element
// access: attribute words by name, lengths resolved against a size, a group's transform, the
// event words and the first and second pass of a view's lifecycle events. Records move when a
// view's store is edited, so a caller looks a record up again after any call that may
// dispatch. App thread only.

#include <cstdint>

#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/model/byte_order.h"
#include "plix/model/numbers.h"
#include "plix/svgml/attribute_setting.h"
#include "sysapps/widgets/widget_records.h"

namespace zv::sysapps::buttons {

// A g element's transform starts with its x and y translation, its scale and its rotation
// (16.16 degrees).
inline constexpr uint32_t transform_rotation = 12;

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

inline bool load_pass(int32_t code, void* data, uintptr_t pass) {
  return code == ev_load && reinterpret_cast<uintptr_t>(data) == pass;
}

}  // namespace zv::sysapps::buttons
