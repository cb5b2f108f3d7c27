#pragma once
// Element handles: stable references to elements across edits, held in one table per
// context. A handle is (generation << 16 | slot) & 0x3FFFFFFF; a stale or forged handle
// resolves to the null entry, whose offset is always 0x80000000. The structural edits
// (create, copy, insert a template, delete, remove, move and resize elements) are built on
// the store's insert and delete primitives and keep the handles right.

#include <cstdint>

#include "plix/model/view.h"

// Handles. Acquire: 0 for offset 0x80000000, 0 after reporting 22 (offset in no buffer)
// or 12 (no free entry).
ElementHandle acquire_element_handle(svgml* view, ElementOffset offset);
ElementHandle acquire_loop_handle(svgml* view, ElementOffset offset);
ElementHandle duplicate_handle(svgml* view, ElementHandle handle);
ElementHandle duplicate_loop_handle(svgml* view, ElementHandle handle);
// 0, or 22 for an invalid handle.
int release_element_handle(svgml* view, ElementHandle handle);
// The current offset (0x80000000 for an invalid or emptied handle); the slot through
// slot when it is non-null.
ElementOffset get_handle_offset(svgml* view, ElementHandle handle, uint32_t* slot = nullptr);
uint8_t* get_handle_element(svgml* view, ElementHandle handle, ElementOffset* out_offset);
ElementHandle get_handle_parent(svgml* view, ElementHandle handle);
bool handle_is_top_level(svgml* view, ElementHandle handle);
uint32_t get_handle_type(svgml* view, ElementHandle handle);
ElementHandle get_first_child_handle(svgml* view, ElementHandle handle);
// Moves the handle's slot to the next record (mode 1) or the next sibling (other modes)
// inside the parent handle's element (the whole view for 0): the new handle, or 0 at the
// end (the slot is then released).
ElementHandle next_handle(svgml* view, int mode, ElementHandle parent, ElementHandle handle);
ElementHandle reserve_marker_handle(PlixContext* context);
int release_to_marker(PlixContext* context, ElementHandle marker);
int release_all_element_handles(PlixContext* context);
int purge_view_handles(svgml* view);
int attach_handle_table(svgml* view);
// Sets the context's handle table size (display property 13) and grows a table that is
// already attached to it, keeping every handle: 0, or 22 for a bad context or size. A
// smaller size leaves an attached table as it is.
int set_handle_table_size(PlixContext* context, uint32_t size);
int free_handle_table(PlixHandleTable* table);
uint32_t get_view_number(svgml* view);
svgml* find_view_by_id(PlixContext* context, uint32_t id);

// get_attribute_offset of the schema for the element of a handle (0x80000000 for an
// invalid handle).
uint32_t get_attribute_offset(svgml* view, ElementHandle handle, uint32_t attribute,
                              uint32_t* value_type);

// Structural edits; all but copy_subtree need the view's mutable state bit (22 otherwise).
ElementHandle create_element(svgml* view, ElementOffset offset, ElementHandle parent,
                             uint32_t type_word);
int copy_subtree(svgml* view, ElementOffset offset, ElementOffset parent_offset,
                 svgml* source_view, ElementOffset source_offset, uint32_t size);
ElementHandle insert_template(svgml* view, ElementOffset position, ElementHandle parent,
                              const char* id_name, svgml* source_view, ElementHandle source);
ElementHandle insert_template_before(svgml* view, ElementHandle handle, ElementHandle parent,
                                     const char* id_name, svgml* source_view,
                                     ElementHandle source);
ElementHandle insert_element(svgml* view, ElementHandle handle, ElementHandle parent,
                             const char* id_name, svgml* source_view, ElementHandle source);
int delete_element(svgml* view, ElementHandle handle);
int remove_element(svgml* view, ElementHandle handle);
// Moves element's subtree to just before (or just after the subtree of) handle's element,
// under parent: a handle for the moved element, or 0 after a report (the element's handle
// is then released).
ElementHandle move_element_before(svgml* view, ElementHandle handle, ElementHandle parent,
                                  ElementHandle element);
ElementHandle move_element_after(svgml* view, ElementHandle handle, ElementHandle parent,
                                 ElementHandle element);
// Fills an empty view with a copy of a top-level element of another view, sharing the
// source's compiled record and ROM names: 0, or 22 for a view that holds elements or a
// compiled record, or a source element that is not top-level.
int copy_top_element(svgml* view, svgml* source_view, ElementOffset source_offset);
// Changes the record size to a multiple of 8: 0 or 22 (14 for a record that would pass
// 20,000 bytes).
int resize_element(svgml* view, ElementHandle handle, uint32_t record_size);
