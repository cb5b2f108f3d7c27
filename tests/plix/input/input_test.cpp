// Scripted touches, moves and keys through the glue become element events: press, click,
// long press, moves that cancel it, button holds, keymaps, shortcuts and tab traversal.

#include <gtest/gtest.h>

#include <functional>

#include "support/plix/input_fixture.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/lib/plix_status.h"
#include "plix/input/loop_input.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_stack.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"

namespace zv::plix::test {
namespace {

// Box a covers x from 0 to 19 and b from 30 to 49, so x = 5 hits a and x = 35 hits b. Only a can
// take the focus, which several tests below rely on.
constexpr const char* two_boxes =
    "<svg id='root' width='64' height='48' viewport-fill='black'>"
    "<rect id='a' x='0' y='0' width='20' height='20' fill='red' focusable='true'/>"
    "<rect id='b' x='30' y='0' width='20' height='20' fill='blue'/></svg>";

using Script = std::function<void(InputTest&)>;
using Lines = std::vector<std::string>;

class PointerScripts : public InputTest {};

TEST_F(PointerScripts, TouchesBecomeElementEvents) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
  };
  // Each expected line is the event code, the element and, for some events, a value. Code 8 is the
  // pointer entering, 9 leaving, 6 a press, 5 a move, 7 a release, 10 a click and 11 a long press,
  // where the value 6 marks its start and 7 its end.
  const Case cases[] = {
      {"press and release within 499 ms",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         t.release(1499, 5, 5);
       },
       {"8@a", "6@a 1", "7@a 1", "10@a"}},
      {"held 600 ms: a long press replaces the press, no click",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         // Lets the loop run at 1600 so that the long press fires before the release. The plain
         // press is then closed with a 7, and the real release later ends the long press instead
         // of making a click.
         t.at(1600);
         t.release(1600, 5, 5);
       },
       {"8@a", "6@a 1", "7@a 1", "11@a 6", "11@a 7"}},
      {"a move of 11 px cancels the long press",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         // From x = 5 to x = 16 is 11 pixels, one more than the move allowed. The point is still
         // inside a, so the release makes a click.
         t.move(1100, 16, 5);
         // Runs past the time at which the long press would fire, to prove that the move really
         // cancelled it.
         t.at(1600);
         t.release(1700, 16, 5);
       },
       {"8@a", "6@a 1", "5@a 1", "7@a 1", "10@a"}},
      {"a move of 10 px does not",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         // Both axes move by 10, a distance of about 14 pixels in a straight line, and the long
         // press still fires. The limit therefore applies to each axis alone and not to the
         // distance.
         t.move(1100, 15, 15);
         t.at(1600);
         t.release(1700, 15, 15);
       },
       {"8@a", "6@a 1", "5@a 1", "7@a 1", "11@a 6", "11@a 7"}},
      {"press on a, release on b: no click",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         // The move is delivered to b, which is now under the pointer, but the release still goes
         // to a, where the press began. A click needs both ends on the same element.
         t.move(1100, 35, 5);
         t.release(1200, 35, 5);
       },
       {"8@a", "6@a 1", "9@a", "8@b", "5@b 1", "7@a 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(two_boxes), 0);
    // Drops the events of loading the view, so only what the script causes is compared.
    m_log.clear();
    c.script(*this);
    EXPECT_EQ(m_log, c.expected);
    // Each case gets a new fixture, since hover, focus and timers left by one script would change
    // the events of the next.
    TearDown();
    SetUp();
  }
}

TEST_F(PointerScripts, AClickFocusesTheFocusableElement) {
  ASSERT_EQ(start_view(two_boxes), 0);
  press(1000, 5, 5);
  release(1050, 5, 5);
  EXPECT_EQ(focused(), element("a"));
}

TEST_F(PointerScripts, ARefusedLongPressTimerDoesNotDisarmTheContextForGood) {
  ASSERT_EQ(start_view(two_boxes), 0);
  // Every glue timer slot busy: the press arms nothing.
  for (uint32_t i = 0; i < kplix_glue_timers; ++i) {
    // A slot without a callback is free. Only free slots are filled, so timers that are already
    // running keep their place.
    if (m_app.glue.timers[i].callback == nullptr) {
      // The due time lies far beyond the times used here, so these entries do not fire. It also
      // serves as the tag by which the cleanup loop finds them again.
      m_app.glue.timers[i] = PlixGlueTimer{1'000'000, 0, loop_on_key_hold_timer};
    }
  }
  press(1000, 5, 5);
  // Zero means that no timer is armed. If a failed request left another value here, later presses
  // could take it for a running timer.
  EXPECT_EQ(m_context->loop->long_press_timer, 0u);
  release(1100, 5, 5);
  for (PlixGlueTimer& t : m_app.glue.timers) {
    if (t.due == 1'000'000) t.callback = nullptr;
  }
  m_log.clear();
  press(2000, 5, 5);
  // With the slots free again the second press must get its long press. No 8 is expected, because
  // the pointer has been over a since the first press.
  at(2600);
  release(2600, 5, 5);
  EXPECT_EQ(m_log, (Lines{"6@a 1", "7@a 1", "11@a 6", "11@a 7"}));
}

class KeyScripts : public InputTest {};

TEST_F(KeyScripts, ButtonsAndKeys) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
  };
  // Code 2 is a key down, 4 a press and 3 a key up, followed by the key in hex. F1 is 4030, which
  // is 0xFBE. Its press is held back until the release, because until then it may still turn into
  // a long hold.
  const Case cases[] = {
      {"F1 down and up after 100 ms: a short press on release",
       [](InputTest& t) {
         t.key(1000, true, 4030);
         t.key(1100, false, 4030);
       },
       {"2@APP 000FBE", "4@APP 000FBE", "3@APP 000FBE"}},
      {"F1 held 450 ms: the long form at 400 ms, nothing on release",
       [](InputTest& t) {
         t.key(1000, true, 4030);
         // 400 ms after the key down the press is sent in its long form, 0x0FBE + 0x4000 = 0x4FBE.
         // The release then adds only the key up.
         t.at(1400);
         t.key(1450, false, 4030);
       },
       {"2@APP 000FBE", "4@APP 004FBE", "3@APP 000FBE"}},
      {"F1 then a: F1's press comes first, no second keydown",
       [](InputTest& t) {
         t.key(1000, true, 4030);
         // A second key settles the waiting F1 as a short press before its own press is sent, so
         // the order of typing is kept.
         t.key(1100, true, 'a');
       },
       {"2@APP 000FBE", "4@APP 000FBE", "4@APP 000061"}},
      {"control + a with the host's data word folds to ctrl+a",
       [](InputTest& t) { t.key(1000, true, 'a', 0x2); },
       {"2@APP 002001", "4@APP 002001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(two_boxes), 0);
    m_log.clear();
    c.script(*this);
    EXPECT_EQ(m_log, c.expected);
    TearDown();
    SetUp();
  }
}

TEST_F(KeyScripts, AKeymapOfTheRootReplacesTheKey) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'><keymap key='ctrl+a' code='f2'/>"
                       "<rect id='a' width='9' height='9'/></svg>"),
            0);
  m_log.clear();
  key(1000, true, 'a', 0x2);
  // F2 is 0xFBF, one above F1. The replacement is already in place for the key down, so the
  // application never sees ctrl+a. The press follows at once, without the wait that a physical F1
  // has.
  EXPECT_EQ(m_log, (Lines{"2@APP 000FBF", "4@APP 000FBF"}));
}

TEST_F(KeyScripts, TabOnTheOnlyFocusableElementDropsTheFocusThenTakesItAgain) {
  ASSERT_EQ(start_view(two_boxes), 0);
  press(1000, 5, 5);
  release(1050, 5, 5);
  ASSERT_EQ(focused(), element("a"));
  key(2000, true, '\t');
  key(2010, false, '\t');
  // With nothing else to move to, Tab leaves the view without a focus, and the next Tab starts
  // again from the first focusable element.
  EXPECT_EQ(focused(), no_element);
  key(2100, true, '\t');
  key(2110, false, '\t');
  EXPECT_EQ(focused(), element("a"));
}

TEST_F(KeyScripts, TabAndBacktabWalkTheFocusableElementsAroundTheView) {
  // The element "plain" cannot take the focus and must be skipped, while b sits inside a group and
  // must still be found between a and c.
  constexpr const char* three =
      "<svg id='root' width='64' height='48'>"
      "<rect id='a' x='0' width='9' height='9' focusable='true'/>"
      "<rect id='plain' x='10' width='9' height='9'/>"
      "<g><rect id='b' x='20' width='9' height='9' focusable='true'/></g>"
      "<rect id='c' x='30' width='9' height='9' focusable='true'/></svg>";
  struct Case {
    const char* start;  // clicked first
    uint32_t code;
    uintptr_t data;
    const char* focused;
  };
  const Case cases[] = {
      {"a", '\t', 0, "b"}, {"b", '\t', 0, "c"}, {"c", '\t', 0, "a"},
      // Shift + 0x29 is backtab (0x1029): the previous focusable element, around the end.
      {"b", 0x29, 0x1, "a"}, {"a", 0x29, 0x1, "c"}, {"c", 0x29, 0x1, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.code == '\t' ? " tab" : " backtab"));
    ASSERT_EQ(start_view(three), 0);
    // Picks a point inside the wanted box: a covers 0 to 8, b 20 to 28 and c 30 to 38, so 4, 24
    // and 34 hit them.
    const int x = c.start[0] == 'a' ? 4 : c.start[0] == 'b' ? 24 : 34;
    press(1000, x, 4);
    release(1050, x, 4);
    // The click only sets the starting point. If it fails, the result of the key would mean
    // nothing, so the test stops here.
    ASSERT_EQ(focused(), element(c.start));
    key(2000, true, c.code, c.data);
    key(2010, false, c.code, c.data);
    EXPECT_EQ(focused(), element(c.focused));
    TearDown();
    SetUp();
  }
}

TEST_F(KeyScripts, AShortcutFocusesItsElementAndSendsSelect) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>"
                       "<rect id='a' width='9' height='9' focusable='true'/>"
                       "<rect id='b' width='9' height='9' focusable='true' shortcut='f1'/></svg>"),
            0);
  m_log.clear();
  key(1000, true, 4030);
  // The key up is needed because the short press of F1 is sent only on release.
  key(1100, false, 4030);
  EXPECT_EQ(focused(), element("b"));
  // Select arrives as the press of a space, 0x20, on b itself and not as F1. Only this line is
  // looked for, so other events may stand around it.
  EXPECT_NE(std::find(m_log.begin(), m_log.end(), "4@b 000020"), m_log.end())
      << testing::PrintToString(m_log);
}

TEST_F(KeyScripts, AFocusedElementThatClearsTheKeyConsumesIt) {
  ASSERT_EQ(start_view(two_boxes), 0);
  press(1000, 5, 5);
  release(1050, 5, 5);
  m_on_event = [&](svgml*, ElementOffset at, int32_t code, void* data) {
    // The data points to the key word, and writing 0 there marks the key as used. Only the press
    // on a is changed; the key down passes untouched.
    if (code == 4 && at == element("a")) *static_cast<int32_t*>(data) = 0;
    return -1;
  };
  m_log.clear();
  key(2000, true, 'x');
  // The key down reaches both a and the application. The press stops at a, so there is no "4@APP"
  // line.
  EXPECT_EQ(m_log, (Lines{"2@a 000078", "2@APP 000078", "4@a 000078"}));
}

TEST_F(PointerScripts, ResetInputCancelsThePressWithoutAClick) {
  ASSERT_EQ(start_view(two_boxes), 0);
  press(1000, 5, 5);
  m_log.clear();
  ASSERT_EQ(reset_input(top()), 0);
  release(1100, 5, 5);
  // The open press is closed by a release that carries phase_unset instead of the usual 1, so a
  // handler can tell it from a real one. The later release must not turn into a click.
  EXPECT_EQ(m_log.front(), "7@a " + std::to_string(phase_unset));
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "10@a"), 0);
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// Filled by a plain function that has no access to the fixture, so it is static and must be
// cleared before each use.
std::vector<std::string> s_captured;

// Records which capture was called and with what code. The data pointer is the capture's name, and
// a trailing "?" would show that it was called without a view.
int capture(svgml* view, ElementOffset, void* data, uint32_t, uint32_t, int32_t code, intptr_t,
            intptr_t, void*) {
  s_captured.push_back(std::string(static_cast<const char*>(data)) + ":" + std::to_string(code) +
                       (view != nullptr ? "" : "?"));
  return 0;
}

TEST_F(PointerScripts, ACaptureOutlivesTheCloseOfAnEarlierCapturesView) {
  write("lower.gui", two_boxes);
  write("upper.gui", two_boxes);
  ASSERT_EQ(start_paths(nullptr, {device("lower.gui"), device("upper.gui")}, app_handler), 0);
  svgml* upper = top();
  svgml* lower = upper->down;
  // Lets the lower view take input too, so that both captures belong to views that could receive
  // the touch.
  lower->state |= view_takes_input;
  // The callbacks keep only the pointer, so the names are static and stay valid for as long as the
  // loop may call them.
  static char first[] = "first", second[] = "second";
  ASSERT_EQ(add_frame_callback(lower, lower->first, first, capture), 0);
  ASSERT_EQ(add_frame_callback(upper, upper->first, second, capture), 0);
  s_captured.clear();
  m_log.clear();
  // Closes the view of the capture that was added first. The second one belongs to another view
  // and must go on working.
  static_cast<void>(abort_view(lower));
  press(1000, 5, 5);
  release(1100, 5, 5);
  // No "first" entry means that the closed view's capture was dropped, and the missing "?" means
  // that the second still gets a valid view.
  EXPECT_EQ(s_captured, (std::vector<std::string>{"second:6", "second:7"}));
  // The press and release went to the capture, not to the views (the loop's own hover pass
  // still reaches the input view).
  for (const std::string& line : m_log) {
    // The "@" directly after the digit and the anchor at position 0 limit the check to codes 6 and
    // 7.
    EXPECT_TRUE(line.rfind("6@", 0) != 0 && line.rfind("7@", 0) != 0) << line;
  }
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

class Lifecycle : public InputTest {};

TEST_F(Lifecycle, PreloadComesFirstThenTwoPassesChildrenBeforeParents) {
  std::vector<std::string> seen;
  m_on_event = [&](svgml* view, ElementOffset at, int32_t code, void* data) {
    // The data pointer itself is the number to print. For 35 it is the pass, 1 or 2, and the first
    // pass is complete up to the root before any element gets the second.
    if (code == 33 || code == 35) {
      seen.push_back(std::to_string(code) + "@" + id(view, at) + "/" +
                     std::to_string(reinterpret_cast<intptr_t>(data)));
    }
    return -1;
  };
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48' system-events='all'>"
                       "<g id='g' system-events='all'><rect id='r' system-events='all'/></g>"
                       "</svg>"),
            0);
  // No element has a handler, so each one's event reaches the application; in the second
  // pass each accepting element also tells the application, the root in both passes.
  EXPECT_EQ(seen, (std::vector<std::string>{"33@root/2147483648", "35@r/1", "35@g/1",
                                            "35@root/1", "35@root/1", "35@r/2", "35@r/2",
                                            "35@g/2", "35@g/2", "35@root/2", "35@root/2"}));
}

TEST_F(Lifecycle, ContainersCarryTheLoadingMarkBetweenTheirTwoPasses) {
  // At each element's load pass, which of the two containers carry the mark.
  std::vector<std::string> seen;
  m_on_event = [&](svgml* view, ElementOffset at, int32_t code, void* data) {
    // 35 is the load and 37 the reload; both run in the same two passes, so one handler records
    // both.
    if (code != 35 && code != 37) return -1;
    std::string line = std::to_string(code) + "@" + id(view, at) + "/" +
                       std::to_string(reinterpret_cast<intptr_t>(data));
    for (const char* name : {"root", "inner"}) {
      const ElementOffset c = name == std::string("root") ? view->first
                                                           : find_element(view, 0, 0, 0, 0, name);
      const uint8_t* r = checked_record(view, c);
      if (r == nullptr) return -1;
      if ((load_u32(r) & element_loading) != 0) line += std::string(" ") + name;
    }
    // In the second pass an event can arrive twice in a row, as the test above shows. Only
    // neighbouring repeats are merged, so a wrong order would still be seen.
    if (seen.empty() || seen.back() != line) seen.push_back(line);
    return -1;
  };
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48' system-events='all'>"
                       "<svg id='inner' system-events='all'><rect id='r' system-events='all'/>"
                       "</svg></svg>"),
            0);
  // A container loses the mark before its own second event: at "35@inner/2" only the root still
  // carries it, and at "35@root/2" neither does. A child can thus tell in both passes that its
  // container is still loading.
  EXPECT_EQ(seen, (std::vector<std::string>{"35@r/1 root inner", "35@inner/1 root inner",
                                            "35@root/1 root inner", "35@r/2 root inner",
                                            "35@inner/2 root", "35@root/2"}));
  // Nothing is left marked, and a reload marks and clears again.
  for (const ElementOffset at : {top()->first, element("inner")}) {
    ASSERT_NE(checked_record(top(), at), nullptr);
    EXPECT_EQ(load_u32(checked_record(top(), at)) & element_loading, 0u) << at;
  }
  seen.clear();
  // One reload sent to inner with the unset data word is spread over its subtree in two passes.
  // The root is not part of it, so its name must not appear in any line.
  ASSERT_EQ(deliver_input(top(), element("inner"), 0, 0x80000000u, 37, 0, 0,
                          reinterpret_cast<void*>(uintptr_t{0x80000000u}), 0),
            0);
  m_on_event = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"37@r/1 inner", "37@inner/1 inner", "37@r/2 inner",
                                            "37@inner/2"}));
  EXPECT_EQ(load_u32(checked_record(top(), element("inner"))) & element_loading, 0u);
}

TEST_F(Lifecycle, ALifecycleEventWithItsDataWordSetIsRefused) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'/>"), 0);
  // A lifecycle event must come with the data word 0x80000000, as in the reload above. A null
  // pointer is the value 0 and so counts as set.
  EXPECT_EQ(deliver_input(top(), top()->first, 0, 0x80000000u, 35, 0, 0, nullptr, 0),
            kplix_invalid);
  EXPECT_EQ(deliver_input(top(), top()->first, 0, 0x80000000u, 5, 0, 0, nullptr, 1),
            kplix_invalid);
  top()->state &= ~view_takes_input;
  // The same call that was just refused now returns 0: a view that takes no input is sorted out
  // before the arguments are checked.
  EXPECT_EQ(deliver_input(top(), top()->first, 0, 0x80000000u, 5, 0, 0, nullptr, 1), 0);
  top()->state |= view_takes_input;
  m_log.clear();
  // The error has to be reported for no element, written as 0x80000000, and goes to the
  // application. Naming an element, as in the last check, is refused.
  EXPECT_EQ(report_view_error(top(), 0x80000000u, 0, 0, 48, 7, 0, nullptr, 0), 0);
  EXPECT_EQ(m_log, (std::vector<std::string>{"48@APP"}));
  EXPECT_EQ(report_view_error(top(), top()->first, 0, 0, 48, 7, 0, nullptr, 0), kplix_invalid);
}

TEST(Motion, SpringAndFling) {
  struct Case {
    int32_t offset;
    int32_t velocity;
    int32_t elapsed;
    int32_t position;
    int32_t speed;
  };
  // The second row rounds to the nearest whole number: 200 / e is 73.6 and becomes 74, and -1600 /
  // e is -588.6 and becomes -589. With no time elapsed, the first row must return its input
  // unchanged.
  const Case cases[] = {
      {100, 0, 0, 100, 0},
      {100, 0, 64, 74, -589},  // e^-1 · (100 + 100), e^-1 · (0 − 1600)
      {0, 0, 16, 0, 0},
      {1, 0, 1024, 0, 0},  // at rest: the leftover speed is dropped
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that both results are written in every case, even when the right
    // answer is 0.
    int32_t position = -1, speed = -1;
    EXPECT_EQ(spring_step(&position, &speed, c.offset, c.velocity, c.elapsed), c.position);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(speed, c.speed) << c.offset << " " << c.elapsed;
  }
  // The distance keeps the sign of the velocity, and a very slow fling gives no movement at all.
  EXPECT_EQ(fling_distance(1000), 217);
  EXPECT_EQ(fling_distance(-1000), -217);
  EXPECT_EQ(fling_distance(4), 0);
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

TEST_F(KeyScripts, BackUnloadsAnOpenedViewButNotTheMainOne) {
  ASSERT_EQ(start_view(two_boxes), 0);
  write("second.gui", two_boxes);
  svgml* main = top();
  key(1000, true, 0x7F, 0x2);  // control + delete: "back"
  key(1010, false, 0x7F, 0x2);
  // The main view must not even be marked as closing, since back applies only to a view opened on
  // top of it.
  EXPECT_EQ(main->state & view_closing, 0u);
  const std::string path = device("second.gui");
  // The function passed to call_in_loop captures nothing, so the path reaches it through a static
  // pointer. The string outlives the call, which is made right here.
  static const std::string* s_path = nullptr;
  s_path = &path;
  ASSERT_EQ(glue().call_in_loop(
                [](PlixContext* context, int64_t, void*) {
                  return load_view_relative(top_view(context), nullptr, nullptr, nullptr,
                                            s_path->c_str(), 0);
                },
                nullptr),
            0);
  svgml* second = top();
  // Makes sure a second view was really opened; otherwise the back key would be tested on the main
  // view again.
  ASSERT_NE(second, main);
  key(2000, true, 0x7F, 0x2);
  key(2010, false, 0x7F, 0x2);
  // The view closes (without a close transition it is freed at once by the loop's pass).
  svgml* now = top();
  // The state is read only when the top view is not the main one. The pointer "second" is not used
  // here, because that view may already be freed.
  EXPECT_TRUE(now == main || (now->state & view_closing) != 0);
}

TEST_F(PointerScripts, TypingSuspendsTheHoverUntilThePointerMoves) {
  ASSERT_EQ(start_view(
                "<svg id='root' width='64' height='48'>"
                "<rect id='a' x='0' y='0' width='20' height='20' fill='red'>"
                "<animate id='out' attributeName='x' from='0' to='5' dur='1s' begin='mouseout'/>"
                "<animate id='over' attributeName='y' from='0' to='5' dur='1s' begin='mouseover'/>"
                "</rect></svg>"),
            0);
  top()->state |= view_animated;
  hover(1000, 5, 5);
  // Slot 1 of the input state holds the hovered element. It has to be a before the key, or there
  // would be no hover to suspend.
  ASSERT_EQ(top()->mem->input_state[1], element("a"));
  key(1100, true, 'x');
  key(1110, false, 'x');
  EXPECT_NE(top()->mem->hover_suspended, 0);
  // Reads the animation's state byte straight from its record, at the moment of the call, so it
  // must be called after the key.
  const auto state_of = [&](const char* name) { return checked_record(top(), element(name))[73]; };
  EXPECT_EQ(state_of("out"), 2);  // the mouseout look runs
  // One pixel of movement, still inside a, is enough to end the suspension, and a is the hovered
  // element again.
  hover(1200, 6, 6);
  EXPECT_EQ(top()->mem->hover_suspended, 0);
  EXPECT_EQ(top()->mem->input_state[1], element("a"));
}

}  // namespace
}  // namespace zv::plix::test
