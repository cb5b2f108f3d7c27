// The combo button and its cog-tracking indicator in a running loop: the enable state against
// keys and touches, the show and hide animations, and the cogs that follow a scroll position.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plix/api/public_api.h"
#include "plix/baseview/baseview_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/timed_record.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/combo_button_widget.h"

namespace zv::plix::test {
namespace {

constexpr uint32_t at_mode = 76;
constexpr uint32_t at_opacity = 34;   // 8.8
constexpr uint32_t at_rotation = 72;  // a g's transform: 16.16 degrees

// The button with its options (which grow to 40 wide on expand and shrink on collapse) and two
// cogs of 10 × 10 that move along a range starting 20 % of their width in.
constexpr const char* combo =
    "<svg id='combo' type='combo-button' system-events='all' focusable='true' width='64' "
    "height='20' data-binding='cogs'><rect width='64' height='20' fill='red'/>"
    "<svg id='options' width='0' height='10'>"
    "<animate id='grow' attributeName='width' begin='expand' dur='300ms' from='0' to='40'/>"
    "<animate id='shrink' attributeName='width' begin='collapse' dur='300ms' from='40' "
    "to='0'/></svg>"
    "<svg id='cog-inner' width='10' height='10'><rect id='move-range' x='20%' y='1' width='40' "
    "height='8'/><g id='cog-rotate'><rect width='10' height='10'/></g></svg>"
    "<svg id='cog-outer' width='10' height='10'><rect id='move-range' x='20%' y='1' width='40' "
    "height='8'/><g id='cog-rotate'><rect width='10' height='10'/></g></svg>"
    "</svg>";

class ComboButton : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    ASSERT_EQ(combo_button_widget_register(m_context), 0);
  }
  int start_combo(const std::string& before = "", const std::string& after = "") {
    return start_view("<svg id='root' width='64' height='48' system-events='all'>" + before +
                      combo + after + "</svg>");
  }
  static std::string indicator(const char* id) {
    return std::string("<svg id='") + id +
           "' type='scroll-indicator-cog-tracking' system-events='all' data-size='4' "
           "width='4' height='4'/>";
  }
  // A scroll position as a scrolling view sends it.
  int scroll(const char* target, int32_t offset, int32_t visible, int32_t total) {
    uint32_t position[4] = {0x10010, static_cast<uint32_t>(offset), static_cast<uint32_t>(visible),
                            static_cast<uint32_t>(total)};
    return send(target, 56, 1, unset_word, position);
  }
  struct CogState {
    int32_t x;
    int32_t y;
    int32_t degrees;  // 16.16
    int16_t opacity;  // 8.8
  };
  CogState cog(const std::string& id) {
    CogState s{};
    EXPECT_EQ(get_container_position(top(), element(id.c_str()), &s.x, &s.y), 0);
    s.degrees = static_cast<int32_t>(record_word((id + "/cog-rotate").c_str(), at_rotation));
    s.opacity = static_cast<int16_t>(record_word(id.c_str(), at_opacity) & 0xFFFF);
    return s;
  }
  int32_t options_width() {
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(get_container_size(top(), element("options"), &w, &h), 0);
    return w;
  }
};

TEST_F(ComboButton, ADisabledButtonIgnoresKeysButNotTouches) {
  ASSERT_EQ(start_combo(), 0);
  EXPECT_EQ(record_word("combo", at_mode), 1u);  // enabled from the first load pass
  focus("combo");
  m_events.clear();
  key(1000, true, 0x0D);
  key(1010, false, 0x0D);
  EXPECT_EQ(m_events, Lines{"17@combo 0"});

  EXPECT_EQ(send("combo", 27, 0, 0, nullptr), 0);
  EXPECT_EQ(record_word("combo", at_mode), 2u);
  m_events.clear();
  key(1100, true, 0x0D);
  key(1110, false, 0x0D);
  key(1120, true, ' ');
  key(1130, false, ' ');
  for (const std::string& line : m_events) EXPECT_EQ(line.find("17@"), std::string::npos) << line;
  tap(1200, 5, 5);
  EXPECT_EQ(m_events.back(), "17@combo 0");

  EXPECT_EQ(send("combo", 26, 0, 0, nullptr), 0);
  EXPECT_EQ(record_word("combo", at_mode), 1u);
  m_events.clear();
  key(1300, true, ' ');
  key(1310, false, ' ');
  EXPECT_EQ(m_events, Lines{"17@combo 0"});
}

TEST_F(ComboButton, ShowingWithoutAnimationEndsInTheSameFrame) {
  ASSERT_EQ(start_combo(), 0);
  const ElementOffset button = element("combo");
  ASSERT_EQ(combo_button_show_hide(top(), button, true, false), 0);
  EXPECT_EQ(options_width(), 40);
  ASSERT_EQ(combo_button_show_hide(top(), button, false, false), 0);
  EXPECT_EQ(options_width(), 0);
  // Animated, the options only begin to grow.
  ASSERT_EQ(combo_button_show_hide(top(), button, true, true), 0);
  EXPECT_EQ(options_width(), 0);
  EXPECT_EQ(checked_record(top(), element("grow"))[timed::at_state], 2);
}

TEST_F(ComboButton, EnableAndDisablePlayTheirAnimationsWithoutTheHandler) {
  ASSERT_EQ(
      start_view(
          "<svg id='root' width='64' height='48' system-events='all'>"
          "<svg id='combo' type='combo-button' system-events='all' width='64' "
          "height='20'>"
          "<svg id='face' width='10' height='10'>"
          "<animate attributeName='width' begin='disable' dur='0ms' to='30'/>"
          "<animate attributeName='width' begin='enable' dur='0ms' to='20'/></svg></svg></svg>"),
      0);
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_EQ(combo_button_enable_disable(top(), element("combo"), false), 0);
  ASSERT_EQ(get_container_size(top(), element("face"), &w, &h), 0);
  EXPECT_EQ(w, 30);
  // The enable state stays with the handler's own events.
  EXPECT_EQ(record_word("combo", at_mode), 1u);
  ASSERT_EQ(combo_button_enable_disable(top(), element("combo"), true), 0);
  ASSERT_EQ(get_container_size(top(), element("face"), &w, &h), 0);
  EXPECT_EQ(w, 20);
}

TEST_F(ComboButton, CogsRollAndFadeWithTheScrollPosition) {
  ASSERT_EQ(start_combo(indicator("cogs")), 0);
  // Range: x 2 (20 % of 10) .. 42, y 1 .. 9; a page of 48 in 200.
  struct Case {
    const char* name;
    int32_t offset;
    int32_t visible;
    CogState inner;
    CogState outer;
  };
  const int32_t degree = 0x10000;
  const Case cases[] = {
      {"top", 0, 48, {2, 1, 0, 256}, {2, 1, -720 * degree, 256}},
      {"a page down", 48, 48, {2, 1, 0, 256}, {2, 1, -720 * degree, 256}},
      {"halfway through a page", 72, 48, {22, 5, 360 * degree, 128}, {22, 5, -360 * degree, 256}},
      // Overscroll at the top: 38 of 48 into the page before, the outer cog hidden.
      {"overscroll", -10, 48, {10, 2, 144 * degree, 202}, {10, 2, -576 * degree, 0}},
      {"past the last page start", 160, 48, {28, 6, 468 * degree, 0}, {28, 6, -252 * degree, 256}},
      // No visible size: the cogs at the end of their range, the inner one faded out.
      {"nothing visible", 24, 0, {42, 9, 720 * degree, 0}, {42, 9, 0, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(scroll("cogs", c.offset, c.visible, 200), 0);
    for (const auto& [id, want] : {std::pair{"cog-inner", c.inner}, {"cog-outer", c.outer}}) {
      SCOPED_TRACE(id);
      const CogState got = cog(id);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.degrees, want.degrees);
      EXPECT_EQ(got.opacity, want.opacity);
    }
  }
}

TEST_F(ComboButton, AnIndicatorNoButtonNamesDrivesNothing) {
  ASSERT_EQ(start_combo(indicator("cogs") + indicator("other")), 0);
  EXPECT_EQ(scroll("other", 24, 48, 200), kplix_invalid);
  EXPECT_EQ(scroll("other", 0, 48, 200), kplix_invalid);
  EXPECT_EQ(cog("cog-inner").x, 0);
  // A setvalue that carries no scroll position is refused too.
  EXPECT_EQ(send("cogs", 56, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{5})),
            kplix_invalid);
}

TEST_F(ComboButton, AnIndicatorWithoutItsDataAreaIsRefused) {
  ASSERT_EQ(start_combo("<svg id='cogs' type='scroll-indicator-cog-tracking' "
                        "system-events='all' data-size='8'/>"),
            0);
  EXPECT_EQ(scroll("cogs", 24, 48, 200), kplix_invalid);
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

class CogsInAList : public BaseviewTest {
 protected:
  void SetUp() override {
    BaseviewTest::SetUp();
    ASSERT_EQ(combo_button_widget_register(m_context), 0);
  }
};

TEST_F(CogsInAList, AScrollingListDrivesTheCogsOfTheButtonNamingItsIndicator) {
  m_prelude = combo;
  ASSERT_EQ(start_list(items({20, 20, 20, 20, 20, 20, 20, 20, 20, 20}) +
                       "<svg id='cogs' type='scroll-indicator-cog-tracking' system-events='all' "
                       "data-size='4' width='1' height='1'/>"),
            0);
  // Item 3 at the top: 60 of 200 with 48 visible, a quarter into the page.
  ASSERT_EQ(set_widget_value(top(), list(), 3, 2), 0);
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_EQ(get_container_position(top(), element("cog-inner"), &x, &y), 0);
  EXPECT_EQ(x, 2 + 40 * 3 / 4);
  EXPECT_EQ(y, 1 + 8 * 3 / 4);
  const uint8_t* inner = checked_record(top(), element("cog-inner"));
  EXPECT_EQ(static_cast<int16_t>(load_u16(inner + at_opacity)), 64);
}

}  // namespace
}  // namespace zv::plix::test
