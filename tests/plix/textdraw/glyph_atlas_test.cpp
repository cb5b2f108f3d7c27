#include "plix/gfx/glyph_atlas.h"

#include <gtest/gtest.h>

#include <string>

#include "plix/font/glyph_cache.h"
#include "plix/i18n/text_glue.h"
#include "plix/textdraw/text_drawing.h"
#include "support/plix/font_install.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

constexpr const char* const faces[] = {"./Resources/fonts/OpenSans-Regular.ttf",
                                       "./Resources/fonts/OpenSans-Bold.ttf",
                                       "./Resources/fonts/NotoColorEmoji.ttf"};

// Letters with an emoji among them (from the English fallback face, a colour bitmap), and
// "fj" whose ink overlaps.
constexpr const char mixed_run[] = "Wafj\xF0\x9F\x98\x80" "bq";

class GlyphAtlas : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    m_fonts.start(m_root, faces);
    if (HasFatalFailure()) return;
    make_graphics(0);
    ASSERT_NE(graphics()->font_state, nullptr);
  }
  void TearDown() override {
    RenderHarness::TearDown();
    m_fonts.stop();
  }

  // The font state remade for a glyph cache of that many places.
  void remake_font_state(uint32_t places) {
    ASSERT_EQ(glue_font_deinit(graphics()), 0);
    m_app.ui_framework.glyph_cache_capacity = places;
    ASSERT_EQ(glue_font_init(graphics()), 0);
  }

  // The cached glyph of a code point in a family at a size (null when there is none).
  static const FontGlyph* glyph_of(PlixGraphics* g, const char* family, uint16_t size,
                                   uint32_t code_point) {
    const int16_t id = glue_font_select(g, family, size, 0);
    float scale = 1.0f;
    return id != 0 ? font_draw_glyph(g->font_state, id, code_point, &scale) : nullptr;
  }

  // The glyph as the atlas takes it, at the place the glyph cache gave it.
  static AtlasGlyph atlas_glyph(const FontGlyph& glyph, const GlyphPlace& place) {
    return AtlasGlyph{place.place,        place.places,
                      PlixGlyphTag{place.code_point, place.face_key, place.pixel_size},
                      glyph.pixel_format, glyph.width,  glyph.rows,
                      glyph.data_size,    glyph.data};
  }

  static int differing_pixels(const Frame& a, const Frame& b) {
    int differing = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
      differing += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
                   a.rgba[i + 2] != b.rgba[i + 2];
    }
    return differing;
  }

  FontInstall m_fonts;
};

// The atlas draws the pixels the bitmap drawer draws from a glyph's own texture: outline
// glyphs through the alpha program, colour glyphs through the image program, at their size,
// stretched, and under a model-view transform.
TEST_F(GlyphAtlas, GlyphsLookAsTheBitmapDrawerDrawsThem) {
  struct Case {
    const char* name;
    const char* family;
    uint16_t size;
    uint32_t code_point;
    int32_t x, y;
    float stretch;
    int32_t scale;  // 16.16 model-view scale
  };
  const Case cases[] = {
      {"outline glyph", "OpenSans-Regular", 20, 'g', 7, 5, 1.0f, kplix_one},
      {"bold glyph at an odd size", "OpenSans-Bold", 31, 'W', 3, 9, 1.0f, kplix_one},
      {"colour glyph", "NotoColorEmoji", 24, 0x1F600, 20, 10, 1.0f, kplix_one},
      {"colour glyph stretched", "NotoColorEmoji", 16, 0x1F600, 5, 4, 2.5f, kplix_one},
      {"outline glyph stretched", "OpenSans-Regular", 13, 'a', 2, 3, 1.5f, kplix_one},
      {"under a scale", "OpenSans-Regular", 20, 'k', 4, 2, 1.0f, 0x18000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t atlas_result = -1;
    const auto drawn = [&](bool atlas) {
      return draw([&](PlixGraphics* g, PlixDisplay*) {
        const FontGlyph* glyph = glyph_of(g, c.family, c.size, c.code_point);
        ASSERT_NE(glyph, nullptr);
        const auto w = static_cast<int32_t>(c.stretch * glyph->width + 0.5f);
        const auto h = static_cast<int32_t>(c.stretch * glyph->rows + 0.5f);
        ASSERT_EQ(graphics_push_matrix(g), 0);
        ASSERT_EQ(graphics_scale(g, c.scale, c.scale, kplix_one), 0);
        if (atlas) {
          GlyphPlace place{};
          ASSERT_TRUE(glyph_cache_place(*g->font_state->glyph_cache, glyph, &place));
          const AtlasGlyph a = atlas_glyph(*glyph, place);
          atlas_result = static_cast<int32_t>(
              draw_atlas_glyph(*g, a, c.x, c.y, w, h, 0xFF40C0FFu, kplix_one));
        } else {
          ASSERT_EQ(draw_bitmap(g, c.x, c.y, w, h, 0xFF40C0FFu, kplix_one, -1, 0,
                                glyph->pixel_format, 0, 0, 0, 0, 0, glyph->width, glyph->rows,
                                glyph->data_size, glyph->data),
                    0);
        }
        ASSERT_EQ(graphics_pop_matrix(g), 0);
      });
    };
    const Frame alone = drawn(false);
    const Frame from_atlas = drawn(true);
    EXPECT_EQ(atlas_result, static_cast<int32_t>(AtlasDraw::Drawn));
    EXPECT_EQ(differing_pixels(alone, from_atlas), 0);
    // Magnified (the window shows the display at four times its size), the atlas samples
    // through the nearest filter alone, and the pixels are the bitmap drawer's all the same.
    EXPECT_EQ(graphics()->glyph_atlas.min_filter, GL_NEAREST);
  }
}

// A glyph that may show less than about three window pixels a texel keeps the linear filter for
// minification: it must be drawn as before, through whichever filter the driver picks.
TEST_F(GlyphAtlas, AGlyphThatMayBeShrunkKeepsTheLinearFilter) {
  struct Case {
    const char* name;
    int32_t scale;  // 16.16 model-view scale
    GLint min_filter;
  };
  const Case cases[] = {
      {"four window pixels a texel", kplix_one, GL_NEAREST},
      {"three", 0xC000, GL_NEAREST},
      {"two", 0x8000, GL_LINEAR},
      {"one", 0x4000, GL_LINEAR},
      {"half a window pixel a texel", 0x2000, GL_LINEAR},
      {"magnified again after a shrunk one", 0x18000, GL_NEAREST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw([&](PlixGraphics* g, PlixDisplay*) {
      const FontGlyph* glyph = glyph_of(g, "OpenSans-Regular", 30, 'k');
      ASSERT_NE(glyph, nullptr);
      GlyphPlace place{};
      ASSERT_TRUE(glyph_cache_place(*g->font_state->glyph_cache, glyph, &place));
      const AtlasGlyph a = atlas_glyph(*glyph, place);
      ASSERT_EQ(graphics_push_matrix(g), 0);
      ASSERT_EQ(graphics_scale(g, c.scale, c.scale, kplix_one), 0);
      EXPECT_EQ(draw_atlas_glyph(*g, a, 4, 4, glyph->width, glyph->rows, 0xFFFFFFFFu, kplix_one),
                AtlasDraw::Drawn);
      ASSERT_EQ(graphics_pop_matrix(g), 0);
    });
    EXPECT_EQ(graphics()->glyph_atlas.min_filter, c.min_filter);
  }
}

// A glyph cache of two places hands each place to a new glyph several times within one run:
// the quads that read a cell are drawn before another glyph is uploaded over it, so the run
// looks as it does from a roomy cache (and as the bitmap drawer drew it, the golden).
TEST_F(GlyphAtlas, AGlyphTakingOverACellMidRunLeavesEarlierQuadsIntact) {
  const auto run = [&] {
    return draw([&](PlixGraphics* g, PlixDisplay*) {
      EXPECT_GT(graphics_draw_text(g, 1, 30, 0xFFFFFFFFu, kplix_one, "OpenSans-Regular", 13, 0,
                                   0, static_cast<int32_t>(sizeof mixed_run - 1), mixed_run),
                0);
    });
  };
  const Frame roomy = run();
  expect_golden(roomy, "atlas_mixed_run");
  remake_font_state(2);
  const Frame tight = run();
  EXPECT_EQ(graphics()->glyph_atlas.places, 2u);
  EXPECT_EQ(differing_pixels(roomy, tight), 0);
  // Warm: the same run again, every glyph from the cells the last run left.
  EXPECT_EQ(differing_pixels(roomy, run()), 0);
}

// Glyphs too large for a cell are drawn by the bitmap drawer, in their place in the run.
TEST_F(GlyphAtlas, GlyphsLargerThanACellAreDrawnWithoutTheAtlas) {
  const Frame frame = draw([&](PlixGraphics* g, PlixDisplay*) {
    const FontGlyph* glyph = glyph_of(g, "OpenSans-Bold", 190, 'I');
    ASSERT_NE(glyph, nullptr);
    ASSERT_GT(glyph->rows, glyph_atlas_max_cell);
    GlyphPlace place{};
    ASSERT_TRUE(glyph_cache_place(*g->font_state->glyph_cache, glyph, &place));
    const AtlasGlyph a = atlas_glyph(*glyph, place);
    EXPECT_EQ(draw_atlas_glyph(*g, a, 0, 0, 10, 10, 0xFFFFFFFFu, kplix_one),
              AtlasDraw::NotTaken);
    // The stem over the display's centre.
    const int32_t x = 32 - glyph->left - glyph->width / 2;
    EXPECT_GT(graphics_draw_text(g, x, 150, 0xFFFFFFFFu, kplix_one, "OpenSans-Bold", 190, 0, 0,
                                 1, "I"),
              0);
  });
  EXPECT_TRUE(near_rgb(frame, 32, 24, 0xFFFFFF, 8));
}

}  // namespace
}  // namespace zv::plix::test
