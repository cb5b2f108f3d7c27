// The cycleview in a running loop: forward-only moves that wrap, the spring driven by element
// timers, the centre notices when it settles, stopping in place, and items that drop out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plix/api/public_api.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/cycleview_widget.h"

namespace zv::plix::test {
namespace {

// The setstate notices the items hear: "55@id state".
std::vector<std::string> g_item_states;

// Logs setstate and then hands every event on to the real item handler, so the items behave as
// usual while being watched. The state is read from the data pointer, which holds a number and not
// an address.
int logged_item_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data) {
  if (code == 55) {
    g_item_states.push_back("55@" + std::string(element_id_string(view, target)) + " " +
                            std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(data))));
  }
  return cycleview_item_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

// Record words.
constexpr uint32_t at_data = 104, w_flags = 0, w_count = 4, w_index = 24, w_centre = 28;

// A cycleview 100 high with `items` items of one slot each; `content` is each item's content.
std::string cycleview(int items, const std::string& value = "",
                      const std::string& content = "<svg width='10' height='10'/>") {
  // Items are as high as the cycleview, so one slot is 100 pixels: y 0 means shown, and -100 means
  // one slot above. The items ignore pointer events, which leaves taps to the cycleview.
  std::string s =
      "<svg id='root' width='100' height='300' system-events='all'>"
      "<svg id='cv' type='cycleview' system-events='all' data-size='48' width='100' height='100' " +
      value + "><rect width='100' height='100' fill='red'/>";
  for (int i = 0; i < items; ++i) {
    s += "<svg id='i" + std::to_string(i) +
         "' type='cycleview-item' system-events='all' pointer-events='none' width='100' height='100'>" + content +
         "</svg>";
  }
  return s + "</svg></svg>";
}

class Cycleview : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    ASSERT_EQ(cycleview_widget_register(m_context), 0);
    // The item type is bound to the logging handler under the name the markup uses; the real
    // registration function has its own test at the end.
    ASSERT_EQ(register_handler(m_context, "cycleview-item", logged_item_event), 0);
    g_item_states.clear();
  }
  // Puts the clock at 1000, the base for the times used in the tests, and empties both logs so
  // that notices from loading do not count.
  void start(const std::string& markup) {
    ASSERT_EQ(start_view(markup), 0);
    clock(1000);
    m_events.clear();
    g_item_states.clear();
  }
  uint32_t word(uint32_t w) { return record_word("cv", at_data + w); }
  int32_t y_of(const char* item) {
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_EQ(get_container_position(top(), element(item), &x, &y), 0);
    // The position comes back as an encoded length and has to be converted before it can be
    // compared with pixels.
    return length_pixels(static_cast<uint32_t>(y));
  }
  bool animating() { return (word(w_flags) & 2) != 0; }
  // Runs the ticks until the spring settles (well past any move of a few slots).
  void settle() { advance(m_host->clock + 3000); }
};

TEST_F(Cycleview, MovesOnlyForwardAndWrapsAround) {
  struct Case {
    const char* name;
    int items;
    const char* value;
    int32_t set_to;
    uint32_t index_while_moving;
    int32_t shown_after;
  };
  // A target not ahead of the present index is raised by the number of items. From 2 of three,
  // setvalue 0 aims at 0 + 3 = 3 and setvalue 1 at 1 + 3 = 4. Once settled, the index is reduced
  // again: 4 becomes 1, and a given target of 5 becomes 2.
  const Case cases[] = {
      {"index 2 of three, setvalue 0 goes on to the first item again", 3, "value='2'", 0, 3, 0},
      {"index 1 of three, setvalue 0 goes round to 3", 3, "value='1'", 0, 3, 0},
      {"index 2 of three, setvalue 1 goes on to 4", 3, "value='2'", 1, 4, 1},
      {"index 0 of three, setvalue 2 goes straight there", 3, "", 2, 2, 2},
      {"a target past the end is kept until the move ends", 3, "", 5, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(cycleview(c.items, c.value));
    EXPECT_EQ(set_value("cv", c.set_to), 0);
    EXPECT_TRUE(animating());
    EXPECT_EQ(word(w_index), c.index_while_moving);
    settle();
    EXPECT_FALSE(animating());
    EXPECT_EQ(value_of("cv"), c.shown_after);
    EXPECT_EQ(word(w_index), static_cast<uint32_t>(c.shown_after));
    const std::string shown = "i" + std::to_string(c.shown_after);
    EXPECT_EQ(y_of(shown.c_str()), 0);
    TearDown();
    SetUp();
  }
}

TEST_F(Cycleview, ATapMovesOnAndTheCentreNoticesComeWhenTheSpringSettles) {
  start(cycleview(2, "value='1'"));
  EXPECT_EQ(y_of("i1"), 0);
  EXPECT_EQ(word(w_centre), 1u);
  tap(1000, 50, 50);
  // The index runs past the last item, 1 + 1 = 2 with two items, and stays so until the spring
  // settles; then it reads 0.
  EXPECT_EQ(word(w_index), 2u);
  // The move starts where the items were: i1 still in the slot, i0 out of sight; once the
  // offset shrinks, i0 wraps round to come up from below.
  EXPECT_EQ(y_of("i1"), 0);
  EXPECT_EQ(y_of("i0"), -100);
  advance(1100);
  // At 1100 the spring is partly through: i0 has come round below the slot and is neither there
  // yet nor a full slot away.
  const int32_t moving = y_of("i0");
  EXPECT_GT(moving, 0);
  EXPECT_LT(moving, 100);
  // No item may hear of the change while the move is still running.
  EXPECT_TRUE(g_item_states.empty());
  settle();
  EXPECT_EQ(y_of("i0"), 0);
  // The item that leaves the centre hears 21 before the one that arrives hears 20.
  EXPECT_EQ(g_item_states, (Lines{"55@i1 21", "55@i0 20"}));
  // The cycleview's own notice precedes those of its items and carries the wrapped index 0, not
  // the running index 2.
  EXPECT_EQ(m_events, (Lines{"20@cv 0", "55@i1 21", "55@i0 20"}));
  EXPECT_EQ(word(w_index), 0u);
  EXPECT_EQ(word(w_centre), 0u);
}

TEST_F(Cycleview, SetvalueAtOnceWithTheCurrentIndexStopsTheMoveInPlace) {
  start(cycleview(3));
  EXPECT_EQ(set_value("cv", 1), 0);
  advance(1050);
  // These two checks make sure that the next call really interrupts a move; if the spring had
  // already settled, the test would show nothing about stopping.
  ASSERT_TRUE(animating());
  ASSERT_NE(y_of("i1"), 0);
  // Index 1 is already the target, so this call changes just the way of getting there: i1 is put
  // into the slot immediately.
  EXPECT_EQ(set_value("cv", 1, 2), 0);
  EXPECT_EQ(y_of("i1"), 0);
  EXPECT_EQ(y_of("i0"), -100);
  // Two setvalue calls leave a single "20@cv 1", since the index changed once. The centre notices
  // come with the stop.
  EXPECT_EQ(m_events, (Lines{"20@cv 1", "55@i0 21", "55@i1 20"}));
  // Gives any tick still pending time to arrive; it must not set the items moving again.
  advance(1100);
  EXPECT_FALSE(animating());
  EXPECT_EQ(y_of("i1"), 0);
  EXPECT_EQ(value_of("cv"), 1);
}

TEST_F(Cycleview, AtOnceMovesWithoutAnimation) {
  start(cycleview(3));
  EXPECT_EQ(set_value("cv", 2, 2), 0);
  EXPECT_FALSE(animating());
  EXPECT_EQ(y_of("i2"), 0);
  EXPECT_EQ(g_item_states, (Lines{"55@i0 21", "55@i2 20"}));
  // The items pass their notices on up as well.
  EXPECT_EQ(m_events, (Lines{"20@cv 2", "55@i0 21", "55@i2 20"}));
  // The same index again, at once and at rest, does nothing.
  m_events.clear();
  EXPECT_EQ(set_value("cv", 2, 2), 0);
  EXPECT_TRUE(m_events.empty());
}

TEST_F(Cycleview, ItemsWithoutDisplayedContentDropOut) {
  const struct {
    const char* name;
    std::string content;
    uint32_t count;
  } cases[] = {
      {"hidden svg children", "<svg display='none' width='10' height='10'/>", 0},
      {"only a rect", "<rect width='10' height='10'/>", 0},
      {"a displayed svg child", "<rect width='1' height='1'/><svg width='10' height='10'/>", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(cycleview(3, "", c.content));
    EXPECT_EQ(word(w_count), c.count);
    EXPECT_EQ(value_of("cv"), 0);
    // With no items left, setvalue still returns 0, but the value stays 0 after the wait.
    EXPECT_EQ(set_value("cv", 1), 0);
    settle();
    EXPECT_EQ(value_of("cv"), c.count == 0 ? 0 : 1);
    TearDown();
    SetUp();
  }
}

TEST_F(Cycleview, OneItemTurnsAFullSlotAndStays) {
  start(cycleview(1));
  EXPECT_EQ(y_of("i0"), 0);
  tap(1000, 50, 50);
  EXPECT_TRUE(animating());
  // With one item the next index is 0 + 1 = 1, which wraps back to 0. The move is still played, so
  // i0 leaves the slot and returns to it.
  EXPECT_EQ(word(w_index), 1u);
  advance(1100);
  EXPECT_NE(y_of("i0"), 0);
  settle();
  EXPECT_FALSE(animating());
  EXPECT_EQ(y_of("i0"), 0);
  EXPECT_EQ(value_of("cv"), 0);
  EXPECT_EQ(word(w_index), 0u);
}

TEST_F(Cycleview, AWrongDataSizeIsRefused) {
  ASSERT_EQ(start_view("<svg id='root' width='100' height='100' system-events='all'>"
                       "<svg id='cv' system-events='all' data-size='44' width='100' "
                       "height='100'/></svg>"),
            0);
  // The markup names no type, so the handler is called directly to get its result. The record has
  // 44 bytes where the other tests declare 48.
  EXPECT_EQ(cycleview_event(top(), application_endpoint, element("cv"), 0, 0, 10, 0, 0, nullptr),
            kplix_invalid);
  // Eleven words of 4 bytes are the whole declared area; a refused call must leave the fill in all
  // of them.
  for (uint32_t w = 0; w < 11; ++w) EXPECT_EQ(word(4 * w), 0x80000000u) << w;
}

TEST_F(Cycleview, TheItemTypeIsRegisteredToo) {
  // The fixture has bound this name to the logging handler, so that binding is removed before the
  // real one is registered. The count of 0 then shows that items with hidden content drop out
  // under it as well.
  ASSERT_EQ(unregister_handler(m_context, "cycleview-item"), 0);
  ASSERT_EQ(cycleview_item_widget_register(m_context), 0);
  start(cycleview(2, "", "<svg display='none' width='10' height='10'/>"));
  EXPECT_EQ(word(w_count), 0u);
}

}  // namespace
}  // namespace zv::plix::test
