/*
 * Decides how many bytes of a UTF-8 text go on one line. line_length cuts the range at the first
 * hard break, then either fits it with an ellipsis through fit_ellipsis or wraps it through
 * line_fit, which adds up glyph advances and remembers the last break opportunity. Where a break
 * may fall comes from breaks_between, which works on the character tables below and the locale. A
 * second line_fit call then decides whether an overflowing word moves to the next line or is cut.
 */
#include "plix/i18n/line_fit.h"

#include <algorithm>
#include <array>

#include "plix/lib/glue_base.h"
#include "plix/i18n/utf8_text.h"

namespace zv::plix {

namespace {

struct Range {
  uint16_t from;
  uint16_t to;
};

// Sorted, non-overlapping ranges; code points above U+FFFF are in none.
template <size_t N>
bool in(const Range (&table)[N], uint32_t c) {
  if (c > 0xFFFF) return false;
  const auto* found = std::upper_bound(std::begin(table), std::end(table), c,
                                       [](uint32_t v, const Range& r) { return v < r.from; });
  return found != std::begin(table) && c <= (found - 1)->to;
}

constexpr Range one(uint16_t c) { return {c, c}; }

constexpr Range hard_breaks[] = {one(0x0A), one(0x0B),   one(0x0C),  one(0x0D),
                                 one(0x85), one(0x2028), one(0x2029)};

constexpr Range spaces[] = {one(0x0009),      one(0x0020),      one(0x180E),
                            {0x2000, 0x2006}, {0x2008, 0x200D}, one(0x205F)};

// No break is allowed on either side of these, except where an earlier rule in breaks_between has
// already answered.
constexpr Range glue[] = {one(0x00A0), one(0x2007), one(0x202F), one(0x2060), one(0xFEFF)};

constexpr Range hyphens[] = {one(0x002D), one(0x058A), one(0x2E10), one(0x2E17), one(0x2E1A),
                             one(0x2E40), one(0x30A0), one(0xFE63), one(0xFF0D)};

// The three opener lists are joined by is_opener, and the three closer lists by is_closer, so
// being in one list is enough and repeats between lists do no harm. A code point in both groups,
// such as 0x3008, holds on to its neighbours on both sides.
constexpr Range openers_a[] = {one(0x0028), one(0x005B), one(0x00AB), one(0x2018),
                               one(0x201C), one(0x3008), one(0x300A), one(0x300C),
                               one(0x300E), one(0x3010), one(0x3014), one(0x3016),
                               one(0x3018), one(0x301D), one(0xFF5B), one(0xFF5F)};

constexpr Range openers_b[] = {
    one(0x0024), one(0x0028), one(0x002A), one(0x002C), one(0x00A3), one(0x00A5), one(0x00B7),
    one(0x2018), one(0x201C), one(0x3008), one(0x300A), one(0x300C), one(0x300E), one(0x3010),
    one(0x3014), one(0x3016), one(0x301D), one(0xFE57), one(0xFE59), one(0xFE5B), one(0xFF04),
    one(0xFF08), one(0xFF0E), one(0xFF3B), one(0xFF5B), one(0xFFE1), one(0xFFE5)};

constexpr Range openers_c[] = {
    one(0x0028), one(0x005B), one(0x007B), one(0x00A3), one(0x00A5), one(0x2018), one(0x201C),
    one(0x2035), one(0x3005), one(0x3007), one(0x3009), one(0x300B), one(0x300D), one(0x3014),
    one(0x301D), one(0xFE34), one(0xFE36), one(0xFE38), one(0xFE3A), one(0xFE3C), one(0xFE3E),
    one(0xFE40), one(0xFE42), one(0xFE57), one(0xFE59), one(0xFE5B), one(0xFF08), one(0xFF5B)};

constexpr Range closers_a[] = {
    one(0x0021), one(0x0028), one(0x002C),      one(0x002E),      one(0x003A),      one(0x003B),
    one(0x003F), one(0x005D), one(0x00BB),      one(0x2010),      one(0x2013),      one(0x2019),
    one(0x201D), one(0x203C), {0x2047, 0x2049}, one(0x3001),      one(0x3002),      one(0x3005),
    one(0x3009), one(0x300B), one(0x300D),      one(0x300F),      one(0x3011),      one(0x3015),
    one(0x3017), one(0x3019), one(0x301C),      one(0x301F),      one(0x303B),      one(0x3041),
    one(0x3043), one(0x3045), one(0x3047),      one(0x3049),      one(0x3063),      one(0x3083),
    one(0x3085), one(0x3087), one(0x308E),      {0x3095, 0x3096}, {0x30A0, 0x30A1}, one(0x30A3),
    one(0x30A5), one(0x30A7), one(0x30A9),      one(0x30C3),      one(0x30E3),      one(0x30E5),
    one(0x30E7), one(0x30EE), {0x30F5, 0x30F6}, {0x30FB, 0x30FE}, {0x31F0, 0x31FF}, one(0xFF09),
    one(0xFF3D), one(0xFF5D), one(0xFF60)};

constexpr Range closers_b[] = {
    one(0x0021), one(0x0025),      one(0x0029),     one(0x002C), one(0x002E),      one(0x003A),
    one(0x003B), one(0x003E),      one(0x003F),     one(0x005D), one(0x007D),      one(0x00A2),
    one(0x00A8), one(0x00B0),      one(0x00B7),     one(0x02C7), one(0x02C9),      {0x2015, 0x2016},
    one(0x2019), {0x201D, 0x2021}, one(0x203A),     one(0x2103), one(0x2236),      {0x3001, 0x3003},
    one(0x3006), one(0x3008),      one(0x300A),     one(0x300C), one(0x300E),      one(0x3015),
    one(0x3017), one(0x301E),      one(0xFE35),     one(0xFE39), one(0xFE3D),      one(0xFE3F),
    one(0xFE43), one(0xFE58),      one(0xFE5A),     one(0xFE5C), {0xFF01, 0xFF02}, one(0xFF05),
    one(0xFF07), one(0xFF09),      one(0xFF0C),     one(0xFF0E), {0xFF1A, 0xFF1B}, one(0xFF1F),
    one(0xFF3D), one(0xFF40),      {0xFF5C, 0xFF5E}};

constexpr Range closers_c[] = {
    one(0x0021),      one(0x0029),      one(0x002C),      one(0x002E),      {0x003A, 0x003B},
    one(0x003F),      one(0x005D),      one(0x007D),      one(0x00A2),      one(0x00B7),
    {0x2013, 0x2014}, one(0x2019),      {0x201D, 0x201E}, one(0x2020),      one(0x2022),
    one(0x2025),      one(0x2027),      one(0x2574),      {0x3001, 0x3002}, one(0x3006),
    one(0x3008),      one(0x300A),      one(0x300C),      one(0x300E),      one(0x3015),
    one(0x301E),      {0xFE30, 0xFE33}, one(0xFE35),      one(0xFE37),      one(0xFE39),
    one(0xFE3B),      one(0xFE3D),      one(0xFE3F),      one(0xFE41),      one(0xFE43),
    {0xFE4F, 0xFE56}, one(0xFE58),      one(0xFE5A),      one(0xFE5C),      one(0xFF01),
    one(0xFF09),      one(0xFF0C),      one(0xFF0E),      {0xFF1A, 0xFF1B}, one(0xFF1F),
    one(0xFF3D),      {0xFF5C, 0xFF5D}, one(0xFF64)};

constexpr Range word_ranges[] = {{0x00BF, 0x00F6}, {0x00F8, 0x024F}, {0x0370, 0x052F},
                                 {0x0590, 0x05FF}, {0x2018, 0x2019}, {0x2070, 0x2071},
                                 {0x2074, 0x208E}, {0x2090, 0x209C}};

constexpr Range break_punct[] = {{0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060},
                                 {0x007B, 0x007E}, one(0x2014),      {0x2025, 0x2026},
                                 {0x3033, 0x3035}};

// Packs four letters with the first in the highest byte, to compare with a locale code as one
// number: "dede" becomes 0x64656465. The casts to uint8_t keep a signed char from spreading its
// sign into the other bytes.
constexpr uint32_t key(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

constexpr std::array<uint32_t, 10> hyphen_locales = {
    key("dadk"), key("dede"), key("fifi"), key("frfr"), key("idid"),
    key("nlnl"), key("nono"), key("ptbr"), key("roro"), key("svse")};

// Whether there is a break opportunity between p and g.
bool breaks_between(uint32_t p, uint32_t g, uint32_t locale) {
  // Must come before the punctuation test: '-' is in break_punct too, which would forbid the break
  // after it.
  if (is_hyphen_locale(locale) && is_hyphen(p)) return true;
  // Allows a break before the first space of a run, even after punctuation or an opener.
  if (is_break_space(g) && !is_break_space(p)) return true;
  if (is_break_punct(p) || is_break_punct(g)) return false;
  if (is_glue(g) || is_glue(p) || is_opener(p) || is_closer(g)) return false;
  // Korean therefore breaks only where one of the two rules at the top allows it, in practice at
  // spaces and not between syllables.
  if (locale == k_locale_korean) return false;
  return !(is_word_char(p) && is_word_char(g)) && !is_hyphen(p) && !is_hyphen(g) &&
         !(is_katakana(p) && is_katakana(g));
}

}  // namespace

bool is_hard_break(uint32_t c) { return in(hard_breaks, c); }
bool is_break_space(uint32_t c) { return in(spaces, c); }
bool is_glue(uint32_t c) { return in(glue, c); }
bool is_hyphen(uint32_t c) { return in(hyphens, c); }
bool is_opener(uint32_t c) { return in(openers_a, c) || in(openers_b, c) || in(openers_c, c); }
bool is_closer(uint32_t c) { return in(closers_a, c) || in(closers_b, c) || in(closers_c, c); }

bool is_word_char(uint32_t c) {
  // Clearing bit 0x20 folds lower case onto upper case and moves the digits 0x30-0x39 to 16-25, so
  // two range tests cover ASCII letters and digits: '7' is 0x37 and becomes 23.
  const uint32_t folded = c & ~0x20u;
  if ((folded >= 16 && folded <= 25) || (folded >= 65 && folded <= 90)) return true;
  if (c == 0xA1 || c == 0xB2 || c == 0xB3 || c == 0xB9) return true;
  return in(word_ranges, c);
}

bool is_break_punct(uint32_t c) { return in(break_punct, c); }

bool is_katakana(uint32_t c) {
  return (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}

bool is_hyphen_locale(uint32_t locale) {
  return std::find(hyphen_locales.begin(), hyphen_locales.end(), locale) != hyphen_locales.end();
}

// The offset is that of the break character itself, so the line before it leaves it out: "ab\ncd"
// gives 2. Without a break the result is count.
int32_t hard_break_offset(const char* text, int32_t count) {
  for (int32_t at = 0; at < count; ++at) {
    uint32_t bytes = 0;
    if (is_hard_break(utf8_next(text + at, static_cast<size_t>(count - at), &bytes))) return at;
  }
  return count;
}

// Walks the text until the next character would pass max_width. out_fit receives the bytes that
// fit and out_line_end the last break opportunity, or the same as out_fit when there was none. The
// result is 1 when the text fits whole or has a break, 0 when it must be cut inside a word. With
// both outputs null it only answers that question and returns at the first opportunity.
int line_fit(GlyphMetricsSource& source, int32_t max_width, int32_t letter_spacing, uint32_t locale,
             const char* text, size_t length, int32_t* out_line_end, int32_t* out_fit,
             int32_t* hyphen_width) {
  const bool answer_only = out_line_end == nullptr && out_fit == nullptr;
  // A hyphen width of 0 means not measured yet. The value is handed back at the end, so a second
  // call with the same font need not measure it again.
  int32_t hyphen = hyphen_width != nullptr ? *hyphen_width : 0;
  int32_t width = 0;
  int32_t previous_overhang = 0;
  int32_t break_at = 0;
  uint32_t previous = 0;
  size_t at = 0;
  bool ended = false;
  while (at < length) {
    uint32_t bytes = 0;
    const uint32_t c = utf8_next(text + at, length - at, &bytes);
    // A zero character ends the text as if length had been reached, so what came before counts as
    // fitting whole.
    if (c == 0) break;
    const int32_t kerning = previous != 0 ? source.kerning(previous, c) : 0;
    int32_t advance = 0;
    int32_t left = 0;
    int32_t glyph_width = 0;
    if (!is_zero_width(c))
      static_cast<void>(source.glyph_metrics(c, &advance, &left, &glyph_width));
    // The blank space right of the ink: advance 10, left 1 and glyph width 7 leave 2. Blank glyphs
    // and negative remainders count as 0.
    const int32_t rest = advance - left - glyph_width;
    const int32_t overhang = glyph_width != 0 && rest >= 0 ? rest : 0;
    // A soft hyphen takes no width unless the line ends at it, but is an opportunity only if a
    // visible hyphen would still fit. It does not become previous, so kerning and break rules see
    // the characters around it as neighbours.
    if (c == k_soft_hyphen) {
      if (hyphen == 0) {
        int32_t a = 0;
        int32_t l = 0;
        int32_t w = 0;
        static_cast<void>(source.glyph_metrics('-', &a, &l, &w));
        hyphen = l > 0 ? a - l : a;
      }
      if (width + hyphen + previous_overhang > max_width) {
        ended = true;
        break;
      }
      if (answer_only) return 1;
      at += bytes;
      // The break falls after the soft hyphen, which keeps its bytes on this line.
      break_at = static_cast<int32_t>(at);
      continue;
    }
    // Tested before the width, so that a character which does not fit can still mark a break in
    // front of it. With room for three equal glyphs, "abc d" overflows at the space and yet breaks
    // at 3.
    if (previous != 0 && at > 0 && breaks_between(previous, c, locale)) {
      if (answer_only) return 1;
      break_at = static_cast<int32_t>(at);
    }
    if (width + advance + kerning + letter_spacing > max_width) {
      ended = true;
      break;
    }
    width += advance + kerning + letter_spacing;
    previous_overhang = overhang;
    at += bytes;
    previous = c;
  }
  if (hyphen_width != nullptr) *hyphen_width = hyphen;
  const int32_t position = static_cast<int32_t>(at);
  if (!ended) {
    // The whole text fits.
    if (out_line_end != nullptr) *out_line_end = position;
    if (out_fit != nullptr) *out_fit = position;
    return 1;
  }
  if (answer_only) return 0;
  if (out_fit != nullptr) *out_fit = position;
  if (break_at > 0) {
    if (out_line_end != nullptr) *out_line_end = break_at;
    return 1;
  }
  if (out_line_end != nullptr) *out_line_end = position;
  return 0;
}

// Measures the text that fits, with room for an ellipsis when it has to be cut. bytes counts
// source text only, without the three bytes of the ellipsis.
EllipsisFit fit_ellipsis(PlixFontState* state, const char* family, uint16_t size, uint32_t flags,
                         int32_t letter_spacing, uint8_t overflow, int32_t max_width, int32_t start,
                         int32_t count, int32_t total, const char* text) {
  EllipsisFit out{0, 0, 0};
  if (total == 0) return out;
  int32_t width = 0;
  int32_t advance = 0;
  const int32_t fitted = text_fit(state, family, size, flags, letter_spacing, max_width, &width,
                                  &advance, start, count, total, text);
  // Text that fits, or an overflow mode without an ellipsis, needs no second fit.
  if (fitted >= count || overflow != kplix_overflow_ellipsis) {
    out.width = width;
    out.advance_width = fitted >= count ? advance : width;
    out.bytes = fitted;
    return out;
  }
  static constexpr char ellipsis[] = "\xE2\x80\xA6";
  int32_t ellipsis_advance = 0;
  const int32_t ellipsis_ink =
      text_width(state, family, size, flags, letter_spacing, 3, ellipsis, &ellipsis_advance);
  // With no room left beside the ellipsis the result stays all zero: no text, no width.
  if (max_width - ellipsis_ink <= 0) return out;
  // Fits the text again in the narrower space: with max_width 100 and an ellipsis 12 wide, the
  // text gets 88, and if it uses 85 the total width is 97.
  const int32_t refitted =
      text_fit(state, family, size, flags, letter_spacing, max_width - ellipsis_ink, &width,
               &advance, start, count, total, text);
  out.width = ellipsis_ink + width;
  out.advance_width = width + ellipsis_advance;
  out.bytes = refitted;
  return out;
}

// The result counts bytes from start and leaves out the hard break; 0 means an empty line, bad
// arguments, no font or nothing that fits.
int32_t line_length(PlixFontState* state, uint32_t locale, int32_t max_width, const char* family,
                    uint16_t size, uint32_t flags, int32_t letter_spacing, uint8_t overflow,
                    int32_t start, int32_t count, int32_t total, const char* text) {
  if (count <= 0 || text == nullptr || start < 0) return 0;
  // Added in 64 bits, because the sum of two large int32_t values could overflow before the
  // comparison.
  if (static_cast<int64_t>(start) + count > total) {
    glue_error(22);
    return 0;
  }
  const char* range = text + start;
  const int32_t candidate = hard_break_offset(range, count);
  if (overflow == kplix_overflow_ellipsis) {
    if (candidate == 0) return 0;
    // range already begins at start, so the fit runs from 0 and ends at the hard break. This mode
    // never wraps at words.
    return fit_ellipsis(state, family, size, flags, letter_spacing, overflow, max_width, 0,
                        candidate, candidate, range)
        .bytes;
  }
  const int16_t id = font_select(state, family, size, flags);
  if (id == 0) return 0;
  FontStateMetrics source(*state, id);
  int32_t hyphen = 0;
  int32_t line_end = 0;
  int32_t fit = 0;
  const int result = line_fit(source, max_width, letter_spacing, locale, range,
                              static_cast<size_t>(candidate), &line_end, &fit, &hyphen);
  // Either there was no break opportunity, and the word is cut where the width ran out, or the
  // text fits whole; neither needs the look-ahead.
  if (result == 0 || line_end >= fit) return line_end;
  // Look ahead: a word too long for any line is cut here rather than pushed to the next.
  const int has_break = line_fit(source, max_width, letter_spacing, locale, range + line_end,
                                 static_cast<size_t>(count - line_end), nullptr, nullptr, &hyphen);
  // With max_width 10, glyphs 1 wide and a locale that breaks after spaces, "ab cdefghijk" has
  // line_end 3 and fit 10; the nine letters left fit on a line, so 3 is returned. With fourteen
  // letters after the space they would not, so the word is cut at 10.
  return has_break != 0 ? line_end : fit;
}

}  // namespace zv::plix
