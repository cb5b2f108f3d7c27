/*
 * Keeps element references valid while a view's byte records move, and builds the structural edits
 * on top of them. A context's table threads its entries into free, element and loop lists by
 * 16-bit slot numbers; acquiring moves an entry from the free list to one of the others, releasing
 * moves it back, and both bump its generation so that old handles stop resolving. Other calls turn
 * a handle into an offset, then into a record pointer that holds only until the next edit. Edits
 * copy or delete whole subtrees, then repair parent offsets, names and input state. A view needs
 * attach_handle_table before it can hand out handles.
 */
#include "plix/model/element_handles.h"

#include <cstring>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles_internal.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"

using namespace zv::plix;

namespace {

constexpr uint32_t slot_mask = 0xFFFF;
constexpr uint32_t generation_mask = 0x3FFF;

// The length covers the record's own bytes, the total covers the record plus its descendants.
// Stepping by length therefore visits the next record in document order, and stepping by total
// skips to the next sibling.
uint32_t record_length(const uint8_t* record) { return load_u16(record + at_length); }
uint32_t record_total(const uint8_t* record) { return load_u32(record + at_total); }

// Reports the code and hands it back, so that an int-returning function can report and return in
// one statement.
int fail(int code) {
  glue_error(code);
  return code;
}

// Slot 5 at generation 3 gives 0x00030005. The mask drops the top two generation bits, so a handle
// never has bit 30 or 31 set.
ElementHandle handle_value(const PlixHandleEntry& e, uint32_t slot) {
  return ((static_cast<uint32_t>(e.generation) << 16) | slot) & 0x3FFFFFFFu;
}

// The in-use entry a handle names, or 0.
uint32_t resolve(const PlixHandleTable* table, ElementHandle handle) {
  if (table == nullptr) return entry_null;
  const uint32_t slot = handle & slot_mask;
  // Rejects values no entry can produce: the top two bits, which also rules out 0x80000000, and
  // slots below first_handle_slot, which are list heads and not elements. Handle 0 fails here as
  // well. The bound check has to come before the entry is read.
  if (handle & 0xC0000000u || slot < first_handle_slot || slot >= table->entry_count) {
    return entry_null;
  }
  const PlixHandleEntry& e = table->entries[slot];
  // Both sides are cut to 14 bits because a handle carries no more of the generation. The in-use
  // test is still needed, since a free entry also has a current generation that a made-up handle
  // could match.
  if ((e.generation & generation_mask) != ((handle >> 16) & generation_mask) ||
      !(e.flags & handle_in_use)) {
    return entry_null;
  }
  return slot;
}

// The entry of a handle that belongs to view, or 0.
uint32_t resolve_in(svgml* view, ElementHandle handle) {
  if (view == nullptr) return entry_null;
  const uint32_t slot = resolve(view->handles, handle);
  // The table is shared by the views of a context, so a live handle may belong to another view.
  // Markers have a null view and are turned away here too.
  return slot != entry_null && view->handles->entries[slot].view == view ? slot : entry_null;
}

// List heads are entries themselves, so the first member needs no special case: its previous is
// the head. The entry's own links are left stale, so push_front has to follow.
void unlink(PlixHandleTable& t, uint32_t i) {
  PlixHandleEntry& e = t.entries[i];
  t.entries[e.previous].next = e.next;
  if (e.next != entry_null) t.entries[e.next].previous = e.previous;
}

void push_front(PlixHandleTable& t, uint16_t head, uint32_t i) {
  PlixHandleEntry& e = t.entries[i];
  e.previous = head;
  e.next = t.entries[head].next;
  if (e.next != entry_null) t.entries[e.next].previous = static_cast<uint16_t>(i);
  t.entries[head].next = static_cast<uint16_t>(i);
}

// Bumping the generation makes the released handle stale at once, before the slot is reused. The
// entry goes to the front of the free list, so it is the next one handed out.
void release_entry(PlixHandleTable& t, uint32_t i) {
  unlink(t, i);
  PlixHandleEntry& e = t.entries[i];
  ++e.generation;
  e.flags = 0;
  e.view = nullptr;
  e.offset = no_element;
  push_front(t, head_free, i);
}

// Shared by element and loop handles, which differ in list head and flags. The offset must lie on
// a record that checked_record accepts; the free list is looked at only after that, so a bad
// offset costs no entry.
ElementHandle acquire(svgml* view, ElementOffset offset, uint16_t head, uint16_t flags) {
  if (view == nullptr || view->handles == nullptr) {
    glue_error(22);
    return 0;
  }
  // Returns 0 without a report, which lets the duplicate functions pass on the offset of an
  // invalid or emptied handle as it is.
  if (offset == no_element) return 0;
  if (checked_record(view, offset) == nullptr) {
    glue_error(22);
    return 0;
  }
  PlixHandleTable& t = *view->handles;
  const uint32_t i = t.entries[head_free].next;
  if (i == entry_null) {
    glue_error(12);
    return 0;
  }
  unlink(t, i);
  push_front(t, head, i);
  PlixHandleEntry& e = t.entries[i];
  // This is the second bump of a reuse, after the one in release_entry. A fresh entry starts at
  // generation 0, so its first handle carries generation 1.
  ++e.generation;
  e.flags = flags;
  e.view = view;
  e.offset = offset;
  return handle_value(e, i);
}

// Visits the element list, then the loop list. The next index is read before the visit because the
// visitor may release the entry, which relinks it into the free list and would lead the walk
// there.
template <typename F>
void for_each_in_use(PlixHandleTable& t, F&& visit) {
  for (uint16_t head : {head_elements, head_loop}) {
    for (uint32_t i = t.entries[head].next; i != entry_null;) {
      const uint32_t next = t.entries[i].next;
      visit(i, t.entries[i]);
      i = next;
    }
  }
}

}  // namespace

namespace zv::plix {

// Adjusts the view's handles after bytes from a up to old_end moved by s. With a = 100 and s = 40,
// offset 100 becomes 140. With s = -40 the bytes 100 to 139 are gone, so handles there are
// emptied, while 140 becomes 100. Handles outside the range keep their offsets.
void relocate_handles(svgml* view, ElementOffset a, int64_t s, ElementOffset old_end) {
  if (view == nullptr || view->handles == nullptr) return;
  for_each_in_use(*view->handles, [&](uint32_t, PlixHandleEntry& e) {
    if (e.view != view || e.offset == no_element || e.offset < a || e.offset >= old_end) return;
    if (s < 0 && e.offset < a - s) {
      e.offset = no_element;
    } else {
      e.offset = static_cast<ElementOffset>(e.offset + s);
    }
  });
}

// Emptied handles stay in use and still occupy their slots; they resolve to an entry whose offset
// is 0x80000000 until they are released.
void empty_view_handles(svgml* view) {
  if (view == nullptr || view->handles == nullptr) return;
  for_each_in_use(*view->handles, [&](uint32_t, PlixHandleEntry& e) {
    if (e.view == view) e.offset = no_element;
  });
}

}  // namespace zv::plix

ElementHandle acquire_element_handle(svgml* view, ElementOffset offset) {
  return acquire(view, offset, head_elements, handle_in_use);
}

ElementHandle acquire_loop_handle(svgml* view, ElementOffset offset) {
  return acquire(view, offset, head_loop, handle_in_use | handle_loop);
}

ElementHandle duplicate_handle(svgml* view, ElementHandle handle) {
  return acquire_element_handle(view, get_handle_offset(view, handle));
}

ElementHandle duplicate_loop_handle(svgml* view, ElementHandle handle) {
  return acquire_loop_handle(view, get_handle_offset(view, handle));
}

// Uses resolve and not resolve_in, so a handle of any view that shares the table is accepted, and
// so is an emptied handle or a marker.
int release_element_handle(svgml* view, ElementHandle handle) {
  const uint32_t i = view != nullptr ? resolve(view->handles, handle) : entry_null;
  if (i == entry_null) return fail(22);
  release_entry(*view->handles, i);
  return 0;
}

// The offset alone cannot tell an invalid handle from an emptied one, as both give 0x80000000. The
// slot can: it is 0 only for the invalid handle.
ElementOffset get_handle_offset(svgml* view, ElementHandle handle, uint32_t* slot) {
  const uint32_t i = resolve_in(view, handle);
  if (slot != nullptr) *slot = i;
  return i != entry_null ? view->handles->entries[i].offset : no_element;
}

// The offset is written even on failure. It can be a real offset while the result is null, when
// checked_record refuses it, so callers test the pointer.
uint8_t* get_handle_element(svgml* view, ElementHandle handle, ElementOffset* out_offset) {
  const ElementOffset offset = get_handle_offset(view, handle);
  if (out_offset != nullptr) *out_offset = offset;
  return offset != no_element ? checked_record(view, offset) : nullptr;
}

// The result is a new handle that takes its own entry and has to be released separately. A
// top-level element gives 0 without a report.
ElementHandle get_handle_parent(svgml* view, ElementHandle handle) {
  const uint8_t* record = get_handle_element(view, handle, nullptr);
  if (record == nullptr) return 0;
  const ElementOffset parent = load_u32(record + at_parent);
  return parent != no_element ? acquire_element_handle(view, parent) : 0;
}

// False means either a nested element or a handle that does not resolve.
bool handle_is_top_level(svgml* view, ElementHandle handle) {
  const uint8_t* record = get_handle_element(view, handle, nullptr);
  return record != nullptr && load_u32(record + at_parent) == no_element;
}

uint32_t get_handle_type(svgml* view, ElementHandle handle) {
  const uint8_t* record = get_handle_element(view, handle, nullptr);
  return record != nullptr ? load_u32(record) & type_code_mask : no_element;
}

ElementHandle get_first_child_handle(svgml* view, ElementHandle handle) {
  if (view == nullptr) return 0;
  // Handle 0 stands for the view itself, whose first child is its first record; an empty view
  // gives 0.
  if (handle == 0) return view->end > view->first ? acquire_element_handle(view, view->first) : 0;
  ElementOffset offset = no_element;
  const uint8_t* record = get_handle_element(view, handle, &offset);
  // A total no larger than the length means that no descendants follow the record. Otherwise the
  // first child begins directly after the parent's own bytes.
  if (record == nullptr || record_length(record) >= record_total(record)) return 0;
  return acquire_element_handle(view, offset + record_length(record));
}

// Walks with a single slot: success gives it a new generation, so the handle passed in goes stale,
// and once that handle has resolved, every failure or end releases the slot. A caller can loop
// until 0 without releasing anything. The entry keeps its list and flags, so a loop handle stays a
// loop handle.
ElementHandle next_handle(svgml* view, int mode, ElementHandle parent, ElementHandle handle) {
  uint32_t slot = entry_null;
  const ElementOffset offset = get_handle_offset(view, handle, &slot);
  if (slot == entry_null) {
    glue_error(22);
    return 0;
  }
  PlixHandleTable& t = *view->handles;
  ElementOffset low = view->first;
  ElementOffset high = view->end;
  if (parent != 0) {
    ElementOffset p = no_element;
    const uint8_t* bound = get_handle_element(view, parent, &p);
    if (bound == nullptr) {
      release_entry(t, slot);
      glue_error(22);
      return 0;
    }
    low = p + record_length(bound);
    high = p + record_total(bound);
  }
  // The element was deleted during the walk. That ends the walk quietly, unlike an offset outside
  // the parent, which reports 22.
  if (offset == no_element) {
    release_entry(t, slot);
    return 0;
  }
  const uint8_t* record = checked_record(view, offset);
  if (record == nullptr || offset < low || offset >= high) {
    release_entry(t, slot);
    glue_error(22);
    return 0;
  }
  // For a record at 200 with length 32 and total 96, mode 1 goes to 232, its first descendant or
  // the next record, and other modes go to 296, past the whole subtree.
  const ElementOffset next = offset + (mode == 1 ? record_length(record) : record_total(record));
  if (next >= high) {
    release_entry(t, slot);
    return 0;
  }
  PlixHandleEntry& e = t.entries[slot];
  ++e.generation;
  e.offset = next;
  return handle_value(e, slot);
}

// A marker is an entry in the element list that names no view or element. Element handles acquired
// later are pushed in front of it, which is what lets release_to_marker find them. Failure gives
// 0x80000000 here, not 0.
ElementHandle reserve_marker_handle(PlixContext* context) {
  PlixHandleTable* t = context_check(context) == 0 ? context_get_handles(context) : nullptr;
  if (t == nullptr) {
    glue_error(22);
    return no_element;
  }
  const uint32_t i = t->entries[head_free].next;
  if (i == entry_null) {
    glue_error(12);
    return no_element;
  }
  unlink(*t, i);
  push_front(*t, head_elements, i);
  PlixHandleEntry& e = t->entries[i];
  ++e.generation;
  e.flags = handle_marker | handle_in_use;
  e.view = nullptr;
  e.offset = no_element;
  return handle_value(e, i);
}

int release_to_marker(PlixContext* context, ElementHandle marker) {
  PlixHandleTable* t = context_check(context) == 0 ? context_get_handles(context) : nullptr;
  if (t == nullptr) return fail(14);
  uint32_t m = resolve(t, marker);
  // A handle that is stale or not a marker counts as no marker, and the loops below then run
  // through the whole element list.
  if (m != entry_null && !(t->entries[m].flags & handle_marker)) m = entry_null;
  if (m != entry_null) {
    // Markers nest: one reserved later sits nearer the head and must be released first. The check
    // runs before anything is released, so a refusal leaves the list intact. Without a valid
    // marker, any marker in the list causes the refusal.
    for (uint32_t i = t->entries[head_elements].next; i != m; i = t->entries[i].next) {
      if (t->entries[i].flags & handle_marker) return fail(22);
    }
  }
  // Everything from the head of the list down to the marker (all of it without one).
  while (true) {
    const uint32_t i = t->entries[head_elements].next;
    if (i == entry_null) break;
    release_entry(*t, i);
    // The marker itself is released as the last entry. Loop handles sit in a list of their own and
    // are not affected.
    if (i == m) break;
  }
  return 0;
}

int release_all_element_handles(PlixContext* context) {
  PlixHandleTable* t = context_check(context) == 0 ? context_get_handles(context) : nullptr;
  if (t == nullptr) return fail(14);
  // Looks for markers in a separate pass first, so that a refusal with 22 has released nothing.
  for (uint32_t i = t->entries[head_elements].next; i != entry_null; i = t->entries[i].next) {
    if (t->entries[i].flags & handle_marker) return fail(22);
  }
  while (t->entries[head_elements].next != entry_null) {
    release_entry(*t, t->entries[head_elements].next);
  }
  return 0;
}

// Covers both element and loop handles of the view. Markers survive because their view is null,
// and so do the handles of other views on the same table.
int purge_view_handles(svgml* view) {
  if (view == nullptr || view->handles == nullptr) return fail(22);
  PlixHandleTable& t = *view->handles;
  for_each_in_use(t, [&](uint32_t i, PlixHandleEntry& e) {
    if (e.view == view) release_entry(t, i);
  });
  return 0;
}

int set_handle_table_size(PlixContext* context, uint32_t size) {
  // The upper limit keeps the entry count within 0xFFFF, so that every slot number fits the 16-bit
  // links and the slot part of a handle.
  if (context_check(context) != 0 || size < 1 || size > 0xFFFF - first_handle_slot) {
    return fail(22);
  }
  // Stored even without a table, because attach_handle_table takes its size from here.
  context->handle_count = size;
  PlixHandleTable* t = context_get_handles(context);
  if (t == nullptr || size + first_handle_slot <= t->entry_count) return 0;
  const uint32_t old_count = t->entry_count;
  t->entry_count = size + first_handle_slot;
  // Existing handles survive the resize because they and the links hold slot numbers, not
  // pointers. References to entries taken before this point must not be used after it.
  t->entries.resize(t->entry_count, PlixHandleEntry{nullptr, no_element, 0, 0, 0, 0});
  // The new entries join the free list in front of the old free ones.
  const uint16_t old_first_free = t->entries[head_free].next;
  // Growing from 10 to 14 entries chains 10, 11, 12 and 13, then the old first free entry. With no
  // old free entry the last link is 0, which ends the list.
  for (uint32_t i = old_count; i < t->entry_count; ++i) {
    t->entries[i].previous = static_cast<uint16_t>(i == old_count ? head_free : i - 1);
    t->entries[i].next = static_cast<uint16_t>(i + 1 < t->entry_count ? i + 1 : old_first_free);
  }
  if (old_first_free != entry_null) {
    t->entries[old_first_free].previous = static_cast<uint16_t>(t->entry_count - 1);
  }
  t->entries[head_free].next = static_cast<uint16_t>(old_count);
  return 0;
}

// The first view attached to a context creates the table; later views share it. Each attach gives
// the view a fresh id, which find_view_by_id looks up.
int attach_handle_table(svgml* view) {
  if (view == nullptr || context_check(view->context) != 0) return fail(22);
  PlixHandleTable* t = context_get_handles(view->context);
  if (t == nullptr) {
    const uint32_t size = view->context->handle_count;
    if (size < 1 || size > 0xFFFF - first_handle_slot) return fail(22);
    auto table = std::make_unique<PlixHandleTable>();
    table->context = view->context;
    table->next_view_id = 1;
    table->entry_count = size + first_handle_slot;
    table->entries.assign(table->entry_count, PlixHandleEntry{nullptr, no_element, 0, 0, 0, 0});
    for (uint32_t i = first_handle_slot; i < table->entry_count; ++i) {
      table->entries[i].previous = static_cast<uint16_t>(i - 1);
      table->entries[i].next = static_cast<uint16_t>(i + 1 < table->entry_count ? i + 1 : 0);
    }
    // The loop gave the first usable entry its lower neighbour as previous, which need not be the
    // free head, so the link is set here. unlink writes through it.
    table->entries[first_handle_slot].previous = head_free;
    table->entries[head_free].next = static_cast<uint16_t>(first_handle_slot);
    t = table.release();  // owned by the context until free_handle_table
    (void)context_set_handles(view->context, t);
  }
  view->handles = t;
  // Id 0 is skipped when the counter wraps, since get_view_number returns 0 for failure.
  if (t->next_view_id == 0) t->next_view_id = 1;
  view->mem->view_id = t->next_view_id++;
  return 0;
}

int free_handle_table(PlixHandleTable* table) {
  if (table == nullptr) return fail(22);
  // Takes ownership, so the table is deleted on return. The context is made to forget it first,
  // but only if it still holds this very table.
  std::unique_ptr<PlixHandleTable> owned(table);
  if (context_check(table->context) == 0 && context_get_handles(table->context) == table) {
    (void)context_set_handles(table->context, nullptr);
  }
  return 0;
}

uint32_t get_view_number(svgml* view) {
  if (view == nullptr || view->mem == nullptr) {
    glue_error(22);
    return 0;
  }
  return view->mem->view_id;
}

svgml* find_view_by_id(PlixContext* context, uint32_t id) {
  if (context_check(context) != 0) return nullptr;
  PlixHandleTable* t = context_get_handles(context);
  for (svgml* v = context_get_view_list(context); v != nullptr; v = v->up) {
    if (v->handles == t && v->mem != nullptr && v->mem->view_id == id) return v;
  }
  return nullptr;
}

uint32_t get_attribute_offset(svgml* view, ElementHandle handle, uint32_t attribute,
                              uint32_t* value_type) {
  const uint8_t* record = get_handle_element(view, handle, nullptr);
  return record != nullptr ? get_attribute_offset(record, attribute, value_type) : no_element;
}

// --- Structural edits --------------------------------------------------------------------

namespace {

bool is_mutable(const svgml* view) { return view != nullptr && (view->state & view_mutable); }

// Re-adds a name of the source view to the target view.
uint16_t carry_name(svgml* target, svgml* source, uint32_t name_offset) {
  // Offset 0 means no name and stays 0. Other offsets index the source's names and mean nothing in
  // the target, so the string is looked up and added again.
  if (name_offset == 0) return 0;
  const char* name = get_name_string(source, name_offset);
  return static_cast<uint16_t>(name[0] != '\0' ? add_name_string(target, name) : 0);
}

void carry_names(svgml* view, svgml* source, uint8_t* record) {
  const uint32_t type_word = load_u32(record);
  if (type_word & class_widget) {
    const uint32_t widget = load_u16(record + at_widget);
    // Only values from 1 to 65280 are name offsets here; 0 and higher numbers are copied
    // unchanged. A name that could not be carried becomes 0xFFFF, which lies outside that range
    // and so is not read as a name later.
    if (widget >= 1 && widget <= 65280) {
      const uint16_t carried = carry_name(view, source, widget);
      store_u16(record + at_widget, carried != 0 ? carried : 0xFFFF);
    }
  }
  // Every name-valued attribute of the kind: the header names, a style's name, the
  // drawable and container names and any other name attribute.
  PlixAttributeDescriptor descriptors[64];
  uint32_t count = 0;
  if (list_element_descriptors(record, descriptors, 64, &count) != 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (descriptor_type(descriptors[i]) != vt_name) continue;
    uint8_t* at = record + descriptor_position(descriptors[i]);
    store_u16(at, carry_name(view, source, load_u16(at)));
  }
}

// Keeps the stored input offsets in step with an edit. An insertion passes from equal to to and a
// positive s. A deletion passes the removed range and a negative s: removing 400 to 495 empties
// offsets inside it and turns 496 into 400.
void shift_input_state(svgml* view, ElementOffset from, ElementOffset to, int64_t s) {
  for (ElementOffset& o : view->mem->input_state) {
    if (o == no_element || o < from) continue;
    if (s < 0 && o < to) {
      o = no_element;
    } else {
      o = static_cast<ElementOffset>(o + s);
    }
  }
}

}  // namespace

ElementHandle create_element(svgml* view, ElementOffset offset, ElementHandle parent,
                             uint32_t type_word) {
  if (!is_mutable(view)) {
    glue_error(22);
    return 0;
  }
  const uint32_t size = element_record_size(type_word);
  // The type must have a schema row and the record size must be a multiple of 8, or the edit stops
  // with 14 before the view is touched.
  if (kind_row(type_word) == nullptr || size % 8 != 0) {
    glue_error(14);
    return 0;
  }
  ElementOffset parent_offset = no_element;
  if (parent != 0) {
    const uint8_t* p = get_handle_element(view, parent, &parent_offset);
    // The new record may go anywhere from the end of the parent's own bytes to the end of its
    // subtree, both included; the upper limit appends a last child.
    if (p == nullptr || offset < parent_offset + record_length(p) ||
        offset > parent_offset + record_total(p)) {
      glue_error(22);
      return 0;
    }
  }
  if (insert_space(view, offset, parent_offset, size, nullptr, 0) != 0) return 0;
  uint8_t* record = get_element_pointer(view, offset);
  store_u32(record + at_type, type_word);
  store_u32(record + at_parent, parent_offset);
  // A new element has no descendants, so its total equals its length.
  store_u32(record + at_total, size);
  store_u16(record + at_length, static_cast<uint16_t>(size));
  if (init_element_record(record) != 0) return 0;
  return acquire_element_handle(view, offset);
}

// Copies size bytes of records and then rewrites the links that still refer to the source. It
// checks only the borrowed state, not the mutable one, and does not touch the stored input
// offsets.
int copy_subtree(svgml* view, ElementOffset offset, ElementOffset parent_offset,
                 svgml* source_view, ElementOffset source_offset, uint32_t size) {
  if (view == nullptr || source_view == nullptr || (view->state & view_borrowed)) return fail(22);
  // Within one view, a target strictly inside the source would split the bytes being copied. The
  // source's start and end are both allowed.
  if (source_view == view && source_offset < offset && offset < source_offset + size) {
    return fail(22);
  }
  if (const int status = insert_space(view, offset, parent_offset, size, source_view,
                                      source_offset);
      status != 0) {
    return status;
  }
  for (ElementOffset at = offset; at < offset + size;) {
    uint8_t* record = checked_record(view, at);
    if (record == nullptr) return fail(22);
    const ElementOffset old_parent = load_u32(record + at_parent);
    const bool inside = old_parent != no_element && old_parent >= source_offset &&
                        old_parent < source_offset + size;
    // Parents inside the copied range are rebased, others become parent_offset. Copying 96 bytes
    // from 400 to 1000 turns parent 400 into 1000, and the root, whose parent lay outside the
    // range, gets the new parent.
    store_u32(record + at_parent, inside ? offset + (old_parent - source_offset) : parent_offset);
    if (source_view != view) carry_names(view, source_view, record);
    // Stepping by length and not by total reaches the descendants, each of which needs its parent
    // fixed.
    at += record_length(record);
  }
  return 0;
}

ElementHandle insert_template(svgml* view, ElementOffset position, ElementHandle parent,
                              const char* id_name, svgml* source_view, ElementHandle source) {
  if (!is_mutable(view) || source_view == nullptr) {
    glue_error(22);
    return 0;
  }
  ElementOffset source_offset = no_element;
  const uint8_t* template_record = get_handle_element(source_view, source, &source_offset);
  if (template_record == nullptr) {
    glue_error(22);
    return 0;
  }
  // The type and the size are read before the copy, because the insertion can move records when
  // both views are the same.
  const uint32_t type_word = load_u32(template_record);
  const bool symbol = (type_word & type_code_mask) == type_word_symbol;
  if (!(type_word & class_template) && !symbol) {
    glue_error(22);
    return 0;
  }
  // The position must be the parent's end or the start of one of its direct children.
  ElementOffset parent_offset = no_element;
  ElementOffset low = view->first;
  ElementOffset high = view->end;
  if (parent != 0) {
    const uint8_t* p = get_handle_element(view, parent, &parent_offset);
    if (p == nullptr) {
      glue_error(22);
      return 0;
    }
    low = parent_offset + record_length(p);
    high = parent_offset + record_total(p);
  }
  // For a parent at 400 with length 32, total 96 and children at 432 and 472, the valid positions
  // are 432, 472 and 496. A position such as 440 would cut into a child. Testing the end first
  // also covers a parent without children.
  bool at_boundary = position == high;
  for (ElementOffset child = low; child < high && !at_boundary;) {
    const uint8_t* c = checked_record(view, child);
    if (c == nullptr || record_total(c) == 0) break;
    at_boundary = child == position;
    child += record_total(c);
  }
  if (!at_boundary) {
    glue_error(22);
    return 0;
  }
  const uint32_t size = record_total(template_record);
  if (copy_subtree(view, position, parent_offset, source_view, source_offset, size) != 0) {
    return 0;
  }
  uint8_t* copy = checked_record(view, position);
  if (copy == nullptr) return 0;
  if (symbol) {
    // The copy of a symbol becomes a use element: only the type code is replaced, the other bits
    // of the word stay.
    store_u32(copy, (load_u32(copy) & ~type_code_mask) | type_word_use);
  }
  if (id_name != nullptr && (load_u32(copy) & class_names)) {
    store_u16(copy + at_id, static_cast<uint16_t>(add_name_string(view, id_name)));
  }
  // Offsets at or after the insertion point move up by the inserted size.
  shift_input_state(view, position, position, size);
  return acquire_element_handle(view, position);
}

ElementHandle insert_template_before(svgml* view, ElementHandle handle, ElementHandle parent,
                                     const char* id_name, svgml* source_view,
                                     ElementHandle source) {
  const ElementOffset at = get_handle_offset(view, handle);
  if (at == no_element) {
    glue_error(22);
    return 0;
  }
  return insert_template(view, at, parent, id_name, source_view, source);
}

ElementHandle insert_element(svgml* view, ElementHandle handle, ElementHandle parent,
                             const char* id_name, svgml* source_view, ElementHandle source) {
  ElementOffset at = no_element;
  const uint8_t* record = get_handle_element(view, handle, &at);
  if (record == nullptr) {
    glue_error(22);
    return 0;
  }
  // Adding the total places the copy after the whole subtree of the handle's element, not just
  // after its record.
  return insert_template(view, at + record_total(record), parent, id_name, source_view, source);
}

// Total and parent are read while the record still exists, and the handle is released before its
// bytes go. Stored input offsets are left alone; remove_element is the variant that also adjusts
// them.
int delete_element(svgml* view, ElementHandle handle) {
  if (!is_mutable(view)) return fail(22);
  ElementOffset at = no_element;
  const uint8_t* record = get_handle_element(view, handle, &at);
  if (record == nullptr) return fail(22);
  const uint32_t total = record_total(record);
  const ElementOffset parent = load_u32(record + at_parent);
  if (total == 0 || total > view->end - at) return fail(22);
  (void)release_element_handle(view, handle);
  return delete_space(view, at, parent, total);
}

int remove_element(svgml* view, ElementHandle handle) {
  ElementOffset at = no_element;
  const uint8_t* record = view != nullptr ? get_handle_element(view, handle, &at) : nullptr;
  if (record == nullptr) {
    // An emptied handle still holds a slot, so it is released even though the call fails with 22.
    if (view != nullptr && view->handles != nullptr && resolve(view->handles, handle) != 0) {
      (void)release_element_handle(view, handle);
    }
    return fail(22);
  }
  const uint32_t total = record_total(record);
  if (const int status = delete_element(view, handle); status != 0) return status;
  shift_input_state(view, at, at + total, -static_cast<int64_t>(total));
  return 0;
}

int resize_element(svgml* view, ElementHandle handle, uint32_t record_size) {
  if (!is_mutable(view)) return fail(22);
  ElementOffset at = no_element;
  uint8_t* record = get_handle_element(view, handle, &at);
  if (record == nullptr || record_size % 8 != 0 || record_size < record_header_size ||
      record_size > max_record_size) {
    return fail(22);
  }
  const uint32_t length = record_length(record);
  // Read before the record changes size, because the pointer is fetched again afterwards.
  const bool complete = load_u32(record) & element_complete;
  if (record_size == length) return 0;
  int status = 0;
  if (record_size > length) {
    status = grow_record(view, at, record_size - length);
  } else {
    status = shrink_record(view, at, length - record_size);
  }
  if (status != 0) return status;
  record = checked_record(view, at);
  if (record == nullptr) return fail(22);
  if (!complete) {
    // Without the complete bit, the total is adjusted here by the same difference: total 96 with
    // the length going from 48 to 32 becomes 80. The 64-bit sum keeps a shrink from wrapping
    // midway.
    store_u32(record + at_total,
              static_cast<uint32_t>(int64_t{record_total(record)} + record_size - length));
  }
  return 0;
}

namespace {

// Moves by copying first and removing the original afterwards, so a failed copy leaves the
// original in place. The handle passed in is used up on success and failure alike; success returns
// a new one.
ElementHandle move_element(svgml* view, ElementOffset position, ElementHandle parent,
                           ElementHandle element) {
  ElementOffset from = no_element;
  const uint8_t* record = get_handle_element(view, element, &from);
  ElementOffset parent_offset = no_element;
  if (parent != 0 && get_handle_element(view, parent, &parent_offset) == nullptr) record = nullptr;
  const uint32_t size = record != nullptr ? record_total(record) : 0;
  // A subtree cannot move into itself.
  if (!is_mutable(view) || record == nullptr || position == no_element ||
      (position > from && position < from + size) ||
      copy_subtree(view, position, parent_offset, view, from, size) != 0) {
    if (view != nullptr && view->handles != nullptr && resolve(view->handles, element) != 0) {
      (void)release_element_handle(view, element);
    }
    glue_error(22);
    return 0;
  }
  // The copy may have pushed the original along, so its handle is asked again. Moving 96 bytes
  // from 400 to 800 leaves the original at 400, and removing it slides the copy down to 704.
  // Moving to 160 puts the original after the copy, which then stays at 160.
  const ElementOffset moved_from = get_handle_offset(view, element);
  if (remove_element(view, element) != 0) return 0;
  return acquire_element_handle(view, moved_from < position ? position - size : position);
}

}  // namespace

ElementHandle move_element_before(svgml* view, ElementHandle handle, ElementHandle parent,
                                  ElementHandle element) {
  return move_element(view, get_handle_offset(view, handle), parent, element);
}

ElementHandle move_element_after(svgml* view, ElementHandle handle, ElementHandle parent,
                                 ElementHandle element) {
  ElementOffset at = no_element;
  const uint8_t* record = get_handle_element(view, handle, &at);
  // An invalid handle yields 0x80000000, which move_element refuses, releasing the element's
  // handle.
  return move_element(view, record != nullptr ? at + record_total(record) : no_element, parent,
                      element);
}

int copy_top_element(svgml* view, svgml* source_view, ElementOffset source_offset) {
  if (view == nullptr || view->mem == nullptr || source_view == nullptr ||
      source_view->mem == nullptr || !view->mem->buffers.empty() ||
      view->mem->compiled != nullptr || view->end != view->first) {
    return fail(22);
  }
  const uint8_t* record = checked_record(source_view, source_offset);
  if (record == nullptr || load_u32(record + at_parent) != no_element) return fail(22);
  svgmlumem& mem = *view->mem;
  // The compiled record and ROM names are shared before the copy, since copy_subtree adds names to
  // this view while it runs.
  mem.compiled = source_view->mem->compiled;
  mem.compiled_size = source_view->mem->compiled_size;
  mem.rom_names = source_view->mem->rom_names;
  mem.rom_size = source_view->mem->rom_size;
  // Names in ROM keep their offsets; names from the source's RAM are added to this view's.
  const int status = copy_subtree(view, view->first, no_element, source_view, source_offset,
                                  record_total(record));
  // A failed copy drops what the view has stored so far.
  if (status != 0) (void)free_store(view);
  return status;
}
