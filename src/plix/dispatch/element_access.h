#pragma once
// What a widget handler reads of an element: its record, kind, widget type, parent, id,
// hidden flag, container fields, subtree and typed data block; and of an event: its time and
// data words. The widget types of plix and of the product (src/sysapps/widgets) use these, so
// that every handler reads a record alike.
//
// A record is an element's bytes in its view's store, found by its ElementOffset: a 24-byte
// header (the type word with the kind in its low six bits and the class bits above, the
// parent's offset, the subtree's total, the record's length, the id's name offset, the widget
// type; view.h names the fields), then the kind's own fields, which schema.h places. Records
// move when the store is edited: a pointer to one holds until the next call that may dispatch
// an event, insert or delete, and is looked up again after it.
//
// Data blocks: a container (svg, use) may declare `data-size` bytes of its own (16 bits at
// at_data_size) that follow its fields at at_data. A widget type that keeps per-element state
// names it as a struct of 32-bit words (pointers and 64-bit times split into a low and a high
// word), has markup declare exactly its size and reaches it through data_block<T>(), which
// answers null for any other size. The builder fills a new block with "not set up" words, so
// a handler sets its block up when it finds one there.
//
// The "not set up" word, 0x80000000 (unset_word, and unset as a signed value, in view.h): an
// unset attribute or field, a data block no handler has set up yet, an event's missing length
// or argument, and, as an offset, no element (no_element).

#include <cstdint>

#include "plix/dispatch/inherited_state.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/model/view.h"

namespace zv::plix {

// A container's (canvas, svg, use) box, mode and value, its declared data size (16 bits,
// 0x8000 when none) and its data block.
inline constexpr uint32_t at_x = 60, at_y = 64, at_width = 68, at_height = 72, at_mode = 76,
                          at_value = 80, at_data_size = 100, at_data = container_fields_end;

// The record of an element of the view; null for no element, an endpoint or an offset that
// starts no record. Its kind: kind_of (schema.h).
inline uint8_t* record_of(svgml* view, ElementOffset at) { return checked_record(view, at); }

// Whether the record is an svg or use element: the containers that widgets give data blocks.
inline bool svg_or_use(const uint8_t* r) {
  return r != nullptr && (kind_of(r) == kind_svg || kind_of(r) == kind_use);
}

// The element's widget type (a handler id), 0 when it has none.
inline uint16_t widget_id(const uint8_t* r) {
  return (load_u32(r + at_type) & class_widget) != 0 ? load_u16(r + at_widget) : 0;
}

// The element's parent; no_element for the view's root and for no element.
inline ElementOffset parent_of(svgml* view, ElementOffset at) {
  const uint8_t* r = record_of(view, at);
  if (r == nullptr || at == view->first) return no_element;
  const ElementOffset up = load_u32(r + at_parent);
  return up < at ? up : no_element;
}
// Where an element's notifications go: its parent, or the application for the root.
inline ElementOffset parent_or_application(svgml* view, ElementOffset at) {
  const ElementOffset up = parent_of(view, at);
  return up == no_element ? application_endpoint : up;
}

// The element's id; "" when it has none or is no element.
inline const char* id_of(svgml* view, ElementOffset at) {
  if (record_of(view, at) == nullptr) return "";
  const char* id = element_id_string(view, at);
  return id != nullptr ? id : "";
}

// Whether `at` lies strictly inside the element's subtree (after the element's own record).
inline bool inside(svgml* view, ElementOffset element, ElementOffset at) {
  const uint8_t* r = record_of(view, element);
  return r != nullptr && at != element && at >= element + load_u16(r + at_length) &&
         at < element + load_u32(r + at_total);
}

// Calls `visit(offset, record)` for every element below `parent` in document order. The walk
// stops at a record it cannot read; `visit` must not insert or delete.
template <typename Visit>
void for_each_descendant(svgml* view, ElementOffset parent, Visit&& visit) {
  const uint8_t* p = record_of(view, parent);
  if (p == nullptr) return;
  const ElementOffset end = parent + load_u32(p + at_total);
  for (ElementOffset at = parent + load_u16(p + at_length); at < end;) {
    uint8_t* d = checked_record(view, at);
    if (d == nullptr) return;
    const uint32_t length = load_u16(d + at_length);
    visit(at, d);
    at += length > record_header_size ? length : record_header_size;
  }
}

// A 32-bit field of the record as a signed value.
inline int32_t field_value(const uint8_t* r, uint32_t at) {
  return static_cast<int32_t>(load_u32(r + at));
}

// Whether the element's display, inherited through "inherit", is "none"; false for no element.
inline bool hidden(svgml* view, ElementOffset at) {
  return record_of(view, at) != nullptr && get_display_mode(view, at) == kw_none;
}

// The data size a record declares (INT16_MIN, 0x8000, when it declares none).
inline int16_t declared_data_size(const uint8_t* r) {
  return static_cast<int16_t>(load_u16(r + at_data_size));
}

// The data block of an svg or use element that declares exactly `size` bytes, else null.
inline uint8_t* data_area(svgml* view, ElementOffset at, uint32_t size) {
  uint8_t* r = record_of(view, at);
  if (!svg_or_use(r) || declared_data_size(r) != static_cast<int16_t>(size)) return nullptr;
  if (load_u16(r + at_length) < at_data + size) return nullptr;
  return r + at_data;
}

// The data block as its widget's struct: null unless the element declares exactly
// sizeof(T) bytes. The block is addressed in place; records of writable views are word
// aligned, and a block that is not aligned for T is refused rather than misread.
template <typename T>
T* data_block(svgml* view, ElementOffset at) {
  uint8_t* block = data_area(view, at, sizeof(T));
  if (block == nullptr || reinterpret_cast<uintptr_t>(block) % alignof(T) != 0) return nullptr;
  return reinterpret_cast<T*>(block);
}

// An event's words: its 64-bit time comes as a low and a high word, and its data word carries
// a 32-bit value when it is no address.
inline int64_t event_time(uint32_t time_low, uint32_t time_high) {
  return static_cast<int64_t>(uint64_t{time_high} << 32 | time_low);
}
inline uint32_t time_low(int64_t t) { return static_cast<uint32_t>(static_cast<uint64_t>(t)); }
inline uint32_t time_high(int64_t t) {
  return static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32);
}
inline int32_t data_value(void* data) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}
inline void* data_word(int32_t value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

}  // namespace zv::plix
