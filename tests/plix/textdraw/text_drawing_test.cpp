#include "plix/textdraw/text_drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "plix/font/font_manager.h"
#include "plix/i18n/line_fit.h"
#include "plix/i18n/text_glue.h"
#include "plix/textdraw/text_areas.h"
#include "plix/model/byte_order.h"
#include "plix/model/line_table.h"
#include "support/plix/render_harness.h"
#include "support/runtime_tree.h"

namespace zv::plix::test {
namespace {

constexpr int16_t short_unset_rows = static_cast<int16_t>(0x8000);

// The size search on a text whose width is ten pixels a point of size.
TEST(TextSize, SearchFindsTheLargestFittingSizeInSteps) {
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
    const MeasureAtSize measure = [&](int32_t size, int32_t* width, int32_t* advance) {
      ++measured;
      *width = size * 10;
      *advance = size * 10 + 2;
    };
    const FittedSize fitted = search_text_size(measure, c.available, c.size, c.min, c.step);
    EXPECT_EQ(fitted.size, c.expected);
    EXPECT_EQ(fitted.width, c.expected * 10);
    EXPECT_EQ(fitted.advance, c.expected * 10 + 2);
    EXPECT_LE(measured, 8);
  }
}

// The harness's display with two deployed faces and a font manager of the test's own.
class TextDrawing : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    const std::filesystem::path fonts = std::filesystem::path(m_root) / "Resources/fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"OpenSans-Regular.ttf", "OpenSans-Bold.ttf"}) {
      std::filesystem::copy_file(zv::test::runtime_tree_path() + "/Resources/fonts/" + file,
                                 fonts / file);
    }
    m_fonts = std::make_unique<FontManager>(FontManagerOptions{kzv_font_pool_size_default, s_files});
    m_install = std::make_unique<FontManager::Install>(*m_fonts);
    ASSERT_EQ(Zv_Gui_FontInit(), 0);
    ASSERT_EQ(Zv_Gui_FontSetLanguage(0x656E7573), 0);
    make_graphics(0);
    ASSERT_NE(graphics()->font_state, nullptr) << "the graphics made their font state";
  }
  void TearDown() override {
    RenderHarness::TearDown();
    m_install.reset();
    m_fonts.reset();
  }

  // The box of lit pixels (any channel above 96), or an empty box.
  struct Ink {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
  };
  static Ink ink_of(const Frame& f) {
    Ink ink;
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const uint8_t* p = f.at(x, y);
        if (std::max({p[0], p[1], p[2]}) <= 96) continue;
        ink.x0 = std::min<int>(ink.x0, x);
        ink.x1 = std::max<int>(ink.x1, x);
        ink.y0 = std::min<int>(ink.y0, y);
        ink.y1 = std::max<int>(ink.y1, y);
      }
    }
    return ink;
  }

  static inline const char* const s_files[] = {"./Resources/fonts/OpenSans-Bold.ttf",
                                               "./Resources/fonts/OpenSans-Regular.ttf"};
  std::unique_ptr<FontManager> m_fonts;
  std::unique_ptr<FontManager::Install> m_install;
};

// Once registered, the view language asks the font manager whether a family can be selected.
TEST_F(TextDrawing, FamiliesAreSelectableOnlyWhenTheFontManagerHasThem) {
  const auto selectable = render_hooks().font_family_selectable;
  ASSERT_NE(selectable, nullptr);
  EXPECT_TRUE(selectable(nullptr, "Open Sans", 32));
  EXPECT_TRUE(selectable(nullptr, "OpenSans-Bold", 32));
  EXPECT_TRUE(selectable(nullptr, "System-Regular", 32)) << "an alias of the language";
  EXPECT_FALSE(selectable(nullptr, "Comic Sans", 32));
}

TEST_F(TextDrawing, ARunDrawsItsGlyphsFromThePenAndReturnsItsAdvance) {
  int32_t run = 0;
  int32_t measured_advance = 0;
  const Frame frame = draw([&](PlixGraphics* g, PlixDisplay*) {
    glue_text_width(g, "OpenSans-Regular", 20, 0, 0, 3, "Hxl", &measured_advance);
    run = graphics_draw_text(g, 6, 30, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", 20, 0, 0, 3,
                             "Hxl");
  });
  EXPECT_EQ(run, measured_advance);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.x0, 6);
  EXPECT_LE(ink.x1, 6 + run);
  EXPECT_GE(ink.y0, 30 - 20);
  EXPECT_LE(ink.y1, 30);
  expect_golden(frame, "text_run");
}

TEST_F(TextDrawing, RightToLeftRunsGoLeftwardsAndUnderlineStartsAtTheirLeftEnd) {
  int32_t run = 0;
  const Frame frame = draw([&](PlixGraphics* g, PlixDisplay*) {
    run = graphics_draw_text(g, 58, 24, 0xFFFFFFFFu, 0x10000, "OpenSans-Regular", 16,
                             kplix_font_right_to_left | kplix_font_underline, 0, 3, "abc");
  });
  ASSERT_LT(run, 0);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.x0, 58 + run - 1);
  EXPECT_LE(ink.x1, 58);
  // The underline: one row of solid pixels two below the baseline, over the run's width.
  int lit = 0;
  for (int x = 58 + run; x < 58; ++x) lit += near_rgb(frame, static_cast<uint32_t>(x), 26, 0xFFFFFF, 40);
  EXPECT_GE(lit, -run - 2);
  StderrCapture quiet;
  EXPECT_EQ(graphics_draw_text(graphics(), 0, 0, 0, 0, "OpenSans-Regular", 16, 32, 0, 1, "a"), 22);
  EXPECT_EQ(graphics_draw_text(nullptr, 0, 0, 0, 0, "OpenSans-Regular", 16, 0, 0, 1, "a"), 22);
}

TEST_F(TextDrawing, ATextElementAnchoredAtItsEndEndsThereAndMovesThePen) {
  PlixTextFit fit{text_fit_unset, text_fit_unset, text_fit_unset};
  int32_t pen_x = 0;
  const Frame frame = draw([&](PlixGraphics*, PlixDisplay* d) {
    static_cast<void>(draw_text_element(d, 0, 60, 30, kplix_coord_unset, kplix_coord_unset,
                                        kplix_keyword_unset, kplix_visibility_visible, 0x100,
                                        0x100, 0xFFFFFF, 0x100, "OpenSans-Regular", 20,
                                        text_fit_unset, text_fit_unset, kplix_weight_regular,
                                        kplix_keyword_unset, 0, kplix_keyword_unset,
                                        kw_anchor_end, kplix_writing_lr, &fit, 3, "Abc"));
    pen_x = display_state(d).pen_x;
  });
  EXPECT_EQ(fit.size, 20) << "the fit cache is filled";
  EXPECT_GT(fit.advance_width, 0);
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
    static_cast<void>(draw_text_element(d, 0, 2, 30, 40, kplix_coord_unset, kplix_keyword_unset,
                                        kplix_visibility_visible, 0x100, 0x100, 0xFFFFFF, 0x100,
                                        "OpenSans-Regular", 24, 16, 4, kplix_weight_regular,
                                        kplix_keyword_unset, 0, kplix_overflow_ellipsis,
                                        kplix_keyword_unset, kplix_writing_lr, &fit,
                                        static_cast<int32_t>(text.size()), text.data()));
  });
  EXPECT_EQ(fit.size, 16) << "shrunk to the minimum, still too wide";
  EXPECT_GT(fit.width, 40);
  const Ink ink = ink_of(frame);
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.x1, 2 + 40 + 1) << "cut, with the ellipsis inside the box";
  expect_golden(frame, "text_ellipsis");
}

TEST_F(TextDrawing, LinesOfATextAreaAreKeptInItsTableWhileTheBoxStays) {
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
  EXPECT_EQ(fitted.height, 13 + 4 + 2 * 17);
  // The same box reads the table; a box one pixel wider fits again.
  store_u16(table.data() + at_lines_height, 999);
  static_cast<void>(draw([&](PlixGraphics*, PlixDisplay* d) {
    fitted = fit_text_lines(d, 40, 60, "OpenSans-Regular", 12, 0, 0, kplix_overflow_clip, 13, 4,
                            17, short_unset_rows, static_cast<int32_t>(text.size()), text.data(),
                            table.data());
    EXPECT_EQ(fitted.height, 999);
    fitted = fit_text_lines(d, 41, 60, "OpenSans-Regular", 12, 0, 0, kplix_overflow_clip, 13, 4,
                            17, short_unset_rows, static_cast<int32_t>(text.size()), text.data(),
                            table.data());
  }));
  EXPECT_EQ(fitted.height, 13 + 4 + 2 * 17);
  EXPECT_EQ(load_u32(table.data()), 60u + 131u * 41);
}

TEST_F(TextDrawing, ATextAreaOfTwoRowsEndsItsSecondInAnEllipsis) {
  const std::string text = "Two rows of text that go on and on";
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
  EXPECT_LE(ink.x1, 62);
  expect_golden(frame, "text_area_rows");
}

TEST_F(TextDrawing, ARightToLeftTextAreaLineStartsAtTheBoxsRightEdge) {
  const std::string text = "abc";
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
  EXPECT_GE(ink.x1, 50) << "its right end at the box's right edge";
}

}  // namespace
}  // namespace zv::plix::test
