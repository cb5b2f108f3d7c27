// Square button toggles in a running loop with real fonts: tiles of a group fit their labels
// and share smaller sizes by the min-font-size rule, and the tile's own animations follow the
// selected state it had before the radio-button behaviour handled the event.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/draw/text_seams.h"
#include "plix/model/byte_order.h"
#include "plix/model/timed_record.h"
#include "plix/widgets/button_fixture.h"
#include "support/plix/font_install.h"
#include "sysapps/widgets/square_button_toggle_widget.h"

namespace zv::plix::test {
namespace {

constexpr uint8_t animation_active = timed::state_active;

struct Tile {
  const char* id;
  const char* label;
  int32_t min_font_size;
};

std::string tile(const Tile& t) {
  return std::string("<svg id='") + t.id +
         "' type='square-button-toggle' system-events='all' width='40' height='40'>"
         "<text id='text' width='36' min-font-size='" +
         std::to_string(t.min_font_size) + "'>" + t.label + "</text></svg>";
}

std::string group(const std::string& group_id, const std::vector<Tile>& tiles) {
  std::string out = "<svg id='" + group_id + "' system-events='all' width='64' height='48'>";
  for (const Tile& t : tiles) out += tile(t);
  return out + "</svg>";
}

class SquareButtonToggle : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    m_fonts.start(m_root);
    ASSERT_EQ(square_button_toggle_widget_register(m_context), 0);
  }
  void TearDown() override {
    ButtonTest::TearDown();
    m_fonts.stop();
  }
  int start_body(const std::string& body) {
    return start_view(
        "<svg id='root' width='64' height='48' system-events='all' font-family='OpenSans-Regular' "
        "font-size='24' font-step-size='1'>" +
        body + "</svg>");
  }
  // The font size the label draws at (its fit cache).
  int16_t label_size(const std::string& tile_id) {
    return static_cast<int16_t>(record_word((tile_id + "/text").c_str(), at_text_fit_size) &
                                0xFFFF);
  }
  uint8_t state_of(const char* animation) {
    return checked_record(top(), element(animation))[timed::at_state];
  }

  FontInstall m_fonts;
};

// Labels that need ever smaller sizes to fit 36 pixels.
const Tile wide{"a", "Mm", 4}, wider{"b", "Mmm", 4}, widest{"c", "Mmmm", 4};

TEST_F(SquareButtonToggle, EachTileOfAGroupFitsItsOwnLabel) {
  ASSERT_EQ(start_body(group("square-button-group", {wide, wider, widest})), 0);
  const int16_t a = label_size("a"), b = label_size("b"), c = label_size("c");
  EXPECT_LT(a, 24);
  EXPECT_LT(b, a);
  EXPECT_LT(c, b);
  EXPECT_GT(c, 4);
}

TEST_F(SquareButtonToggle, ATileAdoptsASmallerSizeOnlyAtOrBelowItsOwnMinFontSize) {
  ASSERT_EQ(start_body(group("square-button-group", {wide, wider})), 0);
  const int16_t a = label_size("a"), b = label_size("b");
  ASSERT_GT(a, b + 1);
  struct Case {
    int32_t min_of_a;
    int16_t expected;
  };
  const Case cases[] = {{b - 1, a}, {b, b}, {b + 1, b}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_of_a);
    TearDown();
    SetUp();
    const Tile a_with_min{"a", wide.label, c.min_of_a};
    ASSERT_EQ(start_body(group("square-button-group", {a_with_min, wider})), 0);
    EXPECT_EQ(label_size("a"), c.expected);
    EXPECT_EQ(label_size("b"), b);
  }
}

TEST_F(SquareButtonToggle, ThreeTilesShareDownToTheSmallestAllowedSize) {
  ASSERT_EQ(start_body(group("square-button-group", {wide, wider, widest})), 0);
  const int16_t a = label_size("a"), b = label_size("b"), c = label_size("c");
  TearDown();
  SetUp();
  // "a" accepts anything up to its own size; "b" keeps its own, "c" is the smallest.
  const Tile a_shares{"a", wide.label, a};
  ASSERT_EQ(start_body(group("square-button-group", {a_shares, wider, widest})), 0);
  EXPECT_EQ(label_size("a"), c);
  EXPECT_EQ(label_size("b"), b);
  EXPECT_EQ(label_size("c"), c);
}

TEST_F(SquareButtonToggle, AFittingLabelTellsNoSibling) {
  // "big" fits at 24; "small" fits at its own 12. Told 24, the unfitted "small" would take it.
  ASSERT_EQ(start_body("<svg id='square-button-group' system-events='all' width='64' "
                       "height='48'>" +
                       tile({"big", "M", 8}) +
                       "<svg id='small' type='square-button-toggle' system-events='all' "
                       "width='40' height='40'><text id='text' width='36' font-size='12'>M"
                       "</text></svg></svg>"),
            0);
  EXPECT_NE(label_size("small"), 24);
  EXPECT_NE(label_size("big"), 12);
}

TEST_F(SquareButtonToggle, OutsideAGroupNothingIsShared) {
  ASSERT_EQ(start_body(group("square-button-group", {wide, wider})), 0);
  const int16_t b = label_size("b");
  TearDown();
  SetUp();
  // In a group "a" would take the size of "b", which is below its min-font-size.
  const Tile a_shares{"a", wide.label, 24};
  ASSERT_EQ(start_body(group("row", {a_shares, wider})), 0);
  EXPECT_NE(label_size("a"), b);
}

// A tile with long animations for each event the tile itself plays.
std::string animated_tile(const char* id, int x, int value) {
  std::string out = std::string("<svg id='") + id +
                    "' type='square-button-toggle' system-events='all' width='30' height='30' "
                    "x='" +
                    std::to_string(x) + "' value='" + std::to_string(value) +
                    "'><rect width='30' height='30' fill='red'>";
  for (const char* event : {"highlight", "unhighlight", "expand", "collapse", "custom"}) {
    out += std::string("<animate id='") + id + "-" + event +
           "' attributeName='width' dur='10s' to='20' begin='" + event + "'/>";
  }
  return out + "</rect></svg>";
}

TEST_F(SquareButtonToggle, ItsAnimationsFollowTheStateBeforeTheRadioBehaviour) {
  ASSERT_EQ(start_body("<svg id='row' system-events='all' width='64' height='48'>" +
                       animated_tile("off", 0, 0) + animated_tile("on", 32, 1) + "</svg>"),
            0);
  // A tap on the unselected tile highlights and unhighlights it, then selects it.
  tap(1000, 5, 5);
  EXPECT_EQ(state_of("off-highlight"), animation_active);
  EXPECT_EQ(state_of("off-unhighlight"), animation_active);
  EXPECT_EQ(value_of("off"), 1);
  EXPECT_EQ(value_of("on"), 0);

  TearDown();
  SetUp();
  ASSERT_EQ(start_body("<svg id='row' system-events='all' width='64' height='48'>" +
                       animated_tile("off", 0, 0) + animated_tile("on", 32, 1) + "</svg>"),
            0);
  // A press on the selected one plays nothing of its own.
  tap(1000, 35, 5);
  EXPECT_NE(state_of("on-highlight"), animation_active);
  EXPECT_NE(state_of("on-unhighlight"), animation_active);

  // Disabled: custom when selected, collapse when not; enabled: expand, and highlight when
  // selected.
  EXPECT_EQ(send("on", 55, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{27})), 0);
  EXPECT_EQ(send("off", 55, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{27})), 0);
  EXPECT_EQ(state_of("on-custom"), animation_active);
  EXPECT_NE(state_of("on-collapse"), animation_active);
  EXPECT_EQ(state_of("off-collapse"), animation_active);
  EXPECT_NE(state_of("off-custom"), animation_active);
  EXPECT_EQ(send("on", 55, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{26})), 0);
  EXPECT_EQ(send("off", 55, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{26})), 0);
  EXPECT_EQ(state_of("on-expand"), animation_active);
  EXPECT_EQ(state_of("on-highlight"), animation_active);
  EXPECT_EQ(state_of("off-expand"), animation_active);
  EXPECT_NE(state_of("off-highlight"), animation_active);
}

}  // namespace
}  // namespace zv::plix::test
