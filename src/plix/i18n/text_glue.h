#pragma once
// The text glue: the library asks for fonts by family, pixel size and weight flags and gets a
// 16-bit font id back; the id answers kerning, glyph metrics, line metrics, text widths and
// fits. Each graphics context has one font state (allocated through the library's glue) with
// its own glyph and kerning caches in front of the process-wide font manager. A state belongs
// to its app's thread and takes no lock.
//
// The graphics context's glue calls reach these through its font-state slot; a null state
// stands for a context whose text glue could not start (reported, and every call gives 0).

#include <cstddef>
#include <cstdint>

#include "plix/font/font_types.h"
#include "plix/font/glyph_cache.h"
#include "plix/i18n/text_measure.h"

struct PlixContext;

// Font flags: the low bits of the library's text style word.
inline constexpr uint32_t kplix_font_bold = 0x01;
inline constexpr uint32_t kplix_font_light = 0x02;
inline constexpr uint32_t kplix_font_underline = 0x08;
inline constexpr uint32_t kplix_font_right_to_left = 0x10;

// The glyph bitmaps' allocation tag.
inline constexpr int kplix_pool_glyph_bitmaps = 8;

struct PlixFontState {
  ZvGuiFontGlyphCache* glyph_cache;
  ZvGuiFontKernCache* kern_cache;
  int16_t font_id;  // 0: nothing selected
  uint16_t size;    // the pixel size asked for; 0 while the face is not sized yet
  int32_t face_handle;
  uint32_t face_key;
  FontSizeMetrics metrics;  // at the current size; pixel_size is what the face renders at
  // The owner's library context (allocation and the app record) and the last id given out.
  PlixContext* context;
  uint16_t last_id;
};

bool glue_is_zero_width(uint32_t code_point);

namespace zv::plix {

// U+00AD becomes "-" at a line end and nothing (0) elsewhere; every other code point is itself.
uint32_t font_map_char(bool at_line_end, uint32_t code_point);

// Creates a state and both caches, sized by the app's UI framework part: 0; 22 when the
// context's app has no UI framework part, 12 when memory is short (both reported).
int font_state_create(PlixContext* context, PlixFontState** out_state);
// Releases the face handle, both caches and the state; 0.
int font_state_destroy(PlixFontState* state);

// The font id (0 when the family matches no face, or on a failure, which is reported).
int16_t font_select(PlixFontState* state, const char* family, uint16_t size, uint32_t flags);
uint16_t font_size(PlixFontState* state, int16_t font_id);
int32_t font_kerning(PlixFontState* state, int16_t font_id, uint32_t first, uint32_t second);
// 0 with the outs; 22 (reported) for a null argument or a glyph that is not available; a
// wrong id gives 0 with 22 reported.
int font_glyph_metrics(PlixFontState* state, int16_t font_id, uint32_t code_point,
                       int32_t* out_advance, int32_t* out_left, int32_t* out_width);
// 0; the outs are zeroed first and filled when the font can be selected.
int font_metrics(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                 int32_t* out_line_height, int32_t* out_ascender, int32_t* out_descender);
int32_t font_line_height(PlixFontState* state, const char* family, uint16_t size, uint32_t flags);

// The ink width of length bytes (and the advance width through out_advance, when given).
uint16_t text_width(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                    int32_t letter_spacing, int32_t length, const char* text,
                    int32_t* out_advance);
// The same for bytes start .. start + count - 1 of a text of total bytes: 22 (reported) for a
// negative start, count or total, a null text, a start not below a non-zero total, or a range
// past the total.
int32_t text_width_range(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                         int32_t letter_spacing, int32_t start, int32_t count, int32_t total,
                         const char* text, int32_t* out_advance);
// Bytes of the range that fit max_width; 22 for a bad range; 0 when the font cannot be
// selected.
int32_t text_fit(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                 int32_t letter_spacing, int32_t max_width, int32_t* out_width,
                 int32_t* out_advance, int32_t start, int32_t count, int32_t total,
                 const char* text);

// The glyph to draw for a code point of the current font, scaled to the size asked for: null
// for zero-width code points and glyphs that cannot be had. out_scale gets size / the glyph's
// pixel size.
const FontGlyph* font_draw_glyph(PlixFontState* state, int16_t font_id, uint32_t code_point,
                                 float* out_scale);

// The current font as a metrics source for the walkers (kerning and glyph metrics through the
// caches).
class FontStateMetrics final : public GlyphMetricsSource {
 public:
  FontStateMetrics(PlixFontState& state, int16_t font_id) : m_state(state), m_id(font_id) {}
  int32_t kerning(uint32_t first, uint32_t second) override;
  bool glyph_metrics(uint32_t code_point, int32_t* advance, int32_t* left, int32_t* width) override;

 private:
  PlixFontState& m_state;
  int16_t m_id;
};

}  // namespace zv::plix
