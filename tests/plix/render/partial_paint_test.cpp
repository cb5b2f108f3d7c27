// Painting only what changed, on the real offscreen context: after each change of a view, the
// loop's paint (drawn only over the changed boxes of the buffer it left last time) and a forced
// whole paint must leave the same bytes in the window's buffer, the partial one having drawn
// only a part of the frame when the change is small.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plix/api/public_api.h"
#include "plix/gfx/frame_damage.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "host/sdl/frame_clear.h"
#include "support/plix/font_install.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

using zv::plix::DamageBox;
using zv::plix::FrameDamage;

constexpr int32_t unset = static_cast<int32_t>(0x80000000u);

const char* const scene =
    "<svg id='root' width='64' height='48' viewport-fill='#102030' fill='white'>"
    "<svg id='box' x='2' y='2' width='12' height='10'>"
    "<rect width='12' height='10' rx='3' ry='3' fill='red'/></svg>"
    "<circle cx='52' cy='10' r='6' fill='blue'/>"
    "<g id='hand' transform='translate(32,24) rotate(0,0,0,1)'>"
    "<rect x='-1' y='-20' width='2' height='22' fill='yellow' opacity='0.6'/></g>"
    "<line x1='2' y1='44' x2='30' y2='40' stroke-width='3' stroke-linecap='round' fill='aqua'/>"
    "<arc x='44' y='28' width='16' height='16' arc-width='3' sweep-angle='200' fill='lime'/>"
    "<gradientRect x='2' y='18' width='14' height='14' gradient-type='linear' "
    "gradient-x2='14' gradient-y2='0' gradient-color1='black' gradient-color2='fuchsia'/>"
    "<svg id='pane' x='0' y='0' width='1' height='1'>"
    "<rect width='100%' height='100%' fill='white' opacity='0.3'/></svg>"
    "</svg>";

class PartialPaintTest : public RenderHarness {
 protected:
  ElementOffset element(const char* id) { return find_element(top(), 0, 0, 0, 0, id); }
  const FrameDamage& damage() { return *graphics_damage(graphics()); }

  void turn_hand(int32_t degrees) {
    const int32_t values[10] = {unset, unset, unset, degrees, unset,
                                unset, unset, unset, unset,   unset};
    ASSERT_EQ(set_group_layout(top(), element("hand"), values), 0);
  }

  // The paint's share of the window that its boxes covered.
  double drawn_share() {
    const FrameDamage& d = damage();
    double area = 0;
    for (uint32_t i = 0; i < d.last_plan.count; ++i) {
      const DamageBox& b = d.last_plan.boxes[i];
      area += static_cast<double>(b.x1 - b.x0) * (b.y1 - b.y0);
    }
    return area / (16.0 * width * height);
  }

  struct Case {
    const char* change;
    std::function<void()> apply;
    double most;   // the share of the window the partial paint may draw at most
    double least;  // and at least
  };

  // Each change painted in part: its boxes' share within the case's bounds, and the window's
  // bytes those a whole paint of the same frame leaves.
  void expect_each_partial_paint_matches_the_whole(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.change);
      c.apply();
      ASSERT_EQ(glue().paint(), 0);
      ASSERT_TRUE(damage().last_planned);
      const double share = drawn_share();
      EXPECT_LE(share, c.most);
      EXPECT_GE(share, c.least);
      const std::vector<uint8_t> partial = read_window();
      graphics_force_whole_paint(graphics());
      ASSERT_EQ(glue().paint(), 0);
      EXPECT_DOUBLE_EQ(drawn_share(), 1.0);
      const std::vector<uint8_t> whole = read_window();
      ASSERT_EQ(partial.size(), whole.size());
      EXPECT_EQ(differing_bytes(partial, whole), 0u);
    }
  }

  static size_t differing_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
    return differing;
  }
};

TEST_F(PartialPaintTest, EachChangePaintedInPartMatchesTheWholeFrame) {
  ASSERT_EQ(start(scene), 0);
  ASSERT_EQ(glue().paint(), 0);
  ASSERT_TRUE(damage().last_planned);
  const std::vector<Case> cases = {
      {"nothing", [] {}, 0.0, 0.0},
      {"a box moves", [&] { ASSERT_EQ(set_container_position(top(), element("box"), 6, 5), 0); },
       0.15, 0.01},
      {"a group turns", [&] { turn_hand(6); }, 0.25, 0.01},
      {"it turns on across the quarter", [&] { turn_hand(100); }, 0.45, 0.05},
      {"two far apart change together",
       [&] {
         turn_hand(110);
         ASSERT_EQ(set_container_position(top(), element("box"), 50, 36), 0);
       },
       0.5, 0.02},
      {"a veil grows over most of the frame",
       [&] { ASSERT_EQ(set_container_size(top(), element("pane"), 60, 44), 0); }, 1.0, 1.0},
      {"the veil shrinks again",
       [&] { ASSERT_EQ(set_container_size(top(), element("pane"), 1, 1), 0); }, 1.0, 1.0},
      {"the root's fill changes",
       [&] { ASSERT_EQ(set_container_color(top(), top()->first, 0x204060), 0); }, 1.0, 1.0},
      {"the group turns back", [&] { turn_hand(0); }, 0.45, 0.01},
  };
  expect_each_partial_paint_matches_the_whole(cases);
}

// A long thin shape turned off the axes (a clock's second hand) is recorded in pieces along its
// length: a step of the hand is drawn over the pieces' boxes, far less than the box around the
// whole hand in both places, and leaves the bytes a whole paint leaves.
TEST_F(PartialPaintTest, ALongShapeTurnedOffTheAxesIsPaintedOverItsPieces) {
  ASSERT_EQ(start("<svg id='root' width='64' height='48' viewport-fill='#102030'>"
                  "<circle cx='8' cy='8' r='5' fill='blue'/>"
                  "<g id='hand' transform='translate(32,24) rotate(0,0,0,1)'>"
                  "<rect x='-1' y='-22' width='2' height='25' fill='#e05a2a'/></g></svg>"),
            0);
  ASSERT_EQ(glue().paint(), 0);
  struct Case {
    int32_t from, to;  // degrees
    double most;       // the share of the window drawn at most
  };
  // The box around the hand in both places takes about 0.14 of the window at these angles.
  const Case cases[] = {{39, 45, 0.1}, {45, 51, 0.1}, {120, 126, 0.1}, {300, 306, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    turn_hand(c.from);
    ASSERT_EQ(glue().paint(), 0);
    turn_hand(c.to);
    ASSERT_EQ(glue().paint(), 0);
    ASSERT_TRUE(damage().last_planned);
    EXPECT_LE(drawn_share(), c.most);
    EXPECT_GT(drawn_share(), 0.0);
    const std::vector<uint8_t> partial = read_window();
    graphics_force_whole_paint(graphics());
    ASSERT_EQ(glue().paint(), 0);
    EXPECT_EQ(read_window(), partial);
  }
}

// Another writer of the window's buffer (the window manager's clear, a swap, another app's
// paint) leaves the buffer to nobody: the next paint draws whole without recording, the one
// after records and draws whole, and then paints draw in part again.
TEST_F(PartialPaintTest, AnotherWriterOfTheBufferMakesTheNextPaintWhole) {
  ASSERT_EQ(start(scene), 0);
  ASSERT_EQ(glue().paint(), 0);
  const std::vector<uint8_t> before = read_window();
  {
    sdl::GlContextGuard gl(host_display());
    sdl::gl().glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    sdl::gl().glClear(GL_COLOR_BUFFER_BIT);
    static_cast<void>(sdl::note_window_buffer_write());
  }
  ASSERT_EQ(glue().paint(), 0);
  EXPECT_FALSE(damage().last_planned);
  EXPECT_EQ(read_window(), before);
  ASSERT_EQ(glue().paint(), 0);
  EXPECT_TRUE(damage().last_planned);
  EXPECT_DOUBLE_EQ(drawn_share(), 1.0);
  EXPECT_EQ(read_window(), before);
  turn_hand(12);
  ASSERT_EQ(glue().paint(), 0);
  EXPECT_LT(drawn_share(), 0.3);
}

// With the partial path off every paint is drawn whole, without a plan, and the same.
TEST_F(PartialPaintTest, TurnedOffEveryPaintIsWhole) {
  ASSERT_EQ(start(scene), 0);
  turn_hand(37);
  ASSERT_EQ(glue().paint(), 0);
  ASSERT_TRUE(damage().last_planned);
  const std::vector<uint8_t> planned = read_window();
  graphics_set_partial_paint(graphics(), false);
  ASSERT_EQ(glue().paint(), 0);
  EXPECT_FALSE(damage().last_planned);
  EXPECT_EQ(read_window(), planned);
}

// What a walk cannot record is drawn whole: a cached surface, a masked group, an image.
TEST_F(PartialPaintTest, WhatCannotBeRecordedIsPaintedWhole) {
  const std::vector<std::string> bodies = {
      "<svg x='4' y='4' width='20' height='20' rendering-hint='texture'>"
      "<rect width='20' height='20' fill='red'/></svg>",
      "<mask id='m'><circle cx='8' cy='8' r='8' fill='white'/></mask>"
      "<svg x='4' y='4' width='16' height='16' mask='m'>"
      "<rect width='16' height='16' fill='lime'/></svg>",
      "<image x='2' y='2' width='8' height='8' href='missing.png'/>",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    TearDown();
    SetUp();
    ASSERT_EQ(start("<svg id='root' width='64' height='48' viewport-fill='black'>" + body +
                    "</svg>"),
              0);
    ASSERT_EQ(glue().paint(), 0);
    EXPECT_FALSE(damage().last_planned);
    const std::vector<uint8_t> first = read_window();
    ASSERT_EQ(glue().paint(), 0);
    EXPECT_EQ(read_window(), first);
  }
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// The window manager's frame clear, owed before each frame: a paint that measures its frame and
// starts by covering the whole buffer opaquely drops it and goes on drawing in part; any other
// paint (one whose root clears nothing, what cannot be recorded, a cached surface drawn into
// its own buffer first) gets it drawn before its first draw. Each leaves the bytes an
// immediate clear followed by a whole paint leaves.
TEST_F(PartialPaintTest, AnOwedFrameClearLeavesWhatAnImmediateClearWould) {
  const char* const box = "<svg id='box' x='2' y='2' width='12' height='10'>"
                          "<rect width='12' height='10' fill='red'/></svg>";
  struct Case {
    const char* what;
    std::string view;
    bool in_part;  // the owed clear is dropped and the paint draws only what moved
    uint32_t root_fill = 0;  // set after the start when not 0
  };
  const std::vector<Case> cases = {
      {"an opaque root", std::string(scene), true},
      {"a root without a fill (the paint clears to black)",
       std::string("<svg id='root' width='64' height='48'>") + box +
           "<circle cx='40' cy='30' r='6' fill='blue'/></svg>",
       false},
      // Colour 0: the paint clears nothing and draws over what the buffer holds.
      {"a root whose fill clears nothing",
       std::string("<svg id='root' width='64' height='48' viewport-fill='#203040'>") + box +
           "<circle cx='40' cy='30' r='6' fill='blue'/></svg>",
       false, 0xFF000000u},
      {"an image",
       std::string("<svg id='root' width='64' height='48' viewport-fill='#203040'>") + box +
           "<image x='40' y='20' width='8' height='8' href='missing.png'/></svg>",
       false},
      {"a cached surface",
       std::string("<svg id='root' width='64' height='48' viewport-fill='#203040'>") + box +
           "<svg x='30' y='20' width='20' height='20' rendering-hint='texture'>"
           "<rect width='20' height='20' fill='lime' opacity='0.5'/></svg></svg>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(start(c.view), 0);
    const sdl::Display::Install installed(host_display());
    if (c.root_fill != 0) {
      ASSERT_EQ(set_container_color(top(), top()->first, c.root_fill), 0);
    }
    // Something other than black under the frame, as the last frame would leave it.
    {
      sdl::GlContextGuard gl(host_display());
      sdl::gl().glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
      sdl::gl().glClear(GL_COLOR_BUFFER_BIT);
      static_cast<void>(sdl::note_window_buffer_write());
    }
    // The paint after another writer draws whole without recording.
    ASSERT_EQ(glue().paint(), 0);
    for (int32_t step = 0; step < 3; ++step) {
      SCOPED_TRACE(step);
      // Two owed frames: the first finds the buffer written by the reference paint below.
      sdl::owe_frame_clear();
      ASSERT_EQ(glue().paint(), 0);
      ASSERT_EQ(set_container_position(top(), element("box"), 2 + 9 * step, 4 + 5 * step), 0);
      sdl::owe_frame_clear();
      ASSERT_EQ(glue().paint(), 0);
      EXPECT_FALSE(sdl::frame_clear_owed());
      if (c.in_part) {
        ASSERT_TRUE(damage().last_planned);
        EXPECT_LT(drawn_share(), 0.5);
      }
      const std::vector<uint8_t> owed = read_window();
      Zv_DisplayDriver_ClearFrame();
      graphics_force_whole_paint(graphics());
      ASSERT_EQ(glue().paint(), 0);
      const std::vector<uint8_t> immediate = read_window();
      ASSERT_EQ(owed.size(), immediate.size());
      EXPECT_EQ(differing_bytes(owed, immediate), 0u);
    }
  }
}

// An owed clear nobody painted over is drawn before the buffer is read or presented.
TEST_F(PartialPaintTest, AnOwedFrameClearIsDrawnBeforeAReadBack) {
  ASSERT_EQ(start(scene), 0);
  const sdl::Display::Install installed(host_display());
  ASSERT_EQ(glue().paint(), 0);
  const uint64_t writes = sdl::window_buffer_writes();
  sdl::owe_frame_clear();
  EXPECT_EQ(sdl::window_buffer_writes(), writes);
  const Frame frame = read_frame();
  EXPECT_FALSE(sdl::frame_clear_owed());
  EXPECT_GT(sdl::window_buffer_writes(), writes);
  for (uint32_t y = 0; y < frame.height; y += 7) {
    for (uint32_t x = 0; x < frame.width; x += 5) {
      const uint8_t* p = frame.at(x, y);
      ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  }
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

constexpr int32_t whole_text = static_cast<int32_t>(0x80000000u);

// Texts: each glyph of a run is recorded apart, so that a text whose one glyph changes is drawn
// again over that glyph, and a change of more glyphs than are worth sorting out is drawn over
// their union, not over the whole frame.
class PartialTextPaintTest : public PartialPaintTest {
 protected:
  void SetUp() override {
    PartialPaintTest::SetUp();
    m_fonts.start(m_root);
  }
  void TearDown() override {
    PartialPaintTest::TearDown();
    m_fonts.stop();
  }
  FontInstall m_fonts;
};

TEST_F(PartialTextPaintTest, AChangedGlyphIsPaintedOverItsOwnBox) {
  // Every glyph the changes show is drawn from the start (a paint that uploads one is whole).
  std::string view =
      "<svg id='root' width='64' height='48' viewport-fill='#101820' fill='white' "
      "font-family='OpenSans-Regular' font-size='10'>"
      "<text x='2' y='46'>0123456789:</text>"
      "<text id='time' x='4' y='12'>12:34:56</text>";
  for (int row = 0; row < 5; ++row) {
    view += "<text id='row" + std::to_string(row) + "' x='4' y='" + std::to_string(22 + 5 * row) +
            "' font-size='5'>0000000000</text>";
  }
  view += "</svg>";
  ASSERT_EQ(start(view), 0);
  ASSERT_EQ(glue().paint(), 0);
  ASSERT_EQ(glue().paint(), 0);
  ASSERT_TRUE(damage().last_planned);
  const auto set_rows = [&](const char* text) {
    for (int row = 0; row < 5; ++row) {
      const std::string id = "row" + std::to_string(row);
      ASSERT_EQ(set_text_content(top(), element(id.c_str()), whole_text, text), 0);
    }
  };
  const std::vector<Case> cases = {
      {"the last digit changes",
       [&] { ASSERT_EQ(set_text_content(top(), element("time"), whole_text, "12:34:57"), 0); },
       0.03, 0.002},
      {"the last glyph goes",
       [&] { ASSERT_EQ(set_text_content(top(), element("time"), whole_text, "12:34:5"), 0); },
       0.03, 0.002},
      {"every glyph changes",
       [&] { ASSERT_EQ(set_text_content(top(), element("time"), whole_text, "98:76:54"), 0); },
       0.25, 0.06},
      // A hundred glyph records differ (fifty old, fifty new), more than are worth sorting out, in a band of the frame.
      {"many glyphs change at once", [&] { set_rows("1111111111"); }, 0.35, 0.1},
  };
  expect_each_partial_paint_matches_the_whole(cases);
}

}  // namespace
}  // namespace zv::plix::test
