// Element geometry on views loaded through the loop, with real fonts for the text measures.

#include "plix/geometry/element_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "plix/dispatch/text_attributes.h"
#include "plix/model/tree_queries.h"
#include "plix/i18n/text_glue.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/viewload/view_runtime.h"
#include "plix/viewload/view_stack.h"
#include "support/plix/font_install.h"
#include "support/plix/render_harness.h"

namespace zv::plix::test {
namespace {

// Checks the boxes, sizes, bounds and text measures computed for elements of small views that are
// written inline as markup. A test calls load() once, which wraps its markup in a 64 × 48 root and
// starts the loop; it then finds elements by id in the top view and compares the results with
// figures worked out by hand. Widths of text depend on the installed font, so they are compared
// with what the text glue measures for the same font and size. Refused calls are expected to
// return 22.
constexpr int32_t undetermined = kplix_undetermined;

class ElementGeometry : public RenderHarness {
 protected:
  void SetUp() override {
    RenderHarness::SetUp();
    m_fonts.start(m_root);
  }
  // The fonts are stopped last, so they stay installed while the base class tears down.
  void TearDown() override {
    RenderHarness::TearDown();
    m_fonts.stop();
  }

  // Starts the loop with the body inside a 64 × 48 root that sets the family.
  void load(const std::string& body) {
    // A failed ASSERT returns from load() only, and the calling test carries on. ASSERT also needs
    // a function that returns void, so load() cannot hand back a status.
    ASSERT_EQ(start("<svg id='root' width='64' height='48' font-family='OpenSans-Regular'>" +
                    body + "</svg>"),
              0);
    ASSERT_NE(top(), nullptr);
  }
  // The root is taken directly as the view's first element, and other ids are searched for. A
  // missing id records a failure but still returns no_element, so the caller's next check runs
  // with that offset.
  ElementOffset element(const char* id) {
    if (std::string(id) == "root") return top()->first;
    const ElementOffset o = find_element(top(), 0, 0, 0, 0, id);
    EXPECT_NE(o, no_element) << id;
    return o;
  }
  // The fields start at -1, which no expected bounds contain, so an output that was never written
  // shows up as a mismatch.
  struct Bounds {
    int32_t x = -1, y = -1, w = -1, h = -1;
  };
  Bounds bounds(const char* id) {
    Bounds b;
    EXPECT_EQ(element_bounds(top(), element(id), &b.x, &b.y, &b.w, &b.h), 0) << id;
    return b;
  }
  // The advance of a text at a size, measured by the text glue.
  int32_t advance(const char* text, uint16_t size) {
    // The status is dropped below; if the glue writes nothing, the advance stays 0.
    int32_t a = 0;
    static_cast<void>(glue_text_width(graphics(), "OpenSans-Regular", size, 0, 0,
                                      static_cast<int32_t>(std::strlen(text)), text, &a));
    return a;
  }

  FontInstall m_fonts;
};

TEST_F(ElementGeometry, BoxesResolveLengthsAgainstTheParentAndThePen) {
  load("<rect id='half' x='10' y='0' width='50%' height='10'/>"
       "<circle id='circle' cx='50' cy='50' r='10'/>"
       "<rect id='percent' x='5' y='5' width='50%' height='20'/>"
       "<rect id='after' x='$+2' y='$' width='10' height='-5'/>"
       "<line id='line' x1='1' y1='2' x2='30' y2='40'/>"
       "<svg id='sized' x='3' y='4'/>"
       "<g id='group' transform='translate(5,5)'/>");
  // Pen and parent size are passed in by each case rather than taken from the loaded tree, so they
  // may differ from the 64 × 48 root.
  struct Case {
    const char* id;
    int32_t pen_x, pen_y, parent_w, parent_h;
    float x0, y0, x1, y1;
  };
  // "half" takes 50% of the given 200, so it runs from 10 to 110. In "percent" the parent width is
  // undetermined: the box collapses to zero width at the pen's x of 7, while y still runs from 5
  // to 25. "after" starts at 7 + 2 = 9, and its negative height counts as 0. "sized" has no size
  // of its own and takes the parent's 100 × 60, ending at (103, 64). A group has an empty box at
  // 0, whatever the pen.
  const Case cases[] = {
      {"half", 0, 0, 200, 100, 10, 0, 110, 10},
      {"circle", 0, 0, 64, 48, 40, 40, 60, 60},
      {"percent", 7, 3, undetermined, 48, 7, 5, 7, 25},
      {"after", 7, 3, 64, 48, 9, 3, 19, 3},
      {"line", 0, 0, 64, 48, 1, 2, 30, 40},
      {"sized", 0, 0, 100, 60, 3, 4, 103, 64},
      {"group", 9, 9, 64, 48, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    float x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    ASSERT_EQ(element_box(top(), element(c.id), c.pen_x, c.pen_y, c.parent_w, c.parent_h, &x0,
                          &y0, &x1, &y1),
              0);
    // Exact comparison works because the expected edges are small whole numbers, which a float
    // holds exactly.
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(y0, c.y0);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(y1, c.y1);
  }
  EXPECT_EQ(element_box(top(), 3, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr), 22);
}

TEST_F(ElementGeometry, TextBoxesHangFromTheBaselineAndFollowTheAnchor) {
  load("<text id='start' x='100' y='30' font-size='20'>Abc</text>"
       "<text id='middle' x='100' y='30' font-size='20' text-anchor='middle'>Abc</text>"
       "<text id='end' x='100' y='30' font-size='20' text-anchor='end'>Abc</text>"
       "<text id='rl' x='100' y='30' font-size='20' writing-mode='rl'>Abc</text>");
  const int32_t a = advance("Abc", 20);
  // Guards the cases below: with an advance of 0 the four anchors would all expect the same x.
  ASSERT_GT(a, 0);
  int32_t line_height = 0, ascender = 0, descender = 0;
  ASSERT_EQ(glue_font_metrics(graphics(), "OpenSans-Regular", 20, 0, &line_height, &ascender,
                              &descender),
            0);
  struct Case {
    const char* id;
    float x0;
  };
  // The middle anchor halves in integers: an advance of 37 would put the left edge at 100 - 18 =
  // 82 and the right edge at 119. Right-to-left text ends at x, just as the end anchor does.
  const Case cases[] = {{"start", 100.0f},
                        {"middle", static_cast<float>(100 - a / 2)},
                        {"end", static_cast<float>(100 - a)},
                        {"rl", static_cast<float>(100 - a)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(element_box(top(), element(c.id), 0, 0, 64, 48, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(x1, c.x0 + static_cast<float>(a));
    // The top edge is the y attribute itself, and the bottom lies one line height below it; the
    // ascender is not subtracted.
    EXPECT_EQ(y0, 30.0f);
    EXPECT_EQ(y1, static_cast<float>(30 + line_height));
  }
}

TEST_F(ElementGeometry, SizesFollowTheSizedAncestors) {
  load("<section id='section' width='100' height='60'><image id='image'/></section>"
       "<svg id='outer' width='50%' height='50%'>"
       "  <svg id='inner' width='50%' height='10'><rect id='rect' width='5' height='5'/></svg>"
       "</svg>");
  struct Case {
    const char* id;
    int32_t w, h;
  };
  // The image has no size and takes the section's 100 × 60. Percentages chain: outer is half of 64
  // × 48, or 32 × 24, and inner is half of 32, or 16 wide. The rect reports 16 × 10, the svg
  // around it, and not its own 5 × 5.
  const Case cases[] = {{"image", 100, 60}, {"outer", 32, 24}, {"inner", 16, 10},
                        {"rect", 16, 10},   {"root", 64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t w = -1, h = -1;
    ASSERT_EQ(get_element_size(top(), element(c.id), &w, &h), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // Fresh -1 values prove that the call with no element writes the root's size itself.
  int32_t w = -1, h = -1;
  EXPECT_EQ(get_element_size(top(), no_element, &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  StderrCapture quiet;
  EXPECT_EQ(element_size(top(), 3, &w, &h), 22) << "not an element";
}

TEST_F(ElementGeometry, BoundsGoThroughGroupsContainersAndThePen) {
  load("<g transform='translate(20,30)'><rect id='moved' x='1' y='2' width='10' height='5'/></g>"
       "<g transform='rotate(90)'><rect id='turned' x='0' y='0' width='10' height='4'/></g>"
       "<svg x='5' y='6' width='40' height='20'><rect id='placed' x='50%' y='1' width='2' "
       "height='3'/></svg>"
       "<rect id='first' x='4' y='4' width='10' height='10'/>"
       "<g transform='translate(10,0)'><rect x='0' y='0' width='6' height='2'/></g>"
       "<rect id='follows' x='$+1' y='$' width='3' height='3'/>");
  struct Case {
    const char* id;
    Bounds expected;
  };
  // "moved" adds the translation: 20 + 1 and 30 + 2. The quarter turn swaps the sides of "turned",
  // with its corner still expected at (0, 0). "placed" is at 5 + 50% of 40 = 25 and 6 + 1 = 7. Had
  // the group not moved the pen, "follows" would start from the corner (14, 14) of "first", at x =
  // 15.
  const Case cases[] = {
      {"moved", {21, 32, 10, 5}},
      {"turned", {0, 0, 4, 10}},
      {"placed", {25, 7, 2, 3}},
      // The pen leaves the group through its translation: (6, 2) becomes (16, 2).
      {"follows", {17, 2, 3, 3}},
      {"root", {0, 0, 64, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Bounds b = bounds(c.id);
    EXPECT_EQ(b.x, c.expected.x);
    EXPECT_EQ(b.y, c.expected.y);
    EXPECT_EQ(b.w, c.expected.w);
    EXPECT_EQ(b.h, c.expected.h);
  }
  StderrCapture quiet;
  int32_t x = 0;
  // One variable serves for all four outputs because only the status matters here.
  EXPECT_EQ(element_bounds(top(), no_element, &x, &x, &x, &x), 22);
  float quad[8];
  EXPECT_EQ(element_quad(top(), no_element, nullptr, nullptr, element("moved"), 6, quad), 22);
}

TEST_F(ElementGeometry, ALinkIsActivatedAtTheCentreOfItsElement) {
  load("<g transform='translate(4,6)'><rect id='target' x='10' y='2' width='20' height='8'/></g>");
  ASSERT_NE(view_render_hooks().element_bounds, nullptr);
  // The lowest int32_t, passed for both coordinates, so that the position has to come from the
  // element's bounds.
  const int32_t unset = static_cast<int32_t>(0x80000000u);
  EXPECT_EQ(follow_link(top(), element("target"), 10, unset, unset, nullptr, nullptr, 0), 0);
  // Translation plus rect position plus half its size: x is 24 and y is 12.
  EXPECT_EQ(top()->mem->activation_x, 4 + 10 + 10);
  EXPECT_EQ(top()->mem->activation_y, 6 + 2 + 4);
}

TEST_F(ElementGeometry, ContentBoundsSkipHiddenSubtreesAndAFifthNestedGroup) {
  load("<svg id='content' width='64' height='48'>"
       "  <rect x='2' y='3' width='10' height='10'/>"
       "  <g transform='translate(20,0)'><rect x='0' y='0' width='5' height='30'/></g>"
       "  <g display='none'><rect x='0' y='0' width='100' height='100'/></g>"
       "  <g><g><g><g><g><rect x='0' y='0' width='200' height='45'/></g></g></g></g></g>"
       "  <g><g><g><g><rect id='deep' x='0' y='0' width='4' height='40'/></g></g></g></g>"
       "</svg>"
       "<svg id='links' width='64' height='48'>"
       "  <rect x='0' y='0' width='50' height='40'/>"
       "  <a href='next.gui'><svg x='6' y='7' width='8' height='9'/></a>"
       "</svg>");
  Bounds b;
  // The union takes its left edge 0 and height 40 from "deep", and its right edge 25 from the
  // translated rect (20 + 5). Counting the hidden rect would give a width of 100, and counting the
  // one under five groups 200 × 45.
  ASSERT_EQ(get_subtree_bounds(top(), element("content"), &b.x, &b.y, &b.w, &b.h, 0, nullptr, 0),
            0);
  EXPECT_EQ(b.x, 0) << "four nested groups count";
  EXPECT_EQ(b.y, 0);
  EXPECT_EQ(b.w, 25);
  EXPECT_EQ(b.h, 40);
  // The 50 × 40 rect would dominate if it counted; the result is the size of the svg inside the
  // link.
  ASSERT_EQ(get_widget_content_size(top(), element("links"), &b.w, &b.h), 0);
  EXPECT_EQ(b.w, 8) << "only use, svg and a count";
  EXPECT_EQ(b.h, 9);
}

TEST_F(ElementGeometry, TextMeasuresInheritFontsShrinkAndCut) {
  load("<g font-size='20'><text id='inherited' x='0' y='20'>Hello</text></g>"
       "<text id='default' x='0' y='20'>Hello</text>"
       "<text id='shrunk' width='60' font-size='20' min-font-size='10' font-step-size='2'>"
       "Wonderful</text>"
       "<text id='cut' width='50' font-size='20' text-overflow='ellipsis'>Wonderful</text>"
       "<text id='tall' height='50%' font-size='20'>Hi</text>"
       "<rect id='shape' width='4' height='4'/>");
  struct Measure {
    // Starting at -1 keeps an unwritten output apart from a measured 0.
    int32_t width = -1, advance = -1, height = -1, size = -1, bytes = -1;
  };
  const auto measure = [&](const char* id) {
    Measure m;
    EXPECT_EQ(measure_text_element(top(), element(id), &m.width, &m.advance, &m.height, &m.size,
                                   &m.bytes),
              0)
        << id;
    return m;
  };
  const Measure inherited = measure("inherited");
  EXPECT_EQ(inherited.size, 20);
  EXPECT_EQ(inherited.advance, advance("Hello", 20));
  EXPECT_EQ(inherited.bytes, 5);
  EXPECT_EQ(measure("default").size, 32) << "no size anywhere";

  const Measure shrunk = measure("shrunk");
  // The allowed results are 18, 16, 14, 12 and 10: at least one step down, and not below the
  // minimum.
  EXPECT_LT(shrunk.size, 20);
  EXPECT_GE(shrunk.size, 10);
  EXPECT_EQ((20 - shrunk.size) % 2, 0) << "in steps";
  EXPECT_LE(shrunk.width, 60);
  EXPECT_EQ(shrunk.bytes, 9);

  const Measure cut = measure("cut");
  EXPECT_EQ(cut.size, 20);
  EXPECT_LE(cut.width, 50);
  // Cutting keeps the font size and gives up bytes instead, whereas shrinking keeps all 9 bytes.
  EXPECT_GT(cut.bytes, 0);
  EXPECT_LT(cut.bytes, 9);

  EXPECT_EQ(measure("tall").height, 24) << "half of the parent's height";
  Measure none;
  EXPECT_EQ(measure_text_element(top(), element("shape"), &none.width, nullptr, nullptr, nullptr,
                                 nullptr),
            22);
  // A refused call still resets the width from -1 to 0, and it accepts null for the other outputs.
  EXPECT_EQ(none.width, 0);
}

TEST_F(ElementGeometry, ATextAreaMeasuresItsLinesInItsBox) {
  load("<textArea id='area' x='0' y='0' width='60' height='90' font-size='12'>"
       "one two three four five six</textArea>"
       "<rect id='shape' width='4' height='4'/>");
  int32_t line_height = 0, ascender = 0, descender = 0;
  ASSERT_EQ(glue_font_metrics(graphics(), "OpenSans-Regular", 12, 0, &line_height, &ascender,
                              &descender),
            0);
  int32_t w = 0, h = 0, bytes = 0;
  // With the height undetermined the element's own 90 applies, and the row argument, -32768 as an
  // int16_t, does not hold the text to one row. The calls below tighten one of these two limits at
  // a time.
  ASSERT_EQ(measure_text_area(top(), element("area"), &w, &h, &bytes, undetermined,
                              static_cast<int16_t>(0x8000)),
            0);
  // The width reported is that of the box, not of the longest line.
  EXPECT_EQ(w, 60);
  EXPECT_EQ(bytes, 27) << "all of it fits in 90 pixels";
  EXPECT_GT(h, line_height) << "more than one line";
  EXPECT_LE(h, 90);
  int32_t short_bytes = 0;
  // Two pixels over one line height leave room for a first line but not for a second.
  ASSERT_EQ(measure_text_area(top(), element("area"), &w, &h, &short_bytes, line_height + 2,
                              static_cast<int16_t>(0x8000)),
            0);
  EXPECT_LT(short_bytes, 27) << "a box of one line's height holds less";
  int32_t one_row_bytes = 0;
  ASSERT_EQ(measure_text_area(top(), element("area"), &w, &h, &one_row_bytes, undetermined, 1),
            0);
  EXPECT_LT(one_row_bytes, 27) << "one row holds less";
  EXPECT_GT(one_row_bytes, 0);
  StderrCapture quiet;
  EXPECT_EQ(measure_text_area(top(), element("shape"), &w, &h, &bytes, undetermined, 1), 22);
}

}  // namespace
}  // namespace zv::plix::test
