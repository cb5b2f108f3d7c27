#pragma once
// The walks over UTF-8 text that measure and fit it, over any source of glyph metrics. The
// font glue runs them over the selected font; the fuzz target runs them over arbitrary bytes.
// Every walk reads only the bytes of its range: a sequence cut by the range's end, an invalid
// sequence or a code point 0 ends it.

#include <cstddef>
#include <cstdint>

namespace zv::plix {

inline constexpr uint32_t k_soft_hyphen = 0xAD;

// Code points with no metrics that are never drawn: combining marks, emoji skin-tone
// modifiers, variation selectors, joiners and bidirectional controls.
bool is_zero_width(uint32_t code_point);

class GlyphMetricsSource {
 public:
  virtual int32_t kerning(uint32_t first, uint32_t second) = 0;
  // Advance, left bearing and width of a glyph; false when the glyph is not available (the
  // outs are then 0).
  virtual bool glyph_metrics(uint32_t code_point, int32_t* advance, int32_t* left,
                             int32_t* width) = 0;

 protected:
  ~GlyphMetricsSource() = default;
};

struct TextWidth {
  int32_t ink;      // the right edge of the last inked glyph, 0 without ink
  int32_t advance;  // the pen after the last character (its letter spacing included)
};

// The widths of length bytes: soft hyphens inside the text are skipped, a soft hyphen at its
// end measures as "-". slant is added to both widths when some glyph had ink (an italic
// face's allowance).
TextWidth measure_text(GlyphMetricsSource& source, const char* text, size_t length,
                       int32_t letter_spacing, int32_t slant);

struct TextFit {
  int32_t bytes;          // of the range that fit
  int32_t width;          // without the last glyph's right side bearing and letter spacing
  int32_t advance_width;  // width plus that bearing, 0 when width is 0
};

// How much of length bytes fits max_width (letter spacing below 0 counts as 0).
TextFit fit_text(GlyphMetricsSource& source, const char* text, size_t length,
                 int32_t letter_spacing, int32_t max_width);

}  // namespace zv::plix
