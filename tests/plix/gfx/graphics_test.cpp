// The GL graphics on a real offscreen context: static buffers, shapes, arcs, gradients,
// clears, surfaces, hit tests, the shader failure path, the model-view stack, the matrix
// functions and the screenshot writer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "host/sdl/gl_functions.h"
#include "plix/gfx/gl_matrix.h"
#include "plix/gfx/gl_shaders.h"
#include "plix/gfx/graphics.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFF0000FFu;  // 0xAABBGGRR

class PlixGraphicsTest : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    make_graphics();
  }
};

// Face culling is on: a buffer wound the wrong way would draw nothing.
TEST_F(PlixGraphicsTest, EveryStaticBufferDrawsFacingTheViewer) {
  struct Case {
    const char* name;
    std::function<void(PlixGraphics*)> draw;
    uint32_t x, y;
  };
  const uint8_t pixels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                              255, 255, 255, 255, 255, 255, 255, 255};
  const Case cases[] = {
      {"quad", [](PlixGraphics* g) { graphics_fill_rect(g, 8, 8, 0, 0, 16, 16, white, kplix_one); },
       16, 16},
      {"rounded rectangle",
       [](PlixGraphics* g) { graphics_fill_rect(g, 8, 8, 4, 4, 16, 16, white, kplix_one); }, 16,
       16},
      {"disc", [](PlixGraphics* g) { graphics_fill_circle(g, 32, 24, 10, white, kplix_one); }, 32,
       24},
      {"ring",
       [](PlixGraphics* g) { graphics_arc(g, 12, 4, 40, 40, 6, 0, 360, white, kplix_one); }, 32,
       6},
      {"texture quad",
       [&](PlixGraphics* g) {
         draw_bitmap(g, 40, 24, 16, 16, white, kplix_one, -1, 0, 0x208888, 0, 0, 0, 0, 0, 2, 2,
                     sizeof pixels, pixels);
       },
       48, 32},
      {"butt line",
       [](PlixGraphics* g) { graphics_line(g, 4, 40, 60, 40, 4, kplix_cap_butt, white, kplix_one); },
       30, 40},
      {"round line",
       [](PlixGraphics* g) { graphics_line(g, 4, 40, 60, 40, 4, kplix_cap_round, white, kplix_one); },
       30, 40},
      {"gradient",
       [](PlixGraphics* g) {
         graphics_gradient_rect(g, 8, 8, 16, 16, white, kplix_one, kplix_gradient_linear, 0, 0, 16,
                                0, white, white, white, white);
       },
       16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame f = draw([&](PlixGraphics* g, PlixDisplay*) { c.draw(g); });
    EXPECT_TRUE(near_rgb(f, c.x, c.y, 0xFFFFFF)) << hex(f.rgb(c.x, c.y));
    EXPECT_TRUE(near_rgb(f, 0, 47, 0x000000)) << hex(f.rgb(0, 47));
  }
}

// The rounded rectangle's corners follow quarter ellipses of the radii.
TEST_F(PlixGraphicsTest, RoundedCornersAreCutOut) {
  const Frame f = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_fill_rect(g, 8, 8, 12, 12, 40, 32, white, kplix_one);
  });
  EXPECT_TRUE(near_rgb(f, 9, 9, 0x000000)) << hex(f.rgb(9, 9));
  EXPECT_TRUE(near_rgb(f, 46, 38, 0x000000)) << hex(f.rgb(46, 38));
  EXPECT_TRUE(near_rgb(f, 8, 24, 0xFFFFFF)) << hex(f.rgb(8, 24));
  EXPECT_TRUE(near_rgb(f, 28, 8, 0xFFFFFF)) << hex(f.rgb(28, 8));
  EXPECT_TRUE(near_rgb(f, 12, 12, 0xFFFFFF)) << hex(f.rgb(12, 12));
}

// Angle 0 is 12 o'clock and angles grow clockwise; a negative sweep starts earlier.
TEST_F(PlixGraphicsTest, ArcSweepsCoverTheirClockSectors) {
  struct Case {
    int32_t start, sweep;
    bool upper_right, upper_left, lower_right;
  };
  const Case cases[] = {{0, 90, true, false, false},
                        {0, -90, false, true, false},
                        {90, 90, false, false, true},
                        {0, 360, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.sweep));
    const Frame f = draw([&](PlixGraphics* g, PlixDisplay*) {
      graphics_arc(g, 12, 4, 40, 40, 6, c.start, c.sweep, white, kplix_one);
    });
    // Points on the band at 1:30, 10:30 and 4:30 (radius 17 from the centre (32, 24)).
    const auto lit = [&](int dx, int dy) { return near_rgb(f, 32 + dx, 24 + dy, 0xFFFFFF, 8); };
    EXPECT_EQ(lit(12, -12), c.upper_right);
    EXPECT_EQ(lit(-12, -12), c.upper_left);
    EXPECT_EQ(lit(12, 12), c.lower_right);
  }
}

TEST_F(PlixGraphicsTest, ArcIndexRangesRunFromTwelveOClock) {
  struct Case {
    int32_t start, sweep, first, count;
  };
  const Case cases[] = {{0, 90, 540, 182}, {270, 90, 360, 182}, {90, 720, 0, 1442},
                        {-90, 10, 360, 22}};
  for (const Case& c : cases) {
    int32_t first = 0;
    int32_t count = 0;
    arc_index_range(c.start, c.sweep, &first, &count);
    EXPECT_EQ(first, c.first) << c.start;
    EXPECT_EQ(count, c.count) << c.start;
  }
  // A sweep of 1000 degrees is limited to two turns: the whole index list, 1442 of 2160.
  EXPECT_EQ(graphics()->buffers[kplix_buffer_ring].index_count, 2160);
}

// A stroke of 50 is drawn as 32 on an arc, as 50 on a gradient arc.
TEST_F(PlixGraphicsTest, ArcStrokeIsLimitedButGradientArcStrokeIsNot) {
  // A circle of radius 50 about (32, 24); a point 10 pixels from the centre lies inside a
  // band of 50 but not inside one of 32.
  const Frame arc = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_arc(g, -18, -26, 100, 100, 50, 0, 360, white, kplix_one);
  });
  EXPECT_TRUE(near_rgb(arc, 42, 24, 0x000000)) << hex(arc.rgb(42, 24));
  EXPECT_TRUE(near_rgb(arc, 62, 24, 0xFFFFFF)) << hex(arc.rgb(62, 24));
  const Frame gradient = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_gradient_arc(g, -18, -26, 100, 100, 50, 0, 360, white, kplix_one,
                          kplix_gradient_linear, 0, 0, 100, 0, red, red, red, red);
  });
  EXPECT_TRUE(near_rgb(gradient, 42, 24, 0xFF0000)) << hex(gradient.rgb(42, 24));
}

// The linear fraction divides by the distance between the points: with the second point at
// half the width the ramp reaches its end colour only at the far edge.
TEST_F(PlixGraphicsTest, LinearGradientToHalfWidthRampsToTheFarEdge) {
  const Frame f = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_gradient_rect(g, 0, 0, 64, 48, white, kplix_one, kplix_gradient_linear, 0, 0, 32, 0,
                           0xFF000000u, white, 0, 0);
  });
  const auto grey = [&](uint32_t x) { return static_cast<int>(f.at(x, 10)[0]); };
  EXPECT_NEAR(grey(0), 0, 3);
  EXPECT_NEAR(grey(16), 64, 4);
  EXPECT_NEAR(grey(32), 128, 4);
  EXPECT_NEAR(grey(63), 251, 4);
}

TEST_F(PlixGraphicsTest, DegenerateGradientsAndTransparentClearsDrawNothing) {
  struct Case {
    const char* name;
    std::function<void(PlixGraphics*)> draw;
  };
  const Case cases[] = {
      {"linear, points coincide",
       [](PlixGraphics* g) {
         graphics_gradient_rect(g, 0, 0, 64, 48, white, kplix_one, kplix_gradient_linear, 10, 10,
                                10, 10, white, white, white, white);
       }},
      {"radial, gy1 = gy2",
       [](PlixGraphics* g) {
         graphics_gradient_rect(g, 0, 0, 64, 48, white, kplix_one, kplix_gradient_radial, 10, 20,
                                40, 20, white, white, white, white);
       }},
      {"clear 0x00FFFFFF", [](PlixGraphics* g) { graphics_clear(g, 0x00FFFFFFu); }},
      {"circle of radius 0", [](PlixGraphics* g) { graphics_fill_circle(g, 30, 30, 0, white, kplix_one); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame f = draw([&](PlixGraphics* g, PlixDisplay*) { c.draw(g); });
    EXPECT_TRUE(near_rgb(f, 32, 24, 0x000000)) << hex(f.rgb(32, 24));
  }
}

TEST_F(PlixGraphicsTest, RoundCapsKeepTheLineWithinItsEnds) {
  float corners[8];
  line_corners(10, 20, 50, 20, 8, kplix_cap_round, false, corners);
  EXPECT_FLOAT_EQ(corners[0], 14.0f);
  EXPECT_FLOAT_EQ(corners[2], 46.0f);
  line_corners(10, 20, 50, 20, 8, kplix_cap_butt, false, corners);
  EXPECT_FLOAT_EQ(corners[0], 10.0f);
  EXPECT_FLOAT_EQ(corners[2], 50.0f);
  // Drawn: the half discs end at the end points, not beyond.
  const Frame f = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_line(g, 10, 20, 50, 20, 8, kplix_cap_round, white, kplix_one);
  });
  EXPECT_TRUE(near_rgb(f, 11, 20, 0xFFFFFF, 60)) << hex(f.rgb(11, 20));
  EXPECT_TRUE(near_rgb(f, 8, 20, 0x000000)) << hex(f.rgb(8, 20));
  EXPECT_TRUE(near_rgb(f, 52, 20, 0x000000)) << hex(f.rgb(52, 20));
}

TEST_F(PlixGraphicsTest, SurfaceSlotsAreACacheOfTheLastEight) {
  PlixGraphics* g = graphics();
  int32_t ids[8];
  for (int32_t& id : ids) {
    id = graphics_new_slot(g, 10, 10);
    ASSERT_NE(id, kplix_no_surface);
  }
  EXPECT_EQ(graphics_new_slot(g, 10, 10), kplix_no_surface);  // the ninth
  for (int32_t id : ids) EXPECT_EQ(graphics_release_slot(g, id), 0);
  // Released at the end of a frame, acquired at the next: the same id while nothing else
  // allocated in between.
  EXPECT_EQ(graphics_acquire_slot(g, ids[3]), ids[3]);
  EXPECT_EQ(graphics_release_slot(g, ids[3]), 0);
  for (int i = 0; i < 8; ++i) {
    const int32_t other = graphics_new_slot(g, 10, 10);
    ASSERT_NE(other, kplix_no_surface);
    EXPECT_EQ(graphics_release_slot(g, other), 0);
  }
  EXPECT_EQ(graphics_acquire_slot(g, ids[3]), kplix_no_surface);
  EXPECT_EQ(graphics_release_slot(g, ids[3]), 22);
  EXPECT_EQ(graphics_set_target(g, ids[3], 0), 22);
  EXPECT_EQ(graphics_draw_slot(g, ids[3]), 22);
  EXPECT_EQ(graphics_acquire_slot(g, -1), kplix_no_surface);
}

TEST_F(PlixGraphicsTest, ASurfaceTakesEightTexelsPerDisplayPixel) {
  using GetLevel = void(APIENTRY*)(GLenum, GLint, GLenum, GLint*);
  const auto get_level =
      reinterpret_cast<GetLevel>(SDL_GL_GetProcAddress("glGetTexLevelParameteriv"));
  ASSERT_NE(get_level, nullptr);
  sdl::GlContextGuard gl(host_display());
  PlixGraphics* g = graphics();
  const int32_t id = graphics_new_slot(g, 100, 50);
  ASSERT_EQ(graphics_set_target(g, id, 1), 0);
  GLint texture_width = 0;
  GLint texture_height = 0;
  get_level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texture_width);
  get_level(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texture_height);
  EXPECT_EQ(texture_width, 800);
  EXPECT_EQ(texture_height, 400);
  GLint viewport[4] = {};
  sdl::gl().glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[1], 8 * (50 - height));
  EXPECT_EQ(viewport[2], 8 * width);
  EXPECT_EQ(viewport[3], 8 * height);
  EXPECT_EQ(graphics_set_target(g, -1, 0), 0);
  EXPECT_EQ(graphics_release_slot(g, id), 0);
}

// A surface drawn into and composited lands where it was drawn, its top at the top.
TEST_F(PlixGraphicsTest, ASurfaceCompositesItsContentUpright) {
  const Frame f = draw([](PlixGraphics* g, PlixDisplay*) {
    const int32_t id = graphics_new_slot(g, 40, 30);
    ASSERT_EQ(graphics_set_target(g, id, 1), 0);
    ASSERT_EQ(graphics_enable(g, kplix_flag_identity), 0);
    graphics_fill_rect(g, 0, 0, 0, 0, 40, 10, red, kplix_one);
    ASSERT_EQ(graphics_disable(g, kplix_flag_identity), 0);
    ASSERT_EQ(graphics_set_target(g, -1, 0), 0);
    ASSERT_EQ(graphics_translate(g, 10, 10, 0), 0);
    ASSERT_EQ(graphics_draw_slot(g, id), 0);
    ASSERT_EQ(graphics_release_slot(g, id), 0);
  });
  EXPECT_TRUE(near_rgb(f, 20, 12, 0xFF0000)) << hex(f.rgb(20, 12));
  EXPECT_TRUE(near_rgb(f, 20, 30, 0x000000)) << hex(f.rgb(20, 30));
  EXPECT_TRUE(near_rgb(f, 5, 12, 0x000000)) << hex(f.rgb(5, 12));
}

TEST_F(PlixGraphicsTest, TheThirtyFirstHitOverflowsTheList) {
  for (int hits : {30, 31}) {
    SCOPED_TRACE(hits);
    PlixGraphics* g = graphics();
    ASSERT_EQ(graphics_begin_hit_test(g, 20, 20), 0);
    for (int i = 0; i < hits; ++i) {
      ASSERT_EQ(graphics_set_hit_id(g, static_cast<ElementOffset>(100 + i)), 0);
      ASSERT_EQ(graphics_fill_rect(g, 0, 0, 0, 0, 40, 40, white, kplix_one), 0);
    }
    EXPECT_EQ(graphics_end_hit_test(g), hits == 30 ? 0 : 22);
    if (hits == 30) {
      EXPECT_EQ(g->hit_count, 30);
      EXPECT_EQ(g->hits[29], 129u);
    }
  }
}

// Hit polygons follow the model-view: a box rotated by 45° about its centre is hit at its
// tips and missed at its old corners.
TEST_F(PlixGraphicsTest, HitPolygonsFollowTheTransform) {
  PlixGraphics* g = graphics();
  const auto hit = [&](int x, int y) {
    EXPECT_EQ(graphics_begin_hit_test(g, x, y), 0);
    EXPECT_EQ(graphics_push_matrix(g), 0);
    EXPECT_EQ(graphics_translate(g, 32, 24, 0), 0);
    EXPECT_EQ(graphics_rotate(g, 45 * kplix_one, 0, 0, kplix_one), 0);
    EXPECT_EQ(graphics_set_hit_id(g, 8), 0);
    EXPECT_EQ(graphics_fill_rect(g, -10, -10, 0, 0, 20, 20, white, kplix_one), 0);
    EXPECT_EQ(graphics_pop_matrix(g), 0);
    EXPECT_EQ(graphics_end_hit_test(g), 0);
    return g->hit_count == 1;
  };
  EXPECT_TRUE(hit(32, 24 - 13));
  EXPECT_FALSE(hit(32 - 9, 24 - 9));
  EXPECT_TRUE(hit(32, 24));
}

// An upright box is hit within its edges only, whether or not it was culled first; a box
// culled under one matrix and filled under another is hit where the second puts it.
TEST_F(PlixGraphicsTest, UprightBoxesAreHitWithinTheirEdges) {
  PlixGraphics* g = graphics();
  struct Case {
    int x, y;
    bool cull_first;
    bool moved_between;
    bool hit;
  };
  // The box: (10, 8) to (30, 20), after a translation by (4, 2) from (14, 10) to (34, 22).
  const Case cases[] = {
      {15, 11, false, false, true},  {33, 21, false, false, true},  {35, 11, false, false, false},
      {15, 23, false, false, false}, {13, 11, false, false, false}, {15, 9, false, false, false},
      {20, 15, true, false, true},   {35, 15, true, false, false},  {20, 15, true, true, false},
      {45, 15, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) +
                 (c.cull_first ? " culled first" : "") + (c.moved_between ? ", moved" : ""));
    EXPECT_EQ(graphics_begin_hit_test(g, c.x, c.y), 0);
    EXPECT_EQ(graphics_push_matrix(g), 0);
    EXPECT_EQ(graphics_translate(g, 4, 2, 0), 0);
    if (c.cull_first) {
      EXPECT_EQ(graphics_rect_culled(g, 10, 8, 20, 12), 0);
    }
    if (c.moved_between) {
      EXPECT_EQ(graphics_translate(g, 20, 0, 0), 0);
    }
    EXPECT_EQ(graphics_set_hit_id(g, 8), 0);
    EXPECT_EQ(graphics_fill_rect(g, 10, 8, 0, 0, 20, 12, white, kplix_one), 0);
    EXPECT_EQ(graphics_pop_matrix(g), 0);
    EXPECT_EQ(graphics_end_hit_test(g), 0);
    EXPECT_EQ(g->hit_count == 1, c.hit);
  }
}

TEST_F(PlixGraphicsTest, AShaderThatFailsToCompileFailsTheCreation) {
  sdl::GlContextGuard gl(host_display());
  ShaderSet broken = builtin_shaders();
  broken[5].fragment = "void main() { gl_FragColor = vec4(undeclared); }\n";
  PlixContext* other = glue_create_context(nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(create_graphics_with(other, width, height, 16, 0, 0, broken), nullptr);
  EXPECT_EQ(context_get_graphics(other), nullptr);
  bool compile = false;
  bool log = false;
  for (const auto& m : m_hooks.messages) {
    compile = compile || m.text.find("Cannot compile shader") != std::string::npos;
    log = log || m.text.find("undeclared") != std::string::npos;
  }
  EXPECT_TRUE(compile);
  EXPECT_TRUE(log);
  EXPECT_EQ(glue_destroy_context(other), 0);
  EXPECT_EQ(create_graphics(m_context, width, height, 16, 0, 0, 1), nullptr);  // reserved
}

// A second context links nothing, and its end leaves the programs to the first, whose
// gradient then shows its own colours, not those the other context's draw left in the program.
TEST_F(PlixGraphicsTest, ContextsShareTheProgramsLinkedOnce) {
  SharedPrograms& shared = SharedPrograms::the();
  const uint32_t links = shared.links();
  EXPECT_EQ(links, 1u);
  {
    sdl::GlContextGuard gl(host_display());
    // Another app's context, as the harness makes its own.
    PlixContext* other = glue_create_context(&m_app);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(context_set_platform(other, &m_app), 0);
    PlixGraphics* second = create_graphics(other, width, height, 16, 0, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shared.links(), links);
    for (uint32_t n = 0; n < kplix_program_count; ++n) {
      EXPECT_EQ(second->programs[n].name, graphics()->programs[n].name) << n;
    }
    EXPECT_EQ(graphics_gradient_rect(second, 0, 0, 16, 16, white, kplix_one,
                                     kplix_gradient_linear, 0, 0, 16, 0, red, red, red, red),
              0);
    EXPECT_EQ(destroy_graphics(second), 0);
    EXPECT_EQ(glue_destroy_context(other), 0);
  }
  const Frame f = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_fill_rect(g, 40, 8, 0, 0, 16, 16, white, kplix_one);
    graphics_gradient_rect(g, 8, 8, 16, 16, white, kplix_one, kplix_gradient_linear, 0, 0, 16, 0,
                           white, white, white, white);
  });
  EXPECT_TRUE(near_rgb(f, 48, 16, 0xFFFFFF)) << hex(f.rgb(48, 16));
  EXPECT_TRUE(near_rgb(f, 16, 16, 0xFFFFFF)) << hex(f.rgb(16, 16));
  EXPECT_EQ(shared.links(), links);
}

TEST_F(PlixGraphicsTest, ModelViewStackHoldsSixteenMatrices) {
  PlixGraphics* g = graphics();
  for (int i = 0; i < 15; ++i) ASSERT_EQ(graphics_push_matrix(g), 0) << i;
  EXPECT_EQ(graphics_push_matrix(g), 22);
  EXPECT_EQ(g->modelview_depth, 15);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(graphics_pop_matrix(g), 0);
  EXPECT_EQ(graphics_pop_matrix(g), 22);
  // A full turn and a zero translation change nothing, not even the dirty flag.
  g->combined_dirty = 0;
  EXPECT_EQ(graphics_rotate(g, 0x1680000, 0, 0, kplix_one), 0);
  EXPECT_EQ(g->combined_dirty, 0u);
  const std::vector<float> before(g->modelview[0], g->modelview[0] + 16);
  EXPECT_EQ(graphics_translate(g, 0, 0, 0), 0);
  EXPECT_EQ(std::vector<float>(g->modelview[0], g->modelview[0] + 16), before);
}

TEST_F(PlixGraphicsTest, OrthographicTranslationIgnoresDepth) {
  sdl::GlContextGuard gl(host_display());
  PlixGraphics* g = graphics();
  ASSERT_EQ(graphics_set_projection(g, width, height, 0, 0, 0), 0);
  float before[16];
  ASSERT_EQ(graphics_save_matrix(g, before), 0);
  EXPECT_EQ(graphics_translate(g, 0, 0, 5), 0);
  float after[16];
  ASSERT_EQ(graphics_save_matrix(g, after), 0);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST(GlMatrix, OperationsPostMultiply) {
  float m[16];
  const auto point = [&](float x, float y, float z) {
    float p[4] = {x, y, z, 1.0f};
    matrix_transform_point(p, m, p);
    return std::vector<float>{p[0], p[1], p[2]};
  };
  const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
    }
    return true;
  };
  // Translate then scale: the scale meets the point first.
  matrix_identity(m);
  matrix_translate(m, 10, 0, 0);
  matrix_scale(m, 2, 3, 1);
  EXPECT_TRUE(near(point(1, 1, 0), {12, 3, 0}));
  // Rotation by 90° about z turns x into y; a zero axis changes nothing.
  matrix_identity(m);
  matrix_rotate(m, 90, 0, 0, 1);
  EXPECT_TRUE(near(point(1, 0, 0), {0, 1, 0}));
  matrix_rotate(m, 90, 0, 0, 0);
  EXPECT_TRUE(near(point(1, 0, 0), {0, 1, 0}));
  // Degenerate frusta and boxes change nothing.
  float id[16];
  matrix_identity(m);
  matrix_identity(id);
  matrix_frustum(m, -1, 1, -1, 1, 0, 10);
  matrix_frustum(m, -1, 1, 1, 1, 1, 10);
  matrix_ortho(m, 1, 1, -1, 1, 0, 1);
  EXPECT_EQ(std::memcmp(m, id, sizeof m), 0);
  // An orthographic box maps its corners to the unit cube.
  matrix_ortho(m, 0, 64, 48, 0, -1, 1);
  EXPECT_TRUE(near(point(64, 48, 0), {1, -1, 0}));
  // out may be an operand.
  float a[16];
  matrix_identity(a);
  matrix_translate(a, 1, 2, 3);
  matrix_multiply(a, a, a);
  matrix_identity(m);
  matrix_translate(m, 2, 4, 6);
  EXPECT_EQ(std::memcmp(a, m, sizeof a), 0);
}

TEST_F(PlixGraphicsTest, ScreenshotWritesTheDisplayAsRgbRows) {
  const std::string path = m_root + "/shot.png";
  const Frame f = draw([](PlixGraphics* g, PlixDisplay*) {
    graphics_fill_rect(g, 0, 0, 0, 0, 32, 48, red, kplix_one);
    graphics_fill_rect(g, 32, 24, 0, 0, 32, 24, 0xFF00FF00u, kplix_one);
  });
  {
    sdl::GlContextGuard gl(host_display());
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(write_screen_png_from(graphics(), host_display().window(), file), 0);
    std::fclose(file);
  }
  Frame shot;
  ASSERT_TRUE(read_png(path, &shot));
  ASSERT_EQ(shot.width, static_cast<uint32_t>(width));
  ASSERT_EQ(shot.height, static_cast<uint32_t>(height));
  for (uint32_t y = 0; y < shot.height; y += 7) {
    for (uint32_t x = 0; x < shot.width; x += 5) {
      ASSERT_EQ(shot.rgb(x, y), f.rgb(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(shot.rgb(10, 10), 0xFF0000u);
  EXPECT_EQ(shot.rgb(40, 40), 0x00FF00u);
}

TEST_F(PlixGraphicsTest, ScreenshotIntoAFileThatCannotBeWrittenFails) {
  const std::string path = m_root + "/read-only.png";
  std::ofstream(path) << "x";
  sdl::GlContextGuard gl(host_display());
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(write_screen_png_from(graphics(), host_display().window(), file), 22);
  std::fclose(file);
}

}  // namespace
}  // namespace zv::plix::test
