#pragma once
// The view stack's links: a doubly linked list from the bottom view (the context's view list)
// up to the top view, which is drawn last and takes input first. Moving views, finding the
// top, the shown views and a view by its path.

#include <cstdint>

#include "plix/model/view.h"

// Links view directly above other (unlinking it from where it was): 0; 22 for a null
// argument. Nothing happens when view is other or already directly above it.
int move_view_above(svgml* view, svgml* other);
// move_view_above, other defaulting to the top of the stack.
int move_view_to_top(svgml* view, svgml* other);
// True when view is shown and no shown opaque view lies above it.
bool is_top_input_view(svgml* view);
// The topmost shown view of the stack; null when none.
svgml* find_focus_view(svgml* view);
// The next shown view below view; null when view is opaque or none is shown below it.
svgml* next_focus_view(svgml* view);
// The open (not closing) view of the stack whose resolved path is path, searched from the
// bottom; null when none.
svgml* find_view_by_path(svgml* view, const char* path);

namespace zv::plix {

// View state bits of the stack (preload and input are dispatch's).
inline constexpr uint32_t view_reset_requested = 0x10;   // RR
inline constexpr uint32_t view_closing = 0x40;           // UL
inline constexpr uint32_t view_finished = 0x80;          // FI
inline constexpr uint32_t view_covered = 0x100;         // h: an opaque view lies above
inline constexpr uint32_t view_animated = 0x80000;       // a: the view has timed elements
inline constexpr uint32_t view_shown = 0x100000;         // d
inline constexpr uint32_t view_opaque = 0x200000;        // o

// The context's bottom and top views (null for an empty stack or a bad context).
svgml* bottom_view(PlixContext* context);
svgml* top_view(PlixContext* context);

}  // namespace zv::plix
