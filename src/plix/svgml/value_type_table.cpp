/*
 * Gives the text-to-value and value-to-text conversions of the value types one uniform shape, so
 * that code holding a row can call through its two function pointers without knowing the C++ type.
 * The parse adapters run a typed parser into a local and copy it out on success; the format
 * adapters receive a uintptr_t that holds either the value's own bits or the address of its words.
 * The templates are instantiated inside the rows of the table, and value_types() hands out the
 * first row.
 */
#include <array>
#include <cstring>

#include "plix/model/keyword_tables.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/svgml/behaviour_values.h"
#include "plix/svgml/color_values.h"
#include "plix/svgml/transform_values.h"

// The value-type table: sizes and special values of every type with its parse and format
// operations. Names, types and texts need their view, so the attribute setter handles them
// itself and their rows have no operations; attribute values have none either.

namespace zv::plix {
namespace {

// Set on each row wider than 4 bytes, and also on the attribute, text and eventset rows, which are
// 4 bytes wide.
constexpr uint8_t kept_as_text = 0x4;

// Parse and format adapters with the table's uniform signatures.
template <typename T, int (*Parse)(PlixContext*, const char*, int32_t, T*)>
int parse_adapter(PlixContext* context, const char* text, int32_t length, void* destination,
                  const char*) {
  // Parsing into a local keeps the destination untouched when Parse fails, even if part of the
  // result was already written. The byte copy asks no alignment of the destination and writes
  // sizeof(T) bytes, which has to equal the row's size: int8_t for 1, int16_t for 2, int32_t for
  // 4.
  T value{};
  const int status = Parse(context, text, length, &value);
  if (status == 0) std::memcpy(destination, &value, sizeof value);
  return status;
}

// Separate from parse_adapter because parse_length_value also takes the element id, which the
// template drops.
int parse_length_adapter(PlixContext* context, const char* text, int32_t length,
                         void* destination, const char* element_id) {
  uint32_t value = 0;
  const int status = parse_length_value(context, text, length, &value, element_id);
  if (status == 0) std::memcpy(destination, &value, sizeof value);
  return status;
}

// Narrowing to int8_t before widening restores the sign of a one-byte value: 0xE0 arrives as 224
// and reaches Format as -32, whatever the upper bits held.
template <typename T, int (*Format)(PlixContext*, T, char*, size_t)>
int format_signed8(PlixContext* context, uintptr_t value, char* output, size_t size) {
  return Format(context, static_cast<T>(static_cast<int8_t>(value)), output, size);
}
// The same for two bytes: 0x8000 becomes -32768 and 0xC000 becomes -16384.
template <typename T, int (*Format)(PlixContext*, T, char*, size_t)>
int format_signed16(PlixContext* context, uintptr_t value, char* output, size_t size) {
  return Format(context, static_cast<T>(static_cast<int16_t>(value)), output, size);
}
// Keeps the low bits that fit T, so where uintptr_t has 64 bits the upper half is dropped.
template <typename T, int (*Format)(PlixContext*, T, char*, size_t)>
int format_word(PlixContext* context, uintptr_t value, char* output, size_t size) {
  return Format(context, static_cast<T>(value), output, size);
}



// Multi-word values arrive as the address of their words.
template <int (*Format)(PlixContext*, const uint32_t*, char*, size_t)>
int format_words_at(PlixContext* context, uintptr_t value, char* output, size_t size) {
  // A null address is answered with 22 before Format could read through it; the output is then not
  // written, not even a terminator.
  if (value == 0) return 22;
  return Format(context, reinterpret_cast<const uint32_t*>(value), output, size);
}

// The type number goes into the upper byte of the first field, so it has to stay below 256: type 3
// is stored as 0x0300. The parameters pair each has_ flag with its value, while PlixValueType
// takes the flags first. Test the flag and not the value, since 0 is a real unset value for names.
constexpr PlixValueType vtype(uint32_t type, uint8_t flags, uint8_t size, bool has_unset,
                              uint32_t unset, bool has_inherit, uint32_t inherit, bool has_none,
                              uint32_t none, const char* message, PlixParseOperation parse,
                              PlixFormatOperation format) {
  return PlixValueType{static_cast<uint16_t>(type << 8),
                       flags,
                       size,
                       has_unset,
                       has_inherit,
                       has_none,
                       unset,
                       inherit,
                       none,
                       message,
                       parse,
                       format};
}

// Special values differ by type and have to be read from the row: inherit is 0xC0000000 for rotate
// and scale but 0x40000000 for length, translate and transform. Sizes are in bytes, so the 3 words
// of translate give 12 and the 10 of transform give 40. A new type also needs a larger
// value_type_count: too many rows do not compile, while too few leave zeroed rows at the end.
const std::array<PlixValueType, value_type_count> value_type_table = {{
    vtype(vt_attribute, kept_as_text, 4, false, 0, false, 0, false, 0, "Invalid int value",
          nullptr, nullptr),
    vtype(vt_enum, 0, 1, true, 0x80, true, 0xC0, true, 0xE0, "Invalid enum value",
          parse_adapter<int8_t, parse_enum_value>, format_signed8<int32_t, format_enum_value>),
    vtype(vt_short, 0, 2, true, 0x8000, true, 0xC000, true, 0xE000, "Invalid short value",
          parse_adapter<int16_t, parse_short_value>,
          format_signed16<int32_t, format_short_value>),
    vtype(vt_int, 0, 4, true, 0x80000000, true, 0xC0000000, true, 0xE0000000,
          "Invalid int value", parse_adapter<int32_t, parse_int_value>,
          format_word<int32_t, format_int_value>),
    vtype(vt_event, 0, 4, true, 0x80000000, true, 0xC0000000, true, 0xE0000000,
          "Invalid event value", parse_event_value, format_event_value),
    vtype(vt_color, 0, 4, true, 0x80000000, true, 0xC0000000, true, 0xE0000000,
          "Invalid color value", parse_color_value,
          format_word<uint32_t, format_color_value>),
    vtype(vt_fixed, 0, 4, true, 0x80000000, true, 0xC0000000, false, 0, "Invalid fixed value",
          parse_adapter<int32_t, parse_fixed_value>, format_word<int32_t, format_fixed_value>),
    vtype(vt_length, 0, 4, true, 0x80000000, true, 0x40000000, false, 0,
          "Invalid length value", parse_length_adapter,
          format_word<uint32_t, format_length_value>),
    vtype(vt_name, 0, 2, true, 0, false, 0, false, 0, "Invalid name value", nullptr, nullptr),
    vtype(vt_text, kept_as_text, 4, true, 0x00010000, false, 0, false, 0, "Invalid value",
          nullptr, nullptr),
    vtype(vt_duration, 0, 4, true, 0x80000000, false, 0, false, 0, "Invalid duration value",
          parse_adapter<uint32_t, parse_duration_value>,
          format_word<uint32_t, format_duration_value>),
    vtype(vt_eventset, kept_as_text, 4, false, 0, false, 0, false, 0, "Invalid value",
          parse_eventset_value, format_eventset_value),
    vtype(vt_keycode, 0, 2, true, 0x8000, true, 0xC000, false, 0, "Invalid keycode value",
          parse_keycode_value, format_keycode_value),
    vtype(vt_translate, kept_as_text, 12, true, 0x80000000, true, 0x40000000, false, 0,
          "Invalid translate value", parse_translate_value,
          format_words_at<format_translate_args>),
    vtype(vt_rotate, kept_as_text, 16, true, 0x80000000, true, 0xC0000000, false, 0,
          "Invalid rotate value", parse_rotate_value,
          format_words_at<format_rotate_args>),
    vtype(vt_scale, kept_as_text, 12, true, 0x80000000, true, 0xC0000000, false, 0,
          "Invalid scale value", parse_scale_value,
          format_words_at<format_scale_args>),
    vtype(vt_transform, kept_as_text, 40, true, 0x80000000, true, 0x40000000, false, 0,
          "Invalid transform value", parse_transform_value,
          format_words_at<format_transform_value>),
    vtype(vt_easing, kept_as_text, 8, true, 0x8000, false, 0, false, 0, "Invalid easing value",
          parse_easing, format_easing_value),
    vtype(vt_shortfixed, 0, 2, true, 0x8000, true, 0xC000, false, 0,
          "Invalid shortfixed value", parse_adapter<int16_t, parse_shortfixed_value>,
          format_signed16<int32_t, format_shortfixed_value>),
    vtype(vt_trigger, kept_as_text, 8, true, 0, false, 0, false, 0,
          "Invalid animation trigger value", parse_trigger_value,
          format_trigger_value),
    vtype(vt_type, 0, 2, true, 0, false, 0, false, 0, "Invalid type value", nullptr, nullptr),
}};

}  // namespace

// The array has static storage, so the pointer needs no release; value_type_count bounds the
// index.
const PlixValueType* value_types() { return value_type_table.data(); }

}  // namespace zv::plix
