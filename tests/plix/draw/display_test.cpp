// The drawing context: value resolution, the state stack, pens, layers, flags and hit lists.

#include <gtest/gtest.h>

#include <string>

#include "plix/draw/display.h"
#include "plix/model/numbers.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

// Markers for 16-bit style values: unset leaves the choice to the current state, inherit combines
// with it. unset_colour also serves as an unset coordinate in the calls below.
constexpr int16_t unset16 = static_cast<int16_t>(0x8000);
constexpr int16_t inherit16 = static_cast<int16_t>(0xC000);
constexpr uint32_t unset_colour = 0x80000000u;

PlixCoord px(int32_t pixels) { return make_length(pixels, 0, false); }
// Relative lengths are measured from the pen, so rel(0) means "where the last shape ended" and is
// not the same as px(0).
PlixCoord rel(int32_t pixels) { return make_length(pixels, 0, true); }
PlixCoord pc(int32_t percent) { return make_length(0, percent, false); }

class DrawingContextTest : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    make_graphics();
    // The context must be current before display_reset, and the graphics must exist before the
    // display is fetched, so the order of these steps matters.
    m_gl = std::make_unique<sdl::GlContextGuard>(host_display());
    d = display();
    ASSERT_EQ(display_reset(d), 0);
  }
  void TearDown() override {
    // Released before the base class takes down what it was made from.
    m_gl.reset();
    RenderHarness::TearDown();
  }
  // Looks the state up at each call, because a push or pop makes another one current; a reference
  // kept across either would show the wrong state.
  PlixDrawState& state() { return display_state(d); }

  std::unique_ptr<sdl::GlContextGuard> m_gl;
  PlixDisplay* d = nullptr;
};

TEST_F(DrawingContextTest, CoordinatesResolvePixelsAndPercentages) {
  EXPECT_EQ(resolve_coord(px(12), 200), 12);
  // Half of 201 is 100.5 and gives 100, and -15.5 below gives -15, so fractions are dropped
  // towards zero. Pixels and percent add up: 10% of 99 less 3 is 6. An unset coordinate counts as
  // 0.
  EXPECT_EQ(resolve_coord(pc(50), 201), 100);
  EXPECT_EQ(resolve_coord(make_length(-3, 10, false), 99), 6);
  EXPECT_EQ(resolve_coord(pc(-50), 31), -15);
  EXPECT_EQ(resolve_coord(unset_colour, 100), 0);
  EXPECT_TRUE(coord_relative(rel(0)));
  EXPECT_FALSE(coord_relative(unset_colour));
}

TEST_F(DrawingContextTest, PaintColoursResolveAgainstTheState) {
  struct Case {
    const char* name;
    uint8_t visibility;
    int16_t opacity;
    uint32_t fill;
    int16_t fill_opacity;
    uint32_t expected;
  };
  // Opacities are in 256ths, and the two multiply: 128 gives 255 × 128 / 256 = 127, or 0x7F, and a
  // second 128 gives 0x3F. Values above 256 are cut to opaque. A hidden shape keeps its colour
  // with alpha 0, while fill none clears the colour too.
  const Case cases[] = {
      {"all unset: the state's black, opaque", 0x80, unset16, unset_colour, unset16, 0xFF000000u},
      {"a colour", 0x80, unset16, 0x00FF8000u, unset16, 0xFFFF8000u},
      {"half opacity", 0x80, 128, 0x0000FFu, unset16, 0x7F0000FFu},
      {"half of half", 0x80, 128, 0x0000FFu, 128, 0x3F0000FFu},
      {"hidden", 0, unset16, 0x0000FFu, unset16, 0x000000FFu},
      {"fill none", 0x80, unset16, 0xE0000000u, unset16, 0x00000000u},
      {"opacity over 1", 0x80, 512, 0x0000FFu, unset16, 0xFF0000FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_paint_colour(d, c.visibility, c.opacity, c.fill, c.fill_opacity),
              c.expected);
  }
  // Inherit squares the state's opacity.
  ASSERT_EQ(draw_push(d), 0);
  // Styles the pushed state only, so the pop at the end brings back the former black. Inheriting
  // 128 on top of 128 gives a quarter, alpha 0x3F, and the unset fill takes this green.
  ASSERT_EQ(draw_set_style(d, 0x80, 0x80, unset16, 128, 0x00FF00u, unset16), 0);
  EXPECT_EQ(resolve_paint_colour(d, 0x80, inherit16, unset_colour, unset16), 0x3F00FF00u);
  // In hit-test mode every colour is opaque white, hidden or not.
  d->mode |= kplix_mode_hit_test;
  EXPECT_EQ(resolve_paint_colour(d, 0, unset16, 0xE0000000u, unset16), 0xFFFFFFFFu);
  // The bit was set by hand in the display and not through the stack, so it is also cleared by
  // hand.
  d->mode &= static_cast<uint8_t>(~kplix_mode_hit_test);
  ASSERT_EQ(draw_pop(d), 0);
}

TEST_F(DrawingContextTest, BrightnessOnlyDarkens) {
  // Unset means full brightness. Factors are limited to the range from 0 to kplix_one, so 0x20000
  // cannot brighten and -5 ends at 0.
  EXPECT_EQ(effective_brightness(d, kplix_factor_unset), kplix_one);
  EXPECT_EQ(effective_brightness(d, 0x20000), kplix_one);
  EXPECT_EQ(effective_brightness(d, 0x8000), 0x8000);
  EXPECT_EQ(effective_brightness(d, -5), 0);
  state().brightness = 0x8000;
  // Inherit multiplies the state's factor by itself: half of half is 0x4000.
  EXPECT_EQ(effective_brightness(d, kplix_factor_inherit), 0x4000);
}

TEST_F(DrawingContextTest, TextStyleKeywordsSetTheirBits) {
  EXPECT_EQ(resolve_text_style(d, kplix_weight_bold, kplix_decoration_underline, kplix_writing_rl),
            kplix_style_bold | kplix_style_underline | kplix_style_rtl);
  state().text_style = kplix_style_bold | kplix_style_underline | kplix_style_rtl;
  // Light replaces bold, since a text has one weight; 0xE0 is none and removes the underline; 0x80
  // is unset and keeps the state's right-to-left bit. The next call reverses the roles of
  // decoration and direction.
  EXPECT_EQ(resolve_text_style(d, kplix_weight_light, 0xE0, 0x80),
            kplix_style_light | kplix_style_rtl);
  EXPECT_EQ(resolve_text_style(d, kplix_weight_regular, 0x80, kplix_writing_lr),
            kplix_style_underline);
}

TEST_F(DrawingContextTest, TheStackHoldsSixteenStatesAndStaysBalanced) {
  // The reset already provides state 0, so 15 pushes fill all sixteen places.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(draw_push(d), 0) << i;
  EXPECT_EQ(draw_push(d), 22);  // the 17th state
  // The refused push still counts in the depth. A caller therefore pops after every push, whatever
  // it returned, or the stack loses its balance.
  EXPECT_EQ(d->depth_index, 16);
  // Meanwhile operations act on state 0, and style edits are refused.
  EXPECT_EQ(draw_set_style(d, 0x80, 0x80, unset16, unset16, 0x00FF00u, unset16), 22);
  EXPECT_EQ(draw_add_layer(d, 3), 22);
  // Sixteen pops: one for the refused push and fifteen for the real ones. Only the next has
  // nothing to undo and fails.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(draw_pop(d), 0) << i;
  EXPECT_EQ(draw_pop(d), 22);
  // The graphics keep a matrix stack of their own, which has to end level with this one.
  EXPECT_EQ(graphics()->modelview_depth, 0);
  EXPECT_EQ(draw_set_layer_pass(d, -1), 22);
  EXPECT_EQ(draw_set_layer_pass(d, 2), 0);
}

TEST_F(DrawingContextTest, AMirroringScaleTurnsTheFrontFaceUntilItsPop) {
  ASSERT_EQ(draw_push(d), 0);
  // A negative factor on one axis reverses the winding of each shape, so the front face has to
  // turn as well or culling would pick the wrong side.
  ASSERT_EQ(draw_scale(d, -kplix_one, kplix_one, kplix_factor_unset), 0);
  EXPECT_EQ(state().front_face, 2);
  GLint face = 0;
  // The value in the state is not enough: the front face is also a setting of the GL context,
  // which the pop must put back.
  sdl::gl().glGetIntegerv(GL_FRONT_FACE, &face);
  EXPECT_EQ(face, GL_CW);
  ASSERT_EQ(draw_pop(d), 0);
  EXPECT_EQ(state().front_face, 1);
  sdl::gl().glGetIntegerv(GL_FRONT_FACE, &face);
  EXPECT_EQ(face, GL_CCW);
}

// Pens: consecutive relative rectangles continue at the previous one's far corner; a shape
// whose display is none leaves the pen; a line with equal ends draws nothing but moves it.
TEST_F(DrawingContextTest, ShapesMoveThePen) {
  ASSERT_EQ(draw_rect(d, unset16, px(5), px(6), 0, 0, px(10), px(20), 0x80, 0x80, unset16, unset16,
                      unset_colour, unset16),
            0);
  // The far corner is 5 + 10 and 6 + 20. The relative rectangle that follows starts there and adds
  // 4 each way, ending at 19, 30.
  EXPECT_EQ(state().pen_x, 15);
  EXPECT_EQ(state().pen_y, 26);
  ASSERT_EQ(draw_rect(d, unset16, rel(0), rel(0), 0, 0, px(4), px(4), 0x80, 0x80, unset16,
                      unset16, unset_colour, unset16),
            0);
  EXPECT_EQ(state().pen_x, 19);
  EXPECT_EQ(state().pen_y, 30);
  ASSERT_EQ(draw_rect(d, unset16, px(0), px(0), 0, 0, px(4), px(4), 0xE0, 0x80, unset16, unset16,
                      unset_colour, unset16),
            0);
  // Had the hidden rectangle counted, its absolute position would have moved the pen to 4.
  EXPECT_EQ(state().pen_x, 19);
  ASSERT_EQ(draw_line(d, unset16, px(7), px(8), px(7), px(8), unset_colour, kplix_cap_butt, 0x80,
                      0x80, unset16, unset16, unset_colour, unset16),
            0);
  EXPECT_EQ(state().pen_x, 7);
  EXPECT_EQ(state().pen_y, 8);
  ASSERT_EQ(draw_circle(d, unset16, px(10), px(10), px(-3), 0x80, 0x80, unset16, unset16,
                        unset_colour, unset16),
            0);
  // A circle leaves the pen at its centre, here even with a negative radius.
  EXPECT_EQ(state().pen_x, 10);
}

// A corner radius above half the side is limited to half of it.
TEST_F(DrawingContextTest, RectangleRadiiAreLimitedToHalfTheSide) {
  const Frame limited = draw([](PlixGraphics*, PlixDisplay* display) {
    // Asks for radii of 40 on a box 50 wide and 30 high; in this call the radii come before the
    // size.
    draw_rect(display, unset16, px(0), px(0), px(40), px(40), px(50), px(30), 0x80, 0x80, unset16,
              unset16, 0xFFFFFFu, unset16);
  });
  // Radius 25 × 15: the middle of the top edge is lit, its corner area is not.
  EXPECT_TRUE(near_rgb(limited, 25, 0, 0xFFFFFF));
  // Seen from the corner ellipse's centre at 25, 15, this pixel lies at about (24/25)² + (14/15)²
  // = 1.8, outside the curve.
  EXPECT_TRUE(near_rgb(limited, 1, 1, 0x000000));
  // Here the sum is (22/25)² + (1/15)², about 0.78, so the pixel is inside and lit.
  EXPECT_TRUE(near_rgb(limited, 3, 14, 0xFFFFFF));
}

TEST_F(DrawingContextTest, FlagsSwitchOnlyWhatChanges) {
  ASSERT_EQ(draw_push(d), 0);
  // The result holds the bits that were switched, not those that are on: 12 the first time, then 0
  // because 8 is set already. Bit 8 also drives the display's mask mode.
  EXPECT_EQ(draw_enable_flags(d, 8 | 4), 12u);
  EXPECT_EQ(draw_enable_flags(d, 8), 0u);
  EXPECT_NE(d->mode & kplix_mode_mask, 0);
  ASSERT_EQ(draw_push(d), 0);
  EXPECT_EQ(draw_disable_flags(d, 8), 8u);
  EXPECT_EQ(d->mode & kplix_mode_mask, 0);
  // The pop switches the outer state's flag on again.
  ASSERT_EQ(draw_pop(d), 0);
  EXPECT_NE(d->mode & kplix_mode_mask, 0);
  EXPECT_EQ(draw_enable_flags(d, 0x8000), 0u);  // no meaningful bit: nothing
  // Clears the flags although the call is named enable, and returns the 12 it switched off.
  EXPECT_EQ(draw_enable_flags(d, 0xE000), 12u);  // none: everything off
  EXPECT_EQ(state().render_flags, 0);
  EXPECT_EQ(draw_disable_flags(d, 0xE000), 0u);
  ASSERT_EQ(draw_pop(d), 0);
}

TEST_F(DrawingContextTest, LayersFilterShapesExceptInSurfaceAndMaskPasses) {
  ASSERT_EQ(draw_set_layer_pass(d, 0), 0);
  // In pass 0, shapes with no layer and with a negative one are drawn; in pass 2 a shape needs
  // layer 2 or one added to the state, as layer 1 is below.
  EXPECT_TRUE(display_layer_drawn(d, unset16));
  EXPECT_TRUE(display_layer_drawn(d, -1));
  EXPECT_FALSE(display_layer_drawn(d, 2));
  ASSERT_EQ(draw_set_layer_pass(d, 2), 0);
  EXPECT_TRUE(display_layer_drawn(d, 2));
  EXPECT_FALSE(display_layer_drawn(d, -1));
  ASSERT_EQ(draw_push(d), 0);
  ASSERT_EQ(draw_add_layer(d, 1), 0);
  EXPECT_TRUE(display_layer_drawn(d, 1));
  d->mode |= kplix_mode_surface;
  // Layer 7 is neither the pass nor added, so only the surface mode lets it through.
  EXPECT_TRUE(display_layer_drawn(d, 7));
  d->mode &= static_cast<uint8_t>(~kplix_mode_surface);
  ASSERT_EQ(draw_pop(d), 0);
}

TEST_F(DrawingContextTest, HitListsAnswerFromTheTopmostAndOverflowToTheDefault) {
  for (int hits : {3, 31}) {
    SCOPED_TRACE(hits);
    // Starts a new list each time round, so hits of the first run do not count in the second. The
    // point 10, 10 lies inside each of the rectangles.
    ASSERT_EQ(display_begin_hit_test(d, 10, 10), 0);
    for (int i = 0; i < hits; ++i) {
      // The id has to be set before the shape, because a hit is recorded under the id current at
      // that moment.
      ASSERT_EQ(draw_set_hit_id(d, static_cast<ElementOffset>(100 + i)), 0);
      ASSERT_EQ(draw_rect(d, unset16, px(0), px(0), 0, 0, px(40), px(40), 0x80, 0x80, unset16,
                          unset16, unset_colour, unset16),
                0);
    }
    EXPECT_EQ(display_end_hit_test(d), hits == 3 ? 0 : 22);
    if (hits == 3) {
      // Index 0 is the last shape drawn, id 102, and index 2 the first, id 100. Index 3 is past
      // the end and gives the caller's default 7.
      EXPECT_EQ(display_get_hit(d, 0, 7), 102u);
      EXPECT_EQ(display_get_hit(d, 2, 7), 100u);
      EXPECT_EQ(display_get_hit(d, 3, 7), 7u);
    } else {
      // After an overflow no partial list is offered: even index 0 gives the default.
      EXPECT_EQ(display_get_hit(d, 0, 7), 7u);
    }
  }
}

// A clip rectangle culls boxes that do not overlap it; boxes inside a display-covering
// clip are not clipped in the graphics at all.
TEST_F(DrawingContextTest, BoxesAreCulledAgainstClipAndDisplay) {
  ASSERT_EQ(draw_push(d), 0);
  // This box covers the display exactly, so clipping in the graphics would change nothing and
  // stays off until the smaller box below needs it.
  ASSERT_EQ(draw_set_box(d, px(0), px(0), px(width), px(height), 0), 0);
  EXPECT_EQ(graphics()->clip_enabled, 0u);
  ASSERT_EQ(draw_push(d), 0);
  ASSERT_EQ(draw_set_box(d, px(10), px(10), px(20), px(10), 0), 0);
  EXPECT_EQ(graphics()->clip_enabled, 1u);
  EXPECT_EQ(display_box_culled(d, px(25), px(0), px(5), px(5)), 1);
  EXPECT_EQ(display_box_culled(d, px(15), px(5), px(5), px(5)), 0);
  ASSERT_EQ(draw_pop(d), 0);
  EXPECT_EQ(graphics()->clip_enabled, 0u);
  // With the inner clip popped, the box is culled for starting beyond the display's right edge.
  EXPECT_EQ(display_box_culled(d, px(width + 1), px(0), px(5), px(5)), 1);
  ASSERT_EQ(draw_pop(d), 0);
}

}  // namespace
}  // namespace zv::plix::test
