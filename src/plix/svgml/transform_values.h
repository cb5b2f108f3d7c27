#pragma once
// The composite value types built from lists of numbers: translate (3 lengths), rotate
// (angle, cx, cy and a fourth value, 16.16 fixed) and scale (3 × 16.16 fixed), and the
// transform of groups that holds one of each (10 words; a part not given is all unset).
// Parse operations return 0, or the failure's code with the destination untouched; format
// operations 0, or 132 when the output was cut (it stays terminated).

#include <cstddef>
#include <cstdint>

struct PlixContext;

namespace zv::plix {

inline constexpr uint32_t transform_words = 10;
inline constexpr uint32_t transform_translate = 0, transform_rotate = 3, transform_scale = 7;
inline constexpr uint32_t fixed_one = 0x10000;

}  // namespace zv::plix

// Destinations: 3 words for translate and scale, 4 for rotate, 10 for a transform.
int parse_translate_value(PlixContext* context, const char* text, int32_t length,
                          void* destination, const char* element_id);
int parse_rotate_value(PlixContext* context, const char* text, int32_t length,
                       void* destination, const char* element_id);
int parse_scale_value(PlixContext* context, const char* text, int32_t length,
                      void* destination, const char* element_id);
int parse_transform_value(PlixContext* context, const char* text, int32_t length,
                          void* destination, const char* element_id);

// The value is the address of the words.
int format_translate_args(PlixContext* context, const uint32_t* words, char* output,
                          size_t size);
int format_rotate_args(PlixContext* context, const uint32_t* words, char* output, size_t size);
int format_scale_args(PlixContext* context, const uint32_t* words, char* output, size_t size);
int format_transform_value(PlixContext* context, const uint32_t* words, char* output,
                           size_t size);
