// The baseview's motion: drags past the threshold, flings from synthetic touch times on the
// frozen clock, snapping, overscroll and the rubber band, commands revealed by pulling, the
// spring on element timers, scroll-to, pause and resume, and taking over a gesture.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "baseview_fixture.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/input/default_widget.h"
#include "plix/lib/plix_status.h"

namespace zv::plix::test {
namespace {

using Ints = std::vector<int32_t>;
using Lines = std::vector<std::string>;

std::vector<int> twenty(size_t count) { return std::vector<int>(count, 20); }

TEST(BaseviewOverscroll, TheRulesLimitOrResistOverscroll) {
  struct Case {
    const char* name;
    uint8_t rule;
    bool cyclic;
    int32_t offset;
    int32_t displayed;
  };
  // Offset range [-200, 0], viewport 100.
  const Case cases[] = {
      {"free", 1, false, 30, 30},
      {"hard stops at the start", 2, false, 30, 0},
      {"hard stops at the end", 2, false, -230, -200},
      {"free start, hard end: start", 3, false, 30, 30},
      {"free start, hard end: end", 3, false, -230, -200},
      {"hard start, free end: start", 4, false, 30, 0},
      {"hard start, free end: end", 4, false, -230, -230},
      {"rubber band: an overshoot of V shows as V/2", 5, false, 100, 50},
      {"rubber band: more than V also shows as V/2", 5, false, 170, 50},
      {"rubber band: a small overshoot shows as o - o*o/2V", 5, false, 40, 32},
      {"rubber band at the end", 5, false, -300, -250},
      {"rubber band at the end, small", 5, false, -220, -218},
      {"inside the range nothing moves", 5, false, -100, -100},
      {"cyclic lists have no ends", 2, true, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offset + baseview::overscroll_correction(c.rule, c.cyclic, -200, 0, 100, c.offset),
              c.displayed);
  }
}

class BaseviewScroll : public BaseviewTest {
 protected:
  // Commands get a probe in place of the push button, so that their events show in the log.
  void probe_commands() {
    std::copy_n(dispatch_hooks().builtin_handlers, builtin_widget_count, m_builtins.begin());
    m_builtins[static_cast<size_t>(builtin_widget_index("baseview-command"))] =
        [](svgml* view, ElementOffset, ElementOffset target, uint32_t, uint32_t, int32_t code,
           intptr_t, intptr_t, void*) -> int {
      auto& self = static_cast<BaseviewScroll&>(*s_current);
      if (code == 17 || code == 26 || code == 27) {
        self.m_events.push_back(std::to_string(code) + "@" + self.id(view, target));
      }
      return 0;
    };
    DispatchHooks hooks = dispatch_hooks();
    hooks.builtin_handlers = m_builtins.data();
    set_dispatch_hooks(hooks);
  }
  std::array<WidgetHandler, builtin_widget_count> m_builtins{};
};

TEST_F(BaseviewScroll, ADragScrollsOnlyPastTwentyPixelsAlongTheAxis) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> moves;  // x, y after a press at (10, 40)
    int32_t held;                            // i0 while the finger is still down
  };
  const Case cases[] = {
      {"20 px is no drag", {{10, 30}, {10, 20}}, 0},
      {"past 20 px the content follows 20 px behind the finger", {{10, 30}, {10, 19}}, -1},
      {"and keeps following", {{10, 30}, {10, 19}, {10, 5}}, -15},
      {"a mostly sideways move gives the scroll up for the press", {{35, 38}, {40, 5}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(items(twenty(10))), 0);
    press(1000, 10, 40);
    uint32_t t = 1000;
    for (const auto& [x, y] : c.moves) move(t += 16, x, y);
    EXPECT_EQ(y_of("i0"), c.held);
    EXPECT_EQ(baseview_is_at_rest(top(), list()), c.held != 0 ? 0 : 1);
    TearDown();
    SetUp();
  }
}

TEST_F(BaseviewScroll, ATapLeavesTheSelectionAtTheReferencePoint) {
  ASSERT_EQ(start_list(items(twenty(10)), "2000"), 0);
  m_events.clear();
  // A tap on the second item: the item has its press, the list does not move or select it.
  press(1000, 10, 30);
  release(1080, 10, 30);
  EXPECT_EQ(value(), 0);
  EXPECT_EQ(y_of("i0"), 0);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
  for (const std::string& e : m_events) EXPECT_EQ(e.find("20@i1"), std::string::npos) << e;
  // The item the press landed on became the list's current part.
  EXPECT_EQ(state().current_part, element("i1"));
}

TEST_F(BaseviewScroll, AFlingThrowsTheContentAndTheSpringSettlesOnAPart) {
  struct Case {
    const char* name;
    const char* mode;
    int32_t index;
  };
  // Four moves of 10 px every 10 ms, released in place: 768 px per 1024 ms, a throw of 166.
  const Case cases[] = {
      {"snap: carried by the throw's distance", "2000", 9},
      {"one part per throw", "20002000", 2},
      {"free: rests where the throw ends", "", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(items(twenty(20)), c.mode), 0);
    m_events.clear();
    press(1000, 10, 44);
    for (int i = 1; i <= 4; ++i) move(1000 + 10 * static_cast<uint32_t>(i), 10, 44 - 10 * i);
    release(1050, 10, 4);
    EXPECT_EQ(value(), c.index);
    EXPECT_EQ(baseview_is_at_rest(top(), list()), 0);
    // The spring moves the content on, one 10 ms step at a time.
    const int32_t first = y_of("i0");
    at(1060);
    EXPECT_LT(y_of("i0"), first);
    run_until(4000);
    EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
    if (std::string(c.mode).empty()) {
      // 20 dragged and 166 thrown.
      EXPECT_EQ(y_of("i0"), -186);
    } else {
      EXPECT_EQ(y_of(("i" + std::to_string(c.index)).c_str()), 0);
    }
    EXPECT_EQ(value(), c.index);
    const std::string selected = "20@list a3 d" + std::to_string(c.index);
    EXPECT_NE(std::find(m_events.begin(), m_events.end(), selected), m_events.end());
    TearDown();
    SetUp();
  }
}

TEST_F(BaseviewScroll, TheRubberBandShowsAnOvershootOfTheViewportAsHalfOfIt) {
  ASSERT_EQ(start_list(items(twenty(10)), "500000000"), 0);
  press(1000, 10, 2);
  move(1016, 10, 40);
  move(1032, 10, 70);  // 48 past the anchor that trails the finger by 20
  EXPECT_EQ(y_of("i0"), 24);
  release(2000, 10, 70);
  run_until(4000);
  EXPECT_EQ(y_of("i0"), 0);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
}

TEST_F(BaseviewScroll, ContentCaughtInTheRubberBandMovesWithTheFingerWithoutAJump) {
  ASSERT_EQ(start_list(items(twenty(10)), "500000000"), 0);
  press(1000, 10, 2);
  move(1016, 10, 40);
  move(1032, 10, 70);
  release(2000, 10, 70);
  run_until(2050);
  const int32_t shown = y_of("i0");
  ASSERT_GT(shown, 0);
  press(2050, 10, 30);
  EXPECT_EQ(y_of("i0"), shown);
  // A finger moved 1 px down moves resisted content by at most that.
  move(2060, 10, 31);
  EXPECT_GE(y_of("i0"), shown);
  EXPECT_LE(y_of("i0"), shown + 1);
}

TEST_F(BaseviewScroll, HardStopsHoldTheContentAtItsEnds) {
  ASSERT_EQ(start_list(items(twenty(10)), "200000000"), 0);
  press(1000, 10, 2);
  move(1016, 10, 40);
  EXPECT_EQ(y_of("i0"), 0);
  release(2000, 10, 40);
  EXPECT_EQ(y_of("i0"), 0);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
}

TEST_F(BaseviewScroll, PullingOutAStartCommandArmsItAndReleasingActivatesIt) {
  const std::string body =
      "<svg id='cmd' type='baseview-command' system-events='all' width='64' height='16'/>" +
      items(twenty(10));
  ASSERT_EQ(start_list(body), 0);
  probe_commands();
  m_events.clear();
  press(1000, 10, 2);
  move(1010, 10, 30);  // revealed 8 of 16: not yet 5/8
  EXPECT_EQ(m_events, Lines{});
  EXPECT_EQ(y_of("cmd"), -8);
  move(1020, 10, 35);  // 13: armed
  EXPECT_EQ(m_events, Lines{"26@cmd"});
  move(1030, 10, 26);  // 4: under 3/8, disarmed
  EXPECT_EQ(m_events, (Lines{"26@cmd", "27@cmd"}));
  move(1040, 10, 36);  // armed again
  m_events.clear();
  release(1500, 10, 36);
  EXPECT_EQ(m_events.front(), "17@cmd");
  run_until(3000);
  EXPECT_EQ(y_of("i0"), 0);
  // Back at rest the command is hidden above the start and disarmed.
  EXPECT_EQ(y_of("cmd"), -16);
  EXPECT_EQ(m_events.back(), "27@cmd");
}

TEST_F(BaseviewScroll, AnEndCommandIsAPushButtonWhoseActivationReachesTheApplication) {
  // Mode 2 puts the command after the last part, revealed by pulling the end up.
  const std::string body =
      items(twenty(4)) +
      "<svg id='more' type='baseview-command' system-events='all' mode='2' width='64' "
      "height='16'/>";
  ASSERT_EQ(start_list(body), 0);
  // Scrolled to the end, the command waits just below the viewport.
  ASSERT_EQ(set_widget_value(top(), list(), 3, 2), 0);
  EXPECT_EQ(y_of("more"), 48);
  m_events.clear();
  press(1000, 10, 40);
  move(1010, 10, 15);  // 25 up: 5 past the end, revealed 5 of 16
  EXPECT_EQ(y_of("more"), 43);
  move(1020, 10, 5);  // revealed 15: armed
  release(1500, 10, 5);
  // Armed (enable), then activated by the release.
  EXPECT_EQ(m_events, (Lines{"26@more", "17@more d0"}));
  run_until(3000);
  EXPECT_EQ(y_of("more"), 48);
}

TEST_F(BaseviewScroll, PressingMovingContentStopsItWhereItIsShown) {
  ASSERT_EQ(start_list(items(twenty(20))), 0);
  press(1000, 10, 44);
  for (int i = 1; i <= 4; ++i) move(1000 + 10 * static_cast<uint32_t>(i), 10, 44 - 10 * i);
  release(1050, 10, 4);
  run_until(1100);
  const int32_t shown = y_of("i0");
  ASSERT_LT(shown, -20);
  ASSERT_GT(shown, -186);
  press(1100, 10, 30);
  EXPECT_EQ(y_of("i0"), shown);
  // Caught content drags at once, without the 20 px threshold.
  move(1110, 10, 25);
  EXPECT_EQ(y_of("i0"), shown - 5);
  move(1400, 10, 25);
  release(1410, 10, 25);
  run_until(3000);
  EXPECT_EQ(y_of("i0"), shown - 5);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
}

TEST_F(BaseviewScroll, ScrollToAnimatesJumpsAndTakesTheShorterWayRound) {
  ASSERT_EQ(start_list(items(twenty(4)), "2"), 0);
  clock(1000);
  ASSERT_EQ(set_widget_value(top(), list(), 3, 0), 0);
  EXPECT_EQ(value(), 3);
  at(1100);
  // Back by one part rather than on by three.
  EXPECT_GT(y_of("i0"), 0);
  EXPECT_LT(y_of("i0"), 20);
  run_until(3000);
  EXPECT_EQ(ys(4), (Ints{20, 40, -20, 0}));
  // A jump lands at once.
  ASSERT_EQ(set_widget_value(top(), list(), 1, 2), 0);
  EXPECT_EQ(ys(4), (Ints{-20, 0, 20, 40}));
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
}

TEST_F(BaseviewScroll, ScrollToWhileTheContentIsHeldOnlyChangesTheValue) {
  ASSERT_EQ(start_list(items(twenty(10))), 0);
  press(1000, 10, 40);
  ASSERT_EQ(set_widget_value(top(), list(), 4, 0), 0);
  EXPECT_EQ(value(), 4);
  EXPECT_EQ(y_of("i0"), 0);
}

TEST_F(BaseviewScroll, APausedSpringContinuesFromWhereItWasPaused) {
  ASSERT_EQ(start_list(items(twenty(20)), "2000"), 0);
  clock(1000);
  ASSERT_EQ(set_widget_value(top(), list(), 6, 0), 0);
  at(1010);
  at(1020);
  const int32_t paused_at = y_of("i0");
  clock(1025);
  ASSERT_EQ(
      send_widget_event(top(), list(), 27, zv::plix::unset, zv::plix::unset, kplix_data_unset), 0);
  run_until(2000);
  EXPECT_EQ(y_of("i0"), paused_at);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 0);
  clock(2005);
  ASSERT_EQ(
      send_widget_event(top(), list(), 26, zv::plix::unset, zv::plix::unset, kplix_data_unset), 0);
  at(2015);
  // 15 ms of motion after resuming, as 15 ms after the pause point: not a jump to the end.
  EXPECT_LT(y_of("i0"), paused_at);
  EXPECT_GT(y_of("i0"), -120);
  run_until(5000);
  EXPECT_EQ(y_of("i6"), 0);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
}

TEST_F(BaseviewScroll, TouchVelocityComesFromTheOldestAndNewestSamples) {
  ASSERT_EQ(start_list(items(twenty(4))), 0);
  PlixLoop* loop = loop_of(top());
  ASSERT_NE(loop, nullptr);
  struct Case {
    const char* name;
    std::array<PlixTouchSample, 4> samples;
    uint32_t newest;
    Ints expected;
  };
  const Case cases[] = {
      {"newest minus oldest over their time",
       {{{1000, 0, 0}, {1010, 10, -10}, {1020, 20, -20}, {1030, 30, -40}}},
       3,
       {1024, -1365}},
      {"the newest slot wraps",
       {{{1040, 50, 0}, {1010, 10, 0}, {1020, 20, 0}, {1030, 30, 0}}},
       0,
       {1365, 0}},
      {"no time between them: at rest",
       {{{1000, 0, 0}, {1000, 9, 9}, {1000, 0, 0}, {1000, 5, 5}}},
       3,
       {0, 0}},
      {"under 100 px per 1024 ms reads as 0",
       {{{1000, 0, 0}, {1100, 0, 0}, {1200, 0, 0}, {2024, 99, -99}}},
       3,
       {0, 0}},
      {"100 px per 1024 ms counts",
       {{{1000, 0, 0}, {1100, 0, 0}, {1200, 0, 0}, {2024, 100, -100}}},
       3,
       {100, -100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loop->touch_history = c.samples;
    loop->touch_index = c.newest;
    int32_t vx = 7, vy = 7;
    ASSERT_EQ(get_touch_velocity(top(), &vx, &vy), 0);
    EXPECT_EQ((Ints{vx, vy}), c.expected);
  }
  EXPECT_EQ(get_touch_velocity(top(), nullptr, nullptr), 0);
  EXPECT_EQ(get_touch_velocity(nullptr, nullptr, nullptr), kplix_invalid);
}

TEST_F(BaseviewScroll, ABaseviewTakesOverAGestureInProgress) {
  ASSERT_EQ(start_list(items(twenty(10))), 0);
  press(1000, 10, 30);
  ASSERT_EQ(baseview_begin_drag(top(), list(), 10, 30), 0);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 0);
  // The content follows at once, without the 20 px threshold.
  move(1010, 10, 25);
  EXPECT_EQ(y_of("i0"), -5);
  move(1500, 10, 25);
  release(1510, 10, 25);
  run_until(3000);
  EXPECT_EQ(y_of("i0"), -5);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
}

}  // namespace
}  // namespace zv::plix::test
