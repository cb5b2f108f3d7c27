#pragma once
// Inherited interaction and visibility properties (focusable, pointer-events, system-events,
// script-events, cursor, display, visibility, fill): a value left unset or set to inherit
// comes from the nearest ancestor that states one. On top of them: whether an element takes
// an event, which element takes pointer events, keyboard focus, button command names and the
// closing of overlays opened by a link. An offset that is not an element of the view gives 22
// (reported).

#include <cstdint>

#include "plix/model/view.h"

// 31 (true) or 32 (false).
int32_t is_focusable(svgml* view, ElementOffset offset);
// 45 (all) or 0xE0 (none).
int32_t accepts_system_events(svgml* view, ElementOffset offset);
// 35 (bubbling), 36 (capturing), 45 (all) or 0xE0 (none).
int32_t script_events(svgml* view, ElementOffset offset);
// The cursor keyword; 5 (default) when nothing states one, 6 (pointer) for a clickable link.
int32_t get_cursor(svgml* view, ElementOffset offset);
// 0xE0 (none) or 2 (inline).
int32_t get_display_mode(svgml* view, ElementOffset offset);
// 1 visible, 0 hidden; 22 also for an element that is not drawable.
int32_t is_visible(svgml* view, ElementOffset offset);
// The fill colour (0x00BBGGRR), 0 when nothing states one.
uint32_t get_fill(svgml* view, ElementOffset offset);
// The pointer-events keyword (47 monitor, 48 passthrough, ...); 0xE0 when nothing states one
// or for an offset that is not an element (not reported).
int32_t pointer_events_mode(svgml* view, ElementOffset offset);
// The element that takes pointer events at this element, or 0x80000000.
ElementOffset get_pointer_target(svgml* view, ElementOffset offset);
// Keypress: focusable; pointer events (5..11): its own pointer target (true for 0x80000000);
// 17..41: accepts system events; anything else false.
bool element_accepts_event(svgml* view, ElementOffset offset, int32_t code);
// Moves the keyboard focus (focusout 19, then focusin 18, both from the system): 0, 22.
int set_focus_element(svgml* view, ElementOffset offset, int focus, int animate, int32_t length,
                      int32_t argument, void* data);
// 1..6 for exit-, home-, back-, ok-, cancel- and select-command; 0 for any other name.
int command_id_by_name(svgml* view, uint32_t name_offset);
// Closes the overlay that a link opened when code pairs with the link's trigger: 0, 22.
int release_link_view(svgml* view, ElementOffset offset, int32_t code);

namespace zv::plix {

// Keyword values of the interaction and visibility properties.
inline constexpr uint8_t kw_hidden = 0, kw_visible = 1, kw_inline = 2, kw_default_cursor = 5,
                         kw_pointer_cursor = 6, kw_true = 31, kw_false = 32, kw_bubbling = 35,
                         kw_capturing = 36, kw_visible_painted = 41, kw_visible_fill = 42,
                         kw_painted = 43, kw_fill = 44, kw_all = 45, kw_interior = 46,
                         kw_monitor = 47, kw_passthrough = 48, kw_overlay = 58,
                         kw_none = 0xE0;

}  // namespace zv::plix
