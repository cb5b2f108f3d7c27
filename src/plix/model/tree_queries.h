#pragma once
// Read-only queries over a view's element tree: finding elements by id paths, ancestry and
// printable element names.

#include <cstdint>

#include "plix/model/view.h"

// Flags of find_element.
inline constexpr uint32_t kplix_find_top_only = 0x1;      // skip subtrees at each level
inline constexpr uint32_t kplix_find_unnamed_only = 0x2;  // descend only into unnamed elements
inline constexpr uint32_t kplix_find_compare_start = 0x8;

// The element named by path ("id", "#id", "a/b", "./a", ".") in the range: the whole view
// for start 0, else start's subtree (end 0) or [start, end). 0x80000000 when not found.
// Elements inside a style, symbol or mask are found only when that type is asked for.
ElementOffset find_element(svgml* view, ElementOffset start, ElementOffset end, uint32_t flags,
                           uint32_t type, const char* path);
bool is_descendant(svgml* view, ElementOffset ancestor, ElementOffset offset);
// "SYSTEM", "APPLICATION", "UNDEFINED", "NULL" (no view or an empty one), else the id ("" when
// none); null after reporting 22 for an offset outside the view.
const char* element_id_string(svgml* view, ElementOffset offset);
const char* handle_id_string(svgml* view, ElementHandle handle);
// Drops the cached surfaces of the element, its ancestors and its descendants (canvas, mask,
// symbol, svg and use elements and mask instances): each releases its reference to the slot
// and forgets it. 0; 22 for an invalid offset or a context without a display.
int invalidate_render_caches(svgml* view, ElementOffset offset);
