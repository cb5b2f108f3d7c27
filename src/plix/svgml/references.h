#pragma once
// Reuse of markup: symbols instantiated into use, canvas, mask and symbol elements, mask
// instances, and the resolution of the paths that views name.
//
// A reference is "#id" (this view, else the bottom view of the stack) or "file#id" (the
// first view below this one whose path ends in "/file" or "\file").

#include <cstddef>
#include <cstdint>

#include "plix/model/view.h"

namespace zv::plix {

// The size of a view's path and of a resolved path.
inline constexpr size_t resolved_path_size = 256;

}  // namespace zv::plix

// The file path of a resource named in a view: 0; 7 when the result does not fit (256 bytes
// while it is built, then size), nothing used cut; 14 for a null argument; 22 for size 0.
int resolve_path(const char* base_path, const char* path, char* out, size_t size);
// 0 with the view and a new handle of the element; 22 when not found.
int find_symbol_reference(svgml* view, uint32_t type_code, const char* reference,
                          svgml** out_view, ElementHandle* out_handle);
// Copies the source's unset fields and its children into the element and styles them by the
// element's apply-style mode: 0, 22 when the copy fails, or 12 (through glue_error) when the
// copy would take the view's store past its budget of 4 MiB.
int instantiate_symbol(svgml* view, ElementHandle element, svgml* source_view,
                       ElementHandle source, bool live);
