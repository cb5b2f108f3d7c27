// Scroll indicators fed the scroll range the way a baseview sends it: a scrollbar's thumb
// moved and sized through its animations, and the current dot of a page row.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "image_widgets_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix::test {
namespace {

// Builds views of scrollbars and page rows, feeds them ranges through send_range, and checks
// element records and drawn pixels. A scrollbar turns the range into targets for its position and
// size animations, which move the thumb; a page row stores the index of the current dot as its
// value, and the dots recolour on select and unselect. Scrollbars refer to the symbols of looks(),
// so their views must come from view(), while the rows of pages() need no symbols. The constants
// are offsets into the records.
constexpr uint32_t at_value = 80, at_animation_to = 88, at_rect_y = 52, at_rect_height = 68,
                   at_fill = 40;

class ScrollIndicator : public WidgetTest {
 protected:
  // The scroll range {position, visible, total} sent as the baseview sends it, inside a loop
  // entry at time t: the handler's result.
  int send_range(uint32_t t, const char* target, int32_t position, int32_t visible, int32_t total,
                 int32_t argument = 0) {
    clock(t);
    // The lambda below captures nothing and gets one void pointer, so the inputs and the result
    // travel together in this struct. The handler's answer comes back in result, apart from the
    // loop's own status; a result still at -1 means that the callback never ran.
    struct Call {
      svgml* view;
      ElementOffset target;
      int32_t range[3];
      int32_t argument;
      int result;
    } call{top(), element(target), {position, visible, total}, argument, -1};
    const auto send = [](PlixContext*, int64_t time, void* data) {
      Call& c = *static_cast<Call*>(data);
      c.result =
          send_position_value(c.view, application_endpoint, c.target, static_cast<uint32_t>(time),
                              static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), c.range[0],
                              c.range[1], c.range[2], c.argument);
      return 0;
    };
    EXPECT_EQ(loop_on_call(m_context, t, send, &call), 0);
    return call.result;
  }
};

// The looks of the scrollbars: a thumb that follows its "position" and "size" animations at
// once, down or across.
std::string looks() {
  std::string defs = "<defs>";
  for (const auto& [name, place, size] :
       {std::tuple{"down", "y", "height"}, std::tuple{"across", "x", "width"}}) {
    // Neither animation names a target or a duration: the scrollbar supplies the target, and the
    // tests reach the animations by path, such as bar0/position.
    defs += std::string("<symbol id='") + name + "'><rect id='thumb' width='100%' height='100%' " +
            size + "='0' fill='white'><animate id='position' attributeName='" + place +
            "' begin='enable'/><animate id='size' attributeName='" + size +
            "' begin='enable'/></rect></symbol>";
  }
  return defs + "</defs>";
}

// A scrollbar of that size and mode ("" for none) at the right edge.
std::string scrollbar(const std::string& id, int width, int height, const std::string& mode) {
  // Just the exact mode 2 picks the across look; an empty mode, 1, 10 and 3 get the upright one.
  // An empty mode leaves the attribute out, which lets a test see the default.
  return "<use id='" + id + "' href='#" + (mode == "2" ? "across" : "down") +
         "' type='scroll-indicator-scrollbar' system-events='all' x='60' width='" +
         std::to_string(width) + "' height='" + std::to_string(height) + "'" +
         (mode.empty() ? "" : " mode='" + mode + "'") + "/>";
}

std::string view(const std::string& body, const std::string& root = "") {
  return "<svg id='root' width='64' height='48' " + root + ">" + looks() + body + "</svg>";
}

TEST_F(ScrollIndicator, TheThumbTakesTheVisibleShareAtThePositionsShare) {
  struct Case {
    const char* name;
    int height;
    const char* mode;
    int32_t position, visible, total;
    int32_t thumb_at, thumb_size;
  };
  // Both results are shares of the track length, rounded down: on 100 pixels, 200 of 800 gives a
  // thumb of 25, and 300 of 800 gives 37.5, kept as 37. Past the end the thumb stops at 100 - 25 =
  // 75, before the start at 0, and a total of 0 gives 0 for both. For the across bar height is the
  // length of the track, 60, which gives 22 and 15.
  const Case rows[] = {
      {"a quarter shown, 300 in", 100, "", 300, 200, 800, 37, 25},
      {"at the end", 100, "1", 600, 200, 800, 75, 25},
      {"past the end", 100, "1", 700, 200, 800, 75, 25},
      {"before the start", 100, "1", -50, 200, 800, 0, 25},
      {"everything shown", 100, "1", 0, 300, 300, 0, 100},
      {"no content", 100, "1", 0, 200, 0, 0, 0},
      {"across", 60, "2", 300, 200, 800, 22, 15},
  };
  std::string bars;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const bool across = std::string(rows[i].mode) == "2";
    bars += scrollbar("bar" + std::to_string(i), across ? rows[i].height : 4,
                      across ? 4 : rows[i].height, rows[i].mode);
  }
  ASSERT_EQ(start_view(view(bars)), 0);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Case& c = rows[i];
    SCOPED_TRACE(c.name);
    const std::string bar = "bar" + std::to_string(i);
    EXPECT_EQ(send_range(2000, bar.c_str(), c.position, c.visible, c.total), 0);
    EXPECT_EQ(word((bar + "/position").c_str(), at_animation_to),
              static_cast<uint32_t>(c.thumb_at));
    EXPECT_EQ(word((bar + "/size").c_str(), at_animation_to), static_cast<uint32_t>(c.thumb_size));
    // A rectangle keeps x, y, width and height at 48, 52, 64 and 68, so the two directions are
    // read at different offsets.
    const bool across = std::string(c.mode) == "2";
    // The thumb got there at once (no duration).
    EXPECT_EQ(word((bar + "/thumb").c_str(), across ? 48u : at_rect_y),
              static_cast<uint32_t>(c.thumb_at));
    EXPECT_EQ(word((bar + "/thumb").c_str(), across ? 64u : at_rect_height),
              static_cast<uint32_t>(c.thumb_size));
  }
}

TEST_F(ScrollIndicator, TheThumbIsDrawnWhereTheContentIs) {
  ASSERT_EQ(start_view(view(scrollbar("bar", 4, 40, ""), "viewport-fill='black'")), 0);
  // 200 of 800 pixels shown, 300 in: a thumb of 10 pixels at 15.
  EXPECT_EQ(send_range(2000, "bar", 300, 200, 800), 0);
  const Frame f = frame();
  // The thumb covers rows 15 to 24. Each end is checked with the row just outside it, so an error
  // of one pixel in place or size shows.
  EXPECT_TRUE(near_rgb(f, 61, 14, 0x000000));
  EXPECT_TRUE(near_rgb(f, 61, 15, 0xFFFFFF));
  EXPECT_TRUE(near_rgb(f, 61, 24, 0xFFFFFF));
  EXPECT_TRUE(near_rgb(f, 61, 25, 0x000000));
}

TEST_F(ScrollIndicator, TheScrollbarSettlesItsModeAndValueAtLoad) {
  ASSERT_EQ(start_view(view(scrollbar("plain", 4, 40, "") + scrollbar("tens", 4, 40, "10") +
                            scrollbar("across", 40, 4, "2") + scrollbar("bad", 4, 40, "3"))),
            0);
  struct Case {
    const char* id;
    int32_t mode;
  };
  // A units digit of 0 settles to 1 and the tens digit is kept, so no mode becomes 1 and 10
  // becomes 11. Mode 3 stays as given, and the view still loads.
  for (const Case c : {Case{"plain", 1}, Case{"tens", 11}, Case{"across", 2}, Case{"bad", 3}}) {
    SCOPED_TRACE(c.id);
    int32_t mode = 0;
    int32_t value = -1;
    EXPECT_EQ(send_at(2000, c.id, 63, &mode), 0);
    EXPECT_EQ(send_at(2000, c.id, 57, &value), 0);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(value, 0);  // the value settles before the mode is checked
  }
  // A units digit above 2 is refused at each first pass.
  EXPECT_EQ(send_at(3000, "bad", 35, reinterpret_cast<void*>(intptr_t{1})), kplix_invalid);
  // Data 2 marks the second pass, which answers 0 with the same mode 3.
  EXPECT_EQ(send_at(3000, "bad", 35, reinterpret_cast<void*>(intptr_t{2})), 0);
}

TEST_F(ScrollIndicator, AScrollbarRefusesWhatIsNotAScrollRangeAndKeepsItsThumb) {
  ASSERT_EQ(start_view(view(scrollbar("bar", 4, 100, "") +
                            "<svg id='box' type='scroll-indicator-scrollbar' width='4' "
                            "height='100'/>")),
            0);
  ASSERT_EQ(send_range(2000, "bar", 300, 200, 800), 0);
  int32_t other_tag[4] = {0x10011, 0, 100, 400};
  int32_t range[4] = {0x10010, 0, 100, 400};
  EXPECT_EQ(send_at(2000, "bar", 56, other_tag, 1), kplix_invalid);
  EXPECT_EQ(send_at(2000, "bar", 56, range, 4), kplix_invalid);  // a plain setvalue's length
  EXPECT_EQ(send_at(2000, "bar", 56, nullptr, 1), kplix_invalid);
  // Position 0, visible 100 and total 400 would have set the position target to 0, so 37 shows
  // that the refused events left the animation alone.
  EXPECT_EQ(word("bar/position", at_animation_to), 37u);
  EXPECT_EQ(word("bar/size", at_animation_to), 25u);
  // Only a use element is a scrollbar.
  EXPECT_EQ(send_range(2000, "box", 0, 100, 400), kplix_invalid);
}

// A page row of n dots; each dot turns white when selected and gray when unselected.
std::string pages(const std::string& id, int dots, int hidden = -1) {
  std::string row = "<svg id='" + id + "' type='scroll-indicator-pages' y='30' height='6'>";
  for (int i = 0; i < dots; ++i) {
    // Dots are 6 pixels wide and 8 apart, the first at x = 2. A hidden index of -1 matches none of
    // them.
    row += "<svg id='d" + std::to_string(i) + "' type='scroll-indicator-pages-item' x='" +
           std::to_string(2 + 8 * i) + "' width='6' height='6'" +
           (i == hidden ? " visibility='hidden'" : "") +
           "><rect id='r' width='6' height='6' fill='gray'>"
           "<animateColor attributeName='fill' to='white' begin='select'/>"
           "<animateColor attributeName='fill' to='gray' begin='unselect'/></rect></svg>";
  }
  return row + "</svg>";
}

TEST_F(ScrollIndicator, FiveDotsOverEightPagesKeepTheLastDotForTheLastPages) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48' viewport-fill='black'>" +
                       pages("row", 5) + "</svg>"),
            0);
  // The page is the position divided by the visible extent, rounded down: 250 / 100 is dot 2, even
  // half a page in. From page 4 on the result is held at 4, the last of the five dots.
  const int32_t expected[8] = {0, 1, 2, 3, 4, 4, 4, 4};
  for (int32_t page = 0; page < 8; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(
        send_range(2000 + static_cast<uint32_t>(page) * 100, "row", page * 100 + 50, 100, 800), 0);
    EXPECT_EQ(static_cast<int32_t>(word("row", at_value)), expected[page]);
    // Exactly the current dot is white, on the display too.
    const Frame f = frame();
    // Looking at all the dots each time also proves that the one left behind was unselected. The
    // sample point, 3 pixels in from the left and the top, is the middle of a dot.
    for (int dot = 0; dot < 5; ++dot) {
      const std::string rect = "row/d" + std::to_string(dot) + "/r";
      const uint32_t colour = dot == expected[page] ? 0xFFFFFF : 0x808080;
      EXPECT_EQ(word(rect.c_str(), at_fill), colour) << dot;
      EXPECT_TRUE(near_rgb(f, static_cast<uint32_t>(2 + 8 * dot + 3), 33, colour, 4)) << dot;
    }
  }
}

TEST_F(ScrollIndicator, TheCurrentDotFollowsTheScrollRange) {
  struct Case {
    const char* name;
    int dots;
    int hidden;
    int32_t position, visible, total;
    int32_t dot;
  };
  // Three dots stand for start, middle and end: 50 is within the first visible 100, 901 is past
  // 1000 - 100 = 900, and 450 and 850 lie between. With four visible dots the pages are counted:
  // 250 / 100 gives 2, and 700 / 100 = 7 is held at 3. A visible extent of 0 and a negative
  // position both give dot 0.
  const Case cases[] = {
      {"three dots: the start", 3, -1, 50, 100, 1000, 0},
      {"three dots: the middle", 3, -1, 450, 100, 1000, 1},
      {"three dots: just before the end", 3, -1, 850, 100, 1000, 1},
      {"three dots: the end", 3, -1, 901, 100, 1000, 2},
      {"four dots: a page each", 4, -1, 250, 100, 1000, 2},
      {"a hidden dot is not counted", 5, 1, 700, 100, 800, 3},
      {"no visible extent", 4, -1, 250, 0, 1000, 0},
      {"an overscroll before the start", 4, -1, -40, 100, 1000, 0},
  };
  std::string rows;
  for (size_t i = 0; i < std::size(cases); ++i) {
    rows += pages("row" + std::to_string(i), cases[i].dots, cases[i].hidden);
  }
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>" + rows + "</svg>"), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string row = "row" + std::to_string(i);
    EXPECT_EQ(send_range(2000, row.c_str(), c.position, c.visible, c.total), 0);
    EXPECT_EQ(static_cast<int32_t>(word(row.c_str(), at_value)), c.dot);
    // The chosen dot among the visible ones, in document order.
    int visible = 0;
    for (int d = 0; d < c.dots; ++d) {
      // A hidden dot takes no index: with d1 hidden, d2 counts as 1 and the chosen dot 3 is d4.
      if (d == c.hidden) continue;
      const std::string rect = row + "/d" + std::to_string(d) + "/r";
      EXPECT_EQ(word(rect.c_str(), at_fill), visible == c.dot ? 0xFFFFFFu : 0x808080u) << d;
      ++visible;
    }
  }
}

TEST_F(ScrollIndicator, APageRowWithoutDotsOrRangeChangesNothing) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>" + pages("row", 0) +
                       pages("dots", 3) + "<g id='group' type='scroll-indicator-pages'/></svg>"),
            0);
  EXPECT_EQ(send_range(2000, "row", 500, 100, 1000), 0);
  // The range is accepted, but with no dot to choose the value stays at the unset mark.
  EXPECT_EQ(word("row", at_value), 0x80000000u);
  ASSERT_EQ(send_range(2000, "dots", 500, 100, 1000), 0);
  int32_t other_tag[4] = {0x10011, 0, 100, 1000};
  EXPECT_EQ(send_at(2000, "dots", 56, other_tag, 1), kplix_invalid);
  // Here the data is a plain number, not the address of a range, and the row must refuse it and
  // keep dot 1.
  EXPECT_EQ(send_at(2000, "dots", 56, reinterpret_cast<void*>(intptr_t{2}), unset_word),
            kplix_invalid);
  EXPECT_EQ(word("dots", at_value), 1u);
  EXPECT_EQ(word("dots/d1/r", at_fill), 0xFFFFFFu);
  EXPECT_EQ(send_range(2000, "group", 0, 100, 1000), kplix_invalid);
}

}  // namespace
}  // namespace zv::plix::test
