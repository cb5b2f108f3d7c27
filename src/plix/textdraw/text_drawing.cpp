/*
 * Draws runs of text and chooses their font size. The glue_ functions forward to the font state
 * held by the graphics object, which glue_font_init creates and glue_font_deinit destroys.
 * draw_text_element resolves its arguments against the draw state, gets a size from fit_text_size,
 * which runs search_text_size over real measurements, cuts what still does not fit, moves the pen
 * and passes the run on to graphics_draw_text. That function selects a font, decodes the
 * characters and calls glue_draw_glyph for the visible ones, so the selected font has to stay
 * current until the run is finished.
 */
#include "plix/textdraw/text_drawing.h"

#include <algorithm>
#include <cmath>

#include "plix/font/font_manager.h"
#include "plix/gfx/glyph_atlas.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/i18n/line_fit.h"
#include "plix/i18n/text_glue.h"
#include "plix/i18n/utf8_text.h"
#include "plix/textdraw/text_areas.h"

using namespace zv::plix;

namespace {

constexpr int invalid = 22;
constexpr int16_t short_unset = static_cast<int16_t>(0x8000);
constexpr int16_t short_inherit = static_cast<int16_t>(0xC000);
constexpr uint8_t byte_unset = 0x80, byte_inherit = 0xC0, byte_none = 0xE0;
// Three bytes without the terminator, matching the length 3 in the draw call below.
constexpr const char ellipsis[] = "\xE2\x80\xA6";

// A null graphics becomes a null state, which the forwarding functions below pass on unchecked.
PlixFontState* state_of(PlixGraphics* graphics) {
  return graphics != nullptr ? graphics->font_state : nullptr;
}

bool unset_short(int16_t v) { return v == short_unset || v == short_inherit; }

// The cast truncates toward zero, so the half is added away from zero: 2.5 gives 3 and -2.5 gives
// -3. Adding 0.5 to both would turn -2.5 into -2.
int32_t round_half_away(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

// Nothing here releases a state that graphics already holds, so glue_font_deinit has to come first
// in that case.
int glue_font_init(PlixGraphics* graphics) {
  if (graphics == nullptr) return glue_error(invalid);
  // The atlas's cells were filled for the glyph cache of an earlier state (perhaps over other
  // fonts): the new cache starts them afresh.
  release_glyph_atlas_tags(*graphics);
  return font_state_create(graphics->context, &graphics->font_state);
}

// The pointer is cleared even when the destroy reports a failure, so a second call returns an
// error and does not touch the old state again.
int glue_font_deinit(PlixGraphics* graphics) {
  if (graphics == nullptr || graphics->font_state == nullptr) return glue_error(invalid);
  const int status = font_state_destroy(graphics->font_state);
  graphics->font_state = nullptr;
  return status;
}

// An id of 0 is treated by the drawing functions below as no font.
int16_t glue_font_select(PlixGraphics* graphics, const char* family, uint16_t size,
                         uint32_t flags) {
  return font_select(state_of(graphics), family, size, flags);
}

// May differ from the size asked of glue_font_select; graphics_draw_text scales by the ratio of
// the two and does not scale when this is 0.
uint16_t glue_font_size(PlixGraphics* graphics, int16_t font_id) {
  return font_size(state_of(graphics), font_id);
}

int32_t glue_font_kerning(PlixGraphics* graphics, int16_t font_id, uint32_t first,
                          uint32_t second) {
  return font_kerning(state_of(graphics), font_id, first, second);
}

int glue_font_glyph_metrics(PlixGraphics* graphics, int16_t font_id, uint32_t code_point,
                            int32_t* out_advance, int32_t* out_left, int32_t* out_width) {
  return font_glyph_metrics(state_of(graphics), font_id, code_point, out_advance, out_left,
                            out_width);
}

int glue_font_metrics(PlixGraphics* graphics, const char* family, uint16_t size, uint32_t flags,
                      int32_t* out_line_height, int32_t* out_ascender, int32_t* out_descender) {
  return font_metrics(state_of(graphics), family, size, flags, out_line_height, out_ascender,
                      out_descender);
}

int32_t glue_font_line_height(PlixGraphics* graphics, const char* family, uint16_t size,
                              uint32_t flags) {
  return font_line_height(state_of(graphics), family, size, flags);
}

// Returns 16 bits, where glue_text_width_range returns 32.
uint16_t glue_text_width(PlixGraphics* graphics, const char* family, uint16_t size,
                         uint32_t flags, int32_t letter_spacing, int32_t length, const char* text,
                         int32_t* out_advance) {
  return text_width(state_of(graphics), family, size, flags, letter_spacing, length, text,
                    out_advance);
}

int32_t glue_text_width_range(PlixGraphics* graphics, const char* family, uint16_t size,
                              uint32_t flags, int32_t letter_spacing, int32_t start,
                              int32_t count, int32_t total, const char* text,
                              int32_t* out_advance) {
  return text_width_range(state_of(graphics), family, size, flags, letter_spacing, start, count,
                          total, text, out_advance);
}

int32_t glue_text_fit(PlixGraphics* graphics, const char* family, uint16_t size, uint32_t flags,
                      int32_t letter_spacing, int32_t max_width, int32_t* out_width,
                      int32_t* out_advance, int32_t start, int32_t count, int32_t total,
                      const char* text) {
  return text_fit(state_of(graphics), family, size, flags, letter_spacing, max_width, out_width,
                  out_advance, start, count, total, text);
}

// Only the line-end flag and the code point decide; the graphics and the previous character are
// accepted but unused. For a result of 0 graphics_draw_text draws nothing.
uint32_t glue_font_map_char(PlixGraphics*, bool at_line_end, uint32_t, uint32_t code_point) {
  return font_map_char(at_line_end, code_point);
}

// y is the baseline, from which the glyph's top is subtracted. font_id has to be the state's
// current font, so glue_font_select must have run for it with no other selection since.
int glue_draw_glyph(PlixGraphics* graphics, float scale, int32_t x, int32_t y, uint32_t colour,
                    int32_t brightness, int16_t font_id, uint32_t code_point) {
  PlixFontState* state = state_of(graphics);
  if (state == nullptr || font_id == 0 || font_id != state->font_id) return glue_error(invalid);
  if (is_zero_width(code_point)) return 0;
  // font_draw_glyph sets a factor for the glyph it returns, which is multiplied by the caller's
  // scale. With a product of 0.5, left 3, top 9 and a bitmap of 11 by 13, the quad starts at x + 1
  // and y - 4 and measures 6 by 7: offsets are truncated, sizes rounded.
  float s = 1.0f;
  const FontGlyph* glyph = font_draw_glyph(state, font_id, code_point, &s);
  // A character without a glyph is skipped and does not count as a failure.
  if (glyph == nullptr) return 0;
  s *= scale;
  const int32_t gx = x + static_cast<int32_t>(s * glyph->left);
  const int32_t gy = y - static_cast<int32_t>(s * glyph->top);
  const int32_t w = static_cast<int32_t>(s * glyph->width + 0.5f);
  const int32_t h = static_cast<int32_t>(s * glyph->rows + 0.5f);
  // From the atlas, where the glyph's place in the cache has a cell; the bitmap drawer's
  // scratch texture otherwise, after the quads batched so far (glyphs may overlap).
  GlyphPlace place{};
  if (glyph_cache_place(*state->glyph_cache, glyph, &place)) {
    const AtlasGlyph atlas_glyph{place.place,
                                 place.places,
                                 PlixGlyphTag{place.code_point, place.face_key, place.pixel_size},
                                 glyph->pixel_format,
                                 glyph->width,
                                 glyph->rows,
                                 glyph->data_size,
                                 glyph->data};
    // Only NotTaken goes on to the bitmap drawer; Refused ends the call with 22.
    switch (draw_atlas_glyph(*graphics, atlas_glyph, gx, gy, w, h, colour, brightness)) {
      case AtlasDraw::Drawn: return 0;
      case AtlasDraw::Refused: return invalid;
      case AtlasDraw::NotTaken: break;
    }
  }
  flush_glyph_batch(*graphics);
  return draw_bitmap(graphics, gx, gy, w, h, colour, brightness, -1, 0, glyph->pixel_format, 0, 0,
                     0, 0, 0, glyph->width, glyph->rows, glyph->data_size, glyph->data);
}

// Returns the signed distance covered: positive to the right, negative for right-to-left text,
// where x is the run's right end. In hit mode, for an empty text or when no font is selected,
// nothing is drawn and the result is 0.
int32_t graphics_draw_text(PlixGraphics* graphics, int32_t x, int32_t y, uint32_t colour,
                           int32_t brightness, const char* family, uint16_t size, uint32_t style,
                           int32_t letter_spacing, int32_t length, const char* text) {
  // Only the lowest five style bits are accepted.
  if (graphics == nullptr || style >= 32) return glue_error(invalid);
  if (graphics->hit_mode != 0 || text == nullptr || length <= 0) return 0;
  const int16_t id = glue_font_select(graphics, family, size, style);
  if (id == 0) return 0;
  const uint16_t own = glue_font_size(graphics, id);
  // The horizontal pen works in the selected font's own units. For size 30 from a font of size 20
  // the scale is 1.5, so x 45 becomes pen 30 and is multiplied by 1.5 again when a glyph is
  // placed.
  const double scale = own != 0 ? static_cast<double>(size) / own : 1.0;
  const int32_t start_pen = round_half_away(x / scale);
  const int32_t baseline = round_half_away(y / scale);
  const bool right_to_left = (style & kplix_font_right_to_left) != 0;
  int32_t pen = start_pen;
  uint32_t previous = 0;
  const size_t total = static_cast<size_t>(length);
  GlyphRun glyph_run(*graphics);  // the run's glyphs in one draw
  for (size_t at = 0; at < total;) {
    uint32_t bytes = 0;
    uint32_t c = utf8_next(text + at, total - at, &bytes);
    if (c == 0) break;
    at += bytes;
    uint32_t next_bytes = 0;
    // A character also counts as last when the next one decodes to 0, because the loop would stop
    // there.
    const bool last = at >= total || utf8_next(text + at, total - at, &next_bytes) == 0;
    // A soft hyphen inside the run draws nothing; the rest of the run is still drawn.
    c = glue_font_map_char(graphics, last, previous, c);
    // previous stays as it was, so kerning pairs the visible characters on either side of the
    // skipped one.
    if (c == 0) continue;
    int32_t advance = 0, left = 0, width = 0;
    static_cast<void>(glue_font_glyph_metrics(graphics, id, c, &advance, &left, &width));
    if (!right_to_left) {
      if (previous != 0) pen += glue_font_kerning(graphics, id, previous, c);
      static_cast<void>(glue_draw_glyph(graphics, static_cast<float>(scale),
                                        round_half_away(pen * scale), baseline, colour,
                                        brightness, id, c));
      pen += advance + letter_spacing;
    } else {
      // Right to left, the pen first steps back over the advance, since a glyph is placed from its
      // left side. The kerning pair is swapped because c now stands to the left of previous.
      pen -= (previous != 0 ? glue_font_kerning(graphics, id, c, previous) : 0) + advance;
      static_cast<void>(glue_draw_glyph(graphics, static_cast<float>(scale),
                                        round_half_away(pen * scale), baseline, colour,
                                        brightness, id, c));
      pen -= letter_spacing;
    }
    previous = c;
  }
  // Ends the run before the underline rectangle is drawn, and before the return for a run in which
  // each character was skipped.
  glyph_run.end();
  if (previous == 0) return 0;
  // The distance the pen moved, without the trailing letter spacing.
  const int32_t moved = std::abs(pen - start_pen) - letter_spacing;
  // Three glyphs of advance 10 with letter spacing 2 move the pen by 36; without the last 2 that
  // is 34, which a scale of 1.5 turns into 51.
  const int32_t advance = round_half_away(moved * scale);
  // x is the right end for right-to-left text, so the line then starts at x - advance and covers
  // the same span as the glyphs.
  if ((style & kplix_font_underline) != 0 && advance > 0) {
    const int32_t left_end = right_to_left ? x - advance : x;
    const int32_t thickness = (style & kplix_font_bold) != 0 ? 2 : 1;
    static_cast<void>(
        graphics_fill_rect(graphics, left_end, y + 2, 0, 0, advance, thickness, colour, brightness));
  }
  // The sign lets a caller place the ellipsis at x plus the result in either direction.
  return right_to_left ? -advance : advance;
}

int32_t graphics_draw_text_range(PlixGraphics* graphics, int32_t x, int32_t y, uint32_t colour,
                                 int32_t brightness, const char* family, uint16_t size,
                                 uint32_t style, int32_t letter_spacing, int32_t start,
                                 int32_t length, int32_t total, const char* text) {
  // Adding in 64 bits keeps start + length from overflowing before the comparison with total.
  if (text == nullptr || start < 0 || length < 0 || static_cast<int64_t>(start) + length > total) {
    return glue_error(invalid);
  }
  // The range is drawn as a text of its own: there is no kerning with the character before start,
  // and its last character counts as a line end.
  return graphics_draw_text(graphics, x, y, colour, brightness, family, size, style,
                            letter_spacing, length, text + start);
}

namespace zv::plix {

// Looks for the largest size, in steps down from size, whose width fits, and relies on the width
// growing with the size. It measures the full size, then a guess from the width ratio and a
// neighbour of that guess, and bisects only if a gap remains. The result can still be wider than
// available when even the smallest size does not fit, so callers have to check its width.
FittedSize search_text_size(const MeasureAtSize& measure, int32_t available, int32_t size,
                            int32_t min_size, int32_t step) {
  // A minimum below 1 or not under size turns shrinking off: the full size is then returned even
  // if it is too wide.
  if (min_size < 1 || min_size >= size) min_size = size;
  if (step < 1) step = 4;
  FittedSize at_size{size, 0, 0};
  measure(size, &at_size.width, &at_size.advance);
  if (at_size.width <= available || min_size == size) return at_size;

  // Size 40 measured 200 wide for 130 available gives 130 * 40 / 200 = 26; the gap of 14 holds 3
  // whole steps of 4, so the estimate is 40 - 12 = 28. The product is taken in 64 bits so that it
  // cannot overflow.
  const int32_t estimate =
      at_size.width != 0
          ? size - step * ((size - static_cast<int32_t>(int64_t{available} * size / at_size.width)) /
                           step)
          : size - step;
  // When the gap is smaller than one step the estimate equals size, already known to be too wide,
  // so one step less is tried. min_size stays the floor.
  FittedSize probe{std::max(estimate < size ? estimate : size - step, min_size), 0, 0};
  measure(probe.size, &probe.width, &probe.advance);
  if (probe.width == available) return probe;

  FittedSize fitting{0, 0, 0};
  bool fitting_known = false;
  int32_t upper = size;
  int32_t lower = min_size;
  if (probe.width > available) {
    // The probe was already at min_size, so there is nothing smaller to try and the too wide
    // result is returned.
    if (min_size >= estimate) return probe;
    const int32_t next = std::max(probe.size - step, min_size);
    upper = probe.size;
    probe = FittedSize{next, 0, 0};
  } else {
    // This size fits and one step more reaches the full size, already too wide. A width of 0 is
    // not accepted as an answer here.
    if (probe.width != 0 && probe.size >= size - step) return probe;
    fitting = probe;
    fitting_known = true;
    // The guess fits with room to spare, so one step more is tried in case it was too low.
    probe = FittedSize{std::min(size, probe.size + step), 0, 0};
    upper = size;
  }
  measure(probe.size, &probe.width, &probe.advance);
  if (probe.width == available) return probe;
  if (probe.width > available) {
    if (probe.size == min_size) return probe;
    upper = probe.size;
    lower = fitting_known ? fitting.size : min_size;
  } else {
    fitting = probe;
    fitting_known = true;
    lower = probe.size;
  }
  // upper is a size measured as too wide, so a fitting size within one step of it is the answer.
  // If 28 in the example above measures 140 and 24 measures 120, then 24 is returned after three
  // measurements.
  if (fitting_known && fitting.width != 0 && fitting.size >= upper - step) return fitting;

  // Bisect between the lower and the upper bound.
  FittedSize answer = fitting_known ? fitting : FittedSize{min_size, 0, 0};
  bool answered = fitting_known;
  int32_t t = upper;
  int32_t b = lower;
  while (t >= b) {
    // Takes the midpoint and moves it up to a whole number of steps below t. For t 40, b 20 and
    // step 4 the midpoint is 30, the 10 above it holds 2 steps, and d is 32. Too wide makes t 28,
    // fitting makes b 36; the range shrinks by at least one step each time, which ends the loop.
    const int32_t d = t - step * ((t - (t + b + 1) / 2) / step);
    FittedSize candidate{d, 0, 0};
    measure(d, &candidate.width, &candidate.advance);
    if (candidate.width > available) {
      t = d - step;
    } else {
      // b only rises, so a later fitting size is never smaller than the one it replaces.
      answer = candidate;
      answered = true;
      b = d + step;
    }
  }
  // Nothing fitted: min_size is measured so that its real width, too large, reaches the caller.
  if (!answered) measure(answer.size, &answer.width, &answer.advance);
  return answer;
}

}  // namespace zv::plix

// Each output pointer may be null. With nothing to measure, the size comes back unchanged and the
// width is 0, but out_advance is not written, so callers have to initialise it.
int fit_text_size(PlixDisplay* display, int32_t* out_width, int32_t* out_advance,
                  int32_t* out_size, int32_t available, const char* family, int32_t size,
                  int32_t min_size, int32_t step, uint32_t flags, int32_t letter_spacing,
                  int32_t start, int32_t count, int32_t total, const char* text) {
  if (count <= 0 || available <= 0 || display == nullptr) {
    if (out_width != nullptr) *out_width = 0;
    if (out_size != nullptr) *out_size = size;
    return 0;
  }
  PlixGraphics* graphics = display->graphics;
  // Binds the font and the byte range, so the search deals in sizes and widths alone. It captures
  // by reference and is used only within this call.
  const MeasureAtSize measure = [&](int32_t at, int32_t* width, int32_t* advance) {
    *advance = 0;
    *width = glue_text_width_range(graphics, family, static_cast<uint16_t>(at), flags,
                                   letter_spacing, start, count, total, text, advance);
  };
  const FittedSize fitted = search_text_size(measure, available, size, min_size, step);
  if (out_width != nullptr) *out_width = fitted.width;
  if (out_advance != nullptr) *out_advance = fitted.advance;
  if (out_size != nullptr) *out_size = fitted.size;
  return 0;
}

// Unset arguments are resolved, the font size found, the text cut and the pen moved before the
// layer and culling checks, so an element that is not drawn still shifts those placed relative to
// it. With display none or an empty text the function returns before the pen moves.
int draw_text_element(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y,
                      PlixCoord width, PlixCoord height, uint8_t display_keyword,
                      uint8_t visibility, int16_t brightness, int16_t opacity, uint32_t fill,
                      int16_t fill_opacity, const char* family, int16_t size, int16_t min_size,
                      int16_t step, uint8_t weight, uint8_t decoration, int16_t letter_spacing,
                      uint8_t overflow, uint8_t anchor, uint8_t writing_mode, PlixTextFit* fit,
                      int32_t length, const char* text) {
  if (display == nullptr || text == nullptr) return 0;
  PlixDrawState& s = display_state(display);
  PlixGraphics* graphics = display->graphics;
  if (display_keyword == byte_unset || display_keyword == byte_inherit) display_keyword = s.display;
  if (display_keyword == byte_none || length <= 0) return 0;

  const uint16_t style = resolve_text_style(display, weight, decoration, writing_mode);
  const bool right_to_left = (style & kplix_font_right_to_left) != 0;
  if (family == nullptr || family[0] == '\0') family = s.font_family;
  if (unset_short(size)) size = s.font_size;
  // With no minimum on the element or in the draw state, min_size equals size and the search does
  // not shrink the text.
  if (unset_short(min_size)) min_size = unset_short(s.min_font_size) ? size : s.min_font_size;
  // If the draw state's step is below 1, as the unset value is, search_text_size uses 4.
  if (unset_short(step)) step = s.font_step;
  if (unset_short(letter_spacing)) letter_spacing = 0;
  const bool hit_test = draw_is_hit_test(display) != 0;

  // The width: the natural one when unset, else the box's.
  const bool width_unset = width == kplix_coord_unset;
  // All three fields must be set. They are not compared with the text, the font or the box, so
  // whoever changes one of those has to unset them.
  const bool cached = fit != nullptr && fit->size != short_unset && fit->width != short_unset &&
                      fit->advance_width != short_unset;
  int32_t box_width = 0;
  FittedSize fitted{size, 0, 0};
  if (width_unset) {
    if (cached) {
      fitted = FittedSize{fit->size, fit->width, fit->advance_width};
    } else {
      // 32767 is the largest width the 16-bit fields of the fit can hold, so without a given width
      // the text shrinks only beyond that.
      static_cast<void>(fit_text_size(display, &fitted.width, &fitted.advance, &fitted.size,
                                      32767, family, size, min_size, step, style, letter_spacing,
                                      0, length, length, text));
    }
    box_width = fitted.advance;
  } else {
    box_width = std::max(resolve_coord(width, s.box_width), 0);
    // A hit test needs only the box, so the text is taken to fill it and is not measured. This
    // assumed width does not get into fit, because the hit-test branch below returns before the
    // store.
    if (hit_test && box_width <= 32766) {
      fitted = FittedSize{size, box_width, box_width};
    } else if (cached) {
      fitted = FittedSize{fit->size, fit->width, fit->advance_width};
    } else if (box_width > 0) {
      static_cast<void>(fit_text_size(display, &fitted.width, &fitted.advance, &fitted.size,
                                      box_width, family, size, min_size, step, style,
                                      letter_spacing, 0, length, length, text));
    }
  }
  const int32_t available = width_unset ? 32767 : box_width;

  // What is shown: all of it, or what fits with room for the ellipsis.
  int32_t shown_width = fitted.width;
  int32_t shown_advance = fitted.advance;
  int32_t shown_bytes = length;
  // Reached when even the smallest allowed size is too wide, and also from a cached fit, which
  // keeps the uncut width.
  if (fitted.width > available) {
    const EllipsisFit cut = fit_ellipsis(graphics != nullptr ? graphics->font_state : nullptr,
                                         family, static_cast<uint16_t>(fitted.size), style,
                                         letter_spacing, overflow, available, 0, length, length,
                                         text);
    shown_width = cut.width;
    shown_advance = cut.advance_width;
    shown_bytes = cut.bytes;
  }

  int32_t line_height = 0, ascender = 0, descender = 0;
  static_cast<void>(glue_font_metrics(graphics, family, static_cast<uint16_t>(fitted.size), style,
                                      &line_height, &ascender, &descender));
  const int32_t box_height =
      height == kplix_coord_unset ? line_height : std::max(resolve_coord(height, s.box_height), 0);

  // An absolute coordinate clears the pen first, so that the sum below is the coordinate alone.
  if (!coord_relative(x)) s.pen_x = 0;
  if (!coord_relative(y)) s.pen_y = 0;
  int32_t draw_x = resolve_coord(x, s.box_width) + s.pen_x;
  int32_t baseline = 0;
  if (y == kplix_coord_unset) {
    // An unset y centres the line in the parent's box: box height 100, line height 20 and
    // descender -5 give 120 / 2 - 5 = 55. With debug flag 12 the font size is used instead: size
    // 16 gives 16 + 80 / 2 = 56.
    baseline = test_debug_flag(display->context, 12) != 0
                   ? fitted.size + (s.box_height - line_height) / 2
                   : (s.box_height + line_height) / 2 + descender;
  } else {
    baseline = resolve_coord(y, s.box_height) + s.pen_y;
  }
  const uint32_t colour = resolve_paint_colour(display, visibility, opacity, fill, fill_opacity);
  const int32_t bright = effective_brightness(display, widen_factor(brightness));

  // The pen moves past the run.
  const int32_t a = width_unset ? shown_advance : box_width;
  // From draw_x 100 with a 41, left to right, the pen ends at 121 for middle, 59 for end and 142
  // otherwise, one past the run. Right to left the results are 80, 141 and 58.
  if (anchor == kw_anchor_middle) {
    s.pen_x = right_to_left ? draw_x - a / 2 : draw_x + (a + 1) / 2;
  } else if (anchor == kw_anchor_end) {
    s.pen_x = right_to_left ? draw_x + a : draw_x - a;
  } else {
    s.pen_x = right_to_left ? draw_x - a - 1 : draw_x + a + 1;
  }
  s.pen_y = baseline + box_height;

  if (box_height <= 0 || (!width_unset && box_width == 0) || shown_bytes <= 0 ||
      fitted.size == 0) {
    return 0;
  }
  // draw_x moves from the anchor point to the end where the run begins. For middle and a
  // shown_width of 41 that is -21, or +20 right to left.
  if (anchor == kw_anchor_middle) {
    draw_x += right_to_left ? shown_width / 2 : -(shown_width + 1) / 2;
  } else if (anchor == kw_anchor_end) {
    draw_x += right_to_left ? shown_advance : -shown_advance;
  }
  if (!display_layer_drawn(display, layer)) return 0;
  const int32_t cull_width = width_unset ? shown_width : box_width;
  // The rectangle reaches from one font size above the baseline; right-to-left text extends to the
  // left of draw_x. A negative descender makes it taller.
  if (graphics_rect_culled(graphics, right_to_left ? draw_x - cull_width : draw_x,
                           baseline - fitted.size, cull_width, box_height - descender) != 0) {
    return 0;
  }
  // One rectangle replaces the glyphs, in a fixed colour, so the element's own fill and opacity
  // play no part in the hit.
  if (hit_test) {
    static_cast<void>(graphics_fill_rect(graphics, right_to_left ? draw_x - shown_width : draw_x,
                                         baseline - fitted.size, 0, 0, shown_width,
                                         box_height - descender, 0xFFFFFFFFu, bright));
    return 0;
  }
  const int32_t drawn = graphics_draw_text_range(graphics, draw_x, baseline, colour, bright,
                                                 family, static_cast<uint16_t>(fitted.size),
                                                 style, letter_spacing, 0, shown_bytes, length,
                                                 text);
  // drawn is negative right to left, so the ellipsis lands at the far end of the run either way.
  // The mode is tested too, because a text cut in another mode gets no ellipsis.
  if (shown_bytes < length && overflow == kplix_overflow_ellipsis) {
    static_cast<void>(graphics_draw_text(graphics, draw_x + drawn, baseline, colour, bright,
                                         family, static_cast<uint16_t>(fitted.size), style,
                                         letter_spacing, 3, ellipsis));
  }
  // Stores the fitted size with the uncut width, so a later draw sees again that the text is too
  // wide and cuts it anew. An element skipped above, for instance by culling, leaves fit as it
  // was.
  if (fit != nullptr) {
    *fit = PlixTextFit{static_cast<int16_t>(fitted.size), static_cast<int16_t>(fitted.width),
                       static_cast<int16_t>(fitted.advance)};
  }
  return 0;
}

namespace zv::plix {

// Without an installed font manager there is nothing to ask, so each family counts as known.
// Otherwise a status of 0 means it was found, and the key is discarded.
bool font_family_known(svgml*, const char* family, int32_t) {
  if (FontManager::installed() == nullptr) return true;
  uint32_t key = 0;
  return Zvpub_Font_FaceFind(family, 0, 400, 5, &key) == 0;
}

int init_font_state(PlixGraphics* graphics) { return glue_font_init(graphics); }

// May be called repeatedly or without a state: glue_font_deinit clears the pointer, and the test
// here avoids the error it returns for a null one.
void release_font_state(PlixGraphics* graphics) {
  if (graphics != nullptr && graphics->font_state != nullptr) {
    static_cast<void>(glue_font_deinit(graphics));
  }
}

}  // namespace zv::plix
