/*
 * Splits a store image into its header values, element bytes and name bytes, and separately checks
 * that such element and name ranges hold together. Splitting looks at sizes alone; validation
 * first collects the start of each name entry, then walks the records front to back, a stack of
 * open ancestors giving each one its expected parent and the end it must stay within. Name
 * references are looked up in the collected starts, style links once the walk is done. Both entry
 * points return 0 or 22.
 */
#include "plix/model/store_image.h"

#include <algorithm>
#include <vector>

#include "plix/model/byte_order.h"
#include "plix/model/line_table.h"
#include "plix/model/schema.h"
#include "plix/model/view.h"

namespace zv::plix {
namespace {

constexpr int invalid = 22;

uint32_t minimum_record_size(uint32_t kind_index, const PlixElementKind& kind) {
  return is_container_kind(kind_index) ? container_fields_end : kind.record_size;
}

// Name-entry starts of a name buffer, or false when it does not walk cleanly.
bool walk_names(const uint8_t* names, uint32_t size, std::vector<uint32_t>& entries) {
  uint32_t p = 4;
  while (p < size) {
    const uint32_t n = names[p];
    if (n == 0) {
      // The rest is the zeroed tail of the buffer.
      return std::all_of(names + p, names + size, [](uint8_t b) { return b == 0; });
    }
    // An entry is a length byte, n bytes and a zero, so n = 3 at 4 occupies 4..8 and the next
    // starts at 9. The size test comes first to keep the terminator read inside the buffer.
    if (n + 2 > size - p || names[p + n + 1] != 0) return false;
    entries.push_back(p);
    p += n + 2;
  }
  return true;
}

bool on_entry(const std::vector<uint32_t>& entries, uint32_t offset) {
  // Offset 0 means no name. The search relies on the walk having appended the starts in ascending
  // order.
  return offset == 0 || std::binary_search(entries.begin(), entries.end(), offset);
}

// Text kinds: capacity at 82 (the buffer's bytes, terminator included, at least 2 held) and
// length at 84, below the capacity; a textArea's line table, when it has one, after the buffer
// within the record.
bool text_fields_fit(const uint8_t* record, uint32_t length, uint32_t kind) {
  const uint32_t buffer_at = kind == kind_text ? 98 : 103;
  const uint32_t capacity = load_u16(record + at_text_capacity);
  const uint32_t used = load_u16(record + at_text_length);
  // A text record of capacity 1 still needs 98 + 2 = 100 bytes, and its used length must be 0 to
  // leave room for the terminator.
  if (capacity < 1 || buffer_at + std::max<uint32_t>(capacity, 2) > length || used >= capacity) {
    return false;
  }
  if (kind != kind_textarea || (record[at_text_flags] & text_has_lines) == 0) return true;
  return line_table_position(capacity) + line_table_size(load_u16(record + at_cached_rows)) <=
         length;
}

// Style: items and strings from byte 28, declarations (8 bytes each) at the record's end.
bool style_fields_fit(const uint8_t* record, uint32_t length) {
  const uint32_t items = load_u16(record + 16);
  const uint32_t strings = load_u16(record + 18);
  const uint32_t declarations = record[22];
  // With 10 item bytes, 6 string bytes and 2 declarations the sum is 60, which a 64-byte record
  // holds.
  return 28 + items + strings + 8 * declarations <= length;
}

}  // namespace

int split_store_image(const uint8_t* image, size_t image_size, StoreImage* out) {
  if (image == nullptr || out == nullptr || image_size < store_image_header_size) return invalid;
  const uint32_t names_size = load_u32(image + 8);
  const uint32_t element_size = load_u32(image + 12);
  // Summed in 64 bits, since two large 32-bit sizes could wrap round and pass the test below.
  const uint64_t needed = uint64_t{store_image_header_size} + element_size + names_size;
  if (needed > image_size) return invalid;
  out->magic = load_u32(image);
  out->fingerprint = load_u32(image + 4);
  // Both ranges point into the caller's image, which must outlive them.
  out->elements = image + store_image_header_size;
  out->element_size = element_size;
  out->names = out->elements + element_size;
  out->names_size = names_size;
  return 0;
}

int validate_store_image(const uint8_t* elements, uint32_t element_size, const uint8_t* names,
                         uint32_t names_size) {
  if ((elements == nullptr && element_size > 0) || (names == nullptr && names_size > 0)) {
    return invalid;
  }
  if (names_size > max_names_size || element_size > 0x7FFFFFFFu - first_element_offset) {
    return invalid;
  }
  std::vector<uint32_t> entries;
  if (!walk_names(names, names_size, entries)) return invalid;

  struct Open {
    ElementOffset offset;
    ElementOffset end;
  };
  std::vector<Open> open;
  std::vector<ElementOffset> styles;
  std::vector<ElementOffset> style_links;
  PlixAttributeDescriptor descriptors[64];
  const ElementOffset view_end = first_element_offset + element_size;
  for (uint32_t p = 0; p < element_size;) {
    if (element_size - p < record_header_size) return invalid;
    const uint8_t* record = elements + p;
    const ElementOffset offset = first_element_offset + p;
    const uint32_t type_word = load_u32(record);
    const uint32_t length = load_u16(record + at_length);
    const uint32_t total = load_u32(record + at_total);
    const PlixElementKind* kind = kind_row(type_word);
    if (kind == nullptr || (type_word & type_code_mask) != kind->type_code) return invalid;
    // The minimum length keeps the fixed-field reads below inside the record, and a nonzero length
    // keeps the walk advancing.
    if (length % 8 != 0 || length < record_header_size || length > max_record_size ||
        length < minimum_record_size(type_word & 0x3F, *kind) || length > element_size - p) {
      return invalid;
    }
    while (!open.empty() && open.back().end <= offset) open.pop_back();
    const ElementOffset limit = open.empty() ? view_end : open.back().end;
    // The total covers the record and its descendants. A parent whose total ends inside a later
    // record is caught here too, as that record's length exceeds what remains.
    if (total < length || total > limit - offset) return invalid;
    const ElementOffset parent = load_u32(record + at_parent);
    if (parent != (open.empty() ? no_element : open.back().offset)) return invalid;

    const uint32_t kind_index = type_word & 0x3F;
    if ((kind_index == kind_text || kind_index == kind_textarea) &&
        !text_fields_fit(record, length, kind_index)) {
      return invalid;
    }
    if (kind_index == kind_style) {
      if (!style_fields_fit(record, length)) return invalid;
      styles.push_back(offset);
      const ElementOffset next = load_u32(record + at_style_next);
      if (next != no_element) style_links.push_back(next);
    }
    uint32_t count = 0;
    if (list_element_descriptors(record, descriptors, 64, &count) != 0) return invalid;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = descriptor_position(descriptors[i]);
      if (descriptor_type(descriptors[i]) == vt_name &&
          !on_entry(entries, load_u16(record + at))) {
        return invalid;
      }
    }
    if (type_word & class_widget) {
      const uint32_t widget = load_u16(record + at_widget);
      // Values outside 1..65280 are not name offsets here and pass unchecked.
      if (widget >= 1 && widget <= 65280 && !on_entry(entries, widget)) return invalid;
    }
    open.push_back({offset, offset + total});
    p += length;
  }
  // Deferred until now because a link may point to a style further on; the styles were gathered in
  // ascending offset order.
  for (ElementOffset link : style_links) {
    if (!std::binary_search(styles.begin(), styles.end(), link)) return invalid;
  }
  return 0;
}

}  // namespace zv::plix
