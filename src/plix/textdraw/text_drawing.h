#pragma once
// Text on the graphics: the text glue's calls for a graphics context (its font state lives in
// the graphics' font-state slot), glyph drawing through the bitmap drawer's scratch texture,
// runs of UTF-8 text (left to right or right to left, underlined), the search for the font
// size at which a text fits, and the text run of a `text` element. The renderer reaches the
// text element and the font state through its text table, which the library connects.

#include <cstdint>
#include <functional>

#include "plix/draw/display.h"
#include "plix/draw/text_seams.h"
#include "plix/gfx/graphics.h"

// The text glue for a graphics context. A graphics without a font state gives 0 (22
// reported) from every call.
int glue_font_init(PlixGraphics* graphics);
int glue_font_deinit(PlixGraphics* graphics);
int16_t glue_font_select(PlixGraphics* graphics, const char* family, uint16_t size,
                         uint32_t flags);
uint16_t glue_font_size(PlixGraphics* graphics, int16_t font_id);
int32_t glue_font_kerning(PlixGraphics* graphics, int16_t font_id, uint32_t first,
                          uint32_t second);
int glue_font_glyph_metrics(PlixGraphics* graphics, int16_t font_id, uint32_t code_point,
                            int32_t* out_advance, int32_t* out_left, int32_t* out_width);
int glue_font_metrics(PlixGraphics* graphics, const char* family, uint16_t size, uint32_t flags,
                      int32_t* out_line_height, int32_t* out_ascender, int32_t* out_descender);
int32_t glue_font_line_height(PlixGraphics* graphics, const char* family, uint16_t size,
                              uint32_t flags);
uint16_t glue_text_width(PlixGraphics* graphics, const char* family, uint16_t size,
                         uint32_t flags, int32_t letter_spacing, int32_t length, const char* text,
                         int32_t* out_advance);
int32_t glue_text_width_range(PlixGraphics* graphics, const char* family, uint16_t size,
                              uint32_t flags, int32_t letter_spacing, int32_t start,
                              int32_t count, int32_t total, const char* text,
                              int32_t* out_advance);
int32_t glue_text_fit(PlixGraphics* graphics, const char* family, uint16_t size, uint32_t flags,
                      int32_t letter_spacing, int32_t max_width, int32_t* out_width,
                      int32_t* out_advance, int32_t start, int32_t count, int32_t total,
                      const char* text);
// U+00AD is "-" at a line end and nothing elsewhere; every other code point is itself.
uint32_t glue_font_map_char(PlixGraphics* graphics, bool at_line_end, uint32_t previous,
                            uint32_t code_point);
// Draws one glyph of the current font with its origin at (x, y): 0 drawn or nothing to draw;
// 22 (reported) for a null graphics, id 0 or another id.
int glue_draw_glyph(PlixGraphics* graphics, float scale, int32_t x, int32_t y, uint32_t colour,
                    int32_t brightness, int16_t font_id, uint32_t code_point);

// A run of text with its baseline at y: the run's advance in pixels (negative right to left),
// 0 when nothing can be drawn, 22 for a null graphics or a style word of 32 or more. A
// sequence cut by the length or an invalid one ends the run.
int32_t graphics_draw_text(PlixGraphics* graphics, int32_t x, int32_t y, uint32_t colour,
                           int32_t brightness, const char* family, uint16_t size, uint32_t style,
                           int32_t letter_spacing, int32_t length, const char* text);
int32_t graphics_draw_text_range(PlixGraphics* graphics, int32_t x, int32_t y, uint32_t colour,
                                 int32_t brightness, const char* family, uint16_t size,
                                 uint32_t style, int32_t letter_spacing, int32_t start,
                                 int32_t length, int32_t total, const char* text);

// The font size at which a range fits the available width, shrinking from size towards the
// minimum in steps: 0; an empty range or no available width gives width 0 and the size
// unchanged.
int fit_text_size(PlixDisplay* display, int32_t* out_width, int32_t* out_advance,
                  int32_t* out_size, int32_t available, const char* family, int32_t size,
                  int32_t min_size, int32_t step, uint32_t flags, int32_t letter_spacing,
                  int32_t start, int32_t count, int32_t total, const char* text);

int draw_text_element(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                      PlixCoord width, PlixCoord height, uint8_t display_keyword,
                      uint8_t visibility, int16_t brightness, int16_t opacity, uint32_t fill,
                      int16_t fill_opacity, const char* family, int16_t size, int16_t min_size,
                      int16_t step, uint8_t weight, uint8_t decoration, int16_t letter_spacing,
                      uint8_t overflow, uint8_t anchor, uint8_t writing_mode, PlixTextFit* fit,
                      int32_t length, const char* text);

namespace zv::plix {

inline constexpr uint8_t kw_anchor_middle = 71, kw_anchor_end = 72;

struct FittedSize {
  int32_t size;
  int32_t width;
  int32_t advance;
};

// The size search over a measuring function (ink width and advance width at a size).
using MeasureAtSize = std::function<void(int32_t size, int32_t* width, int32_t* advance)>;
FittedSize search_text_size(const MeasureAtSize& measure, int32_t available, int32_t size,
                            int32_t min_size, int32_t step);

// Whether a family names a face of the font manager (any family while no manager is installed:
// a tool that reads views without fonts accepts them all).
bool font_family_known(svgml* view, const char* family, int32_t size);

// A graphics' font state, created with the graphics and released before them (the library
// connects both to the graphics' font table); releasing a graphics without one does nothing.
int init_font_state(PlixGraphics* graphics);
void release_font_state(PlixGraphics* graphics);

}  // namespace zv::plix
