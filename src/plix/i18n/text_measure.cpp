/*
 * Walks UTF-8 text one code point at a time to find how wide it is or how much of it fits a width.
 * Both walks decode with utf8_next, ask the caller's metrics source for kerning against the
 * previous character and then for the glyph, and move a running width along. They keep nothing
 * between calls, so any font or cache in use sits behind the source.
 */
#include "plix/i18n/text_measure.h"

#include <algorithm>

#include "plix/i18n/utf8_text.h"

namespace zv::plix {

bool is_zero_width(uint32_t c) {
  if (c == 0x00AD || c == 0x1806 || c == 0x200D || c == 0xFEFF) return true;
  const auto in = [c](uint32_t from, uint32_t to) { return c >= from && c <= to; };
  return in(127995, 127999) || in(0x200B, 0x200F) || in(0x202A, 0x202E) || in(0x2060, 0x206F) ||
         in(0xFFF9, 0xFFFB) || in(0xFE0E, 0xFE0F) || in(0x0300, 0x036F);
}

namespace {

// Whether another character follows at position `at`.
bool more_text(const char* text, size_t length, size_t at) {
  uint32_t next_length = 0;
  return at < length && utf8_next(text + at, length - at, &next_length) != 0;
}

}  // namespace

TextWidth measure_text(GlyphMetricsSource& source, const char* text, size_t length,
                       int32_t letter_spacing, int32_t slant) {
  int32_t pen = 0;
  int32_t ink = 0;
  bool inked = false;
  uint32_t previous = 0;
  size_t at = 0;
  while (at < length) {
    uint32_t bytes = 0;
    uint32_t c = utf8_next(text + at, length - at, &bytes);
    if (c == 0) break;
    at += bytes;
    if (c == k_soft_hyphen) {
      // Only a decodable character counts as more text, so a soft hyphen before a cut sequence or
      // a 0 byte still measures as a hyphen.
      if (more_text(text, length, at)) continue;
      c = '-';
    }
    const int32_t kerning = previous != 0 ? source.kerning(previous, c) : 0;
    int32_t advance = 0;
    int32_t left = 0;
    int32_t width = 0;
    if (!is_zero_width(c)) static_cast<void>(source.glyph_metrics(c, &advance, &left, &width));
    if (width != 0) {
      // Ink past the advance is clipped to it: pen 10, kerning -1, advance 8, left 1 and width 9
      // give 10 - 1 + 8 = 17.
      ink = pen + kerning + std::min(advance, left + width);
      inked = true;
    }
    pen += advance + kerning + letter_spacing;
    previous = c;
  }
  if (inked) {
    ink += slant;
    pen += slant;
  }
  return {inked ? ink : 0, pen};
}

TextFit fit_text(GlyphMetricsSource& source, const char* text, size_t length,
                 int32_t letter_spacing, int32_t max_width) {
  letter_spacing = std::max(letter_spacing, 0);
  int32_t width = 0;
  int32_t overhang = 0;
  uint32_t previous = 0;
  size_t at = 0;
  while (at < length) {
    uint32_t bytes = 0;
    const uint32_t c = utf8_next(text + at, length - at, &bytes);
    if (c == 0) break;
    const int32_t kerning = previous != 0 ? source.kerning(previous, c) : 0;
    int32_t advance = 0;
    int32_t left = 0;
    int32_t glyph_width = 0;
    if (!is_zero_width(c)) static_cast<void>(source.glyph_metrics(c, &advance, &left, &glyph_width));
    // Spacing after earlier characters counts, the candidate's own does not: with advances of 10,
    // spacing 2 and max_width 22, a second glyph fits as 12 + 10 and a third does not. A last
    // overhang of 1 then gives width 24 - 1 - 2 = 21 and advance_width 22.
    if (width + kerning + advance > max_width) break;
    width += kerning + advance + letter_spacing;
    at += bytes;
    overhang = std::max(0, advance - left - glyph_width);
    previous = c;
  }
  TextFit fit{static_cast<int32_t>(at), 0, 0};
  const int32_t without_overhang = width - overhang;
  if (at == 0 || without_overhang == 0) return fit;
  fit.width = without_overhang - letter_spacing;
  fit.advance_width = fit.width != 0 ? fit.width + overhang : 0;
  return fit;
}

}  // namespace zv::plix
