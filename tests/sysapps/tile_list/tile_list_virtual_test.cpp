// The virtual tile list: the delegate asked for the indices the viewport and its margin need,
// tiles taken from pools and recycled from the far side, supplies for the wrong index,
// declining delegates, and inserting and deleting indices.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tile_list_fixture.h"

namespace zv::sysapps::test {
namespace {

class VirtualTileList : public TileListTest {
 protected:
  // A delegate that records the index and supplies a tile of the pool (a null answer
  // declines).
  static int delegate(svgml* view, ElementOffset list, int32_t index, void* data) {
    auto& self = *static_cast<VirtualTileList*>(data);
    self.m_requests.push_back(index);
    if (self.m_answer) return self.m_answer(view, list, index);
    return tile_list_supply_tile(view, list, index, self.m_pool.c_str(), configure, data);
  }
  static int configure(svgml* view, ElementOffset tile, int32_t index, void* data) {
    auto& self = *static_cast<VirtualTileList*>(data);
    self.m_configured.push_back(self.id(view, tile) + "=" + std::to_string(index));
    return self.m_configure_status;
  }
  int make_virtual(int32_t length, int32_t first) {
    return tile_list_set_virtual_length(top(), list_element(), length, first, delegate, this);
  }
  // A list whose pool "p" holds `count` tiles p0, p1, ... of `height`.
  int start_pool(int count, int height, bool transform = false) {
    std::vector<int> heights(static_cast<size_t>(count), height);
    return start_list(pool("p", tiles(heights, transform, "p")));
  }
  std::pair<int32_t, int32_t> loaded() {
    int32_t first = -1, count = -1;
    EXPECT_EQ(tile_list_get_loaded_range(top(), list_element(), &first, &count), 0);
    return {first, count};
  }

  std::vector<int32_t> m_requests;
  std::vector<std::string> m_configured;
  std::string m_pool = "p";
  int m_configure_status = 0;
  std::function<int(svgml*, ElementOffset, int32_t)> m_answer;
};

TEST_F(VirtualTileList, FillsForwardOverTheViewAndItsMargin) {
  ASSERT_EQ(start_pool(8, 20), 0);
  ASSERT_EQ(make_virtual(100, 0), 0);
  // 48 pixels of view and 48 of margin below it: five tiles of 20.
  EXPECT_EQ(m_requests, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(m_configured.front(), "p0=0");
  EXPECT_EQ(loaded(), (std::pair<int32_t, int32_t>{0, 5}));
  EXPECT_EQ(tile_list_get_length(top(), list_element()), 100);
  EXPECT_EQ(visible(), (std::pair<int32_t, int32_t>{0, 2}));
  EXPECT_EQ(y_of("p2"), 40);
}

TEST_F(VirtualTileList, AJumpTowardTheLoadedEndLoadsBeforeItIsBounded) {
  // Tile 7 sits near the end of what is loaded (0 to 9): its place at the top needs the tiles
  // after 9 first, or the bounds would stop the jump two tiles short.
  ASSERT_EQ(start_pool(12, 10), 0);
  ASSERT_EQ(make_virtual(1000, 0), 0);
  ASSERT_EQ(loaded(), (std::pair<int32_t, int32_t>{0, 10}));
  const ElementOffset seven = tile_list_get_item_at(top(), list_element(), 7);
  ASSERT_EQ(tile_list_scroll_to_item(top(), list_element(), seven, 1, 0x2), 0);
  EXPECT_EQ(visible(), (std::pair<int32_t, int32_t>{7, 11}));
  EXPECT_EQ(y_of(id(top(), seven)), 0);
}

TEST_F(VirtualTileList, AFirstIndexAtTheLengthFillsBackwardsAndShowsTheEnd) {
  ASSERT_EQ(start_pool(8, 20), 0);
  ASSERT_EQ(make_virtual(5, 5), 0);
  EXPECT_EQ(m_requests, (std::vector<int32_t>{4, 3, 2}));
  EXPECT_EQ(loaded(), (std::pair<int32_t, int32_t>{2, 3}));
  EXPECT_EQ(visible(), (std::pair<int32_t, int32_t>{2, 4}));
  // The last tile's bottom on the list's bottom.
  const ElementOffset last = tile_list_get_item_at(top(), list_element(), 4);
  int32_t x = 0, y = 0;
  ASSERT_EQ(get_container_position(top(), last, &x, &y), 0);
  EXPECT_EQ(y, 28);
}

TEST_F(VirtualTileList, ASupplyForAnotherIndexIsRefused) {
  ASSERT_EQ(start_pool(4, 20), 0);
  std::vector<int> wrong;
  m_answer = [&](svgml* view, ElementOffset list, int32_t index) {
    wrong.push_back(tile_list_supply_tile(view, list, index + 1, "p", nullptr, nullptr));
    return tile_list_supply_tile(view, list, index, "p", nullptr, nullptr);
  };
  ASSERT_EQ(make_virtual(2, 0), 0);
  EXPECT_EQ(wrong, (std::vector<int>{22, 22}));
  EXPECT_EQ(loaded(), (std::pair<int32_t, int32_t>{0, 2}));
  // Outside a request nothing can be supplied.
  EXPECT_EQ(tile_list_supply_tile(top(), list_element(), 0, "p", nullptr, nullptr), 22);
  EXPECT_EQ(loaded(), (std::pair<int32_t, int32_t>{0, 2}));
}

TEST_F(VirtualTileList, ADelegateThatDeclinesLeavesTheListEmpty) {
  ASSERT_EQ(start_pool(4, 20), 0);
  m_answer = [](svgml*, ElementOffset, int32_t) { return 0; };
  ASSERT_EQ(make_virtual(10, 0), 0);
  EXPECT_EQ(loaded(), (std::pair<int32_t, int32_t>{0, 0}));
  EXPECT_EQ(tile_list_insert_index(top(), list_element(), 0, 0), 13);
  EXPECT_EQ(tile_list_get_length(top(), list_element()), 10);
  // A failing delegate ends the fill with 22.
  m_answer = [](svgml*, ElementOffset, int32_t) { return 5; };
  EXPECT_EQ(make_virtual(10, 0), 22);
}

TEST_F(VirtualTileList, AFailingConfigureFailsTheSupply) {
  ASSERT_EQ(start_pool(4, 20), 0);
  m_configure_status = 3;
  EXPECT_EQ(make_virtual(3, 0), 22);
}

TEST_F(VirtualTileList, TooFewPoolTilesShrinkTheMarginWithAWarning) {
  ASSERT_EQ(start_pool(1, 20), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(make_virtual(10, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: Tile List Widget: Wanted 48 pixels outside of view, but only had "
                     "tiles for -20 pixels"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("The client should reserve more tiles for pool 'p'"), std::string::npos);
  // The one tile was recycled for the next index.
  EXPECT_EQ(m_requests, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(loaded(), (std::pair<int32_t, int32_t>{1, 1}));
  EXPECT_EQ(tile_list_get_item_at(top(), list_element(), 1), element("p0"));
  // Moving on still recycles the same tile.
  ASSERT_EQ(tile_list_scroll_to_item(top(), list_element(), element("p0"), 1, 0x2), 0);
  ASSERT_EQ(set_widget_value(top(), list_element(), 6, 0x2), 0);
  EXPECT_GE(loaded().first, 6);
  EXPECT_EQ(loaded().second, 1);
  int32_t first = 0;
  EXPECT_EQ(tile_list_get_first_item(top(), list_element(), &first), element("p0"));
}

TEST_F(VirtualTileList, DeletingAndInsertingIndicesMovesTheItemsAfterThem) {
  ASSERT_EQ(start_pool(8, 20, true), 0);
  ASSERT_EQ(make_virtual(20, 0), 0);
  svgml* v = top();
  const ElementOffset l = list_element();
  const ElementOffset third = tile_list_get_item_at(v, l, 3);
  const ElementOffset second = tile_list_get_item_at(v, l, 2);
  m_requests.clear();
  // A loaded index goes at once (no animation, viewport kept); its tile returns to the pool
  // and the fill asks for the index that moved into the window.
  ASSERT_EQ(tile_list_delete_index(v, l, 2, 0x2 | 0x10000), 0);
  EXPECT_EQ(tile_list_get_length(v, l), 19);
  EXPECT_EQ(tile_list_get_item_at(v, l, 2), third);
  EXPECT_EQ(tile_list_get_index_of_element(v, l, second), none);
  EXPECT_EQ(m_requests, (std::vector<int32_t>{4}));
  // An index outside the window only shortens the list.
  m_requests.clear();
  ASSERT_EQ(tile_list_delete_index(v, l, 15, 0x10000), 0);
  EXPECT_EQ(tile_list_get_length(v, l), 18);
  EXPECT_TRUE(m_requests.empty());
  EXPECT_EQ(tile_list_delete_index(v, l, 18, 0), 22);
  // Inserting inside the window asks for the new index at once.
  const ElementOffset first = tile_list_get_item_at(v, l, 1);
  ASSERT_EQ(tile_list_insert_index(v, l, 1, 0x2 | 0x10000), 0);
  EXPECT_EQ(m_requests, (std::vector<int32_t>{1}));
  EXPECT_EQ(tile_list_get_length(v, l), 19);
  EXPECT_EQ(tile_list_get_item_at(v, l, 2), first);
  const ElementOffset inserted = tile_list_get_item_at(v, l, 1);
  ASSERT_NE(inserted, 0u);
  int32_t x = 0, y1 = 0, y2 = 0;
  ASSERT_EQ(get_container_position(v, inserted, &x, &y1), 0);
  ASSERT_EQ(get_container_position(v, first, &x, &y2), 0);
  EXPECT_EQ(y2 - y1, 20);
  EXPECT_EQ(tile_list_insert_index(v, l, 20, 0), 22);
  EXPECT_EQ(tile_list_insert_index(v, l, -1, 0), 22);
}

TEST_F(VirtualTileList, AListThatIsNotVirtualRefusesIndexCalls) {
  ASSERT_EQ(start_list(tiles({20, 20})), 0);
  EXPECT_EQ(tile_list_delete_index(top(), list_element(), 0, 0), 22);
  EXPECT_EQ(tile_list_insert_index(top(), list_element(), 0, 0), 22);
  EXPECT_EQ(tile_list_set_virtual_length(top(), list_element(), 3, 0, nullptr, nullptr), 22);
}

}  // namespace
}  // namespace zv::sysapps::test
