#pragma once
// The view language's closed vocabulary: element kinds, attributes, value types and the
// 32-bit descriptors that place every attribute inside its element's record. Everything
// that reads or writes element records goes through these tables, and the compiled view
// cache is stamped with their fingerprint.

#include <cstddef>
#include <cstdint>

#include "plix/model/byte_order.h"

struct PlixContext;

// bits 0..7 attribute number, 8..12 value type, 13..15 group, 16..24 byte position,
// 25..30 ordinal in the specified-attribute bitmap, 31 always set.
using PlixAttributeDescriptor = uint32_t;

using PlixParseOperation = int (*)(PlixContext* context, const char* text, int32_t length,
                                   void* destination, const char* element_id);
// Values of multi-word types (translate, rotate, scale, transform, easing, trigger) are the
// address of their words, so a value is pointer-wide.
using PlixFormatOperation = int (*)(PlixContext* context, uintptr_t value, char* output,
                                    size_t size);

struct PlixValueType {
  uint16_t type_code;  // value type << 8
  uint8_t flags;       // bit 2: style rules keep the value as text
  uint8_t size;        // stored bytes
  uint8_t has_unset;
  uint8_t has_inherit;
  uint8_t has_none;
  uint32_t unset;    // the first stored word of each special value
  uint32_t inherit;
  uint32_t none;
  const char* message;
  PlixParseOperation parse;
  PlixFormatOperation format;
};

struct PlixAttributeGroup {
  const PlixAttributeDescriptor* descriptors;
  const uint16_t* fingerprint_offsets;
  uint8_t count;
  uint8_t fingerprint_count;
  uint32_t type_code_mask;
};

struct PlixElementKind {
  const char* name;  // null for the internal kinds 31..39
  const PlixAttributeDescriptor* own;
  const uint16_t* fingerprint_offsets;
  uint32_t type_code;
  uint16_t record_size;
  uint8_t own_count;
  uint8_t fingerprint_count;
  uint8_t bitmap_bytes[5];  // 0-terminated
};

struct PlixAttributeName {
  const char* name;
  uint32_t word;  // full descriptor for group attributes, else the code
};

namespace zv::plix {

inline constexpr uint32_t element_kind_count = 39;
inline constexpr uint32_t attribute_count = 99;
inline constexpr uint32_t value_type_count = 21;
inline constexpr uint32_t attribute_group_count = 7;

// Value type numbers.
inline constexpr uint32_t vt_attribute = 0, vt_enum = 1, vt_short = 2, vt_int = 3, vt_event = 4,
                          vt_color = 5, vt_fixed = 6, vt_length = 7, vt_name = 8, vt_text = 9,
                          vt_duration = 10, vt_eventset = 11, vt_keycode = 12,
                          vt_translate = 13, vt_rotate = 14, vt_scale = 15, vt_transform = 16,
                          vt_easing = 17, vt_shortfixed = 18, vt_trigger = 19, vt_type = 20;

// Type-code group bits and marks.
inline constexpr uint32_t tc_timing = 0x100, tc_interpolating = 0x200, tc_core = 0x400,
                          tc_animation = 0x800, tc_interaction = 0x1000,
                          tc_presentation = 0x2000, tc_font = 0x4000, tc_text = 0x8000,
                          tc_gradient = 0x10000, tc_template = 0x20000;

// Element kinds: the type word's low six bits, one name each. 31..39 are internal: the
// builder makes them for animations of one value type and for the instances of masks.
inline constexpr uint32_t kind_a = 1, kind_animate = 2, kind_animate_color = 3,
                          kind_animate_move = 4, kind_animate_transform = 5, kind_arc = 6,
                          kind_audio = 7, kind_canvas = 8, kind_circle = 9, kind_defs = 10,
                          kind_g = 11, kind_gradient_arc = 12, kind_gradient_rect = 13,
                          kind_image = 14, kind_keymap = 15, kind_line = 16, kind_link = 17,
                          kind_mask = 18, kind_rect = 19, kind_section = 20, kind_set = 21,
                          kind_style = 22, kind_svg = 23, kind_symbol = 24, kind_text = 25,
                          kind_textarea = 27, kind_tref = 28, kind_use = 29, kind_var = 30,
                          kind_keyword_animation = 31, kind_fixed_animation = 32,
                          kind_shortfixed_animation = 33, kind_length_animation = 34,
                          kind_short_animation = 35, kind_rotate_animation = 36,
                          kind_scale_animation = 37, kind_translate_animation = 38,
                          kind_mask_instance = 39;

// The kind of an element record.
inline uint32_t kind_of(const uint8_t* record) { return load_u32(record) & 0x3F; }

// Containers (canvas, mask, svg, symbol, use and the builder's mask instances) end their own
// fields here; their data area follows, and a `data-size` under 4 leaves none, so a
// container's record may be this short although its kind's default record is longer.
inline constexpr uint32_t container_fields_end = 104;
constexpr bool is_container_kind(uint32_t kind) {
  return kind == 8 || kind == kind_mask || kind == 23 || kind == kind_symbol ||
         kind == kind_use || kind == kind_mask_instance;
}

constexpr uint32_t descriptor_number(uint32_t d) { return d & 0xFF; }
constexpr uint32_t descriptor_type(uint32_t d) { return (d >> 8) & 0x1F; }
constexpr uint32_t descriptor_group(uint32_t d) { return (d >> 13) & 0x7; }
constexpr uint32_t descriptor_position(uint32_t d) { return (d >> 16) & 0x1FF; }
constexpr uint32_t descriptor_ordinal(uint32_t d) { return (d >> 25) & 0x3F; }
constexpr uint32_t descriptor_code(uint32_t d) { return d & 0x1FFF; }

// The tables themselves, for the few readers that walk them whole (the fingerprint, the
// validator, the table checks).
const PlixElementKind* element_kinds();          // element_kind_count rows, kind - 1
const PlixAttributeGroup* attribute_groups();    // attribute_group_count rows
const PlixAttributeName* attribute_names();      // attribute_count rows
// The value types with their parse and format operations; the table stands with the view
// language's value parsers (plix/svgml), which every row's operations belong to.
const PlixValueType* value_types();              // value_type_count rows

// The kind row of a type word or code, or null for kinds 0 and above 39.
const PlixElementKind* kind_row(uint32_t type_word);

// The kind named by an element name ("textArea" and "textarea" are one kind), 0 when
// unknown.
uint32_t element_kind_by_name(const char* name, size_t length);

// The size in bytes of the stored value a descriptor refers to (attribute values count 4
// here, unlike value_type_size: they occupy a word in the record).
uint32_t stored_value_size(PlixAttributeDescriptor descriptor);

}  // namespace zv::plix

// Code of an attribute name, 0 when unknown.
uint32_t lookup_attribute_code(const char* name, size_t length);
// Name of attribute row index (0..98), else fallback.
const char* attribute_name(int32_t index, const char* fallback);
// Descriptor of an attribute (number, code or descriptor) for an element record; 0 when the
// element has none. A null element returns a word that carries a value type unchanged.
PlixAttributeDescriptor find_descriptor(const uint8_t* element, uint32_t attribute);
bool element_has_descriptor(const uint8_t* element, PlixAttributeDescriptor descriptor);
// All descriptors of an element in ordinal order: 0, 132 (array too small; count holds the
// needed count) or 2 (invalid kind).
int list_element_descriptors(const uint8_t* element, PlixAttributeDescriptor* array,
                             uint32_t capacity, uint32_t* count);
// Byte position of an attribute in an element, 0x80000000 when absent; the value-type bits
// (type << 8) go to value_type when it is non-null.
uint32_t get_attribute_offset(const uint8_t* element, uint32_t attribute, uint32_t* value_type);
uint32_t value_type_size(uint32_t descriptor);
bool value_type_kept_as_text(uint32_t code);
// Record size of a type code's kind; 24 for an invalid kind.
uint32_t element_record_size(uint32_t type_code);
// Sets an attribute's bit in the element's specified-attribute bitmap: 0, or 22 when the
// element has no such bitmap bit.
int mark_attribute_specified(uint8_t* element, PlixAttributeDescriptor descriptor);
// Fills a new record (type word, sizes and parent already written) with its kind's
// defaults: 0, or 14 for an unknown kind.
int init_element_record(uint8_t* element);
// Name of an element kind for messages ("animate" for the internal animation kinds).
const char* element_kind_name(uint32_t type_code);
// The fingerprint of the tables above, stamped into compiled view caches.
uint32_t schema_fingerprint();
