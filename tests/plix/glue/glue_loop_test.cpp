/*
 * Drives the glue between a framework app record and its Plix context, and checks what reaches the
 * app's callbacks, mostly by comparing logged text lines. Timers, touch state, key data and
 * callbacks live in the app record's glue state, so the short-lived loop objects made by loop()
 * and the free glue_ functions act on the same data. A typical test registers logging callbacks,
 * sets the fake host's clock, sends events and then drains the log with take_log, which must also
 * be emptied before a new case starts. The last part swaps in a real offscreen GL display and
 * follows a screenshot through the repaint hook, the fake window manager and the paint callback to
 * the captured pixels.
 */
#include "plix/glue/glue_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "support/plix/fake_app_framework.h"
#include "host/sdl/gl_functions.h"
#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "plix/model/view.h"

namespace zv::plix::test {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  // The separator goes in only once something has been collected, so no lines give "" and a single
  // line comes back unchanged. That lets a Run step state "nothing fired" as an empty string.
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// A timer callback that logs "timer <argument>@<time>".
int log_timer(PlixContext* context, int64_t time, uint64_t argument) {
  // The logged time is the one run_timers passes in, not the due time, so the expected texts show
  // which clock the callback was given.
  add(context, "timer " + std::to_string(argument) + "@" + std::to_string(time));
  return 0;
}

// ---- Timers on a controllable clock ----------------------------------------------------------

struct TimerStep {
  // A Freeze step only changes the context's clock; nothing is checked until the next Run step.
  enum Kind { Arm, Run, Freeze } kind;
  uint32_t value;       // Arm: the delay; Run: the clock; Freeze: the frozen time
  uint64_t argument;    // Arm only
  const char* fired;    // Run only: the timers fired, "arg@time" joined by " | "
};

// One scenario: the clock is put at start, then the steps run in order against an empty set of
// timers.
struct TimerCase {
  const char* name;
  uint32_t start;
  std::vector<TimerStep> steps;
};

// Table test for when a timer counts as due. The due time is a 32-bit sum: armed at 0xFFFFFF00
// with delay 0x200 it wraps to 0x100, so runs at 0xFFFFFFFF and 0x50 fire nothing and the run at
// 256 fires. Due is decided by the wrapped distance from the clock, which is why a delay of
// 0x80000001, more than half the range, already fires at the first run.
TEST_F(GlueLoopTest, TimerSequences) {
  using S = TimerStep;
  const TimerCase cases[] = {
      {"delay 0 fires at the first run",
       1000,
       {{S::Arm, 0, 1, ""}, {S::Run, 1000, 0, "timer 1@1000"}}},
      {"not before the due time, and once",
       1000,
       {{S::Arm, 50, 7, ""},
        {S::Run, 1049, 0, ""},
        {S::Run, 1050, 0, "timer 7@1050"},
        {S::Run, 1100, 0, ""}}},
      {"a due time past 2^32 fires after the wrap",
       0xFFFFFF00u,
       {{S::Arm, 0x200, 3, ""},
        {S::Run, 0xFFFFFFFFu, 0, ""},
        {S::Run, 0x50, 0, ""},
        {S::Run, 0x100, 0, "timer 3@256"}}},
      {"more than 2^31 ms ahead counts as due",
       1000,
       {{S::Arm, 0x80000001u, 4, ""}, {S::Run, 1000, 0, "timer 4@1000"}}},
      {"due timers fire in slot order",
       1000,
       {{S::Arm, 30, 1, ""},
        {S::Arm, 10, 2, ""},
        {S::Arm, 500, 3, ""},
        {S::Arm, 20, 4, ""},
        {S::Run, 1030, 0, "timer 1@1030 | timer 2@1030 | timer 4@1030"},
        {S::Run, 1500, 0, "timer 3@1500"}}},
      {"a frozen clock fires every timer with the frozen time",
       1000,
       {{S::Arm, 500, 1, ""},
        {S::Arm, 100000, 2, ""},
        {S::Freeze, 5000, 0, ""},
        {S::Run, 1001, 0, "timer 1@5000 | timer 2@5000"},
        {S::Run, 1002, 0, ""}}},
      {"armed while frozen: due from the frozen time, fires at each frozen run",
       1000,
       {{S::Freeze, 90000, 0, ""},
        {S::Arm, 10, 5, ""},
        {S::Run, 1000, 0, "timer 5@90000"}}},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state frees the timer slots, so timers left by one case can't fire in the next and
    // the first Arm step takes slot 0 again.
    m_app.glue = PlixGlueState{};
    // Zero means the clock is not frozen, and the host's clock is used.
    m_context->frozen_clock = 0;
    m_host.clock = c.start;
    take_log();
    for (const TimerStep& step : c.steps) {
      switch (step.kind) {
        case S::Arm:
          // set_timer reads the clock at this moment, so the place of an Arm step among the Run
          // and Freeze steps decides its due time.
          ASSERT_EQ(loop().set_timer(step.value, log_timer, step.argument), 0);
          break;
        case S::Freeze:
          m_context->frozen_clock = step.value;
          break;
        case S::Run:
          // While the clock is frozen this value does not reach the callbacks: the run at 1001
          // after freezing at 5000 logs 5000 for both timers, even the one armed for 101000.
          m_host.clock = step.value;
          EXPECT_EQ(loop().run_timers(), 0);
          // Draining the log here makes a timer that fires twice show up as an unexpected line in
          // the following run.
          EXPECT_EQ(joined(take_log()), step.fired) << "run at " << step.value;
          break;
      }
    }
  }
}

// Arming a timer also asks the window manager for a delayed repaint of the app's window, since it
// is the repaint that later brings the timer run. A delay of 0 is raised to 1 ms in that request,
// while the timer itself stays due at once.
TEST_F(GlueLoopTest, TimerAsksForARepaintAfterItsDelayAtLeastOneMs) {
  ASSERT_EQ(loop().set_timer(0, log_timer, 1), 0);
  ASSERT_EQ(loop().set_timer(250, log_timer, 2), 0);
  const std::vector<WindowRequest> expected{{0x11, true, 1}, {0x11, true, 250}};
  EXPECT_EQ(m_wm.requests, expected);
}

// Fills the 32 slots so that only slot 5 can come due, then shows that the next timer is refused
// with 16, that firing frees the slot, and that the new timer lands in slot 5, after which the set
// is full again.
TEST_F(GlueLoopTest, ThirtyThirdTimerIsBusyUntilOneFiresAndFreesTheLowestSlot) {
  for (uint32_t i = 0; i < 32; ++i) {
    // The long delay keeps the other 31 timers out of the run below; timer 5 is due at the clock
    // value at which it is armed.
    ASSERT_EQ(glue_set_timer(m_context, i == 5 ? 0 : 1'000'000, log_timer, i), 0) << i;
  }
  EXPECT_EQ(glue_set_timer(m_context, 0, log_timer, 99), 16);
  // The clock is set to exactly the stored due time, which already counts as due.
  m_host.clock = m_app.glue.timers[5].due;
  EXPECT_EQ(loop().run_timers(), 0);
  EXPECT_EQ(take_log(), std::vector<std::string>{"timer 5@" + std::to_string(m_host.clock)});
  ASSERT_EQ(glue_set_timer(m_context, 0, log_timer, 33), 0);
  EXPECT_EQ(m_app.glue.timers[5].argument, 33u);
  EXPECT_EQ(glue_set_timer(m_context, 0, log_timer, 34), 16);
}

// A window manager that keeps one delayed repaint per window, the earliest, refuses every
// later one; each pre-paint it brings runs the timers. All 32 still fire, each at its time.
TEST_F(GlueLoopTest, EveryTimerFiresThoughTheWindowManagerRefusesSomeRepaints) {
  std::optional<uint32_t> pending;  // the clock at which the kept repaint comes
  int refused = 0;
  // Returning true refuses the request. The lambda holds references to the two locals above, so it
  // may be called only while this test runs.
  m_wm.refuse = [&](const WindowRequest& request) {
    const uint32_t at = m_host.clock + request.delay_ms;
    // A request for the same moment as the kept one is refused too; an earlier one replaces it.
    if (pending && *pending <= at) {
      ++refused;
      return true;
    }
    pending = at;
    return false;
  };
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < kplix_glue_timers; ++i) {
    // 37 shares no factor with 32, so the 32 delays are all different. Timer 0 gets 10 ms and
    // timer 1 gets 37 % 32 * 10 + 10 = 60 ms. As timer 0 has the shortest delay and is armed
    // first, its repaint at 1010 is kept and the other 31 are refused.
    const uint32_t delay = (i * 37) % kplix_glue_timers * 10 + 10;  // 10..320 ms, shuffled
    // A refused repaint must not make arming fail: the timer is kept and set_timer still returns
    // 0.
    ASSERT_EQ(loop().set_timer(delay, log_timer, i), 0);
    expected.push_back("timer " + std::to_string(i) + "@" + std::to_string(1000 + delay));
  }
  // Guards the test itself: without a refusal the loop below would prove nothing about recovering
  // from one.
  ASSERT_GT(refused, 0);
  std::vector<std::string> fired;
  // The loop goes on only if run_timers asks for a new repaint while timers are still waiting. The
  // limit of 100 runs ends the test if repaints keep coming without end.
  for (int run = 0; run < 100 && pending; ++run) {
    m_host.clock = *pending;
    // The kept repaint is used up before the run, so that requests made during run_timers are not
    // refused on its account.
    pending.reset();
    EXPECT_EQ(loop().run_timers(), 0);
    for (const std::string& line : take_log()) fired.push_back(line);
  }
  // Timers fire in order of time but were listed by index, so both lists are sorted as text. No
  // timing check is lost, because each line carries the time at which its timer fired.
  std::sort(expected.begin(), expected.end());
  std::sort(fired.begin(), fired.end());
  EXPECT_EQ(fired, expected);
}

// Arms two timers due at once: the first takes the slot it runs from and waits for the next
// run, the second takes a later free slot and fires in this run.
int arm_two(PlixContext* context, int64_t time, uint64_t) {
  add(context, "rearm@" + std::to_string(time));
  CallbackLog& log = log_of(context);
  auto* app = static_cast<FakeAppRecord*>(context->platform);
  // A second loop object over the same app record, so the timers armed here go into the slots that
  // the outer run_timers is still walking through.
  GlueLoop loop(*context, app->glue, app, *log.host);
  // The slot of the running timer is already free when its callback is called, so this one takes
  // it again; the walk has passed that slot, so it waits for the next run.
  EXPECT_EQ(loop.set_timer(0, log_timer, 10), 0);
  EXPECT_EQ(loop.set_timer(0, log_timer, 20), 0);
  return 0;
}

// Slot 0 runs arm_two, which puts timer 10 back into slot 0 and timer 20 into slot 2, because slot
// 1 is held by a timer not yet due. The walk then reaches slot 2 in the same run, and timer 10
// fires only in the second run, although both were due at 1000.
TEST_F(GlueLoopTest, TimerArmedByATimerFiresInThisRunOnlyFromALaterSlot) {
  ASSERT_EQ(loop().set_timer(0, arm_two, 0), 0);       // slot 0
  ASSERT_EQ(loop().set_timer(5000, log_timer, 1), 0);  // slot 1, not due
  EXPECT_EQ(loop().run_timers(), 0);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"rearm@1000", "timer 20@1000"}));
  EXPECT_EQ(m_app.glue.timers[0].argument, 10u);
  EXPECT_EQ(loop().run_timers(), 0);
  EXPECT_EQ(take_log(), std::vector<std::string>{"timer 10@1000"});
}

// ---- Input translation -----------------------------------------------------------------------

struct Delivery {
  // FirstPaint uses none of the fields below; TouchUp and Hover use them as Touch does, and KeyUp
  // as KeyDown.
  enum Kind { FirstPaint, Touch, TouchUp, Hover, KeyDown, KeyUp } kind;
  uint32_t a = 0;  // touch: time; key: code
  int x = 0;
  int y = 0;
};

struct InputCase {
  const char* name;
  std::vector<Delivery> deliveries;
  std::vector<std::string> expected;
};

// Replays event sequences and compares the exact callback lines. Key codes are cut to 16 bits
// before the choice between char and key: 65563 is 65536 + 27 and arrives as char 27, while
// 0x1FFFF becomes 65535 and stays a key.
TEST_F(GlueLoopTest, InputTranslation) {
  using D = Delivery;
  const InputCase cases[] = {
      {"a touch before the first paint is a move",
       {{D::Touch, 5, 10, 20}, {D::TouchUp, 6, 10, 20}},
       {"move 5 10,20", "release 6 0 10,20"}},
      {"press, move, one release, then a new press",
       {{D::FirstPaint},
        {D::Touch, 6, 1, 2},
        {D::Touch, 7, 3, 4},
        {D::TouchUp, 8, 3, 4},
        {D::TouchUp, 9, 3, 4},
        {D::Touch, 10, 5, 5}},
       {"paint 1000", "press 6 0 1,2", "move 7 3,4", "release 8 0 3,4", "press 10 0 5,5"}},
      {"a release without a touch is ignored",
       {{D::FirstPaint}, {D::TouchUp, 6, 1, 1}},
       {"paint 1000"}},
      {"hover whatever the touch",
       {{D::Hover, 3, 7, 8}, {D::FirstPaint}, {D::Touch, 4, 1, 1}, {D::Hover, 5, 2, 2}},
       {"hover 3 7,8", "paint 1000", "press 4 0 1,1", "hover 5 2,2"}},
      {"codes below 256 are chars, from 256 keys, taken as 16 bits",
       {{D::KeyDown, 27},
        {D::KeyDown, 4031},
        {D::KeyDown, 65563},
        {D::KeyDown, 255},
        {D::KeyDown, 256},
        {D::KeyDown, 0x1FFFF},
        {D::KeyUp, 4030},
        {D::KeyUp, 65},
        {D::KeyUp, 0x10000 + 4030}},
       {"chardown 1000 27 0 0", "keydown 1000 4031 0 0", "chardown 1000 27 0 0",
        "chardown 1000 255 0 0", "keydown 1000 256 0 0", "keydown 1000 65535 0 0",
        "keyup 1000 4030", "charup 1000 65", "keyup 1000 4030"}},
  };
  register_logging_callbacks(m_context);
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero reads as "a touch is down", which is why a touch before the first paint comes out as a
    // move and its release is delivered. first_paint sets the field to 1, and from then on a touch
    // starts with a press.
    m_app.glue.touch_released = 0;  // as the framework's zeroed record starts
    take_log();
    for (const Delivery& d : c.deliveries) {
      // A new loop object for each delivery shows that the touch state is kept in the app record
      // and not in the object.
      GlueLoop glue = loop();
      switch (d.kind) {
        case D::FirstPaint:
          EXPECT_EQ(glue.first_paint(), 0);
          break;
        case D::Touch:
          EXPECT_EQ(glue.touch(d.a, d.x, d.y), 0);
          break;
        case D::TouchUp:
          EXPECT_EQ(glue.touch_up(d.a, d.x, d.y), 0);
          break;
        case D::Hover:
          EXPECT_EQ(glue.hover(d.a, d.x, d.y), 0);
          break;
        case D::KeyDown:
          EXPECT_EQ(glue.key(true, d.a, 0), 0);
          break;
        case D::KeyUp:
          EXPECT_EQ(glue.key(false, d.a, 0), 0);
          break;
      }
    }
    EXPECT_EQ(take_log(), c.expected);
  }
}

// Builds a message whose data is a run of 32-bit words in the machine's own byte order. The words
// must fit in the data field; the callers here pass three at most.
ZvWmMsg wm_message(uint32_t kind, std::vector<uint32_t> words) {
  ZvWmMsg message{kind, 0, 0, {}, 0};
  for (size_t i = 0; i < words.size(); ++i) {
    std::memcpy(message.data + i * sizeof(uint32_t), &words[i], sizeof(uint32_t));
  }
  return message;
}

// Builds a touch message: x and y as signed 16-bit values at bytes 0 and 2, the action at byte 4
// and the time at byte 8. Keeping the coordinates signed lets a touch at -5 arrive as -5.
ZvWmMsg touch_message(int16_t x, int16_t y, uint32_t action, uint32_t time) {
  ZvWmMsg message{13, 0, 0, {}, 0};
  std::memcpy(message.data, &x, 2);
  std::memcpy(message.data + 2, &y, 2);
  std::memcpy(message.data + 4, &action, 4);
  std::memcpy(message.data + 8, &time, 4);
  return message;
}

// Sends raw window manager messages through deliver_message and checks the callback, whether the
// message was taken, and whether the GL context was held. The order of the cases matters: press,
// move and release form one touch, and the cancel comes after it has ended.
TEST_F(GlueLoopTest, WindowManagerMessagesBecomeDeliveries) {
  struct Case {
    const char* name;
    ZvWmMsg message;
    // False means the glue leaves the message to the framework; a message of a handled kind with
    // an unknown action or button is still taken, but without a callback.
    bool taken;
    std::vector<std::string> expected;
    // Holds seen from inside the key callback: 1 for the key messages of kind 15 that reach a
    // callback, 0 for the button messages of kind 14, which run without the context.
    int gl_holds_while_keyed;
  };
  const Case cases[] = {
      {"press", touch_message(-5, 7, 1, 100), true, {"press 100 0 -5,7"}, 0},
      {"move", touch_message(6, 8, 4, 101), true, {"move 101 6,8"}, 0},
      {"release", touch_message(6, 8, 2, 102), true, {"release 102 0 6,8"}, 0},
      {"hover", touch_message(1, 2, 512, 103), true, {"hover 103 1,2"}, 0},
      {"cancel of no touch", touch_message(1, 2, 1024, 104), true, {}, 0},
      {"unknown touch action", touch_message(1, 2, 8, 105), true, {}, 0},
      {"top button", wm_message(14, {8}), true, {"keydown 1000 4031 0 0"}, 0},
      {"middle button", wm_message(14, {9}), true, {"chardown 1000 27 0 0"}, 0},
      {"bottom button released", wm_message(14, {66}), true, {"keyup 1000 4030"}, 0},
      {"unknown button", wm_message(14, {11}), true, {}, 0},
      {"key press", wm_message(15, {9, 65563, 4}), true, {"chardown 1000 27 0 0"}, 1},
      {"key release", wm_message(15, {65, 4100, 0}), true, {"keyup 1000 4100"}, 1},
      {"key of another type", wm_message(15, {3, 4100, 0}), true, {}, 0},
      {"request", wm_message(4096, {32}), true, {"request 1000 32"}, 0},
      {"draw is the framework's", wm_message(0, {}), false, {}, 0},
      {"pre-paint is the framework's", wm_message(2, {}), false, {}, 0},
  };
  register_logging_callbacks(m_context);
  // Key callbacks note whether the GL context was held.
  ASSERT_EQ(glue_set_char_down_callback(m_context, [](PlixContext* c, int64_t time, int code,
                                                      int, int) {
              log_of(c).gl_holds_seen = log_of(c).host->gl_holds;
              add(c, "chardown " + t(time) + " " + std::to_string(code) + " 0 0");
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_key_up_callback(m_context, [](PlixContext* c, int64_t time, int code, int,
                                                   int) {
              log_of(c).gl_holds_seen = log_of(c).host->gl_holds;
              add(c, "keyup " + t(time) + " " + std::to_string(code));
              return 0;
            }), 0);
  // Without the first paint the press in the first case would be delivered as a move.
  ASSERT_EQ(loop().first_paint(), 0);
  take_log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that a hold seen by an earlier key callback is not counted again.
    m_log.gl_holds_seen = 0;
    EXPECT_EQ(loop().deliver_message(c.message), c.taken);
    EXPECT_EQ(take_log(), c.expected);
    EXPECT_EQ(m_log.gl_holds_seen, c.gl_holds_while_keyed);
    // Whatever was acquired for the callback must be released by the time deliver_message returns.
    EXPECT_EQ(m_host.gl_holds, 0);
  }
  // The key press case carried 4 as its third word; the key messages after it carry 0, so the
  // older value must be gone.
  EXPECT_EQ(glue_get_key_data(m_context), 0u);  // the last key message's data word
  // Through the free function a message that is not taken gives 2, and a null context gives 22
  // even for a touch message.
  EXPECT_EQ(deliver_window_message(m_context, wm_message(0, {})), 2);
  EXPECT_EQ(deliver_window_message(nullptr, wm_message(13, {})), 22);
}

// Both key down and key up store their data word, so the value read is that of the latest event,
// whichever direction it had.
TEST_F(GlueLoopTest, KeyDataIsTheLastKeyEventsWord) {
  register_logging_callbacks(m_context);
  ASSERT_EQ(glue_key_down(m_context, 4031, 0x5), 0);
  EXPECT_EQ(glue_get_key_data(m_context), 0x5u);
  ASSERT_EQ(glue_key_up(m_context, 27, 0x2), 0);
  EXPECT_EQ(glue_get_key_data(m_context), 0x2u);
}

// A cancel ends the touch without telling the app: no release is logged, the long press is
// cancelled once, and input is reset only in the open views above the bottom one.
TEST_F(GlueLoopTest, TouchCancelEndsTheTouchAndResetsTheOpenViewsAboveTheBottom) {
  register_logging_callbacks(m_context);
  // bottom, open, closing, finished, open
  std::vector<std::unique_ptr<svgml>> views;
  const uint32_t states[] = {0, 0x400000, 0x40, 0x80, 0x100000};
  for (uint32_t state : states) {
    views.push_back(std::make_unique<svgml>());
    views.back()->state = state;
    views.back()->context = m_context;
    // Links each new view above the one before it, so the list head set below is the bottom view
    // and the rest are reached through up.
    if (views.size() > 1) {
      views[views.size() - 2]->up = views.back().get();
      views.back()->down = views[views.size() - 2].get();
    }
  }
  m_context->view_list = views.front().get();

  // Marks the touch as released; with the initial zero state the cancel on the next line would
  // find a touch to end.
  EXPECT_EQ(loop().first_paint(), 0);
  EXPECT_EQ(loop().touch_cancel(), 0);  // no touch down: nothing
  EXPECT_EQ(m_host.long_press_cancels, 0);
  EXPECT_TRUE(m_host.reset_views.empty());

  EXPECT_EQ(loop().touch(1, 1, 1), 0);
  take_log();
  EXPECT_EQ(loop().touch_cancel(), 0);
  EXPECT_TRUE(take_log().empty());
  EXPECT_EQ(m_host.long_press_cancels, 1);
  // Of the five views, the bottom one and those with state 0x40 and 0x80 are passed over, and the
  // rest are reset from the bottom up.
  EXPECT_EQ(m_host.reset_views, (std::vector<svgml*>{views[1].get(), views[4].get()}));

  EXPECT_EQ(loop().touch_up(2, 1, 1), 0);  // the cancel ended the touch
  EXPECT_EQ(loop().touch(3, 4, 4), 0);
  EXPECT_EQ(take_log(), std::vector<std::string>{"press 3 0 4,4"});
  // The views are owned by this test body while the context belongs to the fixture, so the list
  // must be detached before they are destroyed.
  m_context->view_list = nullptr;
}

// ---- Paint, requests, calls and exit ---------------------------------------------------------

TEST_F(GlueLoopTest, PaintHoldsTheGlContextWithTheSystemClockAndFirstPaintUsesTheContextTime) {
  EXPECT_EQ(loop().paint(), 0);  // no paint callback: the lock is not even taken
  // -1 is the value the log starts with, so it shows that no callback has recorded a hold count.
  EXPECT_EQ(m_log.gl_holds_seen, -1);
  register_logging_callbacks(m_context);
  // The two paints differ only here: paint still passes the host's 1000, while first_paint passes
  // the frozen 5000.
  m_context->frozen_clock = 5000;
  EXPECT_EQ(loop().paint(), 0);
  EXPECT_EQ(m_log.gl_holds_seen, 1);
  EXPECT_EQ(m_host.gl_holds, 0);
  EXPECT_EQ(loop().first_paint(), 0);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"paint 1000", "paint 5000"}));
  EXPECT_EQ(m_app.glue.touch_released, 1u);
}

TEST_F(GlueLoopTest, RequestsAndCallsReachTheirCallbacksWithTheirResults) {
  // With no request callback a request is quietly dropped with 0, whereas call_in_loop without its
  // callback fails with 22, so its caller learns that the function never ran.
  EXPECT_EQ(loop().deliver_request(4), 0);
  const PlixLoopFunction nothing = [](PlixContext*, int64_t, void*) { return 0; };
  EXPECT_EQ(glue_call_in_loop(m_context, nothing, nullptr), 22);
  register_logging_callbacks(m_context);
  EXPECT_EQ(loop().deliver_request(4), 40);
  int argument = 6;
  const PlixLoopFunction times_seven = [](PlixContext*, int64_t, void* a) {
    return *static_cast<int*>(a) * 7;
  };
  // The function runs by way of the registered call callback, which logs the line, and its result
  // comes back through both: 6 * 7 = 42.
  EXPECT_EQ(loop().call_in_loop(times_seven, &argument), 42);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"request 1000 4", "call 1000"}));
}

// Exits twice, with code 0 and with code 3, and checks that only the nonzero code is written to
// stderr. After that, events find no callback and return 0, the waiting timers are gone, and only
// call_in_loop still works.
TEST_F(GlueLoopTest, ExitLogsItsCodeRunsTheExitCallbackAndLeavesOnlyTheCallCallback) {
  register_logging_callbacks(m_context);
  ASSERT_EQ(loop().set_timer(0, log_timer, 1), 0);
  {
    StderrCapture capture;
    EXPECT_EQ(loop().exit(0), 0);
    EXPECT_EQ(capture.text(), "");
  }
  EXPECT_EQ(take_log(), std::vector<std::string>{"exit 1000"});
  // The first exit removed the callbacks, so they are registered again for the second one.
  register_logging_callbacks(m_context);
  ASSERT_EQ(loop().set_timer(0, log_timer, 1), 0);
  StderrCapture capture;
  EXPECT_EQ(glue_exit(m_context, 3), 0);
  const std::string text = capture.text();
  // A search limited to position 0 is a prefix test; the source line number that follows the
  // prefix is left unchecked, so that edits to the glue don't break the test.
  EXPECT_EQ(text.rfind("PLIX: glue_loop.cpp:", 0), 0u) << text;
  EXPECT_NE(text.find(": Error 3 in Exit\r\n"), std::string::npos) << text;
  EXPECT_EQ(take_log().size(), 1u);  // the exit callback

  EXPECT_EQ(loop().first_paint(), 0);
  EXPECT_EQ(loop().paint(), 0);
  EXPECT_EQ(loop().touch(1, 1, 1), 0);
  EXPECT_EQ(loop().key(true, 27, 0), 0);
  EXPECT_EQ(loop().deliver_request(4), 0);
  EXPECT_EQ(loop().run_timers(), 0);
  EXPECT_TRUE(take_log().empty());
  int argument = 1;
  const PlixLoopFunction echo = [](PlixContext*, int64_t, void* a) {
    return *static_cast<int*>(a);
  };
  EXPECT_EQ(loop().call_in_loop(echo, &argument), 1);
  EXPECT_EQ(take_log(), std::vector<std::string>{"call 1000"});
}

// Posts into a queue with room for two, so the third post fails with 22, and then reads the two
// back in the order they were posted. The payload is a complete window manager message of kind
// 4096 with the code as its first data word, the same form that deliver_message turns into a
// request callback.
TEST_F(GlueLoopTest, PostedRequestTravelsAsAWindowManagerMessageOnTheAppsQueue) {
  m_app.queue = Zv_Vos_MsgQueueCreate("appq_glue", 2, sizeof(ZvWmMsg));
  ASSERT_GT(m_app.queue, 0);
  EXPECT_EQ(glue_post_request(m_context, 32), 0);
  EXPECT_EQ(glue_post_request(m_context, 4), 0);
  EXPECT_EQ(glue_post_request(m_context, 5), 22);  // full: the request is lost
  for (uint32_t code : {32u, 4u}) {
    ZvVosQueueMsg message{};
    ASSERT_EQ(zv::vos::receive(m_app.queue, 0, message), kzv_ok);
    EXPECT_EQ(message.type, kzv_msg_wm);
    EXPECT_EQ(message.subtype, 0);
    EXPECT_EQ(message.value, 0u);
    ASSERT_EQ(message.payload_length, sizeof(ZvWmMsg));
    ZvWmMsg wm{};
    std::memcpy(&wm, message.payload, sizeof wm);
    EXPECT_EQ(wm.kind, 4096u);
    EXPECT_EQ(wm.target, 0u);
    EXPECT_EQ(wm.source, 0u);
    EXPECT_EQ(wm.sequence, 0u);  // not a request
    uint32_t word = 0;
    std::memcpy(&word, wm.data, sizeof word);
    EXPECT_EQ(word, code);
  }
}

TEST_F(GlueLoopTest, PostToAQueueThatDoesNotExistIs22) {
  m_app.queue = -1;
  EXPECT_EQ(glue_post_request(m_context, 4), 22);
}

// Reads each property with a known window, with none and with one the manager doesn't know; the
// last two must agree. Properties that depend on the window then give 22, and the others don't
// change.
TEST_F(GlueLoopTest, DisplayProperties) {
  // Property 12 is the one read back from the context, so its expected value is this 7.
  context_set_property(m_context, 12, 7);
  struct Case {
    int number;
    int32_t with_window;
    int32_t without_window;
  };
  const Case cases[] = {{1, -3, 22},  {2, 20, 22},  {3, 300, 22}, {4, 200, 22}, {5, 0, 0},
                        {6, 300, 22}, {7, 200, 22}, {8, 16, 16},  {9, 300, 22}, {10, 200, 22},
                        {12, 7, 7},   {13, 32, 32}, {0, 0, 0},    {11, 0, 0},   {14, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    m_app.window = m_wm.known_window;
    EXPECT_EQ(glue_get_display_property(m_context, c.number), c.with_window);
    m_app.window = 0;
    EXPECT_EQ(glue_get_display_property(m_context, c.number), c.without_window);
    m_app.window = 0x99;  // a window the manager does not know
    EXPECT_EQ(glue_get_display_property(m_context, c.number), c.without_window);
  }
}

// A delay of 0 asks for the repaint at once. For an unknown window the request still reaches the
// window manager, and its failure comes back as 7.
TEST_F(GlueLoopTest, InvalidateRepaintsTheWholeWindowNow) {
  EXPECT_EQ(glue_invalidate(m_context), 0);
  m_app.window = 0x99;
  EXPECT_EQ(glue_invalidate(m_context), 7);
  const std::vector<WindowRequest> expected{{0x11, true, 0}, {0x99, true, 0}};
  EXPECT_EQ(m_wm.requests, expected);
}

// Every entry point checks its context, glue_paint included.
TEST_F(GlueLoopTest, BadContextsAre22) {
  // Three ways to be invalid: a null pointer, a context without an app record, and one with a
  // proper record but no magic.
  PlixContext* no_record = glue_create_context(nullptr);
  ASSERT_NE(no_record, nullptr);
  PlixContext wrong_magic{};
  wrong_magic.platform = &m_app;
  // The context with the wrong magic shares this app record, so an entry point that skipped the
  // check would leave a line in the log.
  register_logging_callbacks(m_context);
  for (PlixContext* bad : {static_cast<PlixContext*>(nullptr), no_record, &wrong_magic}) {
    EXPECT_EQ(glue_paint(bad), 22);
    EXPECT_EQ(glue_first_paint(bad), 22);
    EXPECT_EQ(glue_touch(bad, 0, 1, 1), 22);
    EXPECT_EQ(glue_touch_up(bad, 0, 1, 1), 22);
    EXPECT_EQ(glue_hover(bad, 0, 1, 1), 22);
    EXPECT_EQ(glue_touch_cancel(bad), 22);
    EXPECT_EQ(glue_key_down(bad, 27, 0), 22);
    EXPECT_EQ(glue_key_up(bad, 27, 0), 22);
    EXPECT_EQ(glue_deliver_request(bad, 4), 22);
    EXPECT_EQ(glue_call_in_loop(bad, nullptr, nullptr), 22);
    EXPECT_EQ(glue_run_timers(bad), 22);
    EXPECT_EQ(glue_invalidate(bad), 22);
    EXPECT_EQ(glue_post_request(bad, 4), 22);
    EXPECT_EQ(glue_set_timer(bad, 0, log_timer, 0), 22);
    EXPECT_EQ(glue_exit(bad, 0), 22);
    EXPECT_EQ(glue_get_display_property(bad, 8), 22);
    // The key data has no room for an error code, so a bad context reads as 0.
    EXPECT_EQ(glue_get_key_data(bad), 0u);
    EXPECT_EQ(glue_set_paint_callback(bad, nullptr), 22);
    EXPECT_EQ(glue_set_app_hook_callback(bad, nullptr), 22);
  }
  EXPECT_TRUE(take_log().empty());
  EXPECT_TRUE(m_wm.requests.empty());
  // Destroying is the exception: it accepts a context that has no app record.
  EXPECT_EQ(glue_destroy_context(no_record), 0);
}

// A second registration replaces the first, so the request gives 2. The app hook and orientation
// registrations report success but store nothing, which the byte comparison of the whole callback
// table proves.
TEST_F(GlueLoopTest, RegistrationReplacesAndTheTwoUnusedOnesAreNotKept) {
  ASSERT_EQ(glue_set_request_callback(m_context, [](PlixContext*, int64_t, int) { return 1; }), 0);
  ASSERT_EQ(glue_set_request_callback(m_context, [](PlixContext*, int64_t, int) { return 2; }), 0);
  EXPECT_EQ(loop().deliver_request(0), 2);
  const PlixLoopCallbacks before = m_app.glue.callbacks;
  EXPECT_EQ(glue_set_app_hook_callback(m_context, [](PlixContext*, int64_t, void*) { return 0; }),
            0);
  EXPECT_EQ(glue_set_orientation_callback(m_context, [](PlixContext*, int64_t, int) { return 0; }),
            0);
  EXPECT_EQ(std::memcmp(&before, &m_app.glue.callbacks, sizeof before), 0);
}

// ---- The screenshot's repaint on a real offscreen GL display ---------------------------------

constexpr uint32_t display_width = 348;
constexpr uint32_t display_height = 250;

// The shared GL context of the test's own display.
class DisplayGlueHost final : public GlueHost {
 public:
  explicit DisplayGlueHost(sdl::Display& display) : m_display(display) {}
  // A fixed clock is enough, as these tests arm no timers; likewise the two input calls below do
  // nothing, because no touches are sent.
  uint32_t now_ms() override { return 1000; }
  void gl_acquire() override { m_display.gl_acquire(); }
  void gl_release() override { m_display.gl_release(); }
  void cancel_long_press(PlixContext&) override {}
  void reset_input(svgml&) override {}

 private:
  // Not owned: the display must be alive whenever the glue acquires or releases through this host.
  sdl::Display& m_display;
};

// Joins a real offscreen display to the fake window manager. A capture calls the invalidate hook,
// which asks the window manager to repaint the app's window; on_invalidate then paints through the
// glue and flips, and that flip supplies the captured frame.
class ScreenshotRepaintTest : public GlueLoopTest {
 protected:
  void SetUp() override {
    GlueLoopTest::SetUp();
    m_sdl_hooks.invalidate.store(&screenshot_repaint);
    auto display = sdl::Display::create(
        {"Velqor Simulator", display_width, display_height, true}, m_sdl_hooks);
    ASSERT_TRUE(display.ok()) << display.status();
    m_display = std::move(*display);
    m_display->set_redraw_context(m_context);
    m_gl_host = std::make_unique<DisplayGlueHost>(*m_display);
    // The window manager's frame: the app paints through the glue, then the frame is shown.
    m_wm.on_invalidate = [this](uint32_t) {
      EXPECT_EQ(GlueLoop(*m_context, m_app.glue, &m_app, *m_gl_host).paint(), 0);
      m_display->flip();
    };
    // When the whole display is to be repainted no app paints, but a flip is still needed to give
    // the capture its frame.
    m_wm.on_display_repaint = [this] { m_display->flip(); };
  }
  void TearDown() override {
    // The display was given m_context as its redraw context, so it goes before the base fixture is
    // torn down.
    m_display.reset();
    GlueLoopTest::TearDown();
  }

  std::vector<uint8_t> capture() {
    // Four bytes per pixel: 348 * 250 * 4 = 348000 bytes.
    std::vector<uint8_t> frame(size_t{display_width} * display_height * 4);
    EXPECT_TRUE(m_display->capture_screenshot(frame.data(), 2000));
    return frame;
  }

  // Members are destroyed in reverse order, so the GL host goes before the display it refers to,
  // and the hooks go last.
  sdl::Hooks m_sdl_hooks;
  std::unique_ptr<sdl::Display> m_display;
  std::unique_ptr<DisplayGlueHost> m_gl_host;
};

// Fills the frame with one colour that is easy to recognise: 0.2, 0.4 and 0.6 of 255 are 51, 102
// and 153.
int paint_colour(PlixContext*, int64_t) {
  // Only legal with the shared context current: the glue holds it around the paint.
  sdl::gl().glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  sdl::gl().glClear(GL_COLOR_BUFFER_BIT);
  return 0;
}

TEST_F(ScreenshotRepaintTest, CaptureGetsTheFrameThatTheAppPaints) {
  ASSERT_EQ(glue_set_paint_callback(m_context, paint_colour), 0);
  const std::vector<uint8_t> frame = capture();
  ASSERT_EQ(m_wm.requests.size(), 1u);
  // Exactly one undelayed request for the app's own window, and no repaint of the whole display,
  // shows that the capture took the path through the app.
  EXPECT_EQ(m_wm.requests[0], (WindowRequest{0x11, true, 0}));
  EXPECT_EQ(m_wm.display_repaints, 0);
  size_t wrong = 0;
  for (size_t i = 0; i < frame.size(); i += 4) {
    // Red, green and blue may be off by one for rounding in the GL driver; alpha must be exactly
    // 255. Wrong pixels are counted, so a bad frame gives one failure and not thousands.
    const bool right = std::abs(frame[i] - 51) <= 1 && std::abs(frame[i + 1] - 102) <= 1 &&
                       std::abs(frame[i + 2] - 153) <= 1 && frame[i + 3] == 255;
    wrong += right ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u);
}

// Each case breaks one condition for repainting a single app, and the capture must then fall back
// to repainting the whole display.
TEST_F(ScreenshotRepaintTest, WithoutALiveAppTheWholeDisplayIsRepainted) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no redraw context", [this] { m_display->set_redraw_context(nullptr); }},
      {"an app without a window", [this] { m_app.window = 0; }},
      {"a context whose magic is gone", [this] { m_context->magic = 0; }},

  };
  int expected_repaints = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three conditions are restored before each case, so that only the one broken by arrange
    // can cause the fallback.
    m_display->set_redraw_context(m_context);
    m_app.window = m_wm.known_window;
    m_context->magic = kplix_context_magic;
    c.arrange();
    capture();
    EXPECT_EQ(m_wm.display_repaints, ++expected_repaints);
    EXPECT_TRUE(m_wm.requests.empty());
  }
  // The last case left the magic at 0; the fixture needs a valid context again for its teardown.
  m_context->magic = kplix_context_magic;
}

// A context being destroyed is forgotten as the redraw context, and only that one.
TEST_F(ScreenshotRepaintTest, ForgottenRedrawContextIsNoLongerRepainted) {
  PlixContext other{};
  // A context that isn't the registered one changes nothing, so the next capture still repaints
  // the app's window.
  m_display->forget_redraw_context(&other);
  capture();
  EXPECT_EQ(m_wm.requests.size(), 1u);
  EXPECT_EQ(m_wm.display_repaints, 0);
  m_display->forget_redraw_context(m_context);
  capture();
  // The count stays at 1 from the first capture: the second one went to the whole display because
  // m_context had been forgotten.
  EXPECT_EQ(m_wm.requests.size(), 1u);
  EXPECT_EQ(m_wm.display_repaints, 1);
}

}  // namespace
}  // namespace zv::plix::test
