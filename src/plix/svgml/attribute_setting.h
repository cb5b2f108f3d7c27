#pragma once
// Every change of an element's attribute: typed sets, sets from markup text, resets, reads
// and formatting. Setting may change the element itself: an animation takes the internal
// kind that fits the attribute it animates, a text element grows its buffer, a changed
// class restyles the subtree and layout attributes invalidate what was computed from them.
//
// Kind and record-size changes happen only while the view is read (state bit 0x4) or
// preloaded (0x8), so element offsets that running code holds stay valid; at run time such
// changes give 16 (or 132 when a value does not fit the record). Messages are reported only
// while the view is read; at run time the code alone comes back.
//
// Attributes are a descriptor, an attribute number (1..99, 255 "value-synonym") or a code.
// Values are pointers to a value of the type's stored size, except texts: a pointer to a
// pointer to a terminated string.

#include <cstddef>
#include <cstdint>

#include "plix/model/schema.h"
#include "plix/model/view.h"

namespace zv::plix {

inline constexpr int kplix_text_cut = 132;
// The largest stored value (a transform), also the room set_attribute_from_text parses into.
inline constexpr size_t max_value_size = 40;
inline constexpr uint32_t value_synonym_number = 255;

// The attribute number of a name of the attribute table (0 when unknown).
uint32_t attribute_number(const char* name);

}  // namespace zv::plix

// 0; 2 no such attribute; 14 a text attribute without a slot; 16 a change of kind or size
// outside reading and preloading (and data-size after reading); 22 a bad argument or value;
// 132 a value that does not fit the record.
int set_element_attribute(svgml* view, ElementHandle element, uint32_t attribute,
                          const void* value);
// Parses the text by the attribute's type, then sets it: 0 or the failure's code.
int set_attribute_from_text(svgml* view, ElementHandle element, uint32_t attribute,
                            const char* text, int32_t length);
// Writes the binary value of the text to destination: 0; 2 no such attribute; 22 a bad
// value; 132 a capacity below the type's size (a text's pointer for text attributes).
int parse_attribute_value(svgml* view, ElementHandle element, uint32_t attribute,
                          const char* text, int32_t length, void* destination, size_t capacity);
int reset_attribute(svgml* view, ElementHandle element, uint32_t attribute);
// Resets the attributes that styles filled (the specified-attribute bitmap): 0 or 22.
int reset_styled_attributes(svgml* view, ElementHandle element);
// 1 when unset (or absent), 0 otherwise; 22 for an invalid handle.
int is_attribute_unset(svgml* view, ElementHandle element, uint32_t attribute);
// Copies the stored value; texts and attribute values give a pointer to the stored value
// (null for an unset text), pointer-sized. 0, 2, 22 (type differs) or 132 (no room).
int get_element_attribute(svgml* view, ElementHandle element, uint32_t attribute,
                          uint32_t expected_type_code, void* destination, size_t capacity,
                          PlixAttributeDescriptor* out_descriptor);
PlixAttributeDescriptor get_attribute_descriptor(const uint8_t* element, uint32_t attribute);
PlixAttributeDescriptor element_attribute_descriptor(svgml* view, ElementHandle element,
                                                     uint32_t attribute);
PlixAttributeDescriptor attribute_descriptor_by_name(svgml* view, ElementHandle element,
                                                     const char* name);
const char* attribute_descriptor_name(svgml* view, ElementHandle element,
                                      PlixAttributeDescriptor descriptor);
uint32_t descriptor_attribute_number(PlixAttributeDescriptor descriptor);
// The type code of a named element kind, 0x80000000 when unknown.
uint32_t element_type_by_name(const char* name, size_t length);
// The value as markup text: 0, 2, 22 or 132.
int format_attribute_value(svgml* view, ElementHandle element, uint32_t attribute,
                           const void* value, char* buffer, size_t size);
