// The view renderer through the event loop's paint on a real offscreen context: views of the
// view language compared with small goldens and hand-computed pixels, layer passes, masks,
// cached surfaces, the clear, hit tests, frame statistics, the debug grid and the view state
// bits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/dispatch/event_dispatch.h"
#include "plix/lib/plix_context.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/numbers.h"
#include "plix/model/render_hooks.h"
#include "plix/model/tree_queries.h"
#include "plix/render/view_renderer.h"
#include "plix/viewload/view_list.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

std::string svg(const std::string& body, const std::string& root = "viewport-fill='black'") {
  return "<svg id='root' width='64' height='48' " + root + ">" + body + "</svg>";
}

class ViewRendererTest : public RenderHarness {
 protected:
  ElementOffset element(const char* id) { return find_element(top(), 0, 0, 0, 0, id); }
  uint8_t* record(const char* id) { return checked_record(top(), element(id)); }

  // The elements hit at the point, topmost first, by id.
  std::vector<std::string> hits(int x, int y) {
    PlixDisplay* d = display();
    EXPECT_EQ(display_begin_hit_test(d, x, y), 0);
    EXPECT_EQ(render_view_if_shown(top()), 0);
    EXPECT_EQ(display_end_hit_test(d), 0);
    std::vector<std::string> ids;
    for (int i = 0;; ++i) {
      const ElementOffset hit = display_get_hit(d, i, no_element);
      if (hit == no_element) break;
      ids.push_back(element_id_string(top(), hit));
    }
    return ids;
  }
};

TEST_F(ViewRendererTest, ShapesMatchTheirGolden) {
  ASSERT_EQ(start(svg("<rect x='2' y='2' width='20' height='12' fill='red'/>"
                      "<rect x='26' y='2' width='20' height='12' rx='6' ry='6' fill='lime'/>"
                      "<circle cx='56' cy='8' r='6' fill='blue'/>"
                      "<line x1='2' y1='20' x2='40' y2='20' stroke-width='4' fill='yellow'/>"
                      "<line x1='2' y1='28' x2='40' y2='28' stroke-width='6' "
                      "stroke-linecap='round' fill='aqua'/>"
                      "<arc x='44' y='18' width='18' height='18' arc-width='4' fill='white'/>"
                      "<arc x='4' y='32' width='14' height='14' arc-width='3' start-angle='0' "
                      "sweep-angle='90' fill='fuchsia'/>"
                      "<arc x='24' y='32' width='14' height='14' arc-width='3' start-angle='0' "
                      "sweep-angle='-90' fill='fuchsia'/>")),
            0);
  const Frame f = frame();
  expect_golden(f, "shapes");
  EXPECT_TRUE(near_rgb(f, 10, 8, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 26, 2, 0x000000));  // the rounded corner
  EXPECT_TRUE(near_rgb(f, 36, 8, 0x00FF00));
  EXPECT_TRUE(near_rgb(f, 56, 8, 0x0000FF));
  EXPECT_TRUE(near_rgb(f, 20, 20, 0xFFFF00));
  // The quarter arcs: 12 to 3 o'clock, and 9 to 12 o'clock.
  EXPECT_TRUE(near_rgb(f, 11 + 4, 39 - 4, 0xFF00FF, 40));
  EXPECT_TRUE(near_rgb(f, 11 - 4, 39 - 4, 0x000000, 40));
  EXPECT_TRUE(near_rgb(f, 11 + 4, 39 + 4, 0x000000, 40));
  EXPECT_TRUE(near_rgb(f, 31 - 4, 39 - 4, 0xFF00FF, 40));
  EXPECT_TRUE(near_rgb(f, 31 + 4, 39 - 4, 0x000000, 40));
}

TEST_F(ViewRendererTest, GradientsMatchTheirGolden) {
  ASSERT_EQ(start(svg("<gradientRect x='0' y='0' width='32' height='16' gradient-type='linear' "
                      "gradient-x2='16' gradient-y2='0' gradient-color1='black' "
                      "gradient-color2='white'/>"
                      "<gradientRect x='32' y='0' width='32' height='24' gradient-type='radial' "
                      "gradient-x1='16' gradient-y1='12' gradient-x2='32' gradient-y2='24' "
                      "gradient-color1='red' gradient-color2='blue'/>"
                      "<gradientRect x='0' y='16' width='32' height='32' "
                      "gradient-type='bilinear' gradient-color1='red' gradient-color2='lime'/>"
                      "<gradientArc x='36' y='26' width='22' height='22' arc-width='5' "
                      "gradient-color1='yellow' gradient-color2='blue'/>")),
            0);
  const Frame f = frame();
  expect_golden(f, "gradients");
  // The linear ramp runs across the whole rectangle: half grey at its middle.
  EXPECT_NEAR(f.at(16, 8)[0], 128, 6);
  EXPECT_GT(f.at(31, 8)[0], 240);
  // A bilinear gradient of two colours shades from colour 1 on the left to colour 2 on the
  // right.
  EXPECT_TRUE(near_rgb(f, 0, 32, 0xFF0000, 12));
  EXPECT_TRUE(near_rgb(f, 31, 32, 0x00FF00, 12));
}

// Layers 2, unset and -1: the last two in pass 0 in document order, the first in pass 2 on
// top of both.
TEST_F(ViewRendererTest, LayersDrawInAscendingPasses) {
  ASSERT_EQ(start(svg("<rect id='a' x='30' y='0' width='20' height='10' layer='2' fill='red'/>"
                      "<rect id='b' x='0' y='0' width='30' height='10' fill='lime'/>"
                      "<rect id='c' x='15' y='0' width='25' height='10' layer='-1' "
                      "fill='blue'/>")),
            0);
  const Frame f = frame();
  EXPECT_TRUE(near_rgb(f, 5, 5, 0x00FF00));
  EXPECT_TRUE(near_rgb(f, 20, 5, 0x0000FF));
  EXPECT_TRUE(near_rgb(f, 35, 5, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 45, 5, 0xFF0000));
}

TEST_F(ViewRendererTest, TheClearIsACoveringRootsViewportFillElseBlack) {
  struct Case {
    const char* name;
    std::string root;
    uint32_t inside, outside;
  };
  const Case cases[] = {
      {"covering, red", "width='64' height='48' viewport-fill='red'", 0xFF0000, 0xFF0000},
      {"covering, no fill", "width='64' height='48'", 0x000000, 0x000000},
      {"partial, red", "x='8' y='8' width='32' height='24' viewport-fill='red'", 0xFF0000,
       0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(start("<svg id='root' " + c.root + "><rect x='0' y='0' width='0' height='0'/></svg>"),
              0);
    const Frame f = frame();
    EXPECT_TRUE(near_rgb(f, 20, 20, c.inside)) << hex(f.rgb(20, 20));
    EXPECT_TRUE(near_rgb(f, 60, 44, c.outside)) << hex(f.rgb(60, 44));
  }
}

// The mask's shapes write only alpha into the masked element's surface; its content writes
// colour; the composite shows the content where the mask is.
TEST_F(ViewRendererTest, MasksAndCachedSurfacesMatchTheirGolden) {
  ASSERT_EQ(start(svg("<mask id='k'><rect x='0' y='0' width='32' height='24' fill='white'/>"
                      "<circle cx='48' cy='36' r='8' fill='white'/></mask>"
                      "<svg id='masked' x='0' y='0' width='64' height='48' mask='k'>"
                      "<rect x='0' y='0' width='64' height='48' fill='red'/></svg>"
                      "<svg id='cached' x='40' y='4' width='16' height='16' "
                      "rendering-hint='texture'><rect id='inner' x='0' y='0' width='16' "
                      "height='16' fill='lime'/></svg>")),
            0);
  const Frame f = frame();
  expect_golden(f, "masks");
  EXPECT_TRUE(near_rgb(f, 10, 10, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 40, 30, 0x000000));
  EXPECT_TRUE(near_rgb(f, 48, 36, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 20, 40, 0x000000));
  EXPECT_TRUE(near_rgb(f, 48, 12, 0x00FF00));
}

// A cached subtree is composited from its surface: a change that nobody invalidated does not
// show until the element's cached surfaces are dropped.
TEST_F(ViewRendererTest, ACachedSubtreeIsDrawnFromItsSurfaceUntilInvalidated) {
  ASSERT_EQ(start(svg("<svg id='cached' x='8' y='8' width='16' height='16' "
                      "rendering-hint='texture'><rect id='inner' x='0' y='0' width='16' "
                      "height='16' fill='lime'/></svg>")),
            0);
  EXPECT_TRUE(near_rgb(frame(), 16, 16, 0x00FF00));
  const uint8_t* cached = record("cached");
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached[at_surface_valid], 1);
  store_u32(record("inner") + 40, 0x0000FF);  // fill red, behind the renderer's back
  EXPECT_TRUE(near_rgb(frame(), 16, 16, 0x00FF00));
  ASSERT_EQ(invalidate_render_caches(top(), element("inner")), 0);
  EXPECT_EQ(load_u32(record("cached") + at_surface_id), no_surface_id);
  EXPECT_TRUE(near_rgb(frame(), 16, 16, 0xFF0000));
}

TEST_F(ViewRendererTest, ImagesAndNinePatchesMatchTheirGolden) {
  Frame checker{4, 4, std::vector<uint8_t>(4 * 4 * 4)};
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t* p = &checker.rgba[(y * 4 + x) * 4];
      const bool on = (x + y) % 2 == 0;
      p[0] = on ? 255 : 0;
      p[1] = on ? 255 : 0;
      p[2] = on ? 0 : 255;
      p[3] = 255;
    }
  }
  std::filesystem::create_directories(m_root + "/apps/clock");
  ASSERT_TRUE(write_png(m_root + "/apps/clock/checker.png", checker));
  // A nine-patch: marker pixels (opaque black) at 2..3 of the first row and column; a red
  // frame one pixel wide around a blue centre.
  Frame patch{6, 6, std::vector<uint8_t>(6 * 6 * 4, 0)};
  const auto put = [&](uint32_t x, uint32_t y, uint32_t rgb, uint8_t alpha) {
    uint8_t* p = &patch.rgba[(y * 6 + x) * 4];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
    p[3] = alpha;
  };
  for (uint32_t i : {2u, 3u}) {
    put(i, 0, 0, 255);
    put(0, i, 0, 255);
  }
  for (uint32_t y = 1; y < 5; ++y) {
    for (uint32_t x = 1; x < 5; ++x) {
      const bool edge = x == 1 || x == 4 || y == 1 || y == 4;
      put(x, y, edge ? 0xFF0000 : 0x0000FF, 255);
    }
  }
  ASSERT_TRUE(write_png(m_root + "/apps/clock/frame.9.png", patch));
  ASSERT_EQ(start(svg("<image x='2' y='2' width='16' height='16' href='checker.png'/>"
                      "<image x='24' y='4' width='36' height='20' href='frame.9.png'/>"
                      "<image id='missing' x='2' y='30' width='8' height='8' load='sync' "
                      "href='nothing.png'/>")),
            0);
  const Frame f = frame();
  expect_golden(f, "images");
  EXPECT_TRUE(near_rgb(f, 3, 3, 0xFFFF00));
  EXPECT_TRUE(near_rgb(f, 7, 3, 0x0000FF));
  EXPECT_TRUE(near_rgb(f, 24, 14, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 59, 14, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 40, 14, 0x0000FF));
  // An image that is not available switches from sync to async.
  EXPECT_EQ(record("missing")[47], kplix_load_async);
}

TEST_F(ViewRendererTest, HitTestsNameTheElementsUnderThePoint) {
  ASSERT_EQ(start(svg("<rect id='round' x='0' y='0' width='20' height='20' rx='8' fill='red'/>"
                      "<g id='turn' transform='translate(40,12) rotate(45)'>"
                      "<rect id='diamond' x='-6' y='-6' width='12' height='12' fill='lime'/></g>"
                      "<svg id='panel' x='0' y='28' width='30' height='20' type='push-button' "
                      "pointer-events='interior'><rect id='inside' x='5' y='5' width='5' "
                      "height='5'/></svg>"
                      "<rect id='under' x='32' y='28' width='32' height='20' fill='blue'/>"
                      "<rect id='over' x='40' y='30' width='10' height='10' visibility='hidden'/>"
                      "<rect id='gone' x='40' y='30' width='10' height='10' display='none'/>")),
            0);
  // The rounded corner still belongs to the rectangle's box.
  EXPECT_EQ(hits(1, 1), (std::vector<std::string>{"round"}));
  // The rotated square is hit at its tip and missed at its old corner.
  EXPECT_EQ(hits(40, 4), (std::vector<std::string>{"diamond"}));
  EXPECT_TRUE(hits(45, 7).empty());
  // An interior panel with a handler is hit as a whole; its children never.
  EXPECT_EQ(hits(7, 33), (std::vector<std::string>{"panel"}));
  // Hidden shapes count, display none does not; topmost first.
  EXPECT_EQ(hits(45, 35), (std::vector<std::string>{"over", "under"}));
}

// A group without a transform keeps its record's fill in the transform's words; its children
// are drawn where they are, and a group that only scales moves nothing.
TEST_F(ViewRendererTest, GroupsWithoutATransformDrawTheirChildrenInPlace) {
  ASSERT_EQ(start(svg("<g><rect x='4' y='4' width='10' height='10' fill='red'/></g>"
                      "<g transform='scale(2)'><rect x='20' y='2' width='5' height='5' "
                      "fill='lime'/></g>")),
            0);
  const Frame f = frame();
  EXPECT_TRUE(near_rgb(f, 8, 8, 0xFF0000)) << hex(f.rgb(8, 8));
  EXPECT_TRUE(near_rgb(f, 44, 8, 0x00FF00)) << hex(f.rgb(44, 8));
  EXPECT_TRUE(near_rgb(f, 2, 2, 0x000000)) << hex(f.rgb(2, 2));
}

TEST_F(ViewRendererTest, ThirtyHitsAreKeptAndTheThirtyFirstOverflows) {
  std::string body;
  for (int i = 0; i < 31; ++i) {
    body += "<rect id='r" + std::to_string(i) + "' x='0' y='0' width='10' height='10'/>";
  }
  ASSERT_EQ(start(svg(body)), 0);
  PlixDisplay* d = display();
  ASSERT_EQ(display_begin_hit_test(d, 5, 5), 0);
  ASSERT_EQ(render_view_if_shown(top()), 0);
  EXPECT_EQ(display_end_hit_test(d), 22);
  EXPECT_EQ(display_get_hit(d, 0, 77), 77u);
  // Without the last one: 30 entries, topmost first.
  ASSERT_EQ(record("r30")[29], 0x80);
  record("r30")[29] = 0xE0;  // display none
  const std::vector<std::string> thirty = hits(5, 5);
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_EQ(thirty.front(), "r29");
  EXPECT_EQ(thirty.back(), "r0");
}

// With debug flags 11 and 20 a paint times its repetitions and prints one line, once; the
// elapsed time counts as at least 1 ms.
TEST_F(ViewRendererTest, FrameStatisticsPrintOnce) {
  ASSERT_EQ(start(svg("<rect x='0' y='0' width='8' height='8' fill='red'/>")), 0);
  set_frame_clock([] { return 5000u; });
  ASSERT_EQ(set_debug_flag(m_context, 11, 1), 0);
  ASSERT_EQ(set_debug_flag(m_context, 20, 1), 0);
  ASSERT_EQ(context_set_property(m_context, 12, 4), 0);
  std::string first;
  {
    StderrCapture capture;
    frame();
    first = capture.text();
  }
  EXPECT_NE(first.find("PLIX: count=4, time=1ms, frame=0.25ms, FPS=4000.0, view='" +
                       device("main.gui") + "'"),
            std::string::npos)
      << first;
  EXPECT_EQ(count_of(first, "PLIX: count="), 1);
  StderrCapture again;
  frame();
  EXPECT_EQ(count_of(again.text(), "PLIX: count="), 0);
}

TEST_F(ViewRendererTest, DebugFlagSeventeenDrawsTheGrid) {
  ASSERT_EQ(start(svg("")), 0);
  ASSERT_EQ(set_debug_flag(m_context, 17, 1), 0);
  const Frame f = frame();
  EXPECT_TRUE(near_rgb(f, 8, 20, 0x004000, 6)) << hex(f.rgb(8, 20));
  EXPECT_TRUE(near_rgb(f, 32, 20, 0x008000, 6)) << hex(f.rgb(32, 20));
  EXPECT_TRUE(near_rgb(f, 20, 20, 0x000000)) << hex(f.rgb(20, 20));
}

TEST_F(ViewRendererTest, ViewStateBitsFollowTheStoreAndTheRoot) {
  ASSERT_EQ(start(svg("<rect x='0' y='0' width='8' height='8'/>")), 0);
  svgml* view = top();
  EXPECT_EQ(view->state & (view_shown | view_opaque | view_takes_input | view_animated),
            view_shown | view_opaque | view_takes_input | view_animated);
  // The definitions view below is covered and never drawn.
  EXPECT_NE(view->down->state & view_covered, 0u);
  EXPECT_EQ(first_view_to_draw(m_context->view_list), view);
  // An edit scope keeps the structural-edit bit through an invalidation.
  {
    const MutableScope scope(view);
    invalidate_view(view);
    EXPECT_NE(view->state & view_mutable, 0u);
  }
  EXPECT_EQ(view->state & view_mutable, 0u);
  invalidate_view(view);
  EXPECT_EQ(view->state & view_mutable, 0u);
}

// Freeing a view's store tells the renderer: the view is no longer drawn.
TEST_F(ViewRendererTest, AFreedStoreIsNoLongerShown) {
  ASSERT_EQ(start(svg("<rect x='0' y='0' width='8' height='8'/>")), 0);
  ASSERT_NE(top()->state & view_shown, 0u);
  ASSERT_EQ(free_store(top()), 0);
  EXPECT_EQ(top()->state & (view_shown | view_opaque), 0u);
}

// A damaged element ends the frame with 22.
TEST_F(ViewRendererTest, ADamagedElementEndsTheFrame) {
  ASSERT_EQ(start(svg("<rect id='a' x='0' y='0' width='8' height='8'/>"
                      "<rect id='b' x='0' y='0' width='8' height='8'/>")),
            0);
  uint8_t* root = checked_record(top(), top()->first);
  uint8_t* a = record("a");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(a, nullptr);
  sdl::GlContextGuard gl(host_display());
  const uint32_t type = load_u32(root + at_type);
  store_u32(root + at_type, (type & ~type_code_mask) | 0x2340E);  // the root becomes an image
  EXPECT_EQ(render_all_views(m_context->view_list), 22);
  store_u32(root + at_type, type);
  EXPECT_EQ(render_all_views(m_context->view_list), 0);
  store_u16(a + at_length, 0);
  EXPECT_EQ(render_all_views(m_context->view_list), 22);
}

TEST_F(ViewRendererTest, StartingACloseSetsTheDeadline) {
  ASSERT_EQ(start(svg("")), 0);
  svgml* view = top();
  m_context->frozen_clock = 5000;
  EXPECT_EQ(start_view_close(view, 0x1), 22);
  view->mem->close_transition = 1;
  EXPECT_EQ(start_view_close(view, 0), 0);
  EXPECT_NE(view->state & view_closing, 0u);
  EXPECT_EQ(view->mem->close_deadline, 6000);
  EXPECT_EQ(start_view_close(view, 0x80000), 0);
  EXPECT_EQ(view->mem->close_deadline, 5000);
  EXPECT_EQ(view->mem->close_transition, 0);
  EXPECT_NE(view->creation_flags & 0x80000u, 0u);
  m_context->frozen_clock = 0;
}

TEST_F(ViewRendererTest, OutlineEdgesAddPixelsAndPercentagesApart) {
  PlixCoord right = 0;
  PlixCoord bottom = 0;
  outline_edges(make_length(10, 0, false), make_length(0, 10, true), make_length(5, 50, false),
                make_length(3, 0, false), &right, &bottom);
  EXPECT_EQ(right, make_length(13, 50, false));
  EXPECT_EQ(bottom, make_length(1, 10, true));
}

}  // namespace
}  // namespace zv::plix::test
