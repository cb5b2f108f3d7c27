#pragma once
// The inherited font attributes of the view language (font-family, font-size, font-weight,
// text-decoration, min-font-size, font-step-size, line-increment) and the text attributes
// letter-spacing and writing-mode: an element that leaves one unset, or sets it to "inherit",
// takes it from the nearest ancestor that carries the font group (ancestors without it are
// passed over). An element that cannot be found, or that lacks the font group, gives 22
// (reported).

#include <cstdint>

#include "plix/model/view.h"

// The parent's offset; 0x80000000 for the root, and (reported) for an element not found.
ElementOffset get_element_parent(svgml* view, ElementOffset offset);
// The family ("" when no ancestor names one); null (22 reported) as above.
const char* get_font_family(svgml* view, ElementOffset offset);
// The size; 32 when unset everywhere (an "inherit" left at the root is returned as it is).
int32_t get_font_size(svgml* view, ElementOffset offset);
// The inherited value, or the root's raw value (0x8000 when unset everywhere).
int32_t get_min_font_size(svgml* view, ElementOffset offset);
int32_t get_font_step_size(svgml* view, ElementOffset offset);
int32_t get_line_increment(svgml* view, ElementOffset offset);
// The weight keyword; 76 ("regular") when unset everywhere.
int32_t get_font_weight(svgml* view, ElementOffset offset);
// Bit 0 bold, bit 1 light, bit 3 underline, bit 4 right to left (the element's own
// writing-mode "rl", text kinds only).
int32_t get_font_flags(svgml* view, ElementOffset offset);
// Text kinds only: 0 when unset on the element; "inherit" takes the nearest text-kind
// ancestor's value (0 when that is unset).
int32_t get_letter_spacing(svgml* view, ElementOffset offset);

namespace zv::plix {

inline constexpr uint32_t at_font_family = 48, at_font_size = 50, at_font_weight = 47,
                          at_text_decoration = 58, at_min_font_size = 52,
                          at_font_step_size = 54, at_line_increment = 56,
                          at_letter_spacing = 76, at_writing_mode = 88;
inline constexpr uint8_t kw_weight_regular = 76, kw_weight_bold = 77, kw_weight_light = 78,
                         kw_underline = 79, kw_writing_rl = 81;
inline constexpr int32_t default_font_size = 32;

}  // namespace zv::plix
