#pragma once
// What the clock and text widgets read and write of element records: the container's fields
// and data block, a group's transform, mode and value, text buffers, vars and length
// animations; the two time breakdowns the widgets show (local time through the UI framework,
// UTC through the library's own calendar); and a part's text, set through its own widget type
// or through the default widget. App thread only.

#include <cstdint>
#include <ctime>
#include <string>

#include "plix/dispatch/element_access.h"
#include "plix/model/byte_order.h"
#include "plix/model/view.h"

namespace zv::plix::timew {

inline constexpr uint32_t type_text = 0x2F419, type_textarea = 0x2F41B;

// Groups.
inline constexpr uint32_t at_translate_x = 60, at_rotation = 72, at_g_mode = 100,
                          at_g_value = 104;
// Text and textArea elements: x and y as containers'; the textArea's rows and its measured
// height (the 16-bit layout field that setting the text resets).
inline constexpr uint32_t at_text_x = 60, at_rows = 92, at_measured = 80;
// A var's value and a length animation's target value.
inline constexpr uint32_t at_var_value = 20, at_animation_to = 88;

inline void* word(intptr_t v) { return reinterpret_cast<void*>(v); }

// The end of the element's subtree.
ElementOffset subtree_end(svgml* view, ElementOffset at);
// The next record in document order.
ElementOffset next_record(svgml* view, ElementOffset at);
// The text of a text or textArea element (at most its stored length).
std::string text_of(svgml* view, ElementOffset at);
// A pixel length.
uint32_t pixels(int32_t v);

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
