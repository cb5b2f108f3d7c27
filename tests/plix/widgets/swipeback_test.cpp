// The swipe-back button with synthetic touch times: which drags start, commit or spring back,
// where the parent sits, and what the settling timer carries.

#include <gtest/gtest.h>

#include <functional>

#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "plix/widgets/button_fixture.h"
#include "plix/widgets/buttons.h"
#include "plix/widgets/swipeback_button.h"

namespace zv::plix::test {
namespace {

// A 348-pixel button in a group that the drag moves (word 0 of its transform, at byte 60),
// or in a container (its x, also at byte 60).
std::string swipe_view(bool group) {
  const std::string open = group ? "<g id='page' transform='translate(0,0)'>"
                                 : "<svg id='page' x='0' y='0' width='400' height='48'>";
  return "<svg id='root' width='400' height='48' system-events='all'>"
         "<symbol id='face'><rect width='348' height='48' fill='red'/></symbol>" +
         open +
         "<use id='back' href='#face' type='swipeback-button' system-events='all'"
         " data-size='96' x='0' y='0' width='348' height='48'/>" +
         (group ? "</g>" : "</svg>") + "</svg>";
}

constexpr uint32_t position_at = 60;

class SwipeBack : public ButtonTest {
 public:
  // A drag along y = 10: the press at the first point, a move to each further point 100 ms
  // apart unless given, the release where the last move ended.
  void drag(uint32_t t, std::initializer_list<int> xs, uint32_t step = 100) {
    auto x = xs.begin();
    press(t, *x, 10);
    int last = *x;
    for (++x; x != xs.end(); ++x) {
      t += step;
      move(t, *x, 10);
      last = *x;
    }
    release(t + step, last, 10);
  }
  SwipeGesture gesture() { return *swipe_gesture(top(), element("back")); }
  uint32_t position() { return record_word("page", position_at); }
  int activations() {
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), "17@back 0"));
  }
};

TEST_F(SwipeBack, DragsCommitOrSpringBack) {
  struct Case {
    const char* name;
    bool group;
    std::function<void(SwipeBack&)> script;  // ends with the release at 5000 or before
    bool commits;
  };
  const Case cases[] = {
      {"200 px, slowly, in a group: past half the width", true,
       [](SwipeBack& t) {
         t.drag(1000, {10, 40, 240, 241, 240, 241, 240, 241, 240});
       },
       true},
      {"200 px, slowly, in a container", false,
       [](SwipeBack& t) {
         t.drag(1000, {10, 40, 240, 241, 240, 241, 240, 241, 240});
       },
       true},
      {"100 px, slowly: springs back", true,
       [](SwipeBack& t) {
         t.drag(1000, {10, 40, 140, 141, 140, 141, 140, 141, 140});
       },
       false},
      {"a short drag faster than 500 px per 1024 ms", true,
       [](SwipeBack& t) {
         t.drag(1000, {10, 40, 60, 80, 100}, 10);
       },
       true},
      {"10 px right then 30 up: never a swipe", true,
       [](SwipeBack& t) {
         t.press(1000, 10, 10);
         t.move(1100, 20, 10);
         t.move(1200, 20, 40);
         t.move(1300, 200, 40);
         EXPECT_EQ(t.gesture().flags & (swipe_candidate | swipe_dragging), 0u);
         EXPECT_EQ(t.position(), 0u);
         t.release(1400, 200, 40);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(swipe_view(c.group)), 0);
    m_events.clear();
    c.script(*this);
    EXPECT_EQ(activations(), 0);
    EXPECT_NE(gesture().flags & swipe_settling, 0u);
    EXPECT_EQ((gesture().flags & swipe_commit) != 0, c.commits);
    advance(8000);
    EXPECT_EQ(activations(), c.commits ? 1 : 0);
    EXPECT_EQ(gesture().flags, 0u);
    // Committed: the parent rests a full width along (100 percent); else where it was.
    EXPECT_EQ(position(), c.commits ? make_length(0, 100, false) : 0u);
    TearDown();
    SetUp();
  }
}

TEST_F(SwipeBack, TheParentFollowsTheSmoothedFingerAndNeverGoesLeftOfTheAnchor) {
  ASSERT_EQ(start_view(swipe_view(true)), 0);
  press(1000, 100, 10);
  move(1100, 130, 10);  // the swipe starts; the anchor is 130
  EXPECT_NE(gesture().flags & swipe_dragging, 0u);
  move(1200, 170, 10);  // (170 + 130) / 2 = 150
  EXPECT_EQ(position(), make_length(20, 0, false));
  move(1300, 60, 10);  // (60 + 150) / 2 = 105: left of the anchor, which follows
  EXPECT_EQ(gesture().offset, 0);
  EXPECT_EQ(gesture().press_x, 105);
  EXPECT_EQ(position(), 0u);
  move(1400, 125, 10);  // (125 + 105) / 2 = 115
  EXPECT_EQ(position(), make_length(10, 0, false));
  // The drag holds the input: moves far off the button still reach it.
  move(1500, 395, 45);  // (395 + 115) / 2 = 255
  EXPECT_EQ(position(), make_length(150, 0, false));
}

TEST_F(SwipeBack, TheSettlingTimerCarriesTheWholeRecordAddress) {
  ASSERT_EQ(start_view(swipe_view(true)), 0);
  drag(1000, {10, 40, 140, 141, 140});
  const SwipeGesture* record = swipe_gesture(top(), element("back"));
  ASSERT_NE(record, nullptr);
  int found = 0;
  for (const PlixElementTimer& timer : m_context->loop->element_timers) {
    if (timer.view != top() || timer.target != element("back")) continue;
    ++found;
    EXPECT_EQ(timer.data, static_cast<const void*>(record));
  }
  EXPECT_EQ(found, 1);
  // Halfway back the parent is on its way: between where it was left and its rest.
  const int32_t left_at = gesture().offset;
  advance(1700);
  const int32_t now = length_pixels(position());
  EXPECT_GT(now, 0);
  EXPECT_LT(now, left_at);
}

TEST_F(SwipeBack, APressWhileSettlingSnapsAndCompletesAPendingCommit) {
  ASSERT_EQ(start_view(swipe_view(true)), 0);
  drag(1000, {10, 40, 240, 241, 240, 241, 240});
  ASSERT_NE(gesture().flags & swipe_commit, 0u);
  advance(1720);
  EXPECT_EQ(activations(), 0);
  // The button has slid off the 64-pixel display: the press comes straight to it.
  clock(1725);
  ASSERT_EQ(send_event(top(), system_endpoint, element("back"), 1725, 0, 6, 300, 10,
                       reinterpret_cast<void*>(intptr_t{1})),
            0);
  EXPECT_EQ(activations(), 1);
  EXPECT_EQ(position(), make_length(0, 100, false));
  EXPECT_EQ(gesture().flags, swipe_pressed | swipe_candidate);
  // The rest is now where the commit left the parent.
  EXPECT_EQ(gesture().rest_unit, 100);
  clock(1730);
  ASSERT_EQ(send_event(top(), system_endpoint, element("back"), 1730, 0, 7, 300, 10,
                       reinterpret_cast<void*>(intptr_t{1})),
            0);
  advance(3000);
  EXPECT_EQ(activations(), 1);
  EXPECT_EQ(position(), make_length(0, 100, false));
}

TEST_F(SwipeBack, AButtonWithoutItsRecordIsRefused) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>"
                       "<symbol id='s'/><use id='small' href='#s' data-size='8'/>"
                       "<svg id='box' data-size='96'/></svg>"),
            0);
  for (const char* id : {"small", "box"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(swipeback_button_event(top(), system_endpoint, element(id), 0, 0, 6, 1, 1, nullptr),
              kplix_invalid);
  }
}

}  // namespace
}  // namespace zv::plix::test
