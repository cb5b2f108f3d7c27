#pragma once
// Line fitting: how many bytes of a text go on one line of a width. Lines end at hard breaks;
// within a line, break opportunities follow the locale (after hyphens in the hyphen-breaking
// locales, before spaces everywhere, around CJK text except next to glue, openers, closers
// and small kana; Korean breaks only before spaces and after soft hyphens), and a soft hyphen
// is one only while a hyphen still fits. In the "ellipsis" overflow the line is cut with room
// for "…".

#include <cstddef>
#include <cstdint>

#include "plix/i18n/text_glue.h"
#include "plix/i18n/text_measure.h"

inline constexpr uint8_t kplix_overflow_clip = 82;
inline constexpr uint8_t kplix_overflow_ellipsis = 83;

namespace zv::plix {

// Character classes of line breaking (code points above U+FFFF belong to none of the tables).
bool is_hard_break(uint32_t c);
bool is_break_space(uint32_t c);
bool is_glue(uint32_t c);
bool is_hyphen(uint32_t c);
bool is_opener(uint32_t c);
bool is_closer(uint32_t c);
bool is_word_char(uint32_t c);
bool is_break_punct(uint32_t c);
bool is_katakana(uint32_t c);
// Whether the locale breaks after hyphens ("dadk", "dede", "fifi", "frfr", "idid", "nlnl",
// "nono", "ptbr", "roro", "svse").
bool is_hyphen_locale(uint32_t locale);
inline constexpr uint32_t k_locale_korean = 0x6B6F6B72;  // "kokr"

// The offset of the first hard line break in count bytes (count when there is none). Offsets
// inside a sequence never match, and the scan reads nothing past count.
int32_t hard_break_offset(const char* text, int32_t count);

// Measures one line of length bytes against max_width: 1 when the line ends at a break
// opportunity or the whole text fits, 0 when it must be cut inside a word. out_line_end gets
// the line's length, out_fit the bytes that fit. With both outs null it only answers whether
// a break opportunity lies within the width (or the text fits). hyphen_width (in/out, may be
// null) is the width of "-", measured once per line fitting.
int line_fit(GlyphMetricsSource& source, int32_t max_width, int32_t letter_spacing,
             uint32_t locale, const char* text, size_t length, int32_t* out_line_end,
             int32_t* out_fit, int32_t* hyphen_width);

struct EllipsisFit {
  int32_t width;
  int32_t advance_width;
  int32_t bytes;
};

// How much of the range fits max_width, leaving room for "…" in the ellipsis overflow; zeros
// for a total of 0.
EllipsisFit fit_ellipsis(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                         int32_t letter_spacing, uint8_t overflow, int32_t max_width,
                         int32_t start, int32_t count, int32_t total, const char* text);

// The bytes from start that form the next line: 0 for an empty range or text, 0 with 22
// reported for a range past the total.
int32_t line_length(PlixFontState* state, uint32_t locale, int32_t max_width, const char* family,
                    uint16_t size, uint32_t flags, int32_t letter_spacing, uint8_t overflow,
                    int32_t start, int32_t count, int32_t total, const char* text);

}  // namespace zv::plix
