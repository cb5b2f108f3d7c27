#pragma once
// What the renderer asks of the text side (the font manager, the text drawing glue, text runs
// and text areas), which sits above the drawing context: one table that start-up (or a test)
// registers. A null entry is text this build does not draw yet:
// - no text element or text area drawer: text and textArea elements draw nothing (their
//   pens do not move) and are never hit;
// - no font state: graphics are created without one, and a reload does not rebuild it.
//
// The table is one of the library's (plix/startup/plix_library.h), which start-up fills and
// installs before any app thread runs (tests install their own), then only read. With no
// library installed every entry reads as null.

#include <cstdint>

#include "base/installable.h"

#include "plix/draw/display.h"

struct PlixFontState;

// A text element's fit cache: the fitted font size, width and advance width (0x8000 when not
// computed). The renderer reads it from the element before the draw and stores it back after.
struct PlixTextFit {
  int16_t size;
  int16_t width;
  int16_t advance_width;
};

namespace zv::plix {

// Where a text element keeps its fit cache (16-bit each).
inline constexpr uint32_t at_text_fit_size = 80, at_text_fit_width = 90,
                          at_text_fit_advance = 92;
inline constexpr int16_t text_fit_unset = static_cast<int16_t>(0x8000);

// The text run of a text element: (display, layer, x, y, width, height, style tail: display
// keyword, visibility, brightness, opacity, fill colour, fill opacity; family, font size,
// minimum size, size step, weight keyword, decoration keyword, letter spacing, overflow
// keyword, anchor keyword, writing-mode keyword, fit cache, text length, text) → 0.
using DrawTextElement = int (*)(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                                PlixCoord width, PlixCoord height, uint8_t display_keyword,
                                uint8_t visibility, int16_t brightness, int16_t opacity,
                                uint32_t fill, int16_t fill_opacity, const char* family,
                                int16_t size, int16_t min_size, int16_t step, uint8_t weight,
                                uint8_t decoration, int16_t letter_spacing, uint8_t overflow,
                                uint8_t anchor, uint8_t writing_mode, PlixTextFit* fit,
                                int32_t length, const char* text);

// A text area: (display, layer, x, y, w, h, style tail, family, size, weight, decoration,
// letter spacing, text-overflow, text-anchor, display-align, writing mode, baseline, line
// increment, rows, text length, text, line table or null) → 0, or 22 when a line makes no
// progress.
using DrawTextArea = int (*)(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                             PlixCoord w, PlixCoord h, uint8_t display_keyword,
                             uint8_t visibility, int16_t brightness, int16_t opacity,
                             uint32_t fill, int16_t fill_opacity, const char* family,
                             int16_t size, uint8_t weight, uint8_t decoration,
                             int16_t letter_spacing, uint8_t text_overflow, uint8_t text_anchor,
                             uint8_t display_align, uint8_t writing_mode, int16_t baseline,
                             int16_t line_increment, int16_t rows, int32_t length,
                             const char* text, uint8_t* line_table);

struct TextSeams : Installable<TextSeams> {
  DrawTextElement draw_text_element;
  DrawTextArea draw_text_area;
  // The graphics' font state (graphics->font_state): created with the graphics (a failure
  // fails the creation) and on a reload; released before the graphics go and on a reload.
  int (*font_init)(PlixGraphics* graphics);
  void (*font_release)(PlixGraphics* graphics);
};

// Replaces the installed table's entries, and the graphics' font entries with its own (fatal
// with no library installed).
void set_text_seams(const TextSeams& seams);
// The installed table, or one with every entry null.
const TextSeams& text_seams();

}  // namespace zv::plix
