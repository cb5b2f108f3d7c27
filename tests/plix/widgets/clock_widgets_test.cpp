// The clock widget, the timer widget and their timers on the frozen clock, with the wall-clock
// seam and TZ pinned: hands, digit texts, AM/PM and the date of a face; modes, UTC offsets,
// countdowns and stopwatches; when the next update is due.

#include "plix/widgets/clock_widgets.h"

#include <gtest/gtest.h>

#include <string>

#include "plix/dispatch/inherited_state.h"
#include "plix/geometry/element_geometry.h"
#include "plix/gfx/frame_damage.h"
#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "support/plix/clock_fixture.h"
#include "support/plix/font_install.h"

namespace zv::plix::test {
namespace {

using Lines = std::vector<std::string>;

// The running-state notifications of the clock in the application's log.
Lines states(const Lines& log) {
  // Keeps the order of the log, so a test can compare the exact sequence of notifications and is
  // not disturbed by other entries between them.
  Lines out;
  for (const std::string& l : log) {
    if (l == "20@clock" || l == "21@clock" || l == "55@clock") out.push_back(l);
  }
  return out;
}

// A face with every kind of part; the clock's mode and value come from the test.
std::string face(const std::string& clock_attributes, const char* type = "clock-widget") {
  // Each digit box is a nested svg with its own text child. Its eight dots are as long as the
  // longest text expected in such a box, 5.3.2026.
  const auto box = [](const char* id) {
    return std::string("<svg id='") + id + "'><text id='text'>........</text></svg>";
  };
  // Some parts are chosen for particular tests. The minute hand's rotate(180) makes an hour a half
  // turn, the third hand starts at 357 so that a small step carries it past 360, and the fourth
  // hand has no transform at all. The attributes from the test go into the clock's own tag, so
  // they can set its mode and value.
  return std::string("<svg id='root' width='64' height='48'>") + "<svg id='clock' type='" +
         type + "' data-size='16' system-events='all' width='64' height='48' " + clock_attributes + ">" +
         "<g id='hour-hand'><rect width='2' height='10'/></g>"
         "<g id='minute-hand' transform='rotate(180)'><rect width='2' height='12'/></g>"
         "<g id='second-hand'><rect width='1' height='14'/></g>"
         "<g id='third-hand' transform='rotate(357)'/><g id='fourth-hand'/>"
         "<g id='hour-line' value='12'/>" +
         box("hour-text") + box("hour-text-tens") + box("hour-text-ones") + box("minute-text") +
         box("minute-text-tens") + box("minute-text-ones") + box("second-text") +
         box("ampm-text") + box("date-text") +
         "<svg id='time-text'><text id='format'>%H|%M|%S</text><text id='text'>..........</text></svg>"
         "</svg></svg>";
}

// Loads the same face once for each mode and hour and reads the texts straight after loading,
// without running a timer.
TEST_F(ClockTest, HourFormatsShowTheHourAmPmAndTimeText) {
  struct Case {
    int mode;
    int hour;
    const char* hour_text;
    const char* tens_ones;
    const char* ampm;
    const char* time_text;  // only hour format 5 fills it
  };
  // The tens digit of the mode picks the hour format. Formats 1 and 7 show a 24-hour count, 2 a
  // two-digit 12-hour count, and 3 to 5 a 12-hour count without a leading zero; 2 and 4 add am or
  // pm. So 21 in mode 40 gives 21 - 12 = 9, while the tens and ones boxes still read 0 and 9. Mode
  // 20 shows both midnight and noon as 12, told apart by am and pm. In mode 50 the time text keeps
  // the 24-hour 21 although the hour box reads 9.
  const Case cases[] = {
      {10, 0, "00", "00", "", ".........."},  {10, 12, "12", "12", "", ".........."},
      {20, 0, "12", "12", "am", ".........."}, {20, 12, "12", "12", "pm", ".........."},
      {30, 9, "9", "09", "", ".........."},    {40, 21, "9", "09", "pm", ".........."},
      {50, 21, "9", "09", "", "21|05|07"},     {70, 21, "21", "21", "", ".........."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.hour));
    // The wall clock has to be set before the view starts, because loading already fills the
    // digits.
    wall(utc(c.hour, 5, 7));
    ASSERT_EQ(start_view(face("mode='" + std::to_string(c.mode) + "'")), 0);
    EXPECT_EQ(text("hour-text"), c.hour_text);
    EXPECT_EQ(text("hour-text-tens") + text("hour-text-ones"), c.tens_ones);
    EXPECT_EQ(text("minute-text"), "05");
    EXPECT_EQ(text("minute-text-tens") + text("minute-text-ones"), "05");
    EXPECT_EQ(text("second-text"), "07");
    // Formats without am or pm empty this box, so its dots are gone, whereas an unused time text
    // keeps its dots.
    EXPECT_EQ(text("ampm-text"), c.ampm);
    EXPECT_EQ(text("time-text"), c.time_text);
    // Day, month and year, with no leading zeros: 5 March 2026.
    EXPECT_EQ(text("date-text"), "5.3.2026");
    // Gives the next case a fresh fixture within one test. The SetUp after the last case leaves a
    // live fixture for the TearDown that the framework runs itself.
    TearDown();
    SetUp();
  }
}

// A hand's angle is its share of the dial times its full turn. The full turn is 360 degrees unless
// the transform gives another, as the minute hand's 180 does. The value attribute is added first,
// in the hand's own unit: seconds for the second hand, hours for the hour hand.
TEST_F(ClockTest, HandsTurnByTheirFullTurnAndOffset) {
  // 10:30:15 local time in a zone two hours east of UTC.
  pin_tz("XST-2");
  wall(utc(8, 30, 15));
  // 75,250 ms is one whole minute plus 15,250 ms, and 15,250 / 60,000 of 360 degrees is 91.5. The
  // quarter second shows that the sweep hand moves between whole seconds.
  clock(75250);  // the library's clock: the sweep hand turns with its milliseconds
  ASSERT_EQ(start_view(
                "<svg id='root' width='64' height='48'>"
                "<svg id='clock' type='clock-widget' data-size='16' system-events='all'>"
                "<g id='hour-hand'/><g id='minute-hand' transform='rotate(180)'/>"
                "<g id='second-hand' value='15'/><g id='sweep-second-hand'/>"
                "<svg id='zone'><g id='hour-hand' value='2'/></svg>"
                "<g id='hour-line' value='12'/>"
                "<svg id='hour-text'><text id='text'>..</text></svg></svg></svg>"),
            0);
  EXPECT_EQ(text("hour-text"), "10");
  EXPECT_DOUBLE_EQ(rotation("clock/hour-hand"), 315.0);   // 10:30 of 12 hours
  EXPECT_DOUBLE_EQ(rotation("minute-hand"), 90.0);        // 30 min of a 180-degree turn
  // (15 + 15) / 60 of 360 degrees.
  EXPECT_DOUBLE_EQ(rotation("second-hand"), 180.0);       // 15 s + 15
  EXPECT_DOUBLE_EQ(rotation("sweep-second-hand"), 91.5);  // 15,250 ms into the minute
  // 12.5 / 12 of 360 degrees is 375, which is brought back within one turn as 15.
  EXPECT_DOUBLE_EQ(rotation("zone/hour-hand"), 15.0);     // 12:30: a second zone 2 h ahead
  // The low half of the word holds the pixels, here 10.5 hours times 12.
  EXPECT_EQ(word_at("hour-line", 60) & 0xFFFF, 126u);     // 12 px per hour at 10:30
  // The hand words: the author's value in the high half, the full turn in the low half.
  EXPECT_EQ(word_at("zone/hour-hand", 104), (2u << 16) | 360u);
  // This hand has no value attribute, so the high half is zero and only the turn of 180 remains.
  EXPECT_EQ(word_at("minute-hand", 104), 180u);
}

// The oval hand has no time of its own: it takes the angle of the minute hand before it and finds
// the ellipse's radius r there. At 0 degrees r is b = 20, so y is 0. At 45 degrees r is 200 /
// sqrt(50 + 200), about 12.65, rounded to 13, so y is 7. At 90 degrees r is a = 10, so y is 10.
TEST_F(ClockTest, AnOvalHandFollowsTheEllipseOfTheLastHand) {
  struct Case {
    int minute;
    int32_t y;  // b - r for a 20 x 40 box (a = 10, b = 20)
  };
  // The minute hand turns 180 degrees an hour: 0, 45 and 90 degrees.
  for (const Case c : {Case{0, 0}, Case{15, 20 - 13}, Case{30, 20 - 10}}) {
    SCOPED_TRACE(c.minute);
    wall(utc(7, c.minute, 0));
    ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>"
                         "<svg id='clock' type='clock-widget' data-size='16' system-events='all'>"
                         "<g id='minute-hand' transform='rotate(180)'/>"
                         "<svg id='oval-clock-hand' width='20' height='40'/></svg></svg>"),
              0);
    // The pixels are the low 16 bits of the length word; the cast keeps their sign.
    EXPECT_EQ(static_cast<int16_t>(word_at("oval-clock-hand", 64) & 0xFFFF), c.y);
    TearDown();
    SetUp();
  }
}

TEST_F(ClockTest, AUtcOffsetReplacesLocalTime) {
  // In a POSIX zone string the sign counts westward, so -2 means two hours ahead of UTC. Local
  // time is therefore 10:30:15, which differs from the times expected below.
  pin_tz("XST-2");
  wall(utc(8, 30, 15));
  // The value is an offset in minutes: 8:30 UTC less 300 minutes is 3:30.
  ASSERT_EQ(start_view(face("mode='10' value='-300'")), 0);
  EXPECT_EQ(text("hour-text"), "03");
  // setvalue carries its own offset.
  EXPECT_EQ(send("clock", 56, unset_value, 0, data_word(90)), 0);
  EXPECT_EQ(text("hour-text"), "10");
  // 8:30 UTC plus 90 minutes is 10:00. The hour alone would prove nothing, as local time is 10:30;
  // the minutes show that the offset was used.
  EXPECT_EQ(text("minute-text"), "00");
}

// A mode is read digit by digit, and a zero digit in a set mode (62) means that the current digit
// stays. An unset mode counts as 12 when digits are merged into it, yet get mode (63) reports it
// as unset. Thus 40 over 12 gives 42, and 201 over 42 gives 241.
TEST_F(ClockTest, SetModeReplacesTheGivenDigitsAndGetModeReadsIt) {
  wall(utc(15, 0, 0));
  ASSERT_EQ(start_view(face("")), 0);
  EXPECT_EQ(text("hour-text"), "15");
  int32_t mode = 0;
  // Get mode writes through the data pointer, whereas set mode carries the number itself in that
  // argument.
  EXPECT_EQ(send("clock", 63, 0, 0, &mode), 0);
  EXPECT_EQ(mode, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(send("clock", 62, 0, 0, data_word(40)), 0);  // from 12: the tens become 4
  EXPECT_EQ(send("clock", 63, 0, 0, &mode), 0);
  EXPECT_EQ(mode, 42);
  EXPECT_EQ(text("hour-text"), "3");
  EXPECT_EQ(text("ampm-text"), "pm");
  EXPECT_EQ(send("clock", 62, 0, 0, data_word(201)), 0);  // hundreds and units; tens kept
  EXPECT_EQ(send("clock", 63, 0, 0, &mode), 0);
  EXPECT_EQ(mode, 241);
  // The unset value is not merged digit by digit: it clears the whole mode.
  EXPECT_EQ(send("clock", 62, 0, 0, data_word(unset_value)), 0);
  EXPECT_EQ(send("clock", 63, 0, 0, &mode), 0);
  EXPECT_EQ(mode, static_cast<int32_t>(0x80000000u));
}

// A timer for seconds or minutes aims at half a second past a whole second of the library's clock.
// From 1250 a second timer waits 1250 ms and is due at 2500. A minute timer adds the 40 s left in
// the wall clock's minute, less the 250 ms already gone: 40,250 ms, due at 41,500. A sweep hand
// needs 40 ms steps, and this shorter wait wins over the minute hand's.
TEST_F(ClockTest, TimersAreDueJustAfterTheNextSecondOrMinute) {
  struct Case {
    const char* parts;
    int64_t delay;
  };
  // The library's clock reads 1250 ms (250 into its second); the wall clock 20 s into a
  // minute.
  const Case cases[] = {
      {"<g id='hour-hand'/><g id='minute-hand'/>", 60500 - 20000 - 250},
      {"<g id='second-hand'/>", 1500 - 250},
      {"<svg id='second-text-ones'><text id='text'>..</text></svg>", 1500 - 250},
      {"<g id='minute-hand'/><g id='sweep-second-hand'/>", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    wall(utc(7, 0, 20));
    clock(1250);
    ASSERT_EQ(start_view(std::string("<svg id='root' width='64' height='48'>"
                                     "<svg id='clock' type='clock-widget' data-size='16' system-events='all'>") +
                         c.parts + "</svg></svg>"),
              0);
    // The due time is absolute on the library's clock, so the delay is added to the 1250 at which
    // the view started.
    EXPECT_EQ(timer_due("clock"), 1250 + c.delay);
    // The armed flag in the clock's record has to agree with the loop's list of timers.
    EXPECT_EQ(word_at("clock", 104) & clock_timer_armed, clock_timer_armed);
    TearDown();
    SetUp();
  }
}

TEST_F(ClockTest, TheTimerMovesTheFaceOnAndReArms) {
  wall(utc(7, 0, 20));
  clock(1000);
  ASSERT_EQ(start_view(face("mode='10'")), 0);
  EXPECT_EQ(timer_due("clock"), 2500);
  // The wall clock moves before the loop runs, because the timer's handler takes the new time from
  // it.
  wall(utc(7, 0, 21));
  at(2500);
  EXPECT_EQ(text("second-text"), "21");
  // 21 seconds at 6 degrees each.
  EXPECT_DOUBLE_EQ(rotation("second-hand"), 126.0);
  // The timer fired at 500 ms into its second, so the next wait is 1500 - 500 = 1000 ms. The
  // cadence stays on the half second and does not drift.
  EXPECT_EQ(timer_due("clock"), 3500);
  // A setvalue while a timer is pending arms nothing more.
  m_host->clock = 3100;
  // Both clocks are set directly, without running the loop, so the timer due at 3500 stays
  // pending. A timer newly armed at 3100 would be due at 3100 + 1500 - 100 = 4500, which is how
  // the check below tells the two apart.
  m_context->frozen_clock = 3100;
  EXPECT_EQ(send("clock", 56, unset_value, 0, data_word(unset_value)), 0);
  EXPECT_EQ(timer_due("clock"), 3500);
}

TEST_F(ClockTest, AClockUnderAnOpaqueViewStopsReArming) {
  wall(utc(7, 0, 20));
  clock(1000);
  write("clock.gui", face("mode='10'"));
  write("cover.gui", "<svg id='cover' width='64' height='48' viewport-fill='black'/>");
  // The later path lies on top, so the clock's view is the one reached through down.
  ASSERT_EQ(start_paths(nullptr, {device("clock.gui"), device("cover.gui")}, app_handler), 0);
  svgml* clock_view = top()->down;
  ASSERT_NE(clock_view, nullptr);
  const ElementOffset c = find_element(clock_view, 0, 0, 0, 0, "clock");
  // Compares the view as well as the offset, since an offset identifies an element only within its
  // own view.
  const auto pending = [&] {
    int n = 0;
    for (const PlixElementTimer& t : m_context->loop->element_timers) {
      n += t.view == clock_view && t.target == c ? 1 : 0;
    }
    return n;
  };
  wall(utc(7, 0, 21));
  // A second timer armed at load, at 1000, is due by 2500. Once that time has been served, nothing
  // may be left waiting for the covered clock.
  at(2500);
  EXPECT_EQ(pending(), 0);
  wall(utc(7, 0, 30));
  at(12500);
  EXPECT_EQ(pending(), 0);
}

// Word 2 of the clock's data is its reference time. Zero there means stopped: neither the timer
// nor a setvalue changes the digits, and no timer is armed again.
TEST_F(ClockTest, AStoppedClockNeverChangesUntilItGetsATime) {
  wall(utc(7, 0, 20));
  ASSERT_EQ(start_view(face("mode='10'")), 0);
  EXPECT_EQ(text("second-text"), "20");
  uint8_t* r = checked_record(top(), element("clock"));
  store_u32(r + 108, 0);  // word 2: stopped
  wall(utc(7, 0, 40));
  // A second timer waits at most 1500 ms, so 2000 ms on, the one armed at load has come due and
  // met the stopped clock.
  at(m_host->clock + 2000);
  EXPECT_EQ(send("clock", 56, unset_value, 0, data_word(unset_value)), 0);
  EXPECT_EQ(text("second-text"), "20");
  EXPECT_EQ(timer_due("clock"), -1);
  EXPECT_EQ(word_at("clock", 104) & clock_timer_armed, 0u);
  // A reference time starts it as elapsed time.
  store_u32(checked_record(top(), element("clock")) + 108, static_cast<uint32_t>(utc(6, 58, 0)));
  EXPECT_EQ(send("clock", 56, unset_value, 0, data_word(unset_value)), 0);
  // From 6:58:00 to 7:00:40 is 160 seconds, shown as elapsed time and not as a time of day.
  EXPECT_EQ(text("hour-text") + ":" + text("minute-text") + ":" + text("second-text"),
            "00:02:40");
  EXPECT_NE(timer_due("clock"), -1);
}

TEST_F(ClockTest, DecorativeHandsTurnOnEveryPaint) {
  wall(utc(7, 0, 20));
  ASSERT_EQ(start_view(face("mode='10'")), 0);
  // Loading leaves the angle as written; the turn comes with the paint event, 51, sent below.
  EXPECT_DOUBLE_EQ(rotation("third-hand"), 357.0);
  EXPECT_EQ(send("clock", 51, 0, 0, nullptr), 0);
  // Kept within one turn; a hand without a rotation starts at 0.
  EXPECT_DOUBLE_EQ(rotation("third-hand"), 3.0);
  // The step here is -4 degrees. The angle may be negative: keeping it within one turn does not
  // bring it above zero.
  EXPECT_DOUBLE_EQ(rotation("fourth-hand"), -4.0);
  EXPECT_EQ(send("clock", 51, 0, 0, nullptr), 0);
  EXPECT_DOUBLE_EQ(rotation("third-hand"), 9.0);
  EXPECT_DOUBLE_EQ(rotation("fourth-hand"), -8.0);
}

// Both handlers are called directly, because these elements have no widget type to route the
// event. One is an svg with half the 16 bytes of data that the faces here declare, the other is a
// group.
TEST_F(ClockTest, WrongElementsAreRefused) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'>"
                       "<svg id='small' data-size='8'/><g id='grp'/></svg>"),
            0);
  for (const char* id : {"small", "grp"}) {
    SCOPED_TRACE(id);
    for (auto handler : {clock_widget_event, timer_widget_event}) {
      EXPECT_EQ(handler(top(), application_endpoint, element(id), 0, 0, 56, 0, 0, nullptr),
                kplix_invalid);
    }
  }
}

// Timer widgets.

TEST_F(ClockTest, ACountdownShowsTimeLeftAndHighlightsOnceAtZero) {
  wall(utc(7, 0, 0));
  clock(1000);
  // The 2 in the hundreds of the mode makes the timer a countdown; the 1 in the tens is still the
  // hour format.
  ASSERT_EQ(start_view(face("mode='210'", "timer-widget")), 0);
  m_log.clear();
  EXPECT_EQ(send("clock", 56, unset_value, unset_value, data_word(90)), 0);
  EXPECT_EQ(text("hour-text") + ":" + text("minute-text") + ":" + text("second-text"),
            "00:01:30");
  int32_t left = 0;
  EXPECT_EQ(send("clock", 57, 0, 0, &left), 0);
  EXPECT_EQ(left, 90);
  wall(utc(7, 0, 1));
  // The first timer is due 1500 ms after 1000. The next one follows 1000 ms later, which is why
  // the step below is shorter.
  at(m_host->clock + 1500);
  EXPECT_EQ(text("second-text"), "29");
  wall(utc(7, 1, 30));
  at(m_host->clock + 1000);
  EXPECT_EQ(text("minute-text") + ":" + text("second-text"), "00:00");
  EXPECT_EQ(count("22@clock"), 1) << testing::PrintToString(m_log);
  // At zero the countdown arms no further timer, so the notification 22 cannot come from a later
  // tick.
  EXPECT_EQ(timer_due("clock"), -1);
  wall(utc(7, 1, 40));
  at(m_host->clock + 5000);
  EXPECT_EQ(count("22@clock"), 1);
  EXPECT_EQ(send("clock", 57, 0, 0, &left), 0);
  // Ten seconds past the end the value stays at 0 and does not become -10.
  EXPECT_EQ(left, 0);
}

TEST_F(ClockTest, AStopwatchCountsWhileRunningAndReadsZeroWhenStopped) {
  wall(utc(7, 0, 0));
  ASSERT_EQ(start_view(face("mode='10'", "timer-widget")), 0);
  m_log.clear();
  // Starts at a value the widget should not return, so a read that writes nothing fails the test.
  int32_t value = -1;
  EXPECT_EQ(send("clock", 10, 0, 0, nullptr), 0);  // running from load: the click stops it
  EXPECT_EQ(send("clock", 57, 0, 0, &value), 0);
  EXPECT_EQ(value, 0);
  wall(utc(7, 0, 10));
  EXPECT_EQ(send("clock", 10, 0, 0, nullptr), 0);  // starts
  wall(utc(7, 0, 15));
  EXPECT_EQ(send("clock", 57, 0, 0, &value), 0);
  // The count starts from the click at 7:00:10, not from the load at 7:00:00.
  EXPECT_EQ(value, 5);
  at(m_host->clock + 1500);
  // The digits are checked after the loop has run the widget's timer.
  EXPECT_EQ(text("second-text"), "05");
  int32_t key = 32;
  EXPECT_EQ(send("clock", 4, 32, 0, &key), 0);  // select stops it and is consumed
  // The handler clears the key through the data pointer, which marks it as used.
  EXPECT_EQ(key, 0);
  EXPECT_EQ(send("clock", 57, 0, 0, &value), 0);
  EXPECT_EQ(value, 0);
  // 20 tells of a start and 21 of a stop: the click that stops it, the click that starts it, then
  // the select key.
  EXPECT_EQ(states(m_log), (Lines{"21@clock", "20@clock", "21@clock"}));
}

TEST_F(ClockTest, SetValueStartsAStopwatchAtThatCount) {
  struct Case {
    intptr_t argument;
    Lines log;
  };
  // The argument decides what is announced. Unset reports the start with 20; 1 reports 55 instead.
  // The count shown is the same in both cases.
  const Case cases[] = {{unset_value, {"20@clock"}}, {1, {"55@clock"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    wall(utc(7, 0, 0));
    ASSERT_EQ(start_view(face("mode='10'", "timer-widget")), 0);
    // A stopwatch runs from load, so it is stopped first; otherwise the setvalue would not be
    // starting it. The log is cleared afterwards to drop the 21 of this click.
    EXPECT_EQ(send("clock", 10, 0, 0, nullptr), 0);  // stopped
    m_log.clear();
    EXPECT_EQ(send("clock", 56, unset_value, c.argument, data_word(3725)), 0);
    // 3725 = 1 × 3600 + 2 × 60 + 5.
    EXPECT_EQ(text("hour-text") + ":" + text("minute-text") + ":" + text("second-text"),
              "01:02:05");
    EXPECT_EQ(states(m_log), c.log);
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace zv::plix::test

// Clock indicators.

namespace zv::plix::test {
namespace {

// Adds installed fonts to the clock fixture, because the indicator takes its width from its
// measured text.
class ClockIndicator : public ClockTest {
 protected:
  void SetUp() override {
    ClockTest::SetUp();
    // Runs after the base SetUp, since the fonts are installed under the fixture's root.
    m_fonts.start(m_root);
  }
  void TearDown() override {
    ClockTest::TearDown();
    // The fonts stop last, so that they outlive the base fixture's teardown.
    m_fonts.stop();
  }
  // Builds a row with a focusable cell, 20 wide at x = 4, followed by the indicator, which has no
  // x or width of its own. The link goes inside the indicator; menu.gui is written for it even
  // when a test passes none.
  int start_row(const char* link = "") {
    write("menu.gui", "<svg id='menu' width='30' height='10'/>");
    return start_view(std::string("<svg id='root' width='64' height='48' "
                                  "font-family='OpenSans-Regular' font-size='12'>"
                                  "<svg id='row' system-events='all' height='20'>"
                                  "<svg id='cell' system-events='all' focusable='true' x='4' "
                                  "width='20' height='20'/>"
                                  "<svg id='ind' type='clock-indicator' system-events='all' "
                                  "focusable='true' height='20'>"
                                  "<text id='text' x='3'>.....</text>") +
                      link + "</svg></svg></svg>");
  }
  FontInstall m_fonts;
};

TEST_F(ClockIndicator, ShowsTheLocalTimeSizesItselfAndReArmsEachMinute) {
  pin_tz("XST-2");
  wall(utc(7, 5, 42));
  clock(1000);
  ASSERT_EQ(start_row(), 0);
  EXPECT_EQ(text("ind"), "9:05");
  int32_t width = 0;
  ASSERT_EQ(measure_text_element(top(), element("text"), &width, nullptr, nullptr, nullptr,
                                 nullptr),
            0);
  // The 6 is twice the text's x of 3.
  EXPECT_EQ(length_pixels(word_at("ind", 68)), width + 6);
  EXPECT_EQ(length_pixels(word_at("ind", 60)), 24);  // after the cell: 4 + 20
  // 18 s remain of the minute at 7:05:42, so the timer is due at 19,000. Unlike the clock widget's
  // timers it has no extra half second.
  EXPECT_EQ(timer_due("ind"), 1000 + 60000 - 42000);
  wall(utc(7, 6, 0));
  at(19000);
  EXPECT_EQ(text("ind"), "9:06");
  EXPECT_EQ(timer_due("ind"), 19000 + 60000);
}

// The indicator rewrites a key in place: 0xF53 becomes 9, the tab, and 0xF51 becomes 0x1029, shift
// with backtab, so that they move the focus. A press, event 10, is announced to the application as
// 17.
TEST_F(ClockIndicator, KeysAndPressesActAsAButton) {
  wall(utc(7, 5, 42));
  ASSERT_EQ(start_row(), 0);
  int32_t key = 0xF53;
  EXPECT_EQ(send("ind", 4, 0xF53, 0, &key), 0);
  EXPECT_EQ(key, 9);
  key = 0xF51;
  EXPECT_EQ(send("ind", 4, 0xF51, 0, &key), 0);
  EXPECT_EQ(key, 0x1029);
  m_log.clear();
  EXPECT_EQ(send("ind", 10, 0, 0, nullptr), 0);
  EXPECT_EQ(count("17@ind"), 1) << testing::PrintToString(m_log);
  // The text inside the indicator is not an indicator itself, so the handler refuses it.
  EXPECT_EQ(clock_indicator_event(top(), application_endpoint, element("text"), 0, 0, 10, 0, 0,
                                  nullptr),
            kplix_invalid);
}

TEST_F(ClockIndicator, HoveringFromARowNeighbourTakesTheFocus) {
  wall(utc(7, 5, 42));
  ASSERT_EQ(start_row(), 0);
  // The cell in the same row has to hold the focus first, as the hover takes it over from a
  // neighbour.
  ASSERT_EQ(set_focus_element(top(), element("cell"), 1, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(send("ind", 8, 0, 0, nullptr), 0);
  EXPECT_EQ(focused(), element("ind"));
}

TEST_F(ClockIndicator, FocusOpensItsLinkBelowItAndLosingItClosesTheView) {
  wall(utc(7, 5, 42));
  ASSERT_EQ(start_row("<a id='link' target='_overlay' href='menu.gui' actuate='focusin'/>"), 0);
  // Keeps the row's view, because the opened menu is stacked above it and is reached through up.
  svgml* row_view = top();
  ASSERT_EQ(set_focus_element(row_view, element("ind"), 1, 0, 0, 0, nullptr), 0);
  ASSERT_NE(row_view->up, nullptr);
  EXPECT_STREQ(element_id_string(row_view->up, row_view->up->first), "menu");
  EXPECT_EQ(set_focus_element(row_view, element("cell"), 1, 0, 0, 0, nullptr), 0);
  // The menu counts as closed either when it is gone or when it is still linked with bit 0x40 set
  // in its state.
  EXPECT_TRUE(row_view->up == nullptr || (row_view->up->state & 0x40) != 0);
}

// Adds nothing of its own: it takes over the installed fonts and groups the tests that compare
// drawn pixels.
class ClockFace : public ClockIndicator {};

// A face at 10:08:30 local time on Thursday 5 March 2026: hour, minute and second hands turned
// about the dial's centre (each group moves its origin there and turns about z), digit texts
// and the date, drawn and compared with its golden.
TEST_F(ClockFace, DrawnAtAFixedTime) {
  pin_tz("XST-2");
  wall(utc(8, 8, 30));
  ASSERT_EQ(start_view(
                "<svg id='root' width='64' height='48' viewport-fill='black' "
                "font-family='OpenSans-Regular' font-size='10'>"
                "<svg id='clock' type='clock-widget' data-size='16' system-events='all' "
                "mode='10'>"
                "<circle cx='20' cy='20' r='19' fill='#203040'/>"
                "<g id='hour-hand' transform='translate(20,20) rotate(0,0,0,1)'>"
                "<rect x='-2' y='-11' width='4' height='12' fill='white'/></g>"
                "<g id='minute-hand' transform='translate(20,20) rotate(0,0,0,1)'>"
                "<rect x='-1' y='-17' width='2' height='18' fill='#80C0FF'/></g>"
                "<g id='second-hand' transform='translate(20,20) rotate(0,0,0,1)'>"
                "<rect x='0' y='-18' width='1' height='19' fill='red'/></g>"
                "<svg id='hour-text' x='44' y='0' width='20' height='14'>"
                "<text id='text' fill='white'>..</text></svg>"
                "<svg id='minute-text' x='44' y='14' width='20' height='14'>"
                "<text id='text' fill='white'>..</text></svg>"
                "<svg id='date-text' x='30' y='38' width='34' height='10' font-size='8'>"
                "<text id='text' fill='yellow'>..........</text></svg>"
                "</svg></svg>"),
            0);
  // Texts and angle are checked before the picture, so a wrong time shows up apart from a wrong
  // drawing.
  EXPECT_EQ(text("hour-text") + ":" + text("minute-text"), "10:08");
  EXPECT_EQ(text("date-text"), "5.3.2026");
  EXPECT_DOUBLE_EQ(rotation("second-hand"), 180.0);
  expect_golden(frame(), "clock_face");
}

// The face left running across a minute and an hour: each paint draws only the boxes of what
// moved (the second hand and digits; the minute hand and digits when the minute turns) over
// the frame left in the window, and leaves the same bytes as a whole paint.
TEST_F(ClockFace, PaintingOnlyWhatMovedMatchesAWholePaint) {
  pin_tz("XST-2");
  // In local time the run goes from 10:59:55 to 11:00:03, so the minute and the hour turn at the
  // fifth step.
  wall(utc(8, 59, 55));
  ASSERT_EQ(start_view(
                "<svg id='root' width='64' height='48' viewport-fill='black' "
                "font-family='OpenSans-Regular' font-size='10'>"
                "<svg id='clock' type='clock-widget' data-size='16' system-events='all' "
                "mode='10'>"
                "<circle cx='20' cy='20' r='19' fill='#203040'/>"
                "<g id='hour-hand' transform='translate(20,20) rotate(0,0,0,1)'>"
                "<rect x='-2' y='-11' width='4' height='12' fill='white'/></g>"
                "<g id='minute-hand' transform='translate(20,20) rotate(0,0,0,1)'>"
                "<rect x='-1' y='-17' width='2' height='18' fill='#80C0FF'/></g>"
                "<g id='second-hand' transform='translate(20,20) rotate(0,0,0,1)'>"
                "<rect x='0' y='-18' width='1' height='19' fill='red' opacity='0.8'/></g>"
                "<svg id='minute-text' x='44' y='0' width='20' height='14'>"
                "<text id='text' fill='white'>..</text></svg>"
                "<svg id='second-text' x='44' y='14' width='20' height='14'>"
                "<text id='text' fill='white'>..</text></svg>"
                "<svg id='date-text' x='30' y='38' width='34' height='10' font-size='8'>"
                "<text id='text' fill='yellow'>..........</text></svg>"
                "</svg></svg>"),
            0);
  // Puts a first frame into the window for the partial paints to build on.
  ASSERT_EQ(glue().paint(), 0);
  size_t partial_paints = 0;
  for (int second = 1; second <= 8; ++second) {
    SCOPED_TRACE(second);
    // From the fifth step on, the seconds reach 60 and more and have to carry into the next
    // minute: 8:59:60 is 9:00:00.
    wall(utc(8, 59, 55 + second));
    // 1500, 2500 and so on: the half-second marks at which second timers fall due.
    at(static_cast<uint32_t>(1000 * second + 500));
    ASSERT_EQ(glue().paint(), 0);
    const zv::plix::FrameDamage* damage = graphics_damage(graphics());
    ASSERT_NE(damage, nullptr);
    ASSERT_TRUE(damage->last_planned);
    // A paint is partial when it has at least one box and the first is not the whole frame. Box
    // coordinates count four units for each unit of width and height.
    const bool partial = damage->last_plan.count >= 1 &&
                         !(damage->last_plan.boxes[0] ==
                           zv::plix::DamageBox{0, 0, 4 * width, 4 * height});
    partial_paints += partial ? 1 : 0;
    // The window is copied before the forced paint draws over it. That whole paint is both the
    // reference for this step and the frame on which the next partial paint builds.
    const std::vector<uint8_t> painted = read_window();
    graphics_force_whole_paint(graphics());
    ASSERT_EQ(glue().paint(), 0);
    EXPECT_EQ(read_window(), painted);
  }
  EXPECT_EQ(text("minute-text"), "00");  // 11:00:03 in XST-2
  // Each new digit the atlas had not held yet is drawn whole; the rest in part.
  EXPECT_GE(partial_paints, 4u);
}

}  // namespace
}  // namespace zv::plix::test
