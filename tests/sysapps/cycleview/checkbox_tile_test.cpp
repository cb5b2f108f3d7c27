// The checkbox tile in a running loop: what its children hear of the checked state (taps,
// setvalue, setstate, load) and how the tile grows with the size a child reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/dispatch/event_dispatch.h"
#include "plix/geometry/element_geometry.h"
#include "plix/lib/plix_status.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/checkbox_tile_widget.h"

namespace zv::plix::test {
namespace {

// What the tile's children hear: "code@id argument" for the state events.
std::vector<std::string> g_heard;

// Stands in for real children: it logs the state codes 20 to 27 with the receiving child's id and
// the argument, ignores other codes and reports success for all of them.
int probe_event(svgml* view, ElementOffset, ElementOffset target, uint32_t, uint32_t, int32_t code,
                intptr_t, intptr_t argument, void*) {
  if (code >= 20 && code <= 27) {
    g_heard.push_back(std::to_string(code) + "@" + element_id_string(view, target) + " " +
                      std::to_string(argument));
  }
  return 0;
}

// The probes sit at x 150 and 170, so a tap at 10,10 lands on the rect and not on a child. Their
// heights, 40 and 60, fall on either side of the point where the tile's minimum height applies. An
// empty value_attribute leaves the tile without a value, which differs from value='0' at load.
std::string tile(const std::string& value_attribute) {
  return "<svg id='tile' type='checkbox-tile' system-events='all' width='200' height='50' " +
         value_attribute +
         "><rect width='200' height='50' fill='red'/>"
         "<svg id='mark' type='probe' system-events='all' x='150' width='20' height='40'/>"
         "<svg id='label' type='probe' system-events='all' x='170' width='20' height='60'/>"
         "</svg>";
}
std::string in_root(const std::string& content) {
  return "<svg id='root' width='200' height='200' system-events='all'>" + content + "</svg>";
}

class CheckboxTile : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    ASSERT_EQ(checkbox_tile_widget_register(m_context), 0);
    ASSERT_EQ(register_handler(m_context, "probe", probe_event), 0);
    // The log is a global and outlives the fixture, so it has to be emptied for each new one.
    g_heard.clear();
  }
  int32_t height(const char* id) {
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(get_widget_size(top(), element(id), &w, &h), 0);
    return h;
  }
  // A child reports its size to the tile, as a resized child does.
  void child_resized(const char* child) {
    // The message carries no size: length and argument are unset and data is null. The tile
    // therefore has to look up the height of the child named as source.
    EXPECT_EQ(send_event(top(), element(child), element("tile"), m_host->clock, 0, 54, unset_word,
                         unset_word, nullptr),
              0);
  }
};

TEST_F(CheckboxTile, ChildrenFollowTheCheckedState) {
  struct Case {
    const char* name;
    const char* value;  // the tile's value attribute
    std::function<void(CheckboxTile&)> script;
    Lines heard;
    int32_t value_after;
  };
  // Both children are expected to hear each change, mark before label as in the markup. A value is
  // kept as given: setvalue 4 selects, and the tile's value reads 4 afterwards, not 1.
  const Case cases[] = {
      {"a tap on an unchecked tile selects", "", [](CheckboxTile& t) { t.tap(1000, 10, 10); },
       {"20@mark 0", "20@label 0"}, 1},
      {"a second tap unselects", "",
       [](CheckboxTile& t) {
         t.tap(1000, 10, 10);
         // Forgets the 20 notices of the first tap, so that just the 21 notices of the second are
         // compared.
         g_heard.clear();
         t.tap(1100, 10, 10);
       },
       {"21@mark 0", "21@label 0"}, 0},
      {"setvalue to the present value runs nothing", "value='1'",
       [](CheckboxTile& t) { EXPECT_EQ(t.set_value("tile", 1), 0); }, {}, 1},
      {"setvalue 0 unselects", "value='1'",
       [](CheckboxTile& t) { EXPECT_EQ(t.set_value("tile", 0), 0); },
       {"21@mark 0", "21@label 0"}, 0},
      {"setvalue of any non-zero state selects", "value='0'",
       [](CheckboxTile& t) { EXPECT_EQ(t.set_value("tile", 4), 0); },
       {"20@mark 0", "20@label 0"}, 4},
      {"setstate enable", "value='0'",
       [](CheckboxTile& t) {
         // For code 55 the state travels in the data pointer and the argument is handed on to the
         // children. Here the argument is unset_word, which they log as -2147483648.
         EXPECT_EQ(t.send("tile", 55, unset_word, unset_word, reinterpret_cast<void*>(26)), 0);
       },
       {"26@mark -2147483648", "26@label -2147483648"}, 0},
      {"setstate of anything else disables", "value='0'",
       [](CheckboxTile& t) {
         // State 22 is not 26, so the children hear 27; the argument 5 reaches them unchanged.
         EXPECT_EQ(t.send("tile", 55, unset_word, 5, reinterpret_cast<void*>(22)), 0);
       },
       {"27@mark 5", "27@label 5"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(in_root(tile(c.value))), 0);
    // A value attribute already causes notices during loading; they are cleared here so that the
    // script's own remain.
    g_heard.clear();
    c.script(*this);
    EXPECT_EQ(g_heard, c.heard);
    EXPECT_EQ(value_of("tile"), c.value_after);
    TearDown();
    SetUp();
  }
}

TEST_F(CheckboxTile, ALoadedStateIsShownAtOnceWithoutSound) {
  const struct {
    const char* value;
    Lines heard;
  } cases[] = {
      {"value='1'", {"20@mark 3", "20@label 3"}},
      {"value='0'", {"21@mark 3", "21@label 3"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The clearing comes before start_view here, unlike in the test above, because the notices
    // under test are sent during the load. They carry argument 3 where a tap gives 0, and a tile
    // without a value sends none.
    g_heard.clear();
    ASSERT_EQ(start_view(in_root(tile(c.value))), 0);
    EXPECT_EQ(g_heard, c.heard);
    TearDown();
    SetUp();
  }
}

TEST_F(CheckboxTile, TheTileIs36PixelsTallerThanAResizedChildAtLeast88) {
  ASSERT_EQ(start_view(in_root(tile(""))), 0);
  child_resized("mark");  // 40 high
  // 40 + 36 = 76 is below the minimum, so the height becomes 88.
  EXPECT_EQ(height("tile"), 88);
  child_resized("label");  // 60 high
  // 60 + 36 = 96 exceeds 88 and is used as it is.
  EXPECT_EQ(height("tile"), 96);
}

TEST_F(CheckboxTile, ATileWithoutParentKeepsItsHeight) {
  // The tile is the outermost element here. The same report from the label gave 96 inside a root,
  // but now the declared height of 50 must stay.
  ASSERT_EQ(start_view(tile("")), 0);
  child_resized("label");
  EXPECT_EQ(height("tile"), 50);
}

TEST_F(CheckboxTile, OnlySvgAndUseElementsAreTiles) {
  ASSERT_EQ(start_view(in_root("<rect id='box' width='10' height='10'/>")), 0);
  EXPECT_EQ(checkbox_tile_event(top(), application_endpoint, element("box"), 0, 0, 10, 0, 0,
                                nullptr),
            kplix_invalid);
}

}  // namespace
}  // namespace zv::plix::test
