#pragma once
// The life of views in the stack: reading and announcing a view, the view-relative load
// behind the public load_view, unloading, resets, reloads and aborts, and following links.
//
// A link is an a element: its actuate event (click when unset) triggers it and its target
// keyword decides which views close (counted from the link's view down; a main view ends the
// closing and is closed too; the bottom view never closes) and whether the href opens as a
// main view; _reuse and _overlay bring an open view of the same path to the top instead.
//
// Events reach views through event dispatch and the views' input processing.

#include <cstdint>

#include "plix/dispatch/event_dispatch.h"
#include "plix/model/view.h"
#include "plix/viewload/view_list.h"

namespace zv::plix {

// Link target keywords.
inline constexpr int8_t target_replace = 51;
inline constexpr int8_t target_self = 52;
inline constexpr int8_t target_parent = 53;
inline constexpr int8_t target_grandparent = 54;
inline constexpr int8_t target_top = 55;
inline constexpr int8_t target_blank = 56;
inline constexpr int8_t target_reuse = 57;
inline constexpr int8_t target_overlay = 58;

// Fields of the a element.
inline constexpr uint32_t at_link_target = 29;
inline constexpr uint32_t at_link_actuate = 32;
inline constexpr uint32_t at_link_opened = 36;  // id of the view the link opened last
inline constexpr uint32_t at_link_href = 40;
inline constexpr uint32_t link_href_size = 96;

inline constexpr uint32_t unload_flag_allowed = 0x80000;
inline constexpr uint32_t load_relative_refused_flags = 0xFE20FF90;
inline constexpr uint32_t open_fixed_refused_flags = 0xFFEDFF97;

}  // namespace zv::plix

// load_view_bytes with the view's cache flags, then the load event (35) to the view's input
// processing: its result. A failed load is reported ("Failed to read SVGML") and, with report
// non-zero, the application receives error (48) with the code, report and 1 (2 when the
// load event failed). Returns the load's code.
int read_view(svgml* view, int report);
// Opens path relative to view (its size, link function and trace hook; missing user data,
// handler and event hook taken from it) and, unless DL, reads it; a view that fails to read
// is marked finished. 0 or the code; 22 for an empty path or flags with a bit of 0xFE20FF90.
int load_view_relative(svgml* view, void* user_data, PlixViewFunction handler,
                       PlixViewFunction event_hook, const char* path, uint32_t flags);
// 22 for flags with a bit other than 0x80000; 0 for a closing view; 9 for a view created with
// DO; a DL view that was never read is marked finished; otherwise the view gets unload (36)
// and starts closing. 0.
int request_unload_view(svgml* view, uint32_t flags);
// Marks the view for a reset at the loop's next pass unless it is closing; returns view.
svgml* request_view_reset(svgml* view);
// Reload (37) to every shown view that takes input, from the topmost down to the first
// opaque one. 0.
int reload_all_views(svgml* view, uint32_t time_low, uint32_t time_high);
// Marks the view finished, empties it and cancels its timers and frame callbacks; null.
svgml* abort_view(svgml* view);
// read_svgml relative to view with DO added; flags with a bit of 0xFFEDFF97 give null (22).
svgml* open_view_fixed(svgml* view, void* user_data, PlixViewFunction handler,
                       const char* path, uint32_t flags);
// Follows the link above element for the event code (see the file comment): 0, or the code
// of a failed open.
int follow_link(svgml* view, ElementOffset element, int32_t code, int32_t x, int32_t y,
                void* user_data, PlixViewFunction handler, int mode);
// Whether the element's widget-type name begins with "scroll-indicator".
bool is_scroll_indicator(svgml* view, ElementOffset element);
// setvalue (56) with length 1, argument and the record {0x10010, a, b, c}: the send's result.
int send_position_value(svgml* view, ElementOffset source, ElementOffset target,
                        uint32_t time_low, uint32_t time_high, int32_t a, int32_t b, int32_t c,
                        int32_t argument);
