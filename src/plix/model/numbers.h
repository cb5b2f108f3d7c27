#pragma once
// Parse and format operations of the numeric value types: short, int, 16.16 fixed, 8.8
// shortfixed, durations in milliseconds and lengths (pixels, percent and the pen-relative
// mark packed in 32 bits).

#include <cstddef>
#include <cstdint>

#include "plix/model/schema.h"

struct PlixContext;

namespace zv::plix {

inline constexpr uint32_t malformed_number = 0x80000000;

// Length bits.
inline constexpr uint32_t length_percent_shift = 16;
inline constexpr uint32_t length_relative = 0x20000000;
inline constexpr uint32_t length_inherit = 0x40000000;
inline constexpr uint32_t length_unset = 0x80000000;

// A transform attribute that was never set keeps its record's fill (0x80 bytes) in each of
// its words; a stated word never has 0x8 in its top four bits (that is the unset mark of
// lengths and out of range for angles and factors).
constexpr bool transform_word_unset(uint32_t v) { return (v >> 28) == 0x8; }

constexpr uint32_t make_length(int32_t pixels, int32_t percent, bool relative) {
  return (static_cast<uint32_t>(pixels) & 0xFFFF) |
         ((static_cast<uint32_t>(percent) & 0xFFF) << length_percent_shift) |
         (relative ? length_relative : 0);
}
constexpr int32_t length_pixels(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
constexpr int32_t length_percent(uint32_t v) {
  const int32_t p = static_cast<int32_t>((v >> length_percent_shift) & 0xFFF);
  return p >= 0x800 ? p - 0x1000 : p;
}

}  // namespace zv::plix

// The common number reader: sign, digits and (for scale >= 2) a fraction, scaled and
// truncated. 0x80000000 when malformed or out of the signed 32-bit range.
uint32_t parse_scaled_number(const char* text, int32_t length, int32_t scale);

// Parse operations: 0, or 22 with the destination untouched.
int parse_short_value(PlixContext* context, const char* text, int32_t length, int16_t* out);
int parse_int_value(PlixContext* context, const char* text, int32_t length, int32_t* out);
int parse_fixed_value(PlixContext* context, const char* text, int32_t length, int32_t* out);
int parse_shortfixed_value(PlixContext* context, const char* text, int32_t length,
                           int16_t* out);
int parse_duration_value(PlixContext* context, const char* text, int32_t length,
                         uint32_t* out);
// Debug flag 13 skips fraction digits instead of refusing them.
int parse_length_value(PlixContext* context, const char* text, int32_t length, uint32_t* out,
                       const char* element_id);

// Format operations: 0, or 132 when the output was cut (it stays terminated).
int format_short_value(PlixContext* context, int32_t value, char* output, size_t size);
int format_int_value(PlixContext* context, int32_t value, char* output, size_t size);
int format_fixed_value(PlixContext* context, int32_t value, char* output, size_t size);
int format_shortfixed_value(PlixContext* context, int32_t value, char* output, size_t size);
int format_duration_value(PlixContext* context, uint32_t value, char* output, size_t size);
int format_length_value(PlixContext* context, uint32_t value, char* output, size_t size);

int format_trimmed_real(const char* format, char* output, size_t size, double value);
// Copies text to the cursor within room bytes and advances the cursor past it: 0, or 132
// when cut (the output then ends at its last byte).
int append_text(char** cursor, size_t* room, const char* text);
// One stored value as markup text: the shared keywords, then the type's format operation.
int format_value(PlixContext* context, const PlixValueType* type,
                 PlixAttributeDescriptor descriptor, uint32_t value, char* output, size_t size);
int format_value_list(PlixContext* context, const PlixValueType* type, const uint32_t* values,
                      uint32_t count, char* output, size_t size);
