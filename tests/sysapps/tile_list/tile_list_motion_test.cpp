// The tile list's motion: drags with the 20-pixel slop, flings and their spring, align mode,
// the maximum velocity, overscroll, peeking tiles, tiles that appear and disappear, and the
// scroll position.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tile_list_fixture.h"

namespace zv::sysapps::test {
namespace {

std::vector<int> same(size_t count, int height) { return std::vector<int>(count, height); }

class TileListMotion : public TileListTest {
 protected:
  // An upward throw at 2 pixels per millisecond (2048 in the velocity unit): the list takes the
  // gesture on the second move, the third drags the content 22 pixels, then the finger lifts.
  void throw_up() {
    press(1000, 10, 46);
    move(1007, 10, 32);
    move(1014, 10, 18);
    move(1021, 10, 4);
    release(1021, 10, 4);
  }
  bool has_event(const std::string& prefix) {
    return std::any_of(m_events.begin(), m_events.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
};

TEST_F(TileListMotion, AThrowGlidesOnByItsFlingDistance) {
  struct Case {
    const char* name;
    int max_velocity;
    int32_t dragged;  // where the drag left the first tile
    int32_t rest;     // where it rests
  };
  const Case cases[] = {
      {"2048 travels 444 pixels", 0, -22, -22 - 444},
      {"a maximum of 512 travels 111 and scales the drag step down", 512, -5, -5 - 111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(var("max-velocity", c.max_velocity) + tiles(same(40, 20))), 0);
    m_events.clear();
    throw_up();
    // The content starts where the finger left it and glides with the spring.
    EXPECT_EQ(y_of("t0"), c.dragged);
    at(1031);
    EXPECT_LT(y_of("t0"), c.dragged);
    EXPECT_GT(y_of("t0"), c.rest);
    run_until(3000);
    EXPECT_EQ(y_of("t0"), c.rest);
    // The middle item moved on, and the tile now current was selected.
    EXPECT_TRUE(has_event("28@list")) << testing::PrintToString(m_events);
    // The current tile: the first whose top is on screen or whose bottom reaches 3/8 down.
    int32_t current = 0;
    while (c.rest + 20 * current < 0 && c.rest + 20 * current + 20 < 48 * 3 / 8) ++current;
    EXPECT_TRUE(has_event("20@list d" + std::to_string(current)))
        << testing::PrintToString(m_events);
    int32_t value = -1;
    EXPECT_EQ(get_widget_value(top(), list_element(), &value), 0);
    EXPECT_EQ(value, current);
    TearDown();
    SetUp();
  }
}

TEST_F(TileListMotion, AlignModeSnapsATileTopToTheEdge) {
  // The throw ends the content 466 pixels up; the first tile's height decides how much of the
  // tile then at the edge lies above it (of its 80).
  struct Case {
    const char* name;
    int first_height;
    const char* aligned;
  };
  const Case cases[] = {
      {"30 above: that tile aligns", 36, "t6"},
      {"50 above: the next tile aligns", 16, "t7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> heights = same(12, 80);
    heights[0] = c.first_height;
    ASSERT_EQ(start_list(var("align-mode", 1) + tiles(heights)), 0);
    throw_up();
    run_until(3000);
    EXPECT_EQ(y_of(c.aligned), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(TileListMotion, TheListTakesAVerticalDragOnlyPastTheSlop) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> moves;  // after a press at (10, 40)
    int32_t held;                            // t0 while the finger is still down
  };
  const Case cases[] = {
      {"15 up and 25 sideways is left to the tiles", {{35, 25}, {35, 5}}, 0},
      {"25 up captures without moving", {{10, 15}}, 0},
      {"30 up moves the content by 10", {{10, 15}, {10, 10}}, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(tiles(same(10, 20))), 0);
    press(1000, 10, 40);
    uint32_t t = 1000;
    for (const auto& [x, y] : c.moves) move(t += 16, x, y);
    EXPECT_EQ(y_of("t0"), c.held);
    TearDown();
    SetUp();
  }
}

struct Overscroll {
  std::vector<int32_t> reports;
  bool consume = false;
};
Overscroll* s_overscroll = nullptr;

TEST_F(TileListMotion, PullingPastTheTopReportsOverscrollAndDrawsTheContentStopped) {
  Overscroll seen;
  s_overscroll = &seen;
  ASSERT_EQ(start_list(tiles(same(10, 20))), 0);
  ASSERT_EQ(tile_list_set_overscroll_callback(
                top(), list_element(),
                [](svgml*, ElementOffset, int32_t, int32_t, int32_t pixels, int32_t* consumed) {
                  s_overscroll->reports.push_back(pixels);
                  *consumed = s_overscroll->consume ? 1 : 0;
                }),
            0);
  press(1000, 10, 2);
  move(1016, 10, 27);  // taken: the content trails the finger by 20
  move(1032, 10, 47);
  move(1300, 10, 122);
  EXPECT_EQ(y_of("t0"), 0);
  ASSERT_FALSE(seen.reports.empty());
  EXPECT_EQ(seen.reports.back(), -100);
  release(1400, 10, 122);
  for (uint32_t t = 1410; t < 2500; t += 10) {
    at(t);
    ASSERT_EQ(y_of("t0"), 0) << t;
  }
  // A callback that takes the gesture over ends the list's capture.
  seen.consume = true;
  seen.reports.clear();
  press(3000, 10, 2);
  move(3016, 10, 27);
  move(3032, 10, 47);
  const size_t reports = seen.reports.size();
  move(3048, 10, 10);
  EXPECT_EQ(seen.reports.size(), reports);
  EXPECT_EQ(y_of("t0"), 0);
  s_overscroll = nullptr;
}

TEST_F(TileListMotion, ATapOnAPeekingTileBringsItIntoView) {
  for (const int peek : {1, 0}) {
    SCOPED_TRACE(peek);
    // t1 spans 28..68: its lower 20 pixels lie below the list.
    ASSERT_EQ(start_list(var("peek-enabled", peek) + tiles({28, 40, 20})), 0);
    press(1000, 10, 35);
    release(1080, 10, 35);
    run_until(2500);
    EXPECT_EQ(y_of("t1"), peek != 0 ? 8 : 28);
    TearDown();
    SetUp();
  }
}

TEST_F(TileListMotion, TheScrollPositionJumpsToAnItemAndMovesByTheOffset) {
  struct Case {
    int32_t index;
    int32_t offset;
    const char* tile;
    int32_t y;
    int status;
  };
  const Case cases[] = {
      {0, 40, "t0", 0, 0},  // the top, the offset ignored
      {3, 0, "t3", 0, 0},
      {3, 40, "t3", 40, 0},
      {10, 0, "t0", 0, 22},
      {-1, 0, "t0", 0, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "+" + std::to_string(c.offset));
    ASSERT_EQ(start_list(tiles(same(10, 20))), 0);
    const TileListScrollPosition position{c.index, c.offset, {0, 0}};
    EXPECT_EQ(tile_list_set_scroll_position(top(), list_element(), &position), c.status);
    EXPECT_EQ(y_of(c.tile), c.y);
    TileListScrollPosition now{};
    EXPECT_EQ(tile_list_get_scroll_position(top(), list_element(), &now), 0);
    if (c.status == 0) {
      EXPECT_EQ(now.index, c.index);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(TileListMotion, ScrollingToATileGlidesItToTheAlignment) {
  struct Case {
    int32_t alignment;
    int32_t y;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 14}, Case{3, 28}}) {
    SCOPED_TRACE(c.alignment);
    ASSERT_EQ(start_list(tiles(same(10, 20))), 0);
    at(1000);
    ASSERT_EQ(tile_list_scroll_to_item(top(), list_element(), element("t5"), c.alignment, 0), 0);
    EXPECT_EQ(y_of("t5"), 100);
    at(1010);
    EXPECT_LT(y_of("t5"), 100);
    run_until(2500);
    EXPECT_EQ(y_of("t5"), c.y);
    TearDown();
    SetUp();
  }
  // "setvalue" scrolls the item to the top; "getvalue" reads it back.
  ASSERT_EQ(start_list(tiles(same(10, 20))), 0);
  at(1000);
  ASSERT_EQ(set_widget_value(top(), list_element(), 4, 0), 0);
  run_until(2500);
  EXPECT_EQ(y_of("t4"), 0);
  int32_t value = -1;
  EXPECT_EQ(get_widget_value(top(), list_element(), &value), 0);
  EXPECT_EQ(value, 4);
}

TEST_F(TileListMotion, AShownTileMakesRoomOverItsAnimation) {
  const std::string hidden_tile =
      "<svg id='t1' type='tile-list-item' system-events='all' data-size='128' width='64' "
      "height='20' display='none'><g id='transform'><svg width='64' height='20'><rect "
      "width='64' height='20'/></svg></g></svg>";
  ASSERT_EQ(start_list(tile("t0", 20, true) + hidden_tile + tile("t2", 20, true)), 0);
  svgml* v = top();
  EXPECT_EQ(y_of("t2"), 20);
  at(2000);
  ASSERT_EQ(tile_list_show_item(v, list_element(), element("t1"), 1, 0x10000), 0);
  EXPECT_EQ(y_of("t2"), 20);
  run_until(2260);
  EXPECT_EQ(y_of("t2"), 20);
  run_until(2520);
  EXPECT_GT(y_of("t2"), 20);
  EXPECT_LT(y_of("t2"), 40);
  run_until(2800);
  EXPECT_EQ(y_of("t2"), 40);
  // Hiding takes the room back and leaves the tile hidden.
  ASSERT_EQ(tile_list_hide_item(v, list_element(), element("t1"), 0x10000), 0);
  run_until(3600);
  EXPECT_EQ(y_of("t2"), 20);
  EXPECT_EQ(get_display_mode(v, element("t1")), 0xE0);
  // Without animation the change is at once.
  ASSERT_EQ(tile_list_show_item(v, list_element(), element("t1"), 1, 0x2 | 0x10000), 0);
  EXPECT_EQ(y_of("t2"), 40);
}

TEST_F(TileListMotion, RemovingTheLastTileAtTheBottomKeepsTheEndAtTheBottom) {
  ASSERT_EQ(start_list(tiles(same(10, 20), true)), 0);
  svgml* v = top();
  ASSERT_EQ(tile_list_scroll_to_item(v, list_element(), element("t9"), 3, 0x2), 0);
  EXPECT_EQ(y_of("t9"), 28);
  at(2000);
  ASSERT_EQ(tile_list_remove_item(v, list_element(), element("t9"), 0), 0);
  run_until(3000);
  EXPECT_EQ(y_of("t8"), 28);
  EXPECT_EQ(tile_list_get_length(v, list_element()), 9);
  EXPECT_EQ(visible(), (std::pair<int32_t, int32_t>{6, 8}));
}

}  // namespace
}  // namespace zv::sysapps::test
