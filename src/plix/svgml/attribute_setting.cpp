/*
 * Converts, stores, resets, reads and formats the attributes of elements in a view's packed store.
 * Text enters at set_attribute_from_text: parse_attribute_value turns it into binary form in a
 * local buffer, and set_element_attribute routes it to a special setter or copies it to the
 * descriptor's position. Setters may resize a record, so element pointers are fetched again from
 * the handle afterwards. The view's state bits decide whether layout may change and which
 * follow-up work after_store does. Resets send a type's unset pattern through the same setter, so
 * they have the same side effects as any other set.
 */
#include "plix/svgml/attribute_setting.h"

#include <array>
#include <cstring>
#include <string>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/numbers.h"
#include "plix/svgml/content_text.h"
#include "plix/svgml/markup_reports.h"
#include "plix/svgml/render_seams.h"
#include "plix/svgml/styles.h"
#include "plix/svgml/text_values.h"

using namespace zv::plix;

namespace zv::plix {

// Gives the number in the form descriptors carry it, so that callers can compare it directly with
// descriptor_number(d).
uint32_t attribute_number(const char* name) {
  return descriptor_number(lookup_attribute_code(name, std::strlen(name)));
}

}  // namespace zv::plix

namespace {

constexpr uint32_t view_preloading = 0x8;
constexpr uint32_t at_attribute_name = 64;
constexpr uint32_t at_event_flags = 74;
constexpr uint32_t at_attribute_type = 75;
// Same offset as at_attribute_name: image records keep another field there, so the kind has to be
// known before either constant is used.
constexpr uint32_t at_image_reference = 64;
constexpr uint8_t flag_line_table = 0x08;
constexpr uint8_t flag_invalidates_view = 0x10;
constexpr int32_t keyword_translate = 103, keyword_rotate = 104, keyword_scale = 105;

// The attribute numbers this file treats specially, looked up once by name.
struct Numbers {
  uint32_t attribute_name = attribute_number("attributeName");
  uint32_t attribute_type = attribute_number("attributeType");
  uint32_t font_family = attribute_number("font-family");
  uint32_t data_size = attribute_number("data-size");
  uint32_t text_length = attribute_number("text-length");
  uint32_t cached_rows = attribute_number("cached-rows");
  uint32_t text_buffer = attribute_number("text-buffer");
  uint32_t href = attribute_number("href");
  uint32_t class_name = attribute_number("class");
  uint32_t repeat_count = attribute_number("repeatCount");
  uint32_t filter = attribute_number("filter");
  uint32_t value = attribute_number("value");
  uint32_t arc_width = attribute_number("arc-width");
  uint32_t stroke_width = attribute_number("stroke-width");
  uint32_t height = attribute_number("height");
  uint32_t transform = attribute_number("transform");
  uint32_t to = attribute_number("to");
  uint32_t from = attribute_number("from");
  uint32_t by = attribute_number("by");
  uint32_t type = attribute_number("type");
};

// Built on the first call, not during static initialisation, so the name lookups do not depend on
// the order in which other files' globals are set up.
const Numbers& numbers() {
  static const Numbers n;
  return n;
}

uint32_t type_code_of(const uint8_t* element) { return load_u32(element) & type_code_mask; }

bool is_animation(const uint8_t* element) { return (type_code_of(element) & tc_animation) != 0; }
// transform_retype assigns type codes ending in 0x24 to 0x26, which are 36 to 38 in decimal: the
// range accepted here beside kind_animate_transform.
bool is_transform_animation(uint32_t kind) {
  return kind == kind_animate_transform || (kind >= 36 && kind <= 38);
}

// Ordinals that matter to the view as a whole. after_store calls invalidate_view when one changes
// on the view's first element, and set_attribute_name marks an animation of one with
// flag_invalidates_view.
bool in_container_mask(uint32_t ordinal) {
  return (ordinal >= 26 && ordinal <= 29) || ordinal == 34;
}
// Ordinals that affect the cached lines of a text area: after_store sets the line table up again
// when one changes, and an animation of one gets flag_line_table.
bool in_textarea_mask(uint32_t ordinal) {
  return (ordinal >= 19 && ordinal <= 30) || ordinal == 33 || ordinal == 34 ||
         (ordinal >= 36 && ordinal <= 38);
}

// Outside reading and preloading, the setters that would need another record layout refuse with 16
// or kplix_text_cut, or make do with the room the record has.
bool may_change_layout(const svgml* view) {
  return (view->state & (view_parsing | view_preloading)) != 0;
}

// Reports only while the view is read; the code comes back either way.
int report(svgml* view, const uint8_t* element, int code, const char* message, const char* text,
           int32_t length = -1) {
  return report_markup_error_if_parsing(view, element_id_name(element), code, message,
                                        text != nullptr ? text : "", length);
}

// Record resizes need the store's structural-edit bit, which reading already sets and
// preloading does not.
int resize_record(svgml* view, ElementHandle handle, uint32_t size) {
  const MutableScope scope(view);
  return resize_element(view, handle, size);
}

// The record an animation turns into, with the value slots to blank. The end of the range is
// exclusive: 84 to 92 in units of 2 is four values, and so is 84 to 100 in units of 4.
struct Retype {
  uint32_t type_code;
  uint32_t size;
  uint32_t unset_from;  // byte range set to the unset pattern of the unit
  uint32_t unset_to;
  uint32_t unit;  // 1, 2 or 4 bytes
};

// The internal kind an animate takes for the animated attribute's value type; type_code 0
// when it stays (int), size 0 when the type cannot be animated.
Retype animate_retype(uint32_t value_type) {
  switch (value_type) {
    case vt_enum: return {0x00D1F, 88, 76, 80, 1};
    case vt_short:
    case vt_keycode: return {0x00F23, 96, 84, 92, 2};
    case vt_shortfixed: return {0x00F21, 96, 84, 92, 2};
    case vt_int: return {0, 104, 0, 0, 4};
    case vt_color: return {0x00F03, 104, 84, 100, 4};
    case vt_fixed: return {0x00F20, 104, 84, 100, 4};
    case vt_length: return {0x00F22, 104, 84, 100, 4};
    default: return {0, 0, 0, 0, 0};
  }
}

// Whatever is neither translate nor rotate is taken for scale, so the caller must have rejected
// other keywords. Translate and scale blank twelve words, (132 − 84) / 4; rotate blanks four, (100
// − 84) / 4.
Retype transform_retype(int32_t keyword) {
  if (keyword == keyword_translate) return {0x00D26, 136, 84, 132, 4};
  if (keyword == keyword_rotate) return {0x00D24, 104, 84, 100, 4};
  return {0x00D25, 136, 84, 132, 4};
}

// The resize comes first and the pointer is taken only after it, since the record may have moved.
// If the resize fails, the type code is still the old one.
int apply_retype(svgml* view, ElementHandle handle, const Retype& r) {
  if (const int status = resize_record(view, handle, r.size); status != kplix_ok) return status;
  uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  const uint32_t word = load_u32(element);
  // Only the type code is exchanged; the other bits of the record's first word stay as they are.
  store_u32(element, (word & ~type_code_mask) | r.type_code);
  for (uint32_t at = r.unset_from; at < r.unset_to; at += r.unit) {
    if (r.unit == 1) store_u8(element + at, 0x80);
    if (r.unit == 2) store_u16(element + at, 0x8000);
    if (r.unit == 4) store_u32(element + at, 0x80000000);
  }
  // reset_styled_attributes reads a set bit in these bytes as a value written by the styles. Bytes
  // left over from the old layout would be misread that way, so the new kind's bitmap starts
  // empty. A position of 0 ends the list.
  if (const PlixElementKind* row = kind_row(r.type_code)) {
    for (const uint8_t position : row->bitmap_bytes) {
      if (position == 0) break;
      element[position] = 0;
    }
  }
  return kplix_ok;
}

// Both 0 and no_element stand for no parent. The pointer refers into the store and holds only
// until records are resized.
const uint8_t* parent_record(svgml* view, const uint8_t* element) {
  const ElementOffset parent = load_u32(element + at_parent);
  if (parent == no_element || parent == 0) return nullptr;
  return checked_record(view, parent);
}

// The value is a whole descriptor, not a name. Elements other than animations just store it. An
// animation has its kind checked against the descriptor's value type, and a plain animate is first
// rebuilt for that type. The name is written last, so a refused one leaves the field at 0, which
// still reads as not set.
int set_attribute_name(svgml* view, ElementHandle handle, uint8_t* element, const void* value) {
  uint32_t animated = 0;
  std::memcpy(&animated, value, sizeof animated);
  if (!is_animation(element)) {
    store_u32(element + at_attribute_name, animated);
    return kplix_ok;
  }
  // A second name is refused even if it equals the first: the record may already have been retyped
  // for the first one's value type.
  if (load_u32(element + at_attribute_name) != 0) {
    return report(view, element, kplix_invalid, "Duplicate set for attribute", "attributeName");
  }
  const uint32_t kind = kind_of(element);
  const uint32_t type = descriptor_type(animated);
  bool fits = false;
  if (is_transform_animation(kind)) {
    fits = type == vt_transform;
  } else if (kind == kind_animate_move) {
    fits = type == vt_length;
  } else if (kind == kind_animate_color) {
    fits = type == vt_color;
  } else if (kind == kind_animate) {
    const Retype r = animate_retype(type);
    if (r.size != 0) {
      // Checked before the retype is looked at, so even an int attribute, which needs no new
      // layout, is refused with 16 once the view is neither being read nor preloaded.
      if (!may_change_layout(view)) return 16;
      if (r.type_code != 0) {
        if (const int status = apply_retype(view, handle, r); status != kplix_ok) return status;
        // The retype may have moved the record, and the flags and the name below are written
        // through this pointer.
        element = get_handle_element(view, handle, nullptr);
        if (element == nullptr) return kplix_invalid;
      }
      fits = true;
    }
  }
  if (!fits) {
    // Descriptor numbers start at 1 while attribute_name counts from 0, hence the subtraction.
    return report(view, element, kplix_invalid, "Cannot animate datatype",
                  attribute_name(static_cast<int32_t>(descriptor_number(animated)) - 1, ""));
  }
  // The ordinal is that of the animated attribute, so the parent's kind decides which mask
  // applies. Ordinal 27 under a container sets flag_invalidates_view, while the same ordinal under
  // a text area sets flag_line_table. Without a parent record neither is set.
  if (const uint8_t* parent = parent_record(view, element)) {
    const uint32_t ordinal = descriptor_ordinal(animated);
    const uint32_t parent_kind = kind_of(parent);
    if (is_container_kind(parent_kind) && in_container_mask(ordinal)) {
      element[at_event_flags] |= flag_invalidates_view;
    } else if (parent_kind == kind_textarea && in_textarea_mask(ordinal)) {
      element[at_event_flags] |= flag_line_table;
    }
  }
  store_u32(element + at_attribute_name, animated);
  return kplix_ok;
}

// Works once per element: the retype gives the record another type code, so a second set no longer
// finds kind_animate_transform and is reported as a duplicate.
int set_attribute_type(svgml* view, ElementHandle handle, uint8_t* element, const void* value) {
  if (!may_change_layout(view)) return 16;
  if (kind_of(element) != kind_animate_transform) {
    return report(view, element, kplix_invalid, "Duplicate set for attribute", "attributeType");
  }
  // Read as one signed byte, the form parse_attribute_value writes; the three keywords, 103 to
  // 105, fit in it.
  const int8_t keyword = *static_cast<const int8_t*>(value);
  if (keyword != keyword_translate && keyword != keyword_rotate && keyword != keyword_scale) {
    return report(view, element, kplix_invalid, "Invalid transform type",
                  keyword_name(keyword, ""));
  }
  if (const int status = apply_retype(view, handle, transform_retype(keyword)); status != 0) {
    return status;
  }
  element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  // Stored after the retype, through the fresh pointer. Offset 75 lies below 84, where the blanked
  // range begins.
  element[at_attribute_type] = static_cast<uint8_t>(keyword);
  return kplix_ok;
}

int set_text_length(svgml* view, ElementHandle handle, uint8_t* element, uint32_t position,
                    const void* value) {
  int16_t length = 0;
  std::memcpy(&length, value, sizeof length);
  // 0x8000 is the pattern for no length. It is stored before the range check, which would refuse
  // it as negative, and leaves the text capacity alone.
  if (static_cast<uint16_t>(length) == 0x8000) {
    store_u16(element + position, 0x8000);
    return kplix_ok;
  }
  if (length < 0) return kplix_invalid;
  // The capacity must also hold the terminator. While layout may change, length 10 asks for a
  // capacity of 11; later the same length needs an existing capacity of at least 11, or
  // kplix_text_cut comes back. Elements without a text buffer only store the number.
  if (text_buffer_position(element) != 0) {
    if (may_change_layout(view)) {
      if (const int status = set_text_capacity(view, handle, length + 1); status != kplix_ok) {
        return status;
      }
      element = get_handle_element(view, handle, nullptr);
      if (element == nullptr) return kplix_invalid;
    } else if (length >= load_u16(element + at_text_capacity)) {
      return kplix_text_cut;
    }
  }
  store_u16(element + position, static_cast<uint16_t>(length));
  return kplix_ok;
}

int set_cached_rows(svgml* view, ElementHandle handle, uint8_t* element, uint32_t position,
                    const void* value) {
  if (kind_of(element) != kind_textarea) return kplix_invalid;
  uint16_t rows = 0;
  std::memcpy(&rows, value, sizeof rows);
  if (rows > 32768) return kplix_invalid;
  const uint32_t capacity = load_u16(element + at_text_capacity);
  const uint32_t table = line_table_position(capacity);
  // The line table begins at a position derived from the text capacity, and the record is rounded
  // up to a multiple of 8: 101 bytes become 108 / 8 * 8 = 104.
  const uint32_t needed = (table + line_table_size(rows) + 7) / 8 * 8;
  const uint32_t size = load_u16(element + at_length);
  // While layout may change, the record grows or shrinks to exactly the needed size. Afterwards a
  // smaller table is placed in the record as it is, and a larger one is refused before anything is
  // written.
  if (needed != size) {
    if (may_change_layout(view)) {
      if (const int status = resize_record(view, handle, needed); status != kplix_ok) {
        return status;
      }
      element = get_handle_element(view, handle, nullptr);
      if (element == nullptr) return kplix_invalid;
    } else if (needed > size) {
      return kplix_text_cut;
    }
  }
  store_u16(element + position, rows);
  if (rows == 0) {
    // With the flag off, after_store leaves the line table alone; with no rows there is nothing to
    // initialise.
    element[at_text_flags] &= static_cast<uint8_t>(~text_has_lines);
  } else {
    element[at_text_flags] |= text_has_lines;
    line_table_init(element + table, rows);
  }
  return kplix_ok;
}

int set_text_slot(svgml* view, uint8_t* element, uint32_t number, uint32_t position,
                  const void* value) {
  const Numbers& n = numbers();
  // These attributes keep their characters inside the record, in a slot whose size depends on the
  // attribute. Text attributes without a slot size here are refused with kplix_bad_address.
  uint32_t slot = 0;
  if (number == n.href) slot = 96;
  if (number == 252) slot = 40;
  if (number == 253) slot = 512;
  if (slot == 0) return kplix_bad_address;
  const char* text = *static_cast<const char* const*>(value);
  // The size includes the terminator, so an href holds at most 95 characters. A longer text is
  // reported and leaves the old one in place.
  if (text != nullptr && std::strlen(text) >= slot) {
    static_cast<void>(report(view, element, kplix_invalid, "Too long string", text));
    return kplix_text_cut;
  }
  if (number == n.href && kind_of(element) == kind_image) {
    // The stored reference belonged to the previous href, so it goes back to the pattern that
    // apply_retype also writes into unset words.
    store_u32(element + at_image_reference, 0x80000000);
  }
  // Clearing the whole slot supplies the terminator, since the copy below takes only the
  // characters.
  std::memset(element + position, 0, slot);
  if (text == nullptr) {
    // A null text is stored as the bytes 0, 1 and an empty one as 0, 0. is_attribute_unset and
    // get_element_attribute test for this pair to tell the two apart.
    element[position + 1] = 1;
  } else {
    std::memcpy(element + position, text, std::strlen(text));
  }
  return kplix_ok;
}

// The element and every descendant in document order get their styles again.
int restyle_subtree(svgml* view, ElementHandle handle) {
  // Restyling can resize records, so offsets and the root's total size are read again on each
  // turn. The walk ends where the subtree ends: a root at 1000 with a total of 300 ends it at
  // 1300, and growth during the walk moves that end.
  ElementOffset root = get_handle_offset(view, handle);
  for (ElementOffset at = root;;) {
    const uint8_t* top = checked_record(view, root);
    if (top == nullptr) return kplix_invalid;
    if (at >= root + load_u32(top + at_total)) return kplix_ok;
    const ElementHandle current = acquire_element_handle(view, at);
    if (current == 0) return kplix_invalid;
    int status = reset_styled_attributes(view, current);
    if (status == kplix_ok) status = apply_styles(view, current);
    // The step uses the record's own length, not its total, so children come next: a record at
    // 1000 that is 104 bytes long leads to 1104.
    const ElementOffset next = get_handle_offset(view, current);
    const uint8_t* record = checked_record(view, next);
    root = get_handle_offset(view, handle);
    // Released before the status is looked at, so that a failing turn does not keep the handle.
    static_cast<void>(release_element_handle(view, current));
    if (status != kplix_ok || record == nullptr) return kplix_invalid;
    at = next + load_u16(record + at_length);
  }
}

void after_store(svgml* view, ElementHandle handle, PlixAttributeDescriptor d) {
  // Follow-ups come in stages: none while the view is being read, only the restyling for a changed
  // class while it is preloading, and all of them after that.
  if ((view->state & view_parsing) != 0) return;
  if (descriptor_number(d) == numbers().class_name) {
    static_cast<void>(restyle_subtree(view, handle));
  }
  if ((view->state & view_preloading) != 0) return;
  ElementOffset offset = no_element;
  // Fetched only now because the restyling above may have moved the record.
  uint8_t* element = get_handle_element(view, handle, &offset);
  if (element == nullptr) return;
  const uint32_t ordinal = descriptor_ordinal(d);
  const uint32_t kind = kind_of(element);
  if (kind == kind_textarea && (element[at_text_flags] & text_has_lines) &&
      in_textarea_mask(ordinal)) {
    const uint32_t capacity = load_u16(element + at_text_capacity);
    // The table keeps its place and row count and is only initialised again, which discards the
    // cached lines.
    line_table_init(element + line_table_position(capacity), load_u16(element + 96));
  } else if (offset == view->first && is_container_kind(kind) && in_container_mask(ordinal)) {
    // Only the first element gets here, since the view's state bits are recomputed from it.
    invalidate_view(view);
  }
}

// The unset value of a type, as its stored bytes.
void unset_value(uint32_t type, uint8_t* out) {
  // The whole buffer is zeroed first, so bytes beyond the type's size are defined. The type must
  // be below value_type_count, which callers check, because it indexes the table. A trigger's
  // pattern is not uniform: its first word stays 0 and its second is 0x80000000.
  const PlixValueType& vt = value_types()[type];
  std::memset(out, 0, max_value_size);
  if (type == vt_trigger) {
    store_u32(out + 4, 0x80000000);
    return;
  }
  // The pattern is repeated over the value: a 16-byte type gets four words, a 2-byte type one
  // half-word. Easing is filled in half-words despite its size.
  const uint32_t unit = type == vt_easing ? 2 : vt.size < 4 ? vt.size : 4;
  for (uint32_t at = 0; at + unit <= vt.size; at += unit) {
    if (unit == 1) store_u8(out + at, static_cast<uint8_t>(vt.unset));
    if (unit == 2) store_u16(out + at, static_cast<uint16_t>(vt.unset));
    if (unit == 4) store_u32(out + at, vt.unset);
  }
}

// Every byte of the value has to match the pattern, so a value of several words counts as set as
// soon as one of them differs.
bool holds_unset(uint32_t type, const uint8_t* stored) {
  uint8_t unset[max_value_size];
  unset_value(type, unset);
  return std::memcmp(stored, unset, value_types()[type].size) == 0;
}

// An attribute reference is stored as a 4-byte descriptor, whatever size the type table gives.
uint32_t stored_size(uint32_t type) { return type == vt_attribute ? 4 : value_types()[type].size; }

// Reads the filter list: names separated by runs of spaces and commas.
int parse_filter(svgml* view, const uint8_t* element, const char* text, int32_t length,
                 uint16_t* out) {
  if (length == 0) {
    *out = 0;
    return kplix_ok;
  }
  if (length == 4 && std::memcmp(text, "none", 4) == 0) {
    *out = 0xE000;
    return kplix_ok;
  }
  // Names are combined with or, so repeats do no harm: "image-dither, subpixel-position" gives 1 |
  // 4 = 5. A list of nothing but separators gives 0.
  uint16_t bits = 0;
  for (int32_t at = 0; at < length;) {
    while (at < length && (text[at] == ',' || is_markup_space(text[at]))) ++at;
    const int32_t start = at;
    while (at < length && text[at] != ',' && !is_markup_space(text[at])) ++at;
    // Only separators were left at the end of the text, so there is no further name.
    if (at == start) break;
    const std::string name(text + start, static_cast<size_t>(at - start));
    if (name == "image-dither" || name == "image-dithering") {
      bits |= 1;
    } else if (name == "subpixel-position" || name == "subpixel-positioning") {
      bits |= 4;
    } else {
      static_cast<void>(report(view, element, kplix_invalid, "Invalid filter name", name.c_str()));
      *out = 0x8000;
      // The first report names the bad word and this one the whole list. One unknown name discards
      // the names read before it.
      static_cast<void>(report(view, element, kplix_invalid, "Invalid filter value",
                               std::string(text, static_cast<size_t>(length)).c_str()));
      return kplix_invalid;
    }
  }
  *out = bits;
  return kplix_ok;
}

}  // namespace

// The value is in stored binary form; for text attributes it is the address of a character
// pointer. The routing goes by attribute number first and by value type only for what remains.
// After the special setters the local element pointer may be stale, so the rest works through the
// handle. A failed set skips after_store.
int set_element_attribute(svgml* view, ElementHandle handle, uint32_t attribute,
                          const void* value) {
  if (view == nullptr || value == nullptr) return kplix_invalid;
  uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  const PlixAttributeDescriptor d = find_descriptor(element, attribute);
  if (d == 0) return kplix_not_found;
  const uint32_t position = descriptor_position(d);
  const uint32_t type = descriptor_type(d);
  const uint32_t number = descriptor_number(d);
  if (position == 0) return kplix_not_found;
  if (type >= value_type_count) return kplix_invalid;
  const Numbers& n = numbers();
  const auto* bytes = static_cast<const uint8_t*>(value);

  uint32_t length_value = 0;
  if (type == vt_length) {
    std::memcpy(&length_value, value, sizeof length_value);
    // Only arc-width and stroke-width may hold inherit as a length. For the others this is
    // reported with code 0 and does not fail: a text element's height becomes unset, any other
    // length make_length(0, 100, false). The caller's value is not changed, as the replacement
    // lives in a local.
    if (length_value == length_inherit && number != n.arc_width && number != n.stroke_width) {
      static_cast<void>(report(view, element, 0, "Invalid value", "inherit"));
      const bool text_height = number == n.height && kind_of(element) == kind_text;
      length_value = text_height ? length_unset : make_length(0, 100, false);
      bytes = reinterpret_cast<const uint8_t*>(&length_value);
    }
  }

  int status = kplix_ok;
  if (number == n.font_family) {
    uint16_t name = 0;
    std::memcpy(&name, value, sizeof name);
    // The family is checked before the copy, so a refused one leaves the stored name as it was.
    status = check_font_family(view, get_name_string(view, name), element_id_name(element));
    if (status == kplix_ok) std::memcpy(element + position, bytes, 2);
  } else if (number == n.data_size && (view->state & view_parsing) == 0) {
    // The data size is fixed once reading is over, preloading included.
    return 16;
  } else if (number == n.attribute_name) {
    status = set_attribute_name(view, handle, element, value);
  } else if (number == n.attribute_type) {
    status = set_attribute_type(view, handle, element, value);
  } else if (number == n.text_length) {
    status = set_text_length(view, handle, element, position, value);
  } else if (number == n.cached_rows) {
    status = set_cached_rows(view, handle, element, position, value);
  } else if (number == n.text_buffer) {
    const char* text = *static_cast<const char* const*>(value);
    status = set_element_text(view, handle, text, text != nullptr ? -1 : 0,
                              element_id_name(element));
  } else if (type == vt_text) {
    status = set_text_slot(view, element, number, position, value);
  } else {
    std::memcpy(element + position, bytes, stored_size(type));
  }
  if (status != kplix_ok) return status;
  after_store(view, handle, d);
  return kplix_ok;
}

// Converts text to the binary form set_element_attribute expects, without changing the element.
// The handle may be 0, in which case the descriptor is resolved without an element. Attributes
// with special words come first, then the general inherit and none, then the type's own parser. A
// failure can still write to the destination: a bad repeatCount or filter leaves 0x8000 there.
int parse_attribute_value(svgml* view, ElementHandle handle, uint32_t attribute,
                          const char* text, int32_t length, void* destination, size_t capacity) {
  if (view == nullptr || text == nullptr || destination == nullptr) return kplix_invalid;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  const uint8_t* element = nullptr;
  PlixAttributeDescriptor d = 0;
  if (handle != 0) {
    element = get_handle_element(view, handle, nullptr);
    if (element == nullptr) return kplix_invalid;
    d = find_descriptor(element, attribute);
    if (d == 0) {
      const char* name = attribute_name(static_cast<int32_t>(descriptor_number(attribute)) - 1, "");
      static_cast<void>(report(view, element, kplix_not_found, "Unknown attribute", name));
      return kplix_not_found;
    }
  } else {
    d = find_descriptor(nullptr, attribute);
    if ((d & 0x1F00) == 0 && descriptor_number(d) != numbers().attribute_name) return kplix_invalid;
  }
  const uint32_t type = descriptor_type(d);
  if (type >= value_type_count) return report(view, element, kplix_invalid, "Invalid value", text, length);
  const uint32_t number = descriptor_number(d);
  const Numbers& n = numbers();
  // A text value is passed on as a pointer, so the room needed is that of a pointer, not of the
  // characters.
  const size_t needed = type == vt_text ? sizeof(const char*) : stored_size(type);
  if (capacity < needed) return kplix_text_cut;
  // The input need not be terminated at its length; the comparisons and parsers below get a copy
  // that is.
  const std::string value(text, static_cast<size_t>(length));
  const ValueReportScope scope(view, element_id_name(element));

  if (number == n.attribute_name) {
    if (element == nullptr) return kplix_invalid;
    uint32_t result = 0;
    // A style belongs to no particular element, so it takes the general attribute code. An
    // animation changes its parent, so its name is resolved there and yields the descriptor with
    // the parent's position and type.
    if (kind_of(element) == kind_style) {
      result = lookup_attribute_code(text, static_cast<size_t>(length));
    } else if (is_animation(element)) {
      const ElementHandle parent = get_handle_parent(view, handle);
      result = parent != 0 ? attribute_descriptor_by_name(view, parent, value.c_str()) : 0;
      // Released before the checks, because both of them can return.
      if (parent != 0) static_cast<void>(release_element_handle(view, parent));
      if (result == 0) return report(view, element, kplix_invalid, "Unknown attribute", value.c_str());
      if (is_transform_animation(kind_of(element)) && descriptor_type(result) != vt_transform) {
        return report(view, element, kplix_invalid, "Cannot animate attribute", value.c_str());
      }
    } else {
      return report(view, element, kplix_invalid, "Unknown attribute", value.c_str());
    }
    std::memcpy(destination, &result, sizeof result);
    return kplix_ok;
  }
  if (number == n.attribute_type) {
    const int32_t keyword = keyword_value(value.c_str());
    if (keyword != keyword_translate && keyword != keyword_rotate && keyword != keyword_scale) {
      return report(view, element, kplix_invalid, "Invalid transform type", value.c_str());
    }
    const auto byte = static_cast<int8_t>(keyword);
    std::memcpy(destination, &byte, 1);
    return kplix_ok;
  }
  if (number == n.repeat_count) {
    // Counts from 0 to 32767 are stored as they are, so "3" gives 0x0003. "indefinite" is 0x7FFF,
    // the same pattern as the count 32767. Anything unreadable, negative or larger leaves 0x8000
    // and an error.
    uint16_t count = 0x8000;
    int32_t parsed = 0;
    if (value == "inherit") {
      count = 0xC000;
    } else if (value == "indefinite") {
      count = 0x7FFF;
    } else if (parse_int_value(view->context, text, length, &parsed) == kplix_ok && parsed >= 0 &&
               parsed < 0x8000) {
      count = static_cast<uint16_t>(parsed);
    } else {
      std::memcpy(destination, &count, sizeof count);
      return report(view, element, kplix_invalid, "Invalid value", value.c_str());
    }
    std::memcpy(destination, &count, sizeof count);
    return kplix_ok;
  }
  if (number == n.filter) {
    uint16_t bits = 0;
    const int status = parse_filter(view, element, text, length, &bits);
    // Written on failure too, so the destination holds a defined pattern either way.
    std::memcpy(destination, &bits, sizeof bits);
    return status;
  }

  const PlixValueType& vt = value_types()[type];
  if (vt.has_inherit && value == "inherit") {
    uint8_t words[max_value_size];
    // Types below 4 bytes take one step; wider ones are filled word by word.
    for (uint32_t at = 0; at < vt.size; at += vt.size < 4 ? vt.size : 4) {
      if (vt.size == 1) store_u8(words + at, static_cast<uint8_t>(vt.inherit));
      if (vt.size == 2) store_u16(words + at, static_cast<uint16_t>(vt.inherit));
      if (vt.size >= 4) store_u32(words + at, vt.inherit);
    }
    if (type == vt_transform) {
      // For a transform, words 3 to 9, that is bytes 12 to 39, carry 0xC0000000 in place of the
      // type's general inherit word.
      for (uint32_t w = 3; w < 10; ++w) store_u32(words + 4 * w, 0xC0000000);
    }
    std::memcpy(destination, words, vt.size);
    return kplix_ok;
  }
  // Types that allow none must be 1, 2 or 4 bytes wide, because only these widths are filled.
  if (vt.has_none && value == "none") {
    uint8_t words[4];
    if (vt.size == 1) store_u8(words, static_cast<uint8_t>(vt.none));
    if (vt.size == 2) store_u16(words, static_cast<uint16_t>(vt.none));
    if (vt.size == 4) store_u32(words, vt.none);
    std::memcpy(destination, words, vt.size);
    return kplix_ok;
  }
  int status = kplix_ok;
  // Names and types are resolved through the view, while the parsers of the type table receive
  // only its context, so these two have their own branches.
  if (type == vt_name) {
    uint16_t name = 0;
    status = parse_name_value(view, text, length, &name);
    if (status == kplix_ok) std::memcpy(destination, &name, sizeof name);
  } else if (type == vt_type) {
    uint16_t id = 0;
    status = parse_type_value(view, text, length, &id);
    if (status == kplix_ok) std::memcpy(destination, &id, sizeof id);
  } else if (type == vt_text) {
    // The setter copies the text; the caller keeps it alive and terminated until then.
    std::memcpy(destination, &text, sizeof text);
  } else if (vt.parse == nullptr) {
    status = kplix_invalid;
  } else {
    status = vt.parse(view->context, value.c_str(), length, destination,
                      element != nullptr ? get_name_string(view, element_id_name(element)) : "");
  }
  if (status != kplix_ok && vt.message != nullptr) {
    static_cast<void>(report(view, element, status, vt.message, value.c_str()));
  }
  return status;
}

// Parses into a local buffer and stores only if that succeeds, so a bad text leaves the
// attribute's old value. An attributeName implied on the way stays set even if the value then
// fails.
int set_attribute_from_text(svgml* view, ElementHandle handle, uint32_t attribute,
                            const char* text, int32_t length) {
  if (view == nullptr || attribute == 0 || text == nullptr) return glue_error(kplix_invalid);
  uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  PlixAttributeDescriptor d = find_descriptor(element, attribute);
  if (d == 0) {
    const char* name = attribute_name(static_cast<int32_t>(descriptor_number(attribute)) - 1, "");
    return report(view, element, kplix_invalid, "Unknown attribute", name);
  }
  const Numbers& n = numbers();
  const uint32_t number = descriptor_number(d);
  // The values of an animation can be read only once its target is known, so attributeName has to
  // be set before to, from and by. Transform animations are the exception: they take the parent's
  // transform attribute as their target, provided the parent has one.
  if ((number == n.to || number == n.from || number == n.by) && is_animation(element) &&
      load_u32(element + at_attribute_name) == 0) {
    const uint32_t kind = kind_of(element);
    if (!is_transform_animation(kind)) {
      return report(view, element, kplix_invalid, "Undefined attribute", "attributeName");
    }
    const ElementHandle parent = get_handle_parent(view, handle);
    const PlixAttributeDescriptor transform =
        parent != 0 ? element_attribute_descriptor(view, parent, 0x1000 | n.transform) : 0;
    if (parent != 0) static_cast<void>(release_element_handle(view, parent));
    if (transform == 0) {
      return report(view, element, kplix_invalid, "Cannot animate attribute", "transform");
    }
    if (const int status = set_element_attribute(view, handle, n.attribute_name, &transform);
        status != kplix_ok) {
      return status;
    }
    // Setting the name may change the record and with it the descriptor's type and position, so
    // both are looked up again.
    element = get_handle_element(view, handle, nullptr);
    if (element == nullptr) return kplix_invalid;
    d = find_descriptor(element, attribute);
    if (d == 0) return kplix_not_found;
  }
  // The text must stay terminated while a text attribute's pointer is set.
  const std::string terminated(text, static_cast<size_t>(length));
  // Large enough for the widest type, and aligned to 8 because the setter reads text values from
  // it as a pointer.
  alignas(8) uint8_t value[max_value_size] = {};
  const int status = parse_attribute_value(view, handle, d, terminated.c_str(), length, value,
                                           sizeof value);
  if (status != kplix_ok) return status;
  return set_element_attribute(view, handle, d, value);
}

// Goes through the ordinary setter, so a reset can also resize a record, restyle or invalidate the
// view. Text attributes are reset with a null pointer, since their value is a pointer and has no
// pattern in the type table's form.
int reset_attribute(svgml* view, ElementHandle handle, uint32_t attribute) {
  const uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  const PlixAttributeDescriptor d = find_descriptor(element, attribute);
  if (d == 0) return kplix_not_found;
  const uint32_t type = descriptor_type(d);
  if (type >= value_type_count) return kplix_invalid;
  if (type == vt_text) {
    const char* none = nullptr;
    return set_element_attribute(view, handle, d, &none);
  }
  alignas(8) uint8_t value[max_value_size];
  unset_value(type, value);
  return set_element_attribute(view, handle, d, value);
}

// Undoes what the styles wrote and leaves directly set values alone; restyle_subtree calls it
// before the styles are applied again. Style elements have nothing to undo.
int reset_styled_attributes(svgml* view, ElementHandle handle) {
  uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  if (kind_of(element) == kind_style) return kplix_ok;
  const PlixElementKind* row = kind_row(load_u32(element));
  if (row == nullptr) return kplix_invalid;
  std::array<PlixAttributeDescriptor, 64> list{};
  uint32_t count = 0;
  if (list_element_descriptors(element, list.data(), list.size(), &count) != kplix_ok) {
    return kplix_invalid;
  }
  // At most five bitmap bytes are used, which gives 40 ordinals; a position of 0 ends the list
  // sooner.
  for (uint32_t i = 0; i < 5 && row->bitmap_bytes[i] != 0; ++i) {
    for (uint32_t bit = 0; bit < 8; ++bit) {
      // Taken again for each bit, since the reset in the previous turn may have moved the record.
      element = get_handle_element(view, handle, nullptr);
      if (element == nullptr) return kplix_invalid;
      if ((element[row->bitmap_bytes[i]] & (1u << bit)) == 0) continue;
      // The attribute is no longer the styles': a value set later belongs to its setter.
      element[row->bitmap_bytes[i]] &= static_cast<uint8_t>(~(1u << bit));
      // Bits count through the bytes in order: bit 3 of the third byte is ordinal 8 * 2 + 3 = 19,
      // which indexes the descriptor list taken above.
      const uint32_t ordinal = 8 * i + bit;
      if (ordinal >= count) return kplix_invalid;
      if (reset_attribute(view, handle, list[ordinal]) != kplix_ok) return kplix_invalid;
    }
  }
  return kplix_ok;
}

// Answers 1 for unset and 0 for set, but kplix_invalid when the handle has no element, so the
// result is not a plain truth value. An attribute the element does not have counts as unset.
int is_attribute_unset(svgml* view, ElementHandle handle, uint32_t attribute) {
  if (attribute == 0) {
    static_cast<void>(glue_error(1));
    return 1;
  }
  const uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  const PlixAttributeDescriptor d = find_descriptor(element, attribute);
  if (d == 0) return 1;
  const uint8_t* stored = element + descriptor_position(d);
  // The target name uses 0 for unset, not its type's pattern, in keeping with the test in
  // set_attribute_name.
  if (descriptor_number(d) == numbers().attribute_name) return load_u32(stored) == 0 ? 1 : 0;
  const uint32_t type = descriptor_type(d);
  if (type >= value_type_count) return 1;
  if (type == vt_text) return stored[0] == 0 && stored[1] == 1 ? 1 : 0;
  if (type == vt_attribute) return 0;
  return holds_unset(type, stored) ? 1 : 0;
}

int get_element_attribute(svgml* view, ElementHandle handle, uint32_t attribute,
                          uint32_t expected_type_code, void* destination, size_t capacity,
                          PlixAttributeDescriptor* out_descriptor) {
  if (destination == nullptr) return kplix_invalid;
  uint8_t* element = get_handle_element(view, handle, nullptr);
  if (element == nullptr) return kplix_invalid;
  const PlixAttributeDescriptor d = find_descriptor(element, attribute);
  if (d == 0) return kplix_not_found;
  // An expected type code of 0 accepts whatever type is stored; otherwise only the type bits,
  // 0x1F00, are compared.
  if (expected_type_code != 0 && (d & 0x1F00) != (expected_type_code & 0x1F00)) {
    return kplix_invalid;
  }
  const uint32_t type = descriptor_type(d);
  if (type >= value_type_count) return kplix_invalid;
  uint8_t* stored = element + descriptor_position(d);
  // Set before the capacity checks, so a caller that gets kplix_text_cut still learns the type.
  if (out_descriptor != nullptr) *out_descriptor = d;
  if (descriptor_number(d) == numbers().attribute_name) {
    if (capacity < 4) return kplix_text_cut;
    std::memcpy(destination, stored, 4);
    return kplix_ok;
  }
  if (type == vt_text || type == vt_attribute) {
    // A reference to the stored value: as wide as a pointer on this platform.
    if (capacity < sizeof(void*)) return kplix_text_cut;
    // The caller gets an address inside the record, not a copy. It must not be freed, and it goes
    // stale once the store resizes or moves records.
    const void* reference = stored;
    if (type == vt_text && stored[0] == 0 && stored[1] == 1) reference = nullptr;
    std::memcpy(destination, &reference, sizeof reference);
    return kplix_ok;
  }
  const uint32_t size = stored_size(type);
  if (capacity < size) return kplix_text_cut;
  std::memcpy(destination, stored, size);
  return kplix_ok;
}

PlixAttributeDescriptor get_attribute_descriptor(const uint8_t* element, uint32_t attribute) {
  return find_descriptor(element, attribute);
}

PlixAttributeDescriptor element_attribute_descriptor(svgml* view, ElementHandle handle,
                                                     uint32_t attribute) {
  if (handle == 0) return find_descriptor(nullptr, attribute);
  const uint8_t* element = get_handle_element(view, handle, nullptr);
  // A bad handle and an unknown attribute both give 0, but only the bad handle is also passed to
  // glue_error here.
  if (element == nullptr) {
    static_cast<void>(glue_error(kplix_invalid));
    return 0;
  }
  return find_descriptor(element, attribute);
}

PlixAttributeDescriptor attribute_descriptor_by_name(svgml* view, ElementHandle handle,
                                                     const char* name) {
  if (name == nullptr) return 0;
  const uint8_t* element = handle != 0 ? get_handle_element(view, handle, nullptr) : nullptr;
  // This name is handled before the table lookup. It exists only on a container that has a widget
  // and a value attribute.
  if (std::strcmp(name, "value-synonym") == 0) {
    if (element == nullptr || !is_container_kind(kind_of(element)) ||
        load_u16(element + at_widget) == 0) {
      return 0;
    }
    const PlixAttributeDescriptor value = find_descriptor(element, numbers().value);
    // The synonym is the value's own descriptor with the low byte, the number, replaced, so it
    // reads and writes the same place with the same type.
    return value != 0 ? (value & ~0xFFu) | value_synonym_number : 0;
  }
  const uint32_t code = lookup_attribute_code(name, std::strlen(name));
  if (code == 0) return 0;
  if (handle == 0) return find_descriptor(nullptr, code);
  if (element == nullptr) return 0;
  return find_descriptor(element, code);
}

const char* attribute_descriptor_name(svgml* view, ElementHandle handle,
                                      PlixAttributeDescriptor descriptor) {
  const uint32_t number = descriptor_number(descriptor);
  if (number >= 1 && number <= attribute_count) {
    return attribute_name(static_cast<int32_t>(number) - 1, nullptr);
  }
  if (number != value_synonym_number) return nullptr;
  if (view == nullptr || handle == 0) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  // The number alone does not prove that the element has the synonym, so the same conditions are
  // tested again through the lookup by name.
  if (attribute_descriptor_by_name(view, handle, "value-synonym") == 0) {
    static_cast<void>(glue_error(text_too_long_code));
    return nullptr;
  }
  return "value-synonym";
}

uint32_t descriptor_attribute_number(PlixAttributeDescriptor descriptor) {
  return descriptor_number(descriptor);
}

uint32_t element_type_by_name(const char* name, size_t length) {
  if (name == nullptr) return 0x80000000;
  // A null name and an unknown one give the same answer, 0x80000000.
  const PlixElementKind* row = kind_row(element_kind_by_name(name, length));
  return row != nullptr ? row->type_code : 0x80000000;
}

int format_attribute_value(svgml* view, ElementHandle handle, uint32_t attribute,
                           const void* value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0 || value == nullptr) return kplix_invalid;
  // The handle serves only to find the descriptor; the value printed is the caller's, not the one
  // stored in the element.
  const uint8_t* element = handle != 0 ? get_handle_element(view, handle, nullptr) : nullptr;
  if (handle != 0 && element == nullptr) return kplix_invalid;
  const PlixAttributeDescriptor d = find_descriptor(element, attribute);
  if (d == 0) return kplix_not_found;
  const uint32_t type = descriptor_type(d);
  if (type >= value_type_count) return kplix_invalid;
  // Terminated before any formatting, so a later failure in this function does not leave the
  // buffer unset.
  buffer[0] = '\0';
  char* cursor = buffer;
  size_t room = size;
  if (descriptor_number(d) == numbers().attribute_name) {
    uint32_t animated = 0;
    std::memcpy(&animated, value, sizeof animated);
    // Handle 0 is enough for names from the table. A target not set yet is 0, has no name and
    // prints as "undefined".
    const char* name = attribute_descriptor_name(view, 0, animated);
    return append_text(&cursor, &room, name != nullptr ? name : "undefined");
  }
  if (type == vt_name) return format_name_value(view, load_u16(static_cast<const uint8_t*>(value)), buffer, size);
  if (type == vt_type) return format_type_value(view, load_u16(static_cast<const uint8_t*>(value)), buffer, size);
  if (type == vt_text) {
    const char* text = *static_cast<const char* const*>(value);
    return append_text(&cursor, &room, text != nullptr ? text : "");
  }
  const PlixValueType& vt = value_types()[type];
  const auto* bytes = static_cast<const uint8_t*>(value);
  // Values wider than a word go to the formatter by address. Unset needs the whole pattern,
  // whereas inherit is recognised by the first word alone.
  if (vt.size > 4) {
    if (holds_unset(type, bytes)) return append_text(&cursor, &room, "undefined");
    if (vt.has_inherit && load_u32(bytes) == vt.inherit) return append_text(&cursor, &room, "inherit");
    if (vt.format == nullptr) return kplix_invalid;
    return vt.format(view != nullptr ? view->context : nullptr, reinterpret_cast<uintptr_t>(value),
                     buffer, size);
  }
  // Narrow values are widened without sign: a stored short of −1 arrives as 0xFFFF, and
  // format_value gets the descriptor and type along with it.
  uint32_t word = 0;
  if (vt.size == 1) word = bytes[0];
  if (vt.size == 2) word = load_u16(bytes);
  if (vt.size == 4) word = load_u32(bytes);
  return format_value(view != nullptr ? view->context : nullptr, &vt, d, word, buffer, size);
}
