#pragma once
// Event codes, their names, the pairs of opposite events and the event set: up to five codes
// of 6 bits each in one word, ascending from the lowest field.

#include <cstdint>

#include "plix/model/keyword_tables.h"

namespace zv::plix {

// Codes the model itself names.
inline constexpr int32_t event_click = 10;
inline constexpr int32_t event_load = 35;
inline constexpr int32_t event_unload = 36;

NamedTable user_event_table();      // names that markup may use
NamedTable internal_event_table();  // names only code sends

}  // namespace zv::plix

// The opposite of a paired event; 0 for the other named codes up to 41, 0x80000000 for the
// unnamed ones, and 0x80000000 after reporting 22 above 41.
int32_t paired_event(int32_t code);
// 0, or 22 for a code above 63 or a full set. Code 0 empties the set.
int eventset_add(uint32_t* set, int32_t code);
bool eventset_contains(uint32_t set, int32_t code);
void eventset_copy(uint32_t* destination, const uint32_t* source);
int32_t eventset_pop(uint32_t* set);
