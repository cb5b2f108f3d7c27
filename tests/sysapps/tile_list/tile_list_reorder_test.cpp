// The tile list's reorder by drag and its order file: what a long press lifts, the section
// limits of the drop target, dropping in place, the stored order read at load and written
// after a drop, an insertion and a removal, the list id's limits, and tile requests held back
// until the drop has settled. The order file lands in the clock app's data folder of the
// harness's temporary tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plix/geometry/element_geometry.h"
#include "tile_list_fixture.h"

namespace zv::sysapps::test {
namespace {

constexpr uint32_t kw_none = 0xE0;  // "display" none

// A tile whose content sits in a "transform" group (so it animates) as "<id>-body".
std::string body_tile(const std::string& id, int height, const char* type = "tile-list-item") {
  const std::string h = std::to_string(height);
  return "<svg id='" + id + "' type='" + type + "' system-events='all' data-size='128' " +
         "width='64' height='" + h + "'><g id='transform'><svg id='" + id +
         "-body' width='64' height='" + h + "'><rect width='64' height='" + h +
         "' fill='#336699'/></svg></g></svg>";
}
std::string header(const std::string& id, int height) {
  return body_tile(id, height, "tile-list-header");
}

class TileListReorder : public TileListTest {
 protected:
  void SetUp() override {
    TileListTest::SetUp();
    std::filesystem::create_directories(data_dir());
  }
  std::string data_dir() const { return m_root + "/apps/clock/private/data/"; }
  void store(const std::string& list_id, const std::string& text) const {
    std::ofstream(data_dir() + list_id + "-order.csv", std::ios::binary) << text;
  }
  // The stored order, or "(none)".
  std::string stored(const std::string& list_id = "list") const {
    std::ifstream in(data_dir() + list_id + "-order.csv", std::ios::binary);
    if (!in) return "(none)";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool data_dir_empty() const { return std::filesystem::is_empty(data_dir()); }
  // The tiles in list order.
  std::string order() {
    std::string out;
    int32_t first = 0;
    for (ElementOffset at = tile_list_get_first_item(top(), list_element(), &first); at != 0;
         at = tile_list_get_next_item(top(), list_element(), at)) {
      out += (out.empty() ? "" : ",") + id(top(), at);
    }
    return out;
  }
  // A long press at (x, y) from t: the press, then the long-press timer 500 ms later.
  void long_press(uint32_t t, int x, int y) {
    press(t, x, y);
    at(t + 500);
  }
  ElementOffset dragged(int32_t* index = nullptr) {
    int32_t i = 0;
    const ElementOffset tile = tile_list_get_dragged_item(top(), list_element(), &i);
    if (index != nullptr) *index = i;
    return tile;
  }
  int32_t body_x(const std::string& id) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(element_bounds(top(), element((id + "-body").c_str()), &x, &y, &w, &h), 0);
    return x;
  }
  bool has_message(const std::string& text) const {
    for (const auto& m : m_hooks.messages) {
      if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(TileListReorder, ALongPressLiftsOnlyAnItemUnderTheFinger) {
  // A header 0..10, items a 10..25 and b 25..40; below them nothing.
  struct Case {
    const char* name;
    int reorder;
    int y;
    const char* lifted;  // null: nothing
  };
  const Case cases[] = {
      {"an item", 1, 15, "a"},
      {"the header", 1, 5, nullptr},
      {"below the last tile", 1, 44, nullptr},
      {"an item with reorder disabled", 0, 15, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(var("reorder-enabled", c.reorder) + header("h", 10) + body_tile("a", 15) +
                         body_tile("b", 15)),
              0);
    long_press(1000, 10, c.y);
    int32_t index = -1;
    const ElementOffset tile = dragged(&index);
    if (c.lifted != nullptr) {
      EXPECT_EQ(tile, element(c.lifted));
      EXPECT_EQ(index, 1);
    } else {
      EXPECT_EQ(tile, 0u);
      EXPECT_EQ(index, none);
    }
    run_until(1600);
    release(1600, 10, c.y);
    run_until(2500);
    EXPECT_EQ(dragged(), 0u);
    EXPECT_EQ(order(), "h,a,b");
    // Only a drop stores the order.
    EXPECT_EQ(stored(), c.lifted != nullptr ? "h,a,b" : "(none)");
    TearDown();
    SetUp();
  }
}

TEST_F(TileListReorder, TheDropTargetStaysWithinTheSection) {
  // h1 0..6, i1 6..14, i2 14..22, h2 22..28, i3 28..36, i4 36..44: all of it fits, so
  // nothing scrolls and the finger alone decides.
  struct Case {
    const char* name;
    int from_y, to_y;
    const char* order;
  };
  const Case cases[] = {
      {"i4 dragged to the top stops just below h2", 40, 2, "h1,i1,i2,h2,i4,i3"},
      {"i1 dragged to the bottom stops just above h2", 10, 46, "h1,i2,i1,h2,i3,i4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(header("h1", 6) + body_tile("i1", 8) + body_tile("i2", 8) +
                         header("h2", 6) + body_tile("i3", 8) + body_tile("i4", 8)),
              0);
    long_press(1000, 10, c.from_y);
    ASSERT_NE(dragged(), 0u);
    uint32_t t = 1500;
    const int step = c.to_y > c.from_y ? 4 : -4;
    for (int y = c.from_y; (step > 0 ? y < c.to_y : y > c.to_y); y += step) {
      move(t += 10, 10, y);
      at(t);
    }
    move(t += 10, 10, c.to_y);
    run_until(t + 100);
    release(t + 100, 10, c.to_y);
    run_until(t + 2000);
    EXPECT_EQ(order(), c.order);
    EXPECT_EQ(stored(), c.order);
    // Everything settles back into the flow (the pulled list too), the tile in its new place.
    int32_t y = 0;
    std::istringstream names(c.order);
    for (std::string name; std::getline(names, name, ',');) {
      EXPECT_EQ(y_of(name), y) << name;
      y += name[0] == 'h' ? 6 : 8;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(TileListReorder, DroppingInPlaceKeepsTheOrderStoresItAndSlidesTheTileBack) {
  ASSERT_EQ(start_list(body_tile("a", 10) + body_tile("b", 10) + body_tile("c", 10)), 0);
  long_press(1000, 10, 15);
  ASSERT_EQ(dragged(), element("b"));
  // Lifted: it slides 45 pixels right over 300 ms and stays there while held.
  run_until(1900);
  EXPECT_EQ(body_x("b"), 45);
  EXPECT_EQ(y_of("b"), 10);
  EXPECT_EQ(y_of("c"), 20);
  release(1900, 10, 15);
  EXPECT_EQ(stored(), "a,b,c");
  run_until(2050);
  EXPECT_GT(body_x("b"), 0);
  EXPECT_LT(body_x("b"), 45);
  run_until(2200);
  EXPECT_EQ(body_x("b"), 0);
  EXPECT_EQ(order(), "a,b,c");
  EXPECT_EQ(y_of("b"), 10);
  EXPECT_EQ(y_of("c"), 20);
}

TEST_F(TileListReorder, TheStoredOrderIsRestoredAtLoad) {
  struct Case {
    const char* name;
    std::string settings;
    std::string tiles;
    const char* file;
    const char* order;
  };
  const std::string abcd = tile("a", 10) + tile("b", 10) + tile("c", 10) + tile("d", 10);
  const std::string with_header =
      tile("a", 10) + tile("b", 10) + tile("h", 10, false, "tile-list-header") + tile("c", 10);
  const Case cases[] = {
      {"named tiles first, the rest after in document order", "", "", "b,a,c", "b,a,c,d"},
      {"an unknown id is skipped", "", "", "x,c", "c,a,b,d"},
      {"items before the header may stay", "", with_header, "a,h", "a,h,b,c"},
      {"or follow the header", var("items-before-headers", 0), with_header, "a,h",
       "h,a,b,c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("list", c.file);
    ASSERT_EQ(start_list(c.settings + (c.tiles.empty() ? abcd : c.tiles)), 0);
    EXPECT_EQ(order(), c.order);
    TearDown();
    SetUp();
  }
}

TEST_F(TileListReorder, AFingerNearAnEdgeScrollsTheListUntilItsEnd) {
  // Twenty tiles of 10 pixels in a list of 48: the content can move 152 pixels.
  std::string body;
  for (int i = 0; i < 20; ++i) body += body_tile("t" + std::to_string(i), 10);
  ASSERT_EQ(start_list(body), 0);
  // A finger that stays within 19 pixels of where it lifted the tile scrolls nothing, even
  // inside the lower zone.
  long_press(1000, 10, 36);
  ASSERT_EQ(dragged(), element("t3"));
  for (uint32_t t = 1510; t < 2000; t += 10) {
    move(t, 10, t % 20 == 0 ? 36 : 44);
    at(t);
  }
  EXPECT_EQ(y_of("t0"), 0);
  release(2000, 10, 36);
  run_until(3000);
  EXPECT_EQ(y_of("t0"), 0);
  // Lower down it scrolls on toward the later tiles and stops at the end.
  long_press(4000, 10, 15);
  ASSERT_EQ(dragged(), element("t1"));
  move(4510, 10, 46);
  run_until(4800);
  EXPECT_LT(y_of("t0"), -40);
  EXPECT_GT(y_of("t0"), -152);
  // At the end the content stops: the last tile stays against the lifted one (top 46 - 5).
  run_until(7000);
  EXPECT_EQ(y_of("t1"), 41);
  EXPECT_EQ(y_of("t19"), 31);
  EXPECT_EQ(y_of("t0"), -149);
  // Turning back scrolls back at once.
  move(7010, 10, 2);
  run_until(7200);
  EXPECT_GT(y_of("t0"), -149 + 20);
  move(7210, 10, 46);
  run_until(9000);
  release(9000, 10, 46);
  run_until(10000);
  int32_t index = -1;
  EXPECT_EQ(tile_list_find_item(top(), list_element(), "t1", &index), element("t1"));
  EXPECT_EQ(index, 19);
  EXPECT_EQ(y_of("t1"), 41);
  EXPECT_EQ(y_of("t19"), 31);
}

TEST_F(TileListReorder, DropsInsertionsAndRemovalsStoreTheOrder) {
  ASSERT_EQ(start_markup(list(header("h1", 10) + body_tile("i1", 10) + body_tile("i2", 10) +
                                  pool("p", body_tile("p0", 10)),
                              "lst")),
            0);
  svgml* v = top();
  const ElementOffset l = element("lst");
  // i2 dragged above i1.
  long_press(1000, 10, 25);
  move(1510, 10, 20);
  move(1520, 10, 14);
  run_until(1600);
  release(1600, 10, 14);
  run_until(3000);
  EXPECT_EQ(stored("lst"), "h1,i2,i1");
  // A removal is stored once the tile is back in its place.
  ASSERT_EQ(tile_list_remove_item(v, l, element("i1"), 0), 0);
  EXPECT_EQ(stored("lst"), "h1,i2,i1");
  run_until(4500);
  EXPECT_EQ(stored("lst"), "h1,i2");
  // An insertion at once.
  ASSERT_EQ(tile_list_insert_item(v, l, tile_list_get_pool_tile(v, l, "p"), 1, 1, 0), 0);
  EXPECT_EQ(stored("lst"), "h1,p0,i2");
  EXPECT_EQ(std::vector<std::string>{"lst-order.csv"},
            [&] {
              std::vector<std::string> names;
              for (const auto& e : std::filesystem::directory_iterator(data_dir())) {
                names.push_back(e.path().filename().string());
              }
              return names;
            }());
}

TEST_F(TileListReorder, TheListIdMustFitThePath) {
  struct Case {
    std::string id;
    const char* refusal;  // null: stored
  };
  const Case cases[] = {
      {std::string(40, 'k'), nullptr},
      {std::string(41, 'k'), "Error 7 TileList ID is too long."},
      {"../k", "Error 22 Critical glue error"},  // not a file name of the data folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.size());
    ASSERT_EQ(start_markup(list(body_tile("a", 10) + body_tile("b", 10), c.id)), 0);
    m_hooks.messages.clear();
    // Dropped in place: the order is stored, or refused.
    long_press(1000, 10, 5);
    ElementOffset l = 0, tile = 0;
    ASSERT_EQ(tile_list_get_list_of_element(top(), &l, &tile, nullptr, element("a")), 0);
    ASSERT_NE(tile_list_get_dragged_item(top(), l, nullptr), 0u);
    release(1600, 10, 5);
    if (c.refusal != nullptr) {
      EXPECT_TRUE(has_message(c.refusal));
      EXPECT_TRUE(data_dir_empty());
      EXPECT_FALSE(std::filesystem::exists(m_root + "/apps/clock/private/k-order.csv"));
    } else {
      EXPECT_EQ(stored(c.id), "a,b");
    }
    TearDown();
    SetUp();
  }
}

TEST_F(TileListReorder, HidingAndRemovingDuringADragWaitForTheDropToSettle) {
  // a, b, c, d and e of 8 pixels each.
  ASSERT_EQ(start_list(body_tile("a", 8) + body_tile("b", 8) + body_tile("c", 8) +
                       body_tile("d", 8) + body_tile("e", 8)),
            0);
  svgml* v = top();
  const ElementOffset l = list_element();
  long_press(1000, 10, 4);
  ASSERT_EQ(dragged(), element("a"));
  ASSERT_EQ(tile_list_hide_item(v, l, element("c"), 0), 0);
  ASSERT_EQ(tile_list_remove_item(v, l, element("d"), 0), 0);
  run_until(2000);
  EXPECT_NE(get_display_mode(v, element("c")), kw_none);
  EXPECT_NE(get_display_mode(v, element("d")), kw_none);
  EXPECT_EQ(y_of("e"), 32);
  release(2000, 10, 4);
  // The lifted tile settles over 300 ms; only then do the held requests start.
  run_until(2290);
  EXPECT_NE(get_display_mode(v, element("c")), kw_none);
  EXPECT_NE(get_display_mode(v, element("d")), kw_none);
  EXPECT_EQ(y_of("e"), 32);
  run_until(4000);
  EXPECT_EQ(get_display_mode(v, element("c")), kw_none);
  EXPECT_EQ(get_display_mode(v, element("d")), kw_none);
  EXPECT_EQ(y_of("e"), 16);
  EXPECT_EQ(order(), "a,b,c,e");
  EXPECT_EQ(stored(), "a,b,c,e");
}

}  // namespace
}  // namespace zv::sysapps::test
