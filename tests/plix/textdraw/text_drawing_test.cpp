/*
 * Draws text into small frames and checks where its pixels land, how far the pen advances and what
 * the fit caches and line tables keep. Most tests draw through the harness, reduce the frame to
 * the box of its lit pixels and compare that box with the pen, the returned advance or the
 * element's box. Some also compare the frame with a second drawing or a stored golden image. The
 * size search is checked without a display, through a made-up measuring function, and markup
 * handling through views loaded by the loop. The fonts have to be started before the graphics are
 * made, because the graphics create their font state then.
 */
#include "plix/textdraw/text_drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plix/dispatch/text_attributes.h"
#include "plix/font/font_manager.h"
#include "plix/i18n/line_fit.h"
#include "plix/i18n/text_glue.h"
#include "plix/textdraw/text_areas.h"
#include "plix/model/byte_order.h"
#include "plix/model/line_table.h"
#include "plix/model/numbers.h"
#include "plix/model/tree_queries.h"
#include "support/plix/font_install.h"
#include "support/plix/render_harness.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {
namespace {

// The bit pattern 0x8000, which is -32768 as a signed short. It is passed for those short
// arguments of a text area that are left unset.
constexpr int16_t short_unset_rows = static_cast<int16_t>(0x8000);

// The size search on a text whose width is ten pixels a point of size.
TEST(TextSize, SearchFindsTheLargestFittingSizeInSteps) {
  // Sizes are tried from the largest down in steps. With 285 pixels, 40, 36 and 32 are too wide at
  // 400, 360 and 320, and 28 fits at 280. From 41 in steps of 3 the sizes run 41, 38, 35, 32, 29,
  // 26, 23, and 23 is the first within 233. A width equal to the space available still fits.
  struct Case {
    const char* name;
    int32_t available;
    int32_t size, min, step;
    int32_t expected;
  };
  const Case cases[] = {
      {"fits from 28 down", 285, 40, 20, 4, 28},
      {"fits at the size", 400, 40, 20, 4, 40},
      {"a minimum of 0 never shrinks", 285, 40, 0, 4, 40},
      {"a step of 0 counts as 4", 285, 40, 20, 0, 28},
      {"nothing fits: the minimum", 50, 40, 20, 4, 20},
      {"exactly the available width", 300, 40, 10, 5, 30},
      {"odd sizes bisected", 233, 41, 11, 3, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int measured = 0;
    // The advance is two more than the width, so a result that mixes the two up is caught.
    const MeasureAtSize measure = [&](int32_t size, int32_t* width, int32_t* advance) {
      ++measured;
      *width = size * 10;
      *advance = size * 10 + 2;
    };
    const FittedSize fitted = search_text_size(measure, c.available, c.size, c.min, c.step);
    EXPECT_EQ(fitted.size, c.expected);
    // Width and advance must belong to the size returned, not to the last size measured. This
    // holds even where the text does not fit, as at the minimum of 20 with a width of 200 in a
    // space of 50.
    EXPECT_EQ(fitted.width, c.expected * 10);
    EXPECT_EQ(fitted.advance, c.expected * 10 + 2);
    // Limits how often the text is measured. The longest range here, 41 down to 11 in steps of 3,
    // has eleven sizes, so measuring every one of them would go over the limit.
    EXPECT_LE(measured, 8);
  }
}

// The harness's display with two deployed faces.
class TextDrawing : public RenderHarness {
 protected:
  // A fatal failure inside a helper only returns from that helper, so it is tested for here before
  // graphics are made on fonts that did not start.
  void SetUp() override {
    RenderHarness::SetUp();
    m_fonts.start(m_root);
    if (HasFatalFailure()) return;
    make_graphics(0);
    ASSERT_NE(graphics()->font_state, nullptr) << "the graphics made their font state";
  }
  // The harness goes down first and the fonts stop after it, the reverse of the order in SetUp.
  void TearDown() override {
    RenderHarness::TearDown();
    m_fonts.stop();
  }

  // The box of lit pixels (any channel above 96), or an empty box.
  struct Ink {
    // The lower bounds start beyond any frame and the upper ones below zero, so the first lit
    // pixel sets all four. The box includes its edges: a single lit pixel at (5, 7) gives x0 = x1
    // = 5 and y0 = y1 = 7.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
  };
  static Ink ink_of(const Frame& f) {
    Ink ink;
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const uint8_t* p = f.at(x, y);
        // Faint edge pixels are left out, so the box can be slightly smaller than the glyphs' full
        // coverage. That is why some checks below allow a few pixels.
        if (std::max({p[0], p[1], p[2]}) <= 96) continue;
        ink.x0 = std::min<int>(ink.x0, x);
        ink.x1 = std::max<int>(ink.x1, x);
        ink.y0 = std::min<int>(ink.y0, y);
        ink.y1 = std::max<int>(ink.y1, y);
      }
    }
    return ink;
  }

  // Counts pixels whose colours are more than the tolerance of 4 apart. The size is taken from the
  // first frame, so both must be equally large.
  static int differing_pixels(const Frame& a, const Frame& b) {
    int differing = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
      for (uint32_t x = 0; x < a.width; ++x) differing += !near_rgb(a, x, y, b.rgb(x, y), 4);
    }
    return differing;
  }

  // Draws the pieces one after another in white, each where the last one's advance ends;
  // the total advance.
  static int32_t draw_pieces(PlixGraphics* g, int32_t x, int32_t y, uint16_t size,
                             int32_t letter_spacing, const std::vector<std::string>& pieces) {
    // Each piece is a run of its own, so no kerning applies between the last letter of one and the
    // first of the next.
    int32_t pen = x;
    for (const std::string& piece : pieces) {
      pen += graphics_draw_text(g, pen, y, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", size, 0,
                                letter_spacing, static_cast<int32_t>(piece.size()), piece.data());
    }
    return pen - x;
  }

  FontInstall m_fonts;
};

// Once registered, the view language asks the font manager whether a family can be selected.
TEST_F(TextDrawing, FamiliesAreSelectableOnlyWhenTheFontManagerHasThem) {
  // Asks through the hook that the view language uses, not the font manager directly, so the
  // registration is checked as well.
  const auto selectable = render_hooks().font_family_selectable;
  ASSERT_NE(selectable, nullptr);
  EXPECT_TRUE(selectable(nullptr, "Open Sans", 32));
  EXPECT_TRUE(selectable(nullptr, "OpenSans-Bold", 32));
  EXPECT_TRUE(selectable(nullptr, "System-Regular", 32)) << "an alias of the language";
  EXPECT_FALSE(selectable(nullptr, "Comic Sans", 32));
}

// Views loaded through the loop with the font manager installed.
class LoadedTextView : public RenderHarness {
 protected:
  // Makes no graphics here, unlike the fixture above: its test loads a view through start instead.
  void SetUp() override {
    RenderHarness::SetUp();
    m_fonts.start(m_root);
  }
  void TearDown() override {
    RenderHarness::TearDown();
    m_fonts.stop();
  }
  FontInstall m_fonts;
};

// A family the font manager lacks is refused where the markup names it, with the file, line
// and element; the element keeps the family it inherits, and the rest of the view loads.
TEST_F(LoadedTextView, AnUnknownFamilyInMarkupIsReportedAndNotStored) {
  // Has to exist before the view is loaded, as the message is printed during loading.
  StderrCapture capture;
  ASSERT_EQ(start("<svg id='root' width='64' height='48' font-family='OpenSans-Regular'>\n"
                  "<text id='known' font-family='OpenSans-Bold'>a</text>\n"
                  "<text id='unknown' font-family='Comic Sans'>b</text>\n"
                  "</svg>\n"),
            0);
  const std::string printed = capture.text();
  ASSERT_NE(top(), nullptr) << "the view still loads";
  EXPECT_NE(printed.find(":3: Error 22 Invalid font 'Comic Sans' in unknown"), std::string::npos)
      << printed;
  // Reported once only, even though the family is also looked up after loading.
  EXPECT_EQ(count_of(printed, "Invalid font"), 1) << printed;
  const ElementOffset known = find_element(top(), 0, 0, 0, 0, "known");
  const ElementOffset unknown = find_element(top(), 0, 0, 0, 0, "unknown");
  ASSERT_NE(known, no_element);
  ASSERT_NE(unknown, no_element);
  EXPECT_STREQ(get_font_family(top(), known), "OpenSans-Bold");
  EXPECT_STREQ(get_font_family(top(), unknown), "OpenSans-Regular");
}

TEST_F(TextDrawing, ARunDrawsItsGlyphsFromThePenAndReturnsItsAdvance) {
  int32_t run = 0;
  int32_t measured_advance = 0;
  const Frame frame = draw([&](PlixGraphics* g, PlixDisplay*) {
    // Measured with the same face, size and spacing as the run drawn next, so the two advances
    // must agree exactly.
    glue_text_width(g, "OpenSans-Regular", 20, 0, 0, 3, "Hxl", &measured_advance);
    run = graphics_draw_text(g, 6, 30, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", 20, 0, 0, 3,
                             "Hxl");
  });
  EXPECT_EQ(run, measured_advance);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  // The ink must lie between the pen and the pen plus the advance, and at most the font size above
  // the baseline. None of the letters H, x and l goes below the baseline, so row 30 is the lower
  // limit.
  EXPECT_GE(ink.x0, 6);
  EXPECT_LE(ink.x1, 6 + run);
  EXPECT_GE(ink.y0, 30 - 20);
  EXPECT_LE(ink.y1, 30);
  expect_golden(frame, "text_run");
}

// A run against the same letters drawn another way: kerning pulls a pair together, letter
// spacing pushes each letter after the first apart, and zero-width code points and a soft
// hyphen inside the run draw nothing and take no room.
TEST_F(TextDrawing, RunsAreKernedSpacedAndSkipInvisibleCodePoints) {
  // For WiderBy the difference is exact. Narrower checks only the direction, since the amount of
  // kerning belongs to the font, and does not use the number in its case.
  enum class Relation { Same, WiderBy, Narrower };
  struct Case {
    const char* name;
    std::string run;
    int32_t letter_spacing;
    std::vector<std::string> reference;  // drawn piece by piece, without spacing
    Relation relation;
    int32_t by;
    const char* golden;
  };
  // Spacing of 6 over three letters gives two gaps, hence 12. The literals are split after the
  // escapes because a following b or c would be read as another hex digit.
  const Case cases[] = {
      {"a kerned pair", "AV", 0, {"A", "V"}, Relation::Narrower, 0, "text_kerned_pair"},
      {"letter spacing", "abc", 6, {"abc"}, Relation::WiderBy, 12, "text_letter_spacing"},
      {"zero-width space and joiner", "a\xE2\x80\x8B" "b\xE2\x80\x8D" "c", 0, {"abc"},
       Relation::Same, 0, "text_zero_width"},
      {"soft hyphen inside the run", "ab\xC2\xAD" "c", 0, {"abc"}, Relation::Same, 0,
       "text_soft_hyphen"},
  };
  constexpr int32_t x = 4, baseline = 32;
  constexpr uint16_t size = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t run = 0, reference = 0;
    const Frame drawn = draw([&](PlixGraphics* g, PlixDisplay*) {
      run = graphics_draw_text(g, x, baseline, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", size, 0,
                               c.letter_spacing, static_cast<int32_t>(c.run.size()), c.run.data());
    });
    const Frame expected = draw([&](PlixGraphics* g, PlixDisplay*) {
      // The reference is always drawn without spacing, so any difference comes from the run
      // itself.
      reference = draw_pieces(g, x, baseline, size, 0, c.reference);
    });
    const Ink ink = ink_of(drawn), reference_ink = ink_of(expected);
    ASSERT_FALSE(ink.empty());
    ASSERT_FALSE(reference_ink.empty());
    // Whatever happens between the letters, the left edge and the height of the ink must stay the
    // same; only the right edge may move.
    EXPECT_EQ(ink.x0, reference_ink.x0) << "the first letter stays at the pen";
    EXPECT_EQ(ink.y0, reference_ink.y0);
    EXPECT_EQ(ink.y1, reference_ink.y1);
    switch (c.relation) {
      case Relation::Same:
        EXPECT_EQ(run, reference);
        EXPECT_EQ(differing_pixels(drawn, expected), 0);
        break;
      case Relation::WiderBy:
        EXPECT_EQ(run, reference + c.by) << "no spacing after the last letter";
        EXPECT_EQ(ink.x1, reference_ink.x1 + c.by);
        break;
      case Relation::Narrower:
        EXPECT_LT(run, reference);
        // The right edge moves by exactly as much as the advance shrinks, so the second letter was
        // shifted as a whole and not cut.
        EXPECT_EQ(ink.x1 - reference_ink.x1, run - reference) << "the second letter moved in";
        break;
    }
    expect_golden(drawn, c.golden);
  }
}

// The run ends at its length, or at the first sequence that is cut or not UTF-8: what comes
// before is drawn as the shorter run would be, nothing after it.
TEST_F(TextDrawing, ARunStopsAtItsLengthAndAtABadSequence) {
  // The length counts bytes, not characters. Three bytes of "abécd" end after the first byte of
  // the é, so that sequence is incomplete and only "ab" is drawn.
  struct Case {
    const char* name;
    std::string bytes;
    int32_t length;
    const char* drawn_as;
  };
  // The NUL case is built with an explicit size, because a plain literal would end the string at
  // the NUL and leave nothing behind it to check.
  const Case cases[] = {
      {"the length", "abcd", 2, "ab"},
      {"a stray continuation byte", "ab\x80" "cd", 5, "ab"},
      {"a byte that never starts a sequence", "ab\xFF" "cd", 5, "ab"},
      {"a sequence cut by the length", "ab\xC3\xA9" "cd", 3, "ab"},
      {"a lead byte without its continuation", "ab\xE2" "cd", 5, "ab"},
      {"an encoded surrogate", "ab\xED\xA0\x80" "cd", 7, "ab"},
      {"an overlong encoding", "ab\xC1\x81" "cd", 6, "ab"},
      {"a NUL", std::string("ab\0cd", 5), 5, "ab"},
      {"a bad first byte", "\x80" "abcd", 5, ""},
  };
  constexpr int32_t x = 4, baseline = 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shorter = c.drawn_as;
    int32_t run = -1, reference = -1;
    const Frame drawn = draw([&](PlixGraphics* g, PlixDisplay*) {
      run = graphics_draw_text(g, x, baseline, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", 24, 0, 0,
                               c.length, c.bytes.data());
    });
    const Frame expected = draw([&](PlixGraphics* g, PlixDisplay*) {
      reference = graphics_draw_text(g, x, baseline, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", 24,
                                     0, 0, static_cast<int32_t>(shorter.size()), shorter.data());
    });
    EXPECT_EQ(run, reference);
    EXPECT_EQ(differing_pixels(drawn, expected), 0);
    // Two blank frames would also count as equal, so this makes sure that ink is present wherever
    // letters are expected, and absent where the first byte is already bad.
    EXPECT_EQ(ink_of(drawn).empty(), shorter.empty());
  }
}

TEST_F(TextDrawing, RightToLeftRunsGoLeftwardsAndUnderlineStartsAtTheirLeftEnd) {
  int32_t run = 0;
  const Frame frame = draw([&](PlixGraphics* g, PlixDisplay*) {
    // The pen starts near the right edge, at 58, and the run goes left from there, which makes the
    // returned advance negative.
    run = graphics_draw_text(g, 58, 24, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", 16,
                             kplix_font_right_to_left | kplix_font_underline, 0, 3, "abc");
  });
  ASSERT_LT(run, 0);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  // The run covers 58 + run up to 58, with one pixel of slack at its left end.
  EXPECT_GE(ink.x0, 58 + run - 1);
  EXPECT_LE(ink.x1, 58);
  // The underline: one row of solid pixels two below the baseline, over the run's width.
  int lit = 0;
  for (int x = 58 + run; x < 58; ++x) lit += near_rgb(frame, static_cast<uint32_t>(x), 26, 0xFFFFFF, 40);
  // The negated advance is the underline's width; up to two of its pixels may miss the colour
  // tolerance.
  EXPECT_GE(lit, -run - 2);
  // The two calls after this are refused with 22: one for the flag value 32, the other for null
  // graphics.
  StderrCapture quiet;
  EXPECT_EQ(graphics_draw_text(graphics(), 0, 0, 0, 0, "OpenSans-Regular", 16, 32, 0, 1, "a"), 22);
  EXPECT_EQ(graphics_draw_text(nullptr, 0, 0, 0, 0, "OpenSans-Regular", 16, 0, 0, 1, "a"), 22);
}

TEST_F(TextDrawing, ATextElementAnchoredAtItsEndEndsThereAndMovesThePen) {
  // All three values start unset, so the drawing has to measure the text and fill them in.
  PlixTextFit fit{text_fit_unset, text_fit_unset, text_fit_unset};
  int32_t pen_x = 0;
  const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
    static_cast<void>(draw_text_element(d, 0, 60, 30, kplix_coord_unset, kplix_coord_unset,
                                        kplix_keyword_unset, kplix_visibility_visible, 0x100,
                                        0x100, 0xFFFFFF, 0x100, "OpenSans-Regular", 20,
                                        text_fit_unset, text_fit_unset, kplix_weight_regular,
                                        kplix_keyword_unset, 0, kplix_keyword_unset,
                                        kw_anchor_end, kplix_writing_lr, &fit, 3, "Abc"));
    // The pen is read inside the callback, while the display is still being drawn.
    pen_x = display_state(d).pen_x;
  });
  EXPECT_EQ(fit.size, 20) << "the fit cache is filled";
  EXPECT_GT(fit.advance_width, 0);
  // Anchored at its end, the text covers 60 minus its advance up to 60. The pen is left at the
  // start of that stretch, not at the anchor.
  EXPECT_EQ(pen_x, 60 - fit.advance_width);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.x1, 60);
  EXPECT_GE(ink.x0, 60 - fit.advance_width - 1);
}

TEST_F(TextDrawing, AnElementTooWideShrinksThenEndsInAnEllipsis) {
  PlixTextFit fit{text_fit_unset, text_fit_unset, text_fit_unset};
  const std::string text = "Wonderful";
  const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
    // The box is 40 pixels wide from x = 2. The size may go from 24 to 20 to 16, in steps of 4
    // with 16 as the minimum.
    static_cast<void>(draw_text_element(d, 0, 2, 30, 40, kplix_coord_unset, kplix_keyword_unset,
                                        kplix_visibility_visible, 0x100, 0x100, 0xFFFFFF, 0x100,
                                        "OpenSans-Regular", 24, 16, 4, kplix_weight_regular,
                                        kplix_keyword_unset, 0, kplix_overflow_ellipsis,
                                        kplix_keyword_unset, kplix_writing_lr, &fit,
                                        static_cast<int32_t>(text.size()), text.data()));
  });
  EXPECT_EQ(fit.size, 16) << "shrunk to the minimum, still too wide";
  // The cached width is that of the whole text at size 16, not of the part that is drawn, so it
  // can be larger than the box.
  EXPECT_GT(fit.width, 40);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.x1, 2 + 40 + 1) << "cut, with the ellipsis inside the box";
  expect_golden(frame, "text_ellipsis");
}

TEST_F(TextDrawing, LinesOfATextAreaAreKeptInItsTableWhileTheBoxStays) {
  // The table needs the size computed for its number of lines and has to be initialised before the
  // first fitting.
  std::vector<uint8_t> table(line_table_size(4), 0);
  line_table_init(table.data(), 4);
  const std::string text = "a\n\nb";
  PlixLineFitting fitted{};
  static_cast<void>(draw([&](PlixGraphics*, PlixDisplay* d) {
    fitted = fit_text_lines(d, 40, 60, "OpenSans-Regular", 12, 0, 0, kplix_overflow_clip, 13, 4,
                            17, short_unset_rows, static_cast<int32_t>(text.size()), text.data(),
                            table.data());
  }));
  EXPECT_EQ(load_u16(table.data() + at_lines_stored), 3);
  EXPECT_EQ(load_u16(table.data() + at_lines_lengths), 2);
  EXPECT_EQ(load_u16(table.data() + at_lines_lengths + 2), 1) << "the empty middle line";
  EXPECT_EQ(load_u16(table.data() + at_lines_lengths + 4), 1);
  EXPECT_EQ(fitted.characters, 4);
  // The first line takes 13 + 4 and each of the two further lines adds 17, which gives 51.
  EXPECT_EQ(fitted.height, 13 + 4 + 2 * 17);
  // The same box reads the table; a box one pixel wider fits again.
  store_u16(table.data() + at_lines_height, 999);
  static_cast<void>(draw([&](PlixGraphics*, PlixDisplay* d) {
    fitted = fit_text_lines(d, 40, 60, "OpenSans-Regular", 12, 0, 0, kplix_overflow_clip, 13, 4,
                            17, short_unset_rows, static_cast<int32_t>(text.size()), text.data(),
                            table.data());
    // The planted 999 comes back, which proves that the second call with the same box read the
    // table instead of measuring again.
    EXPECT_EQ(fitted.height, 999);
    fitted = fit_text_lines(d, 41, 60, "OpenSans-Regular", 12, 0, 0, kplix_overflow_clip, 13, 4,
                            17, short_unset_rows, static_cast<int32_t>(text.size()), text.data(),
                            table.data());
  }));
  // Fitting anew has replaced the planted height.
  EXPECT_EQ(fitted.height, 13 + 4 + 2 * 17);
  // The table starts with a key made from the box, its height plus 131 times its width: 60 + 131 *
  // 41 = 5431. For the width of 40 it was 5300, so the wider box no longer matched.
  EXPECT_EQ(load_u32(table.data()), 60u + 131u * 41);
}

TEST_F(TextDrawing, ATextAreaOfTwoRowsEndsItsSecondInAnEllipsis) {
  const std::string text = "Two rows of text that go on and on";
  // There is room for three lines while the area is limited to two rows, so the row limit and not
  // the table ends the text.
  std::vector<uint8_t> table(line_table_size(3), 0);
  line_table_init(table.data(), 3);
  int status = -1;
  const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
    status = draw_text_area(d, 0, 2, 2, 60, 44, kplix_keyword_unset, kplix_visibility_visible,
                            0x100, 0x100, 0xFFFFFF, 0x100, "OpenSans-Regular", 13,
                            kplix_weight_regular, kplix_keyword_unset, 0,
                            kplix_overflow_ellipsis, kplix_keyword_unset, kplix_keyword_unset,
                            kplix_writing_lr, short_unset_rows, short_unset_rows, 2,
                            static_cast<int32_t>(text.size()), text.data(), table.data());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(load_u16(table.data() + at_lines_stored), 2);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.x0, 2);
  // The box runs from 2 to 62, so the ellipsis has to fit inside the second row instead of
  // following it.
  EXPECT_LE(ink.x1, 62);
  expect_golden(frame, "text_area_rows");
}

TEST_F(TextDrawing, ARightToLeftTextAreaLineStartsAtTheBoxsRightEdge) {
  const std::string text = "abc";
  // No line table is passed here: the lines can be fitted and drawn without one being kept.
  const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
    static_cast<void>(draw_text_area(d, 0, 4, 4, 50, 30, kplix_keyword_unset,
                                     kplix_visibility_visible, 0x100, 0x100, 0xFFFFFF, 0x100,
                                     "OpenSans-Regular", 14, kplix_weight_regular,
                                     kplix_keyword_unset, 0, kplix_overflow_clip,
                                     kplix_keyword_unset, kplix_keyword_unset, kplix_writing_rl,
                                     short_unset_rows, short_unset_rows, short_unset_rows,
                                     static_cast<int32_t>(text.size()), text.data(), nullptr));
  });
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.x1, 54);
  // The box ends at 4 + 50 = 54, and up to four pixels are allowed for the last glyph's side
  // bearing and faint edge.
  EXPECT_GE(ink.x1, 50) << "its right end at the box's right edge";
}

// Display-align places the block of lines at the top, the middle or the bottom of the box;
// text-anchor places each line across it.
TEST_F(TextDrawing, TextAreaLinesAreAlignedInTheirBox) {
  // A case without a golden image is checked by the position of its ink alone.
  struct Case {
    const char* name;
    uint8_t align, anchor;
    const char* golden;
  };
  const Case cases[] = {
      {"top, start", kplix_keyword_unset, kplix_keyword_unset, nullptr},
      {"middle, middle", kplix_align_center, kw_anchor_middle, "text_area_centred"},
      {"bottom, end", kplix_align_after, kw_anchor_end, nullptr},
  };
  const std::string text = "Hi";
  constexpr int box_x = 4, box_y = 4, box_w = 56, box_h = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
      static_cast<void>(draw_text_area(d, 0, box_x, box_y, box_w, box_h, kplix_keyword_unset,
                                       kplix_visibility_visible, 0x100, 0x100, 0xFFFFFF, 0x100,
                                       "OpenSans-Regular", 12, kplix_weight_regular,
                                       kplix_keyword_unset, 0, kplix_overflow_clip, c.anchor,
                                       c.align, kplix_writing_lr, short_unset_rows,
                                       short_unset_rows, short_unset_rows,
                                       static_cast<int32_t>(text.size()), text.data(), nullptr));
    });
    const Ink ink = ink_of(frame);
    ASSERT_FALSE(ink.empty());
    const int centre_x = (ink.x0 + ink.x1) / 2, centre_y = (ink.y0 + ink.y1) / 2;
    if (c.align == kplix_align_center) {
      // The alignment centres the line, not its ink. "Hi" has nothing below the baseline, so its
      // ink sits a little off the middle and gets more slack than the horizontal check.
      EXPECT_NEAR(centre_y, box_y + box_h / 2, 4);
    } else if (c.align == kplix_align_after) {
      EXPECT_GE(ink.y1, box_y + box_h - 8) << "the line's descent ends at the box's bottom";
      EXPECT_LT(ink.y1, box_y + box_h);
    } else {
      EXPECT_LE(ink.y0, box_y + 8);
      EXPECT_GE(ink.y0, box_y);
    }
    if (c.anchor == kw_anchor_middle) {
      EXPECT_NEAR(centre_x, box_x + box_w / 2, 2);
    } else if (c.anchor == kw_anchor_end) {
      // The right edge of the box is at 4 + 56 = 60, so the last lit column must lie between 57
      // and 60.
      EXPECT_GE(ink.x1, box_x + box_w - 3);
      EXPECT_LT(ink.x1, box_x + box_w + 1);
    } else {
      EXPECT_LE(ink.x0, box_x + 3);
      EXPECT_GE(ink.x0, box_x);
    }
    if (c.golden != nullptr) expect_golden(frame, c.golden);
  }
}

// A text area inside a clipping box draws only what lies in the box: lines above and below it
// are passed over, a line across its edge is cut at the edge.
TEST_F(TextDrawing, TextAreaLinesOutsideTheClipAreNotDrawn) {
  const std::string text = "one\ntwo\nthree\nfour\nfive";
  constexpr int clip_y = 25, clip_h = 18;
  const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
    // The clipping box is set between a push and a pop, so it applies to this text area alone.
    ASSERT_EQ(draw_push(d), 0);
    ASSERT_EQ(draw_set_box(d, 0, make_length(clip_y, 0, false), make_length(64, 0, false),
                           make_length(clip_h, 0, false), 0),
              0);
    // Positions inside the box count from its corner. Starting 25 rows above it puts the first
    // line at the top of the display, so that lines fall above, across and below the 18 visible
    // rows.
    static_cast<void>(draw_text_area(d, 0, 4, make_length(-clip_y, 0, false), 56, 80,
                                     kplix_keyword_unset, kplix_visibility_visible, 0x100, 0x100,
                                     0xFFFFFF, 0x100, "OpenSans-Regular", 12,
                                     kplix_weight_regular, kplix_keyword_unset, 0,
                                     kplix_overflow_clip, kplix_keyword_unset,
                                     kplix_keyword_unset, kplix_writing_lr, short_unset_rows,
                                     short_unset_rows, short_unset_rows,
                                     static_cast<int32_t>(text.size()), text.data(), nullptr));
    ASSERT_EQ(draw_pop(d), 0);
  });
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty()) << "the lines across the box are drawn";
  // The clip covers rows 25 to 42; ink outside them would mean that a line was drawn without being
  // cut.
  EXPECT_GE(ink.y0, clip_y);
  EXPECT_LT(ink.y1, clip_y + clip_h);
  // The second line reaches above the box and the third below it: both are cut at its edges.
  EXPECT_LE(ink.y0, clip_y + 1);
  // The lowest ink must reach row 41 or 42, so the third line is really cut at the edge and not
  // left out whole.
  EXPECT_GE(ink.y1, clip_y + clip_h - 2);
  expect_golden(frame, "text_area_clipped");
}

}  // namespace
}  // namespace zv::plix::test
