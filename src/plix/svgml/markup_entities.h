#pragma once
// Character references of view markup: the named table and the code point a reference gives.

#include <cstdint>
#include <string_view>

namespace zv::plix {

// Given for an unknown name and for a numeric reference that names no character.
inline constexpr uint32_t replacement_code_point = '?';
// The numeric accumulator stops growing once it passes this, so it can never wrap back
// into a valid code point.
inline constexpr uint32_t max_code_point = 0x10FFFF;

// Exact, case-sensitive lookup; replacement_code_point when the name is unknown.
uint32_t named_entity_code_point(std::string_view name);
// 0, surrogates and values above max_code_point name no character.
uint32_t numeric_entity_code_point(uint32_t value);
// One digit more of a numeric reference, saturating above max_code_point.
uint32_t accumulate_entity_digit(uint32_t value, uint32_t radix, uint32_t digit);

}  // namespace zv::plix

// The first entity name of a code point, for the printer's "&%s;"; fallback when none.
const char* entity_name(uint32_t code_point, const char* fallback);
