#pragma once
// The element store of a view: offset and pointer conversion, the name buffers, building a
// store from a compiled image, the insert and delete primitives with the relocation they
// imply (parents, styles, complete ancestors, handles and watched pointers), compaction and
// freeing.

#include <cstddef>
#include <cstdint>

#include "plix/model/view.h"

struct PlixNameCounts {
  uint32_t rom_names;
  uint32_t rom_size;
  uint32_t ram_names;
  uint32_t ram_capacity;
  uint32_t ram_used;
};

// Pointer to the record at offset, or null (22 reported) when no buffer holds it. The
// offset is not checked against the view's element range.
uint8_t* get_element_pointer(svgml* view, ElementOffset offset);
// The offset of a pointer into the view's buffers, 0x80000000 when it is in none.
ElementOffset get_element_offset(svgml* view, const uint8_t* pointer);

// The name offset of name, added to the RAM names when new; 0 for the empty name and on
// failure (22: no view or name, over 255 bytes, read-only view not being parsed; 12: the
// names would pass 65,279 bytes or the buffer cannot grow).
uint32_t add_name_string(svgml* view, const char* name);
// The name offset of an existing name; 0 for the empty name, 2 when absent or no view.
uint32_t find_name_string(svgml* view, const char* name);
// The name at a name offset; "" for 0 or an offset that is not a name entry.
const char* get_name_string(svgml* view, uint32_t name_offset);
int count_names(svgml* view, PlixNameCounts* out);
int trim_name_buffer(svgml* view);

// Watched pointers: every move of element bytes updates a registered pointer that pointed
// into them. At most five: a sixth is refused with 22.
int watch_pointer(svgml* view, uint8_t** address);
int unwatch_pointer(svgml* view);

// Builds an empty view's store from a compiled image (16-byte header: magic, fingerprint,
// names size, element size; then elements, then names). The image is checked whole first:
// 22 and nothing kept on any fault. A read-only view borrows the element bytes; every view
// borrows the names, so the image must outlive the view.
int load_store_image(svgml* view, const uint8_t* image, size_t image_size);

// Makes size bytes of room at offset for a record or subtree whose parent is parent, taking
// the bytes from source view at source offset when it is given: 0, 22 or 12.
int insert_space(svgml* view, ElementOffset offset, ElementOffset parent, uint32_t size,
                 svgml* source_view, ElementOffset source_offset);
// Removes size bytes of whole records at offset: 0 or 22.
int delete_space(svgml* view, ElementOffset offset, ElementOffset parent, uint32_t size);
int compact_store(svgml* view);
int free_store(svgml* view);
int reset_store(svgml* view);

namespace zv::plix {

// The record at offset when it lies whole inside one buffer and inside the view's element
// range, else null (nothing reported): the checked form for offsets from outside.
uint8_t* checked_record(svgml* view, ElementOffset offset);

// Changes the record at offset by extra bytes at its end (before its children), keeping the
// record inside one buffer, and writes its new record size. Ancestors that are complete (and
// the record itself, when complete) get the change in their totals.
int grow_record(svgml* view, ElementOffset offset, uint32_t extra);
int shrink_record(svgml* view, ElementOffset offset, uint32_t less);

}  // namespace zv::plix
