#pragma once
// Store images come from files (compiled views), so they are untrusted: one validator checks
// the element bytes and the names before any view uses them, for chunked, contiguous and
// read-only views alike.

#include <cstddef>
#include <cstdint>

namespace zv::plix {

inline constexpr uint32_t store_image_header_size = 16;
inline constexpr uint32_t store_image_magic = 0x00697567;  // "gui" and 0

struct StoreImage {
  uint32_t magic;
  uint32_t fingerprint;
  const uint8_t* elements;
  uint32_t element_size;
  const uint8_t* names;
  uint32_t names_size;
};

// Splits an image into its header words, element bytes and names: 0, or 22 when the header
// or the sizes it gives do not lie inside the image.
int split_store_image(const uint8_t* image, size_t image_size, StoreImage* out);

// 0, or 22 on the first fault:
// - names at most 65,280 bytes, walking from byte 4 as entries (length 1..255, the bytes, a
//   zero) up to a zero tail;
// - every record: size a multiple of 8 in 24..20,000 and at least its kind's schema size,
//   its total at least its size and inside its parent (or the elements), its kind 1..39 with
//   the kind's own type code, its parent the enclosing record (0x80000000 at the top);
// - the fields later code indexes by: a text element's capacity and length inside its
//   record (a text area's line table too, when it has one), a style's items, strings and declarations inside its record and its next-style
//   link on a style record of the image;
// - every name offset (the names of the header, the widget-type name, each name attribute
//   of the kind) 0 or on a name entry.
int validate_store_image(const uint8_t* elements, uint32_t element_size, const uint8_t* names,
                         uint32_t names_size);

}  // namespace zv::plix
