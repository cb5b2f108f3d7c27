// The button widgets in a running loop, driven by scripted touches and keys and by events
// from the application: what each type sends, consumes and stores.

#include "plix/widgets/buttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plix/lib/plix_status.h"
#include "plix/model/element_store.h"
#include "plix/model/timed_record.h"
#include "plix/model/tree_queries.h"
#include "plix/widgets/button_fixture.h"

namespace zv::plix::test {
namespace {

using Script = std::function<void(ButtonTest&)>;

// Two push buttons, a link text and a focusable plain box.
constexpr const char* push_buttons =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='ok-command' type='push-button' system-events='all' x='0' y='0' width='20' height='20'"
    " focusable='true'><rect width='20' height='20' fill='red'/></svg>"
    "<svg id='other' type='push-button' system-events='all' x='30' y='0' width='20' height='20' "
    "focusable='true'>"
    "<rect width='20' height='20' fill='blue'/></svg>"
    "<text id='back-command' type='link-text' system-events='all' x='0' y='40' "
    "focusable='true'>back</text>"
    "</svg>";

class PushButtons : public ButtonTest {};

// Each case gets a freshly started view, runs its script, and compares the whole event log, so an
// extra notification fails the test as surely as a missing one. The number after the id is the
// command id the button sends with its activation: 4 for "ok-command", 3 for "back-command", and 0
// for "other", whose id names no command.
TEST_F(PushButtons, ClicksAndKeysActivateWithTheCommandIdOfTheButtonsId) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
  };
  // The missing lines matter too. Enter leaves just the 17 because neither its keydown (2) nor its
  // keyup (3) reaches the application. The key 'a' is 0x61 and does get through: its keydown
  // brings 2 and then 4, its release brings 3.
  const Case cases[] = {
      {"click on ok-command", [](ButtonTest& t) { t.tap(1000, 5, 5); }, {"17@ok-command 4"}},
      {"click on other", [](ButtonTest& t) { t.tap(1000, 35, 5); }, {"17@other 0"}},
      {"enter: keydown and keyup consumed, the press activates",
       [](ButtonTest& t) {
         t.focus("ok-command");
         t.key(1000, true, 0x0D);
         t.key(1050, false, 0x0D);
       },
       {"17@ok-command 4"}},
      {"select key on a link text",
       [](ButtonTest& t) {
         t.focus("back-command");
         t.key(1000, true, ' ');
         t.key(1050, false, ' ');
       },
       {"17@back-command 3"}},
      {"another key is not consumed and reaches the application",
       [](ButtonTest& t) {
         t.focus("ok-command");
         t.key(1000, true, 'a');
         t.key(1050, false, 'a');
       },
       {"2@APP 61", "4@APP 61", "3@APP 61"}},
      {"activate from the application",
       [](ButtonTest& t) { EXPECT_EQ(t.send("other", 17, 0, 0, nullptr), 0); },
       {"17@other 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(push_buttons), 0);
    // Starting the view may already have logged events. They are dropped here so that the
    // comparison covers the script alone.
    m_events.clear();
    c.script(*this);
    EXPECT_EQ(m_events, c.expected);
    // The fixture is rebuilt by hand so that focus, stored values and the clock do not leak into
    // the next case. SetUp has to come last, because gtest runs its own TearDown after the test
    // body and needs a live fixture to take down.
    TearDown();
    SetUp();
  }
}

TEST_F(PushButtons, AVanishedTargetGives22) {
  ASSERT_EQ(start_view(push_buttons), 0);
  // The handlers are called directly rather than through send_event, so the status is the one the
  // handler itself gives for its target. An offset 64 past the view's end belongs to no element.
  EXPECT_EQ(
      push_button_event(top(), application_endpoint, top()->end + 64, 0, 0, 10, 0, 0, nullptr),
      kplix_invalid);
  // Buttons that need a container refuse a plain element.
  EXPECT_EQ(check_button_event(top(), application_endpoint, element("back-command"), 0, 0, 10, 0, 0,
                               nullptr),
            kplix_invalid);
}

class CommandButtons : public ButtonTest {};

// The "flash" animation begins on "activate", so the state of its timed record tells whether the
// button itself was activated. Neither button is focusable but "item" is, so the item can hold the
// focus while a button is clicked.
constexpr const char* command_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='select-command' type='command-button' system-events='all' x='0' y='0' width='20' "
    "height='20'>"
    "<rect id='face' width='20' height='20' fill='red'>"
    "<animate id='flash' attributeName='x' to='5' dur='1s' begin='activate'/></rect></svg>"
    "<svg id='ok-command' type='command-button' system-events='all' x='30' y='0' width='20' "
    "height='20'>"
    "<rect width='20' height='20'/></svg>"
    "<rect id='item' type='default-widget' x='0' y='30' width='20' height='9'"
    " focusable='true'/></svg>";

// Both halves send command id 6, taken from the button's id. What differs is the element that
// announces it: the focused item if there is one, otherwise the button.
TEST_F(CommandButtons, SelectCommandActivatesTheFocusedElementInstead) {
  ASSERT_EQ(start_view(command_view), 0);
  top()->state |= 0x80000;  // animated
  focus("item");
  m_events.clear();
  // A touch would move the focus off the item; a click from the application keeps it.
  EXPECT_EQ(send("select-command", 10, 5, 5, nullptr), 0);
  // The item announces its activation with the button's command id; the button shows and
  // sends nothing of its own.
  EXPECT_EQ(m_events, (Lines{"17@item 6"}));
  // An animation that has not started proves that the activation was redirected and not merely
  // announced under another id.
  EXPECT_NE(checked_record(top(), element("flash"))[timed::at_state], timed::state_active);
  // Nothing focused (the touch takes the focus off the item): the button activates itself.
  m_events.clear();
  tap(2000, 5, 5);
  EXPECT_EQ(m_events, (Lines{"17@select-command 6"}));
  EXPECT_EQ(checked_record(top(), element("flash"))[timed::at_state], timed::state_active);
}

// A command button keeps just bit 0 of what it is sent: 1 is stored as 1, 3 as 3 & 1 = 1, and 2 as
// 2 & 1 = 0. The -2147483648 in the change lines is unset_word, printed as a signed number.
TEST_F(CommandButtons, SetValueKeepsBitZeroAndNotifiesChanges) {
  struct Step {
    int32_t value;
    intptr_t argument;
    Lines expected;
    int32_t stored;
  };
  // The order of the steps matters, since each starts from the value the one before it stored. The
  // second is silent apart from the change line because 3 reduces to the 1 already there. In the
  // third, the data 21 is the code of "unselect", carried by "setstate" (55) instead of being sent
  // as an event of its own.
  const Step steps[] = {
      {1, 0, {"20@ok-command 0", "52@ok-command -2147483648"}, 1},
      // The same value: only the change notification of the default behaviour.
      {3, 0, {"52@ok-command -2147483648"}, 1},
      // Argument bit 1: the look changes by "setstate" instead.
      {2, 2, {"55@ok-command 21", "52@ok-command -2147483648"}, 0},
  };
  // The view is started once, outside the loop, so that the stored value carries over from step to
  // step.
  ASSERT_EQ(start_view(command_view), 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    m_events.clear();
    EXPECT_EQ(set_value("ok-command", s.value, s.argument), 0);
    EXPECT_EQ(m_events, s.expected);
    EXPECT_EQ(value_of("ok-command"), s.stored);
  }
  // Event 57 writes the value through its data pointer, so a null pointer is refused. The helper
  // value_of passes a real one, preset to -12345, so that a call that succeeds without writing
  // would show.
  EXPECT_EQ(send("ok-command", 57, 0, 0, nullptr), kplix_invalid);
}

class CheckButtons : public ButtonTest {};

// The check button has no value at all and the toggle has one with more than bit 0 set, which
// covers both starting points of the first load pass. The check button is focusable so that the
// key cases can reach it.
constexpr const char* check_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='chk' type='check-button' system-events='all' x='0' y='0' width='20' height='20' "
    "focusable='true'>"
    "<rect width='20' height='20'/></svg>"
    "<svg id='tgl' type='toggle-button' system-events='all' x='30' y='0' width='20' height='20' "
    "value='5'>"
    "<rect width='20' height='20'/></svg>"
    "</svg>";

TEST_F(CheckButtons, ClicksKeysAndValues) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
    int32_t value;
  };
  // Keys are logged in hex and event codes in decimal, so "2@APP 20" is the keydown of the space
  // key (0x20) and "20@chk 0" is a select. The keydown is seen by the application in both key
  // cases; a consumed key shows by the missing "4@APP" line, which Enter still produces.
  const Case cases[] = {
      {"clicked twice: select then unselect",
       [](ButtonTest& t) {
         t.tap(1000, 5, 5);
         t.tap(1100, 5, 5);
       },
       {"20@chk 0", "21@chk 0"},
       0},
      {"setvalue 7 stores 7 and selects",
       [](ButtonTest& t) { EXPECT_EQ(t.set_value("chk", 7), 0); },
       {"20@chk 0", "52@chk -2147483648"},
       7},
      {"setvalue 7 with argument 1 sets the state",
       [](ButtonTest& t) { EXPECT_EQ(t.set_value("chk", 7, 1), 0); },
       {"55@chk 20", "52@chk -2147483648"},
       7},
      {"the select key toggles and is consumed",
       [](ButtonTest& t) {
         t.focus("chk");
         t.key(1000, true, ' ');
       },
       {"2@APP 20", "20@chk 0"},
       1},
      {"enter is not a toggle",
       [](ButtonTest& t) {
         t.focus("chk");
         t.key(1000, true, 0x0D);
       },
       {"2@APP D", "4@APP D"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(check_view), 0);
    m_events.clear();
    c.script(*this);
    EXPECT_EQ(m_events, c.expected);
    EXPECT_EQ(value_of("chk"), c.value);
    TearDown();
    SetUp();
  }
}

TEST_F(CheckButtons, TheFirstLoadPassShowsTheStoredValue) {
  ASSERT_EQ(start_view(check_view), 0);
  // The toggle's 5 shows as selected; the check button's unset value became 0 silently.
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "55@tgl"), 1) << testing::PrintToString(m_log);
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "55@chk"), 0);
  // The record is read directly because asking the button for its value could not tell a stored 0
  // from an unset value reported as 0. Position 80 is where these widgets keep their value.
  EXPECT_EQ(record_word("chk", 80), 0u);
  m_events.clear();
  tap(1000, 35, 5);  // (5 + 1) & 1
  EXPECT_EQ(m_events, (Lines{"21@tgl 0"}));
}

class RadioButtons : public ButtonTest {};

// A group of three with the second on, a fourth inside a group that takes no system events
// (looked into) and a fifth inside a cell that takes them (passed over).
constexpr const char* radio_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='r1' type='radio-button' system-events='all' x='0' y='0' width='10' height='10'><rect "
    "width='10' height='10'/></svg>"
    "<svg id='r2' type='radio-button' system-events='all' x='12' y='0' width='10' height='10' "
    "value='1'><rect width='10' height='10'/></svg>"
    "<svg id='r3' type='radio-button' system-events='all' x='24' y='0' width='10' "
    "height='10'><rect width='10' height='10'/></svg>"
    "<g system-events='none'><svg id='r4' type='radio-button' system-events='all' x='36' y='0' "
    "width='10'"
    " height='10' value='1'><rect width='10' height='10'/></svg></g>"
    "<svg id='cell' x='0' y='20' width='20' height='20' system-events='all'><svg id='r5' "
    "type='radio-button' system-events='all'"
    " width='10' height='10' value='1'><rect width='10' height='10'/></svg></svg>"
    "</svg>";

// The buttons that were on, r2 and r4, go off in document order before r1 goes on, so the
// application does not see r1 join a group that is still on. r3 was off already and sends nothing.
TEST_F(RadioButtons, AClickTurnsTheGroupOffAndItselfOn) {
  ASSERT_EQ(start_view(radio_view), 0);
  m_events.clear();
  tap(1000, 5, 5);
  // Each one switched off also reports its change.
  EXPECT_EQ(m_events,
            (Lines{"21@r2 0", "52@r2 -2147483648", "21@r4 0", "52@r4 -2147483648", "20@r1 0"}));
  EXPECT_EQ(value_of("r1"), 1);
  EXPECT_EQ(value_of("r2"), 0);
  EXPECT_EQ(value_of("r4"), 0);
  // r5 keeps its 1 because the search for the group's members does not enter a cell that takes
  // system events.
  EXPECT_EQ(value_of("r5"), 1);
  m_events.clear();
  // A click on a radio button that is already on is silent and does not switch it off.
  tap(1100, 5, 5);
  EXPECT_TRUE(m_events.empty()) << testing::PrintToString(m_events);
}

TEST_F(RadioButtons, SetValue) {
  struct Case {
    const char* name;
    int32_t value;
    intptr_t argument;
    const char* target;
    Lines expected;
  };
  // The view starts with both r2 and r4 on, since loading does not make the group exclusive.
  // Setting r2 to the 1 it already has leaves r4 alone, as there is no r4 line in that case.
  // Switching r2 off selects no other button in its place.
  const Case cases[] = {
      {"on: the others go off first",
       1,
       0,
       "r3",
       {"21@r2 0", "52@r2 -2147483648", "21@r4 0", "52@r4 -2147483648", "20@r3 0",
        "52@r3 -2147483648"}},
      {"on with argument 2: states, the flags passed to the others",
       1,
       2,
       "r3",
       {"55@r2 21", "52@r2 -2147483648", "55@r4 21", "52@r4 -2147483648", "55@r3 20",
        "52@r3 -2147483648"}},
      {"off: only itself", 0, 0, "r2", {"21@r2 0", "52@r2 -2147483648"}},
      {"unchanged", 1, 0, "r2", {"52@r2 -2147483648"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(radio_view), 0);
    m_events.clear();
    EXPECT_EQ(set_value(c.target, c.value, c.argument), 0);
    EXPECT_EQ(m_events, c.expected);
    TearDown();
    SetUp();
  }
}

// The tap at x = 25 lands on "b", which spans 20 to 30. The sequence is the radio button's: the
// other member goes off and reports its change, then the clicked one is selected.
TEST_F(RadioButtons, LayoutIsTheRadioButton) {
  ASSERT_EQ(
      start_view("<svg id='root' width='64' height='48' system-events='all'>"
                 "<svg id='a' type='layout' system-events='all' width='10' height='10' value='1'/>"
                 "<svg id='b' type='layout' system-events='all' x='20' width='10' height='10'>"
                 "<rect width='10' height='10'/></svg></svg>"),
      0);
  m_events.clear();
  tap(1000, 25, 5);
  EXPECT_EQ(m_events, (Lines{"21@a 0", "52@a -2147483648", "20@b 0"}));
}

class TimedButtons : public ButtonTest {};

// The delay button's value is its delay in milliseconds. The long-press button's face has an id so
// that tests can name it as the source of an event or as the holder of a timer.
constexpr const char* timed_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='delay' type='delay-button' system-events='all' x='0' y='0' width='20' height='20' "
    "value='300'>"
    "<rect width='20' height='20'/></svg>"
    "<svg id='ok-command' type='longpress-button' system-events='all' focusable='true' x='30' "
    "y='0' width='20' height='20'>"
    "<rect id='lp-face' width='20' height='20'/></svg></svg>";

// The delay runs from the last release: 1010 + 300 = 1310 for one tap, 1110 + 300 = 1410 for two.
// In the second case the first tap would have been due at 1310, so silence up to 1409 shows that
// the second tap restarted the wait.
TEST_F(TimedButtons, ADelayButtonActivatesOnceItsValueAfterTheLastTap) {
  struct Case {
    const char* name;
    std::vector<uint32_t> taps;  // release times; each press 10 ms earlier
    uint32_t fires;
  };
  const Case cases[] = {
      {"one tap", {1010}, 1310},
      {"two taps 100 ms apart", {1010, 1110}, 1410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(timed_view), 0);
    m_events.clear();
    for (uint32_t t : c.taps) {
      // tap releases 10 ms after it presses, so starting at t - 10 puts the release exactly at t.
      tap(t - 10, 5, 5);
      EXPECT_TRUE(m_events.empty()) << testing::PrintToString(m_events);
    }
    advance(c.fires - 1);
    EXPECT_TRUE(m_events.empty()) << testing::PrintToString(m_events);
    advance(c.fires);
    EXPECT_EQ(m_events, (Lines{"17@delay 0"}));
    // Running on well past the due time shows that the timer does not repeat.
    advance(c.fires + 1000);
    EXPECT_EQ(m_events, (Lines{"17@delay 0"}));
    TearDown();
    SetUp();
  }
}

TEST_F(TimedButtons, ADelayButtonWithoutATimerNeverActivates) {
  ASSERT_EQ(start_view(timed_view), 0);
  // Every element timer held by another element, far in the future.
  for (PlixElementTimer& t : m_context->loop->element_timers) {
    t = PlixElementTimer{1'000'000, top(), nullptr, element("lp-face"), 1};
  }
  m_events.clear();
  EXPECT_EQ(send("delay", 10, 5, 5, kplix_data_unset), kplix_busy);
  // The slots are freed before the clock runs, so silence up to 5000 means the refused click was
  // dropped and not kept for a later try.
  for (PlixElementTimer& t : m_context->loop->element_timers) t = PlixElementTimer{};
  advance(5000);
  EXPECT_TRUE(m_events.empty()) << testing::PrintToString(m_events);
}

TEST_F(TimedButtons, ADelayButtonsSetValueDoesNotChangeTheDelay) {
  ASSERT_EQ(start_view(timed_view), 0);
  // The call succeeds although the value is not taken. The record is compared with the 300 from
  // the markup, because that stored word is the delay itself.
  EXPECT_EQ(set_value("delay", 50), 0);
  EXPECT_EQ(record_word("delay", 80), 300u);
}

// The long press begins 500 ms after the press: held from 1000, the button is still silent at 1499
// and activates at 1500, before the finger is lifted at 1700.
TEST_F(TimedButtons, ALongPressActivatesWhenItBeginsAndTheReleaseAddsNothing) {
  ASSERT_EQ(start_view(timed_view), 0);
  m_events.clear();
  // The fixture's log is cleared as well, because the click count below is taken from it and not
  // from m_events.
  m_log.clear();
  press(1000, 35, 5);
  advance(1499);
  EXPECT_TRUE(m_events.empty()) << testing::PrintToString(m_events);
  advance(1500);
  EXPECT_EQ(m_events, (Lines{"17@ok-command 4"}));
  release(1700, 35, 5);
  EXPECT_EQ(m_events, (Lines{"17@ok-command 4"}));
  // The press was reset: no click anywhere, and the pressed state is gone.
  EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "10@ok-command"), 0);
  EXPECT_EQ(top()->mem->input_state[2], no_element);
  // A short tap does nothing; the select key still activates at once.
  m_events.clear();
  tap(2000, 35, 5);
  focus("ok-command");
  key(2100, true, ' ');
  // The events were last cleared before the tap, so this single line checks two things: the 10 ms
  // tap added nothing, and the key added one activation.
  EXPECT_EQ(m_events, (Lines{"17@ok-command 4"}));
}

// The click is sent with the part as its source and the button as its target. It arrives at the
// application still named after the part, so the button passes it on without claiming it.
TEST_F(TimedButtons, ALongPressButtonPassesEveryEventOfItsPartsToItsParent) {
  ASSERT_EQ(start_view(timed_view), 0);
  m_log.clear();
  // A click reported by a part: the default behaviour would drop it; this button passes it.
  EXPECT_EQ(send_event(top(), element("lp-face"), element("ok-command"), 0, 0, 10, 1, 1,
                       kplix_data_unset),
            0);
  EXPECT_EQ(m_log, (Lines{"10@lp-face"}));
}

class PanoramaButtons : public ButtonTest {};

// The tap activates the inner "label", and its "activate" travels up through "to-2", which sends
// its own value to its parent as "setvalue". The event then continues upward instead of being used
// up there.
TEST_F(PanoramaButtons, AnActivatedPartTellsTheParentThePage) {
  // The parent is a check button, so that the page it is sent can be read back.
  ASSERT_EQ(
      start_view("<svg id='root' width='64' height='48' system-events='all'>"
                 "<svg id='pages' type='check-button' system-events='all' width='64' height='48'>"
                 "<svg id='to-2' type='panoramaview-button' system-events='all' width='20' "
                 "height='20' value='2'>"
                 "<svg id='label' type='push-button' system-events='all' width='20' height='20'>"
                 "<rect width='20' height='20'/></svg></svg></svg></svg>"),
      0);
  m_events.clear();
  tap(1000, 5, 5);
  // "setvalue" 2 reaches the parent first (it selects and reports the change), then the
  // label's "activate" travels on to the application.
  EXPECT_EQ(m_events, (Lines{"20@pages 0", "52@pages -2147483648", "17@label 0"}));
  // A check button stores the whole value, so the page number 2 comes back as 2 and not as a bare
  // on or off.
  EXPECT_EQ(value_of("pages"), 2);
}

class OverlayForwarding : public ButtonTest {};

// The overlay is the top view and has nothing focusable, so any hover or focus change must come
// from input passed down. The forwarder is called directly, and the results are read from the
// lower view's input state: slot 0 holds the focused element, slot 1 the hovered one.
TEST_F(OverlayForwarding, HoverKeysAndActivationReachTheViewBelow) {
  write("below.gui",
        "<svg id='below' width='64' height='48' system-events='all'>"
        "<rect id='a' x='0' y='0' width='20' height='20' focusable='true'/>"
        "<rect id='b' x='30' y='0' width='20' height='20' focusable='true'/></svg>");
  write("overlay.gui", "<svg id='ov' width='64' height='48'/>");
  ASSERT_EQ(start_paths(nullptr, {device("below.gui"), device("overlay.gui")}, app_handler), 0);
  svgml* overlay = top();
  svgml* below = overlay->down;
  ASSERT_NE(below, nullptr);
  // Ids are looked up in the lower view explicitly, because top() is the overlay here and offsets
  // belong to the view they were found in.
  const auto offset = [below](const char* id) { return find_element(below, 0, 0, 0, 0, id); };
  const auto forward = [&](int32_t code, intptr_t length, intptr_t argument, void* data) {
    return forward_overlay_input(overlay, overlay->first, nullptr, 1000, 0, code, length, argument,
                                 data);
  };
  // A key event carries its code twice, as the length and through the data pointer. The word is
  // local, so the pointer is good only for the duration of the call.
  const auto key = [&](int32_t code) {
    int32_t word = code;
    return forward(4, code, unset_word, &word);
  };
  // Hover follows the pointer below.
  EXPECT_EQ(forward(5, 35, 5, nullptr), 0);
  EXPECT_EQ(below->mem->input_state[1], offset("b"));
  struct Step {
    const char* name;
    std::function<int()> input;
    const char* focused;  // below, afterwards
  };
  // The steps form one sequence, each starting from the focus the last one left. With nothing
  // focused, "right" goes to the first focusable element, "a". The click at (5, 5) lies on "a" and
  // still clears the focus.
  const Step steps[] = {
      {"right is tab", [&] { return key(0x0F53); }, "a"},
      {"right again", [&] { return key(0x0F53); }, "b"},
      {"left is backtab", [&] { return key(0x0F51); }, "a"},
      {"back drops the focus", [&] { return key(0x207F); }, nullptr},
      {"right", [&] { return key(0x0F53); }, "a"},
      {"a click drops it", [&] { return forward(10, 5, 5, kplix_data_unset); }, nullptr},
      {"another key does nothing", [&] { return key('x'); }, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.input(), 0);
    EXPECT_EQ(below->mem->input_state[0], step.focused ? offset(step.focused) : no_element);
  }
  // Activation: the focus goes and the lower view's application handler hears of it.
  ASSERT_EQ(key(0x0F53), 0);
  m_events.clear();
  EXPECT_EQ(forward(17, 0, 0, reinterpret_cast<void*>(intptr_t{9})), 0);
  EXPECT_EQ(below->mem->input_state[0], no_element);
  // The data 9 arrives unchanged, and the source is still the overlay's element "ov".
  EXPECT_EQ(m_events, (Lines{"17@ov 9"}));
}

}  // namespace
}  // namespace zv::plix::test
