#pragma once
// Helpers shared by the button and layout widgets over the element access: subtrees, words
// of named attributes and the event words that several handlers read.

#include <cstdint>

#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/model/byte_order.h"
#include "plix/model/view.h"
#include "plix/svgml/attribute_setting.h"

namespace zv::plix::widgets {

inline constexpr int32_t state_selected = 20, state_unselected = 21;

// The byte position of a named attribute in the record, 0x80000000 when it has none.
inline uint32_t position_of(const uint8_t* r, const char* name) {
  return get_attribute_offset(r, attribute_number(name), nullptr);
}
// The raw 32-bit word of an attribute (0x80000000 when the element has none).
inline uint32_t word_of(const uint8_t* r, const char* name) {
  const uint32_t at = position_of(r, name);
  return at == 0x80000000u ? unset_word : load_u32(r + at);
}

// The key word a key event points at, or null when its data is no address.
inline int32_t* key_word(void* data) {
  return data == nullptr || data == kplix_data_unset ? nullptr : static_cast<int32_t*>(data);
}
inline int32_t key_of(intptr_t length, void* data) {
  const int32_t* word = key_word(data);
  return word != nullptr ? *word : static_cast<int32_t>(length);
}

}  // namespace zv::plix::widgets
