#pragma once
// What the clock and text widgets read and write of element records: the container's fields
// and data block, a group's transform, mode and value, text buffers, vars and length
// animations; the two time breakdowns the widgets show (local time through the UI framework,
// UTC through the library's own calendar); and a part's text, set through its own widget type
// or through the default widget. App thread only.

#include <cstdint>
#include <ctime>
#include <string>

#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/view.h"

namespace zv::plix::timew {

inline constexpr intptr_t unset = static_cast<int32_t>(0x80000000u);
inline constexpr uint32_t unset_word = 0x80000000u;

inline constexpr int32_t ev_keypress = 4, ev_mousemove = 5, ev_mouseover = 8, ev_click = 10,
                         ev_activate = 17, ev_focusin = 18, ev_focusout = 19, ev_select = 20,
                         ev_unselect = 21, ev_highlight = 22, ev_expanded = 24,
                         ev_collapsed = 25, ev_load = 35, ev_unload = 36, ev_reload = 37,
                         ev_animationend = 43, ev_animationiteration = 44, ev_timer = 50,
                         ev_paint = 51, ev_change = 52, ev_setsize = 54, ev_setstate = 55,
                         ev_setvalue = 56, ev_getvalue = 57, ev_settext = 58, ev_gettext = 59,
                         ev_setmode = 62, ev_getmode = 63;

// Element kinds (the type word's low six bits) besides the schema's.
inline constexpr uint32_t kind_a = 1, kind_canvas = 8, kind_g = 11, kind_svg = 23,
                          kind_var = 30, kind_length_animation = 34;
inline constexpr uint32_t type_text = 0x2F419, type_textarea = 0x2F41B;

// Containers (canvas, svg, use).
inline constexpr uint32_t at_x = 60, at_y = 64, at_width = 68, at_height = 72, at_mode = 76,
                          at_value = 80, at_data_size = 100, at_data = 104;
// Groups.
inline constexpr uint32_t at_translate_x = 60, at_rotation = 72, at_g_mode = 100,
                          at_g_value = 104;
// Text and textArea elements: x and y as containers'; the textArea's rows and its measured
// height (the 16-bit layout field that setting the text resets).
inline constexpr uint32_t at_text_x = 60, at_rows = 92, at_measured = 80;
// A var's value and a length animation's target value.
inline constexpr uint32_t at_var_value = 20, at_animation_to = 88;

inline uint8_t* record(svgml* view, ElementOffset at) {
  return at == no_element ? nullptr : checked_record(view, at);
}
inline uint32_t kind_of(const uint8_t* r) { return load_u32(r) & 0x3F; }
inline bool svg_or_use(const uint8_t* r) {
  return r != nullptr && (kind_of(r) == kind_svg || kind_of(r) == kind_use);
}
inline int64_t event_time(uint32_t low, uint32_t high) {
  return static_cast<int64_t>(uint64_t{high} << 32 | low);
}
inline uint32_t time_low(int64_t t) { return static_cast<uint32_t>(t); }
inline uint32_t time_high(int64_t t) { return static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32); }
inline void* word(intptr_t v) { return reinterpret_cast<void*>(v); }

// The element's id, "" when it has none.
const char* id_of(svgml* view, ElementOffset at);
// The stored parent, or 0x80000000 for the root.
ElementOffset parent_of(svgml* view, ElementOffset at);
// Whether `at` lies strictly inside `container`'s subtree.
bool inside(svgml* view, ElementOffset container, ElementOffset at);
// The end of the element's subtree.
ElementOffset subtree_end(svgml* view, ElementOffset at);
// The next record in document order.
ElementOffset next_record(svgml* view, ElementOffset at);
// The text of a text or textArea element (at most its stored length).
std::string text_of(svgml* view, ElementOffset at);
// A pixel length.
uint32_t pixels(int32_t v);
// Whether the element's display is "none".
bool hidden(svgml* view, ElementOffset at);

// Seconds since 1970 by the wall clock, and two breakdowns of them.
int64_t now_seconds();
std::tm local_time(int64_t seconds);
std::tm utc_time(int64_t seconds);

// Sets a part's text: by sending it settext (its own widget type takes it) or through the
// default widget applied to it. The default widget's status.
int set_part_text(svgml* view, ElementOffset source, ElementOffset part, int64_t time,
                  const std::string& text, intptr_t argument, bool by_event);
// Repaints the window unless the element's box lies wholly outside the view.
void repaint_unless_culled(svgml* view, ElementOffset element);

}  // namespace zv::plix::timew
