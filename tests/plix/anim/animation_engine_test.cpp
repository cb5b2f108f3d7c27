// The animation engine: the interpolators as a table, then timed elements read from markup,
// begun by events and advanced through time, with the milestones they report.

#include "plix/anim/animation_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/dispatch_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/model/timed_record.h"
#include "plix/viewload/view_list.h"

namespace zv::plix::test {
namespace {

constexpr PlixEasing linear{kplix_easing_linear, 0, 0, 0};
constexpr PlixEasing ease{108, 0, 148, 256};

TEST(Interpolators, IntegerKindsTruncateTowardZeroAndKeepTheirEnds) {
  struct Case {
    int64_t time;
    uint32_t dur;
    int32_t from;
    int32_t to;
    int32_t expected;
  };
  const Case cases[] = {
      {250, 1000, 0, 100, 25},
      {1000, 1000, 0, 100, 100},
      {0, 1000, 0, 100, 0},
      {333, 1000, 100, 0, 67},  // -33.3 truncates toward zero
      {500, 1000, 0, 40000, 20000},  // a range wider than 16 bits
      {500, 1000, static_cast<int32_t>(0x80000000u), 7, 7},  // unset from: to
      {500, 1000, 7, static_cast<int32_t>(0x80000000u), 7},  // unset to: from
      {500, 0x80000000u, 3, 9, 9},                           // unset dur: to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " " << c.from << "->" << c.to);
    EXPECT_EQ(interpolate_int(c.time, 0, c.dur, c.from, c.to, &linear), c.expected);
  }
  EXPECT_EQ(interpolate_short(333, 0, 1000, 100, 0, &linear), 67);
  EXPECT_EQ(interpolate_short(500, 0, 1000, -32768, 5, &linear), 5);
}

TEST(Interpolators, FixedPointDegreesDoNotOverflow) {
  // 0 to 360 degrees in 16.16 (0x1680000): the product needs more than 32 bits.
  EXPECT_EQ(interpolate_fixed(500, 0, 1000, 0, 0x1680000, &linear), 0xB40000);
  EXPECT_EQ(interpolate_fixed(250, 0, 1000, 0, 0x1680000, &linear), 0x5A0000);
  EXPECT_EQ(interpolate_fixed(250, 0, 1000, 0x1680000, 0, &linear), 0x10E0000);
}

TEST(Interpolators, ColourHalfValuesAndLengths) {
  EXPECT_EQ(interpolate_color(500, 0, 1000, 0xFF0000, 0x0000FF, &linear), 0x7F007Fu);
  EXPECT_EQ(interpolate_color(500, 0, 1000, 0xAAFF0000u, 0xBB0000FFu, &linear) >> 24, 0u);
  constexpr int16_t inherit = static_cast<int16_t>(0xC000);
  EXPECT_EQ(interpolate_half(500, 0, 1000, inherit, inherit, &linear), inherit);
  EXPECT_EQ(interpolate_half(500, 0, 1000, 0, 256, &linear), 128);
  // 10 % + 20 px to 30 % − 20 px halfway: 20 % + 0 px.
  const uint32_t from = 10u << 16 | 20u;
  const uint32_t to = 30u << 16 | static_cast<uint16_t>(-20);
  EXPECT_EQ(interpolate_length(500, 0, 1000, from, to, &linear), 20u << 16);
  EXPECT_EQ(add_lengths(0x80000000u, from), 0x80000000u);
  EXPECT_EQ(add_lengths(from | 0x20000000u, to | 0x10000000u), (40u << 16) | 0x20000000u);
}

TEST(Interpolators, EasedProgressNearTheBeginGivesExactlyFrom) {
  // 1 ms of 20000 ms is progress 0.00005, below the easing's clamp.
  EXPECT_EQ(interpolate_int(1, 0, 20000, 10, 1000, &ease), 10);
  EXPECT_GT(interpolate_int(1, 0, 20000, 10, 1000000, &linear), 10);
  EXPECT_EQ(interpolate_byte(999, 0, 1000, 1, 2, &linear), 1);
  EXPECT_EQ(interpolate_byte(1000, 0, 1000, 1, 2, &linear), 2);
}

class AnimationTest : public DispatchTest {
 protected:
  svgml* read_animated(const std::string& body) {
    svgml* v = read("<svg id='root'>" + body + "</svg>");
    v->state |= view_animated;
    // The loop gives the views it loads the dispatcher's post as their event poster.
    v->mem->link_function = reinterpret_cast<PlixViewFunction>(post_event);
    return v;
  }
  // As the loop does: the next animation time is cleared, then the view is advanced.
  int64_t step(svgml* v, int64_t time) {
    v->mem->next_animation_time = 0;
    return advance_view(v, time, v->first, v->end);
  }
  // The animated value (32 bits) that the timed element writes into its target.
  int32_t value(svgml* v, const char* timed_id) {
    const uint8_t* a = checked_record(v, at(v, timed_id));
    const uint8_t* target = checked_record(v, load_u32(a + at_parent));
    return static_cast<int32_t>(load_u32(target + load_u32(a + timed::at_value_position)));
  }
  uint8_t state(svgml* v, const char* timed_id) {
    return checked_record(v, at(v, timed_id))[timed::at_state];
  }
  std::vector<std::string> milestones() const {
    std::vector<std::string> out;
    for (const std::string& line : log) {
      if (line.rfind("+app:4", 0) == 0) out.push_back(line.substr(1));
    }
    return out;
  }
};

TEST_F(AnimationTest, ClickBeginsALinearAnimationThatEndsFrozen) {
  svgml* v = read_animated(
      "<rect id='r' x='0' width='10' height='10'><animate id='a' attributeName='x' from='0' "
      "to='100' dur='1s' begin='click' final='freeze'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 1000, 10, 0), 0);
  EXPECT_EQ(state(v, "a"), timed::state_active);
  EXPECT_EQ(value(v, "a"), 0);
  EXPECT_EQ(v->mem->next_animation_time, 1001);
  EXPECT_EQ(step(v, 1250), 1251);
  EXPECT_EQ(value(v, "a"), 25);
  EXPECT_EQ(step(v, 2000), 0);
  EXPECT_EQ(value(v, "a"), 100);
  EXPECT_EQ(state(v, "a"), timed::state_finished);
  // Start, a change of value at each step that moved it, end.
  EXPECT_EQ(milestones(),
            (std::vector<std::string>{"app:42@a", "app:44@a", "app:44@a", "app:43@a"}));
}

TEST_F(AnimationTest, OtherEventsAndUnnamedElementsStayQuiet) {
  svgml* v = read_animated(
      "<rect id='r' x='5' width='10' height='10'><animate id='a' attributeName='x' to='50' "
      "dur='100ms' begin='mousedown'/><animate attributeName='width' to='50' dur='100ms' "
      "begin='click'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 0, 10, 0), 0);
  EXPECT_NE(state(v, "a"), timed::state_active);
  EXPECT_EQ(value(v, "a"), 5);
  EXPECT_TRUE(milestones().empty());  // the clicked one has no id
  EXPECT_EQ(trigger_animations(v, 12345, 0, 10, 0), kplix_invalid);
}

TEST_F(AnimationTest, RepeatCountPlaysEachIterationOrSkipsMissedOnes) {
  svgml* v = read_animated(
      "<rect id='r' x='0' width='10' height='10'><animate id='a' attributeName='x' from='0' "
      "to='100' dur='100ms' repeatCount='3' begin='click'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 0, 10, 0), 0);
  step(v, 50);
  EXPECT_EQ(value(v, "a"), 50);
  // A long gap: the missed iterations are skipped, never more than three in all.
  step(v, 5000);
  step(v, 6000);
  EXPECT_EQ(state(v, "a"), timed::state_finished);
  int starts = 0;
  for (const std::string& m : milestones()) starts += m == "app:42@a";
  EXPECT_LE(starts, 3);
}

TEST_F(AnimationTest, ZeroDurationWithRepeatCountIsNoPeriod) {
  svgml* v = read_animated(
      "<rect id='r' x='0' width='10' height='10'><animate id='a' attributeName='x' from='0' "
      "to='100' dur='0ms' repeatCount='3' begin='click'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 0, 10, 0), 0);
  step(v, 500);  // no division by a zero period
  EXPECT_EQ(value(v, "a"), 100);
}

TEST_F(AnimationTest, BeginDuringTheActiveIntervalRestartsAtTheEventsTime) {
  svgml* v = read_animated(
      "<rect id='r' x='0' width='10' height='10'><animate id='a' attributeName='x' from='0' "
      "to='100' dur='1s' begin='click'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 0, 10, 0), 0);
  step(v, 500);
  EXPECT_EQ(value(v, "a"), 50);
  ASSERT_EQ(trigger_animations(v, v->first, 700, 10, 0), 0);
  EXPECT_EQ(value(v, "a"), 0);
  step(v, 950);
  EXPECT_EQ(value(v, "a"), 25);
}

TEST_F(AnimationTest, JumpToEndLeavesTheEndValueAtOnce) {
  svgml* v = read_animated(
      "<rect id='r' x='0' width='10' height='10'><animate id='a' attributeName='x' from='0' "
      "to='100' dur='1s' begin='click' final='freeze'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 0, 10, trigger_jump_to_end), 0);
  EXPECT_EQ(value(v, "a"), 100);
  EXPECT_EQ(state(v, "a"), timed::state_finished);
}

TEST_F(AnimationTest, FillRemovePutsBackTheValueAtActivation) {
  svgml* v = read_animated(
      "<rect id='r' x='7' width='10' height='10'><animate id='a' attributeName='x' to='100' "
      "dur='1s' begin='click' final='remove'/></rect>");
  ASSERT_EQ(trigger_animations(v, v->first, 0, 10, 0), 0);
  step(v, 500);
  EXPECT_NE(value(v, "a"), 7);
  step(v, 1500);
  EXPECT_EQ(value(v, "a"), 7);
}

}  // namespace
}  // namespace zv::plix::test
