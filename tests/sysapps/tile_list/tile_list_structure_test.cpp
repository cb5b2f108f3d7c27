// The tile list's structure: which elements become tiles and pools, the item index, the lookups,
// refusing a list of the wrong data size, the list of an element inside nested lists, and the
// pool handed to a list built by hand.

#include <gtest/gtest.h>

#include <string>

#include "tile_list_fixture.h"

namespace zv::sysapps::test {
namespace {

TEST_F(TileListTest, LoadTakesTheTilesOfTheSubtreeInDocumentOrder) {
  // A tile inside a plain group counts; tiles inside defs, a pool or another tile do not.
  const std::string body = var("peek-enabled", 0) + tile("h", 10, false, "tile-list-header") +
                           "<g>" + tile("a", 20) + "</g>" + "<defs>" + tile("d", 20) + "</defs>" +
                           "<svg id='b' type='tile-list-item' system-events='all' data-size='128' "
                           "width='64' height='30'>" + tile("inner", 5) + "</svg>" +
                           pool("p", tile("p0", 20)) + tile("f", 15, false, "tile-list-footer");
  ASSERT_EQ(start_list(body), 0);
  svgml* v = top();
  const ElementOffset l = list_element();
  EXPECT_EQ(tile_list_get_length(v, l), 4);
  EXPECT_EQ(y_of("h"), 0);
  EXPECT_EQ(y_of("a"), 10);
  EXPECT_EQ(y_of("b"), 30);
  EXPECT_EQ(y_of("f"), 60);
  int32_t index = -1;
  EXPECT_EQ(tile_list_find_item(v, l, "b", &index), element("b"));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(tile_list_find_item(v, l, "inner", &index), 0u);
  EXPECT_EQ(index, none);
  EXPECT_EQ(tile_list_get_item_at(v, l, 3), element("f"));
  EXPECT_EQ(tile_list_get_item_at(v, l, 4), 0u);
  int32_t first = -1;
  ElementOffset at = tile_list_get_first_item(v, l, &first);
  EXPECT_EQ(first, 0);
  std::string order;
  for (; at != 0; at = tile_list_get_next_item(v, l, at)) order += id(v, at) + " ";
  EXPECT_EQ(order, "h a b f ");
  EXPECT_EQ(tile_list_get_index_of_element(v, l, element("inner")), 2);
  EXPECT_EQ(tile_list_get_index_of_element(v, l, element("p0")), none);
  // Nothing is dragged here.
  EXPECT_EQ(tile_list_get_dragged_item(v, l, &index), 0u);
  EXPECT_EQ(index, none);
}

TEST_F(TileListTest, ShortContentRestsWithItsTopSeparatorAboveTheEdge) {
  ASSERT_EQ(start_list(var("separator-height-top", 4) + var("separator-height-bottom", 2) +
                       tiles({20, 20})),
            0);
  EXPECT_EQ(y_of("t0"), -4);
  // A pull down and release springs back to the same place.
  press(1000, 10, 2);
  move(1016, 10, 30);
  move(1032, 10, 45);
  release(1040, 10, 45);
  run_until(3000);
  EXPECT_EQ(y_of("t0"), -4);
}

TEST_F(TileListTest, ATileTakesTheHeightOfItsContentWhenItsSizeChanges) {
  const std::string grown =
      "<svg id='t0' type='tile-list-item' system-events='all' data-size='128' width='64' "
      "height='20'><svg id='c0' y='5' width='64' height='15'/><svg id='c1' y='20' width='64' "
      "height='10' display='none'/></svg>";
  ASSERT_EQ(start_list(grown + tile("t1", 20)), 0);
  svgml* v = top();
  EXPECT_EQ(y_of("t1"), 20);
  // The content now spans 5..40: the tile measures 35 and the list makes room.
  ASSERT_EQ(set_container_size(v, element("c0"), 64, 35), 0);
  ASSERT_EQ(send_widget_event(v, element("t0"), 54, none, none, kplix_data_unset), 0);
  EXPECT_EQ(y_of("t1"), 35);
  int32_t w = 0, h = 0;
  ASSERT_EQ(get_container_size(v, element("t0"), &w, &h), 0);
  EXPECT_EQ(h, 35);
}

TEST_F(TileListTest, AListOfAnotherDataSizeIsRefusedByEveryCall) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(start_markup(list(tiles({20, 20}), "list", 48, 128)), 0);
  svgml* v = top();
  const ElementOffset l = list_element();
  EXPECT_EQ(tile_list_get_length(v, l), 0);
  EXPECT_EQ(tile_list_redraw(v, l), 22);
  int32_t first = 0, count = 0;
  EXPECT_EQ(tile_list_get_loaded_range(v, l, &first, &count), 22);
  EXPECT_EQ(tile_list_get_first_item(v, l, &first), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Tile List: element has data size 128, structure requires 344"),
            std::string::npos)
      << err;
}

TEST_F(TileListTest, TheListOfAnElementIsTheNearestListAboveIt) {
  // An inner list inside the outer list's tile "o1".
  const std::string inner = list(tiles({10, 10}, false, "i") +
                                     "<svg id='i2' type='tile-list-item' system-events='all' "
                                     "data-size='128' width='64' height='10'>"
                                     "<rect id='leaf' width='4' height='4'/></svg>",
                                 "inner", 30);
  const std::string body = tile("o0", 20) +
                           "<svg id='o1' type='tile-list-item' system-events='all' "
                           "data-size='128' width='64' height='30'>" + inner + "</svg>" +
                           "<svg id='o2' type='tile-list-item' system-events='all' "
                           "data-size='128' width='64' height='30'><rect id='plain' width='4' "
                           "height='4'/></svg>";
  ASSERT_EQ(start_markup(list(body, "outer") + "<rect id='outside' width='2' height='2'/>"), 0);
  svgml* v = top();
  struct Case {
    const char* element;
    const char* list;
    const char* tile;
    int32_t index;
  };
  const Case cases[] = {
      {"leaf", "inner", "i2", 2},
      {"i0", "inner", "i0", 0},
      {"plain", "outer", "o2", 2},
      {"o1", "outer", "o1", 1},
      {"outside", nullptr, nullptr, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    ElementOffset l = 1, t = 1;
    int32_t index = -1;
    EXPECT_EQ(tile_list_get_list_of_element(v, &l, &t, &index, element(c.element)), 0);
    EXPECT_EQ(l, c.list != nullptr ? element(c.list) : 0u);
    EXPECT_EQ(t, c.tile != nullptr ? element(c.tile) : 0u);
    EXPECT_EQ(index, c.index);
  }
  ElementOffset l = 1, t = 1;
  int32_t index = -1;
  EXPECT_EQ(tile_list_get_list_of_element(v, &l, &t, &index, 0), 0);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(index, none);
}

TEST_F(TileListTest, APoolTileJoinsTheListAndGoesBackWhenRemoved) {
  ASSERT_EQ(start_list(tiles({20, 20}) + pool("p", tile("p0", 20, true))), 0);
  svgml* v = top();
  const ElementOffset l = list_element();
  const ElementOffset p0 = tile_list_get_pool_tile(v, l, "p");
  ASSERT_EQ(p0, element("p0"));
  // A free tile is not drawn until the list takes it.
  EXPECT_EQ(get_display_mode(v, p0), 0xE0);
  EXPECT_EQ(tile_list_get_pool_tile(v, l, "missing"), 0u);
  EXPECT_EQ(tile_list_insert_item(v, l, p0, 1, 1, 0x2 | 0x10000), 0);
  EXPECT_NE(get_display_mode(v, p0), 0xE0);
  EXPECT_EQ(tile_list_get_length(v, l), 3);
  EXPECT_EQ(tile_list_get_item_at(v, l, 1), p0);
  EXPECT_EQ(y_of("p0"), 20);
  EXPECT_EQ(y_of("t1"), 40);
  // Its removal animates; while it runs the pool is empty, so asking the pool for a tile
  // finishes the removal at once and hands the same tile out.
  EXPECT_EQ(tile_list_remove_item(v, l, p0, 0x10000), 0);
  EXPECT_EQ(tile_list_get_length(v, l), 2);
  EXPECT_EQ(tile_list_remove_item(v, l, p0, 0), 22);
  EXPECT_EQ(tile_list_get_index_of_element(v, l, p0), none);
  EXPECT_EQ(tile_list_get_pool_tile(v, l, "p"), p0);
  EXPECT_EQ(get_display_mode(v, p0), 0xE0);
  EXPECT_EQ(y_of("t1"), 20);
  EXPECT_EQ(tile_list_get_pool_tile(v, l, "p"), p0);
}

}  // namespace
}  // namespace zv::sysapps::test
