/*
 * Breaks a text into rows, measures how many fit a box and draws them. fit_lines walks the text
 * row by row and, when given a line table, records the rows' byte lengths, the total height and a
 * key for the box. draw_text_area resolves its arguments against the draw state, calls fit_lines
 * to fill the table and align the block, then draws from the stored lengths, or breaks the text
 * again where none are stored. Both loops have to apply the same rules for newlines, row limits
 * and the last row, or the drawn rows would not match the fitted height.
 */
#include "plix/textdraw/text_areas.h"

#include <algorithm>
#include <cstdlib>

#include "plix/glue/ui_glue.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/line_table.h"
#include "plix/i18n/line_fit.h"
#include "plix/i18n/utf8_text.h"
#include "plix/textdraw/text_drawing.h"

using namespace zv::plix;

namespace {

constexpr int invalid = 22;
constexpr int16_t short_unset = static_cast<int16_t>(0x8000);
constexpr int16_t short_inherit = static_cast<int16_t>(0xC000);
constexpr uint8_t byte_unset = 0x80, byte_inherit = 0xC0, byte_none = 0xE0;
constexpr int32_t unbounded = static_cast<int32_t>(0x80000000u);
// Three bytes without the terminator, which is the length given to the width and draw calls below.
constexpr const char ellipsis[] = "\xE2\x80\xA6";

// Both special values count as not given, so an explicit inherit falls back in the same way as
// unset.
bool unset_short(int16_t v) { return v == short_unset || v == short_inherit; }

// The font and text of one text area, for its lines.
struct Lines {
  // Borrowed, like family and text: a Lines lives for one call only.
  PlixDisplay* display;
  int32_t width;
  const char* family;
  int16_t size;
  uint16_t style;
  int16_t letter_spacing;
  int32_t length;
  const char* text;

  uint32_t locale() const { return glue_get_locale(display->context); }
  PlixFontState* fonts() const {
    return display->graphics != nullptr ? display->graphics->font_state : nullptr;
  }
  // The bytes from `at` of the next line in the overflow mode.
  int32_t line(int32_t at, uint8_t overflow) const {
    return line_length(fonts(), locale(), width, family, static_cast<uint16_t>(size), style,
                       letter_spacing, overflow, at, length - at, length, text);
  }
  // The spaces after a line and at most one newline.
  int32_t skip_after(int32_t at) const {
    // Decodes whole characters because is_break_space tests code points, not bytes.
    while (at < length) {
      uint32_t bytes = 0;
      const uint32_t c = utf8_next(text + at, static_cast<size_t>(length - at), &bytes);
      if (c == 0 || !is_break_space(c)) break;
      at += static_cast<int32_t>(bytes);
    }
    // Taking just one newline keeps blank rows: after "ab" in "ab\n\ncd" it stops at offset 3, on
    // the second newline, which then makes an empty row.
    if (at < length && text[at] == '\n') ++at;
    return at;
  }
  // A line without its trailing spaces and newline.
  int32_t drawn_end(int32_t start, int32_t end) const {
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) --end;
    return end;
  }
};

// Returns the height of the rows that fit and the offset reached in the text. With baseline 10,
// descent 3, increment 15 and h 30 the row bottoms are 13, 28 and 43; the third passes h, so a
// longer text gets height 28.
PlixLineFitting fit_lines(const Lines& l, int32_t h, uint8_t overflow, int32_t baseline,
                          int32_t descent, int32_t increment, int16_t rows, uint8_t* table) {
  PlixLineFitting out{0, 0};
  if (l.length <= 0 || l.text == nullptr) return out;
  // The key covers the box size only. Changes of text, font or rows are not seen here: whoever
  // makes them has to set the stored height back to lines_unset, or the old result is returned.
  const uint32_t key = static_cast<uint32_t>(h) + 131u * static_cast<uint32_t>(l.width);
  if (table != nullptr && load_u32(table + at_lines_key) == key &&
      load_u16(table + at_lines_height) != lines_unset) {
    return {static_cast<int16_t>(load_u16(table + at_lines_height)),
            static_cast<int16_t>(load_u16(table + at_lines_characters))};
  }
  // An explicit row count of 0 or less stops before the first row, with height 0.
  const int32_t limit = rows == short_unset ? 32767 : rows;
  const uint32_t capacity = table != nullptr ? load_u16(table + at_lines_capacity) : 0;
  int32_t bottom = baseline + descent;
  int32_t previous_bottom = 0;
  int32_t at = 0;
  for (int32_t i = 0;; ++i) {
    if ((h != unbounded && bottom > h) || i >= limit) {
      out.height = previous_bottom;
      break;
    }
    // The last row is the one with no room or no row count left after it. Only it uses the
    // caller's overflow mode; earlier rows break with clip, as their text goes on in the next row.
    const bool last = i == limit - 1 || (h != unbounded && bottom + increment > h);
    int32_t next = at;
    if (l.text[at] == '\n') {
      next = at + 1;
    } else {
      const int32_t t = l.line(at, last ? overflow : kplix_overflow_clip);
      // A length of 0 means no progress, and going on would loop at the same offset.
      if (t == 0) {
        out.height = previous_bottom;
        break;
      }
      next = l.skip_after(at + t);
    }
    // Rows past the table's capacity still count towards the height, and draw_text_area breaks
    // them again. The length includes the skipped spaces and newline, so a row's start plus its
    // length is the next row's start.
    if (table != nullptr && static_cast<uint32_t>(i) < capacity) {
      store_u16(table + at_lines_lengths + 2 * i, static_cast<uint16_t>(next - at));
      store_u16(table + at_lines_stored, static_cast<uint16_t>(i + 1));
    }
    at = next;
    if (at >= l.length) {
      out.height = bottom;
      break;
    }
    previous_bottom = bottom;
    bottom += increment;
  }
  out.characters = at;
  if (table != nullptr) {
    store_u32(table + at_lines_key, key);
    store_u16(table + at_lines_height, static_cast<uint16_t>(out.height));
    store_u16(table + at_lines_characters, static_cast<uint16_t>(out.characters));
  }
  return out;
}

}  // namespace

// Takes font, baseline, descent and increment as final values: unlike draw_text_area it does not
// fill in unset ones from the draw state. Only rows may be unset.
PlixLineFitting fit_text_lines(PlixDisplay* display, int32_t w, int32_t h, const char* family,
                               int16_t size, uint16_t style, int16_t letter_spacing,
                               uint8_t text_overflow, int32_t baseline, int32_t descent,
                               int32_t line_increment, int16_t rows, int32_t length,
                               const char* text, uint8_t* line_table) {
  if (display == nullptr) return {0, 0};
  const Lines lines{display, w, family, size, style, letter_spacing, length, text};
  return fit_lines(lines, h, text_overflow, baseline, descent, line_increment, rows, line_table);
}

PlixLineFitting measure_text_lines(PlixDisplay* display, int32_t w, int32_t h, const char* family,
                                   int16_t size, uint16_t style, int16_t letter_spacing,
                                   uint8_t text_overflow, int32_t baseline, int32_t descent,
                                   int32_t line_increment, int16_t rows, int32_t length,
                                   const char* text) {
  return fit_text_lines(display, w, h, family, size, style, letter_spacing, text_overflow,
                        baseline, descent, line_increment, rows, length, text, nullptr);
}

// Arguments are resolved first, then the pen moves, and only then come the checks that skip
// drawing, so an empty or culled text still takes its place in the layout. With display none the
// function returns earlier and leaves the pen alone.
int draw_text_area(PlixDisplay* display, int16_t layer, PlixCoord x, PlixCoord y, PlixCoord w,
                   PlixCoord h, uint8_t display_keyword, uint8_t visibility, int16_t brightness,
                   int16_t opacity, uint32_t fill, int16_t fill_opacity, const char* family,
                   int16_t size, uint8_t weight, uint8_t decoration, int16_t letter_spacing,
                   uint8_t text_overflow, uint8_t text_anchor, uint8_t display_align,
                   uint8_t writing_mode, int16_t baseline, int16_t line_increment, int16_t rows,
                   int32_t length, const char* text, uint8_t* line_table) {
  if (display == nullptr) return glue_error(invalid);
  PlixDrawState& s = display_state(display);
  if (display_keyword == byte_unset || display_keyword == byte_inherit) display_keyword = s.display;
  if (display_keyword == byte_none) return 0;
  const uint16_t style = resolve_text_style(display, weight, decoration, writing_mode);
  const bool right_to_left = (style & kplix_font_right_to_left) != 0;
  if (family == nullptr || family[0] == '\0') family = s.font_family;
  if (unset_short(size)) size = s.font_size;
  if (unset_short(line_increment)) line_increment = s.line_increment;
  if (unset_short(letter_spacing)) letter_spacing = 0;

  // The box: unset sizes are the whole of the parent's; the pen moves past it.
  if (w == kplix_coord_unset) w = 0x640000;
  if (h == kplix_coord_unset) h = 0x640000;
  const int32_t ax = (coord_relative(x) ? s.pen_x : 0) + resolve_coord(x, s.box_width);
  const int32_t ay = (coord_relative(y) ? s.pen_y : 0) + resolve_coord(y, s.box_height);
  const int32_t aw = resolve_coord(w, s.box_width);
  const int32_t ah = resolve_coord(h, s.box_height);
  s.pen_x = ax + aw;
  if (ah >= 0) s.pen_y = ay + ah;
  if (aw <= 0 || length == 0 || ah == 0 || text == nullptr) return 0;
  if (display_box_culled(display, x, y, w, h) != 0) return 0;
  if (!display_layer_drawn(display, layer)) return 0;
  const uint32_t colour = resolve_paint_colour(display, visibility, opacity, fill, fill_opacity);
  const int32_t bright = effective_brightness(display, widen_factor(brightness));
  PlixGraphics* graphics = display->graphics;
  // In a hit test the whole box counts, not the glyphs, so no rows are laid out.
  if (draw_is_hit_test(display) != 0) {
    return graphics_fill_rect(graphics, ax, ay, 0, 0, aw, ah, colour, bright);
  }

  int32_t line_height = 0, ascender = 0, descender = 0;
  static_cast<void>(glue_font_metrics(graphics, family, static_cast<uint16_t>(size), style,
                                      &line_height, &ascender, &descender));
  const int32_t descent = std::abs(descender);
  int32_t first = baseline;
  // Line height 20 and descender -5 give descent 5 and a first baseline of 15, so the first row
  // ends at 20. With debug flag 12 set, a given baseline smaller than the font size is replaced
  // too.
  if (baseline == short_unset || (baseline < size && test_debug_flag(display->context, 12) != 0)) {
    first = line_height - descent;
  }
  if (ah < first + descent) return 0;
  // The draw state's increment may itself be unset; the font's line height is used then.
  const int32_t increment = unset_short(line_increment) ? line_height : line_increment;
  const Lines lines{display, aw, family, size, style, letter_spacing, length, text};
  // Has to run before at_lines_stored is read below, and with the first baseline not yet shifted
  // by the alignment.
  if (line_table != nullptr) {
    static_cast<void>(fit_lines(lines, ah, text_overflow, first, descent, increment, rows,
                                line_table));
  }
  // With a table, this second fit can be answered from the one just filled; without one, the text
  // is fitted here for the first time.
  if (display_align == kplix_align_center || display_align == kplix_align_after) {
    const PlixLineFitting fitted =
        fit_lines(lines, ah, text_overflow, first, descent, increment, rows, line_table);
    // With first 15, descent 5, increment 20, ah 100 and two rows of height 40, align after gives
    // 15 + 60 = 75, and the second row ends at 75 + 20 + 5 = 100, the bottom of the box. Align
    // center gives 45.
    const int32_t moved = display_align == kplix_align_after ? first + (ah - fitted.height)
                                                             : first + (ah - fitted.height) / 2;
    first = std::max(moved, first);
    if (ah < first + descent) return 0;
  }
  if (rows != short_unset && rows <= 0) return 0;

  const bool clipped = (s.flags & kplix_state_clip_valid) != 0;
  const uint32_t capacity = line_table != nullptr ? load_u16(line_table + at_lines_capacity) : 0;
  // Without a table, lines_unset sends each row to the line breaker.
  const uint32_t stored =
      line_table != nullptr ? load_u16(line_table + at_lines_stored) : lines_unset;
  int32_t at = 0;
  for (int32_t k = 0; at < length; ++k) {
    const int32_t line_baseline = first + k * increment;
    if (line_baseline + descent > ah || (rows != short_unset && k >= rows)) break;
    // Stops once the previous row's bottom has reached the lower edge of the clip.
    if (clipped && k > 0 && ay + line_baseline - increment + descent >= s.clip_y1) break;
    // k still advances in the loop header, matching the one-byte row that fit_lines stores for a
    // newline.
    if (text[at] == '\n') {
      ++at;
      continue;
    }
    const bool last = (rows != short_unset && k == rows - 1) ||
                      line_baseline + increment + descent > ah;
    int32_t next = 0;
    int32_t end = 0;
    // The stored length runs up to the next row's start, so drawn_end trims the blanks; the min
    // keeps end inside the text.
    if (stored != lines_unset && static_cast<uint32_t>(k) < capacity &&
        static_cast<uint32_t>(k) < stored) {
      next = at + load_u16(line_table + at_lines_lengths + 2 * k);
      end = lines.drawn_end(at, std::min(next, length));
    } else {
      const int32_t t = lines.line(at, last ? text_overflow : kplix_overflow_clip);
      if (t == 0) break;
      end = lines.drawn_end(at, at + t);
      next = lines.skip_after(at + t);
    }
    // A stored length of 0 would leave the following rows at the same offset.
    if (next <= at) return glue_error(invalid);
    const bool continues = next < length;
    const bool with_ellipsis = last && continues && text_overflow == kplix_overflow_ellipsis;
    // Rows wholly above the clip are not drawn, but the offset still moves past them.
    if (!clipped || ay + line_baseline + descent > s.clip_y0) {
      int32_t line_width = glue_text_width_range(graphics, family, static_cast<uint16_t>(size),
                                                 style, letter_spacing, at, end - at, length,
                                                 text, nullptr);
      // The ellipsis counts in the width so that middle and end anchors place the row together
      // with it.
      if (with_ellipsis) {
        line_width += glue_text_width(graphics, family, static_cast<uint16_t>(size), style,
                                      letter_spacing, 3, ellipsis, nullptr);
      }
      // lx is the row's left edge, or its right edge when the text runs right to left. For aw 100
      // and line_width 41, middle gives ax + 30 or ax + 70, and end gives ax + 59 or ax + 41.
      int32_t lx = right_to_left ? ax + aw : ax;
      if (text_anchor == kw_anchor_middle) {
        lx = right_to_left ? ax + (aw + line_width) / 2 : ax + (aw + 1 - line_width) / 2;
      } else if (text_anchor == kw_anchor_end) {
        lx = right_to_left ? ax + line_width : ax + aw - line_width;
      }
      // The returned run is negative for right-to-left text, so lx + run is the far end of the row
      // in both directions.
      const int32_t run = graphics_draw_text_range(graphics, lx, ay + line_baseline, colour, bright,
                                                   family, static_cast<uint16_t>(size), style,
                                                   letter_spacing, at, end - at, length, text);
      if (with_ellipsis) {
        static_cast<void>(graphics_draw_text(graphics, lx + run, ay + line_baseline, colour,
                                             bright, family, static_cast<uint16_t>(size), style,
                                             letter_spacing, 3, ellipsis));
      }
    }
    at = next;
  }
  return 0;
}
