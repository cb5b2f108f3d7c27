#pragma once
// Text areas: a text in several lines inside a box, wrapped at the line-fitting routine's
// breaks, limited to a number of rows, cut with an ellipsis on its last line, aligned by
// text-anchor and display-align, left to right or right to left. The fitted lines are kept in
// the element's line table while the box size (its key) stays the same.

#include <cstdint>

#include "plix/draw/display.h"

inline constexpr uint8_t kplix_align_center = 74, kplix_align_after = 75;

struct PlixLineFitting {
  int32_t height;      // from the top of the first line to the bottom of the last
  int32_t characters;  // bytes the fitted lines take
};

// Fits the lines of a text into w × h (h 0x80000000: unbounded) and fills the line table
// (when one is given); a table whose key matches is only read.
PlixLineFitting fit_text_lines(PlixDisplay* display, int32_t w, int32_t h, const char* family,
                               int16_t size, uint16_t style, int16_t letter_spacing,
                               uint8_t text_overflow, int32_t baseline, int32_t descent,
                               int32_t line_increment, int16_t rows, int32_t length,
                               const char* text, uint8_t* line_table);
// The same without a table; zeros for an empty text.
PlixLineFitting measure_text_lines(PlixDisplay* display, int32_t w, int32_t h, const char* family,
                                   int16_t size, uint16_t style, int16_t letter_spacing,
                                   uint8_t text_overflow, int32_t baseline, int32_t descent,
                                   int32_t line_increment, int16_t rows, int32_t length,
                                   const char* text);

// 0, or 22 when a line makes no progress (the lines drawn so far stay).
int draw_text_area(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y, PlixCoord w,
                   PlixCoord h, uint8_t display_keyword, uint8_t visibility, int16_t brightness,
                   int16_t opacity, uint32_t fill, int16_t fill_opacity, const char* family,
                   int16_t size, uint8_t weight, uint8_t decoration, int16_t letter_spacing,
                   uint8_t text_overflow, uint8_t text_anchor, uint8_t display_align,
                   uint8_t writing_mode, int16_t baseline, int16_t line_increment, int16_t rows,
                   int32_t length, const char* text, uint8_t* line_table);
