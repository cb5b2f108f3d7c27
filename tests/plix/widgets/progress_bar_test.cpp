// Progress bars: the stored value shown, clamped, as a box's width, an arc's sweep or an
// animation's target; completion folds the bar up; drawn on the offscreen display.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "image_widgets_fixture.h"
#include "plix/lib/plix_status.h"

namespace zv::plix::test {
namespace {

// Loads small views with start_view, sends a bar its value with send_value, and reads the outcome
// from the records of its parts with word and half, or from the drawn frame. The constants are
// offsets into those records, and each fits one kind of element: a rectangle keeps its width at 64
// but an svg at 68, an arc its sweep at 70 but a gradientArc at 110. Times never run backwards
// within a test, because running animations advance on the same clock.
constexpr uint32_t at_rect_width = 64, at_svg_width = 68, at_arc_sweep = 70,
                   at_gradient_arc_sweep = 110, at_animation_to = 88, at_short_to = 86;

std::string view(const std::string& body) {
  return "<svg id='root' width='64' height='48' viewport-fill='black'>" + body + "</svg>";
}

class ProgressBar : public WidgetTest {
 protected:
  // Event 57 writes the stored value through the data pointer. It is sent at the host's present
  // clock time, so reading a value does not move the time on.
  int32_t value_of(const char* id) {
    int32_t value = 0;
    EXPECT_EQ(send_at(m_host->clock, id, 57, &value), 0);
    return value;
  }
};

// The clamp touches what is shown, not what is stored: 150 gives a width of 100 percent, yet event
// 57 still answers 150.
TEST_F(ProgressBar, TheValueIsShownClampedAndKeptAsGiven) {
  struct Case {
    int32_t value;
    int32_t shown;
  };
  ASSERT_EQ(start_view(view("<g id='box'><svg id='bar' type='progress-bar' width='40' height='8'>"
                            "<rect id='progress-rect' width='10' height='8' fill='white'/>"
                            "</svg></g>")),
            0);
  for (const Case c : {Case{45, 45}, Case{150, 100}, Case{-5, 0}, Case{0, 0}, Case{100, 100}}) {
    SCOPED_TRACE(c.value);
    m_log.clear();
    EXPECT_EQ(send_value(2000, "bar", c.value), 0);
    EXPECT_EQ(word("progress-rect", at_rect_width), percent(c.shown));
    EXPECT_EQ(value_of("bar"), c.value);
    // The named bar tells its parent of the change (which bubbles to the application).
    EXPECT_EQ(m_log, (std::vector<std::string>{"52@bar"}));
  }
}

TEST_F(ProgressBar, TheBoxPartIsANamedChildAndAnimationsComeFirst) {
  // An unnamed group is looked through, as in the first bar, while a group with an id hides the
  // part, as in the second. Parts start at width 5, so one that still reads 5 was left alone.
  ASSERT_EQ(start_view(view(
                "<svg id='nested' type='progress-bar'><g><svg id='progress-rect' width='5'/></g>"
                "</svg>"
                "<svg id='hidden' type='progress-bar'><g id='group'>"
                "<rect id='progress-rect' width='5'/></g></svg>"
                "<svg id='both' type='progress-bar'><rect id='progress-arc' width='5'/>"
                "<rect id='progress-rect' width='5'/></svg>")),
            0);
  EXPECT_EQ(send_value(2000, "nested", 30), 0);
  EXPECT_EQ(word("nested/progress-rect", at_svg_width), percent(30));
  // Inside a named element the part belongs to that element, not to the bar.
  EXPECT_EQ(send_value(2000, "hidden", 30), 0);
  EXPECT_EQ(word("hidden/group/progress-rect", at_rect_width), 5u);
  // A rectangle part wins over an arc part, whatever their order.
  EXPECT_EQ(send_value(2000, "both", 30), 0);
  EXPECT_EQ(word("both/progress-rect", at_rect_width), percent(30));
  EXPECT_EQ(word("both/progress-arc", at_rect_width), 5u);
}

TEST_F(ProgressBar, ArcsSweepForwardOrBackwardByTheMode) {
  struct Case {
    const char* kind;
    const char* mode;  // "" for none
    int32_t value;
    int16_t sweep;
  };
  // A forward sweep is the value's share of 360 degrees, so 25 gives 90. A mode ending in 2 sweeps
  // an arc backward over the part still to go: 25 leaves 75 percent, -270, and 33 leaves 67
  // percent, 241.2 degrees, kept as -241. A gradientArc goes forward even in mode 12.
  const Case cases[] = {
      {"arc", "", 25, 90},           {"arc", "11", 25, 90},         {"arc", "12", 25, -270},
      {"arc", "22", 0, -360},        {"arc", "12", 100, 0},         {"arc", "12", 33, -241},
      {"gradientArc", "12", 25, 90}, {"gradientArc", "", 150, 360},
  };
  std::string bars;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string mode = c.mode[0] != '\0' ? std::string(" mode='") + c.mode + "'" : "";
    bars += "<svg id='bar" + std::to_string(i) + "' type='progress-bar'" + mode + "><" + c.kind +
            " id='progress-arc' width='20' height='20' sweep-angle='7'/></svg>";
  }
  ASSERT_EQ(start_view(view(bars)), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.kind) + " mode " + c.mode + " value " + std::to_string(c.value));
    const std::string bar = "bar" + std::to_string(i);
    EXPECT_EQ(send_value(2000, bar.c_str(), c.value), 0);
    const uint32_t at = std::string(c.kind) == "arc" ? at_arc_sweep : at_gradient_arc_sweep;
    EXPECT_EQ(half((bar + "/progress-arc").c_str(), at), c.sweep);
  }
}

TEST_F(ProgressBar, CompletionStartsTheCollapseAnimationsWhenTheModeAsks) {
  struct Case {
    const char* mode;
    int32_t value;
    bool collapses;
  };
  // Folding takes both a 2 in the tens digit of the mode and a value of at least 100: 250 counts
  // as complete, 99 does not, and modes 11 and 1 stay open even at 100.
  const Case cases[] = {{"21", 100, true},
                        {"21", 250, true},
                        {"21", 99, false},
                        {"11", 100, false},
                        {"1", 100, false}};
  std::string bars;
  for (size_t i = 0; i < std::size(cases); ++i) {
    bars += "<svg id='bar" + std::to_string(i) + "' type='progress-bar' height='8' mode='" +
            cases[i].mode +
            "'><animate id='fold' attributeName='height' to='0' dur='100ms' "
            "begin='collapse'/><rect id='progress-rect' height='8'/></svg>";
  }
  ASSERT_EQ(start_view(view(bars)), 0);
  // The states are noted while the clock still stands at 2000. By 2100 the 100 ms folds are over,
  // too late to see them running.
  std::vector<bool> active;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string bar = "bar" + std::to_string(i);
    EXPECT_EQ(send_value(2000, bar.c_str(), cases[i].value), 0);
    active.push_back(animation_state((bar + "/fold").c_str()) == 2);
  }
  at(2100);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.value));
    // Offset 72 is the svg's height, next to its width at 68. It starts at 8, so a zero here comes
    // from the fold.
    const std::string bar = "bar" + std::to_string(i);
    // The height, folded to nothing.
    EXPECT_EQ(word(bar.c_str(), 72) == 0, c.collapses);
    EXPECT_EQ(active[i], c.collapses);
  }
}

TEST_F(ProgressBar, AnAnimationPartMovesTowardsEachNewValue) {
  // Neither animation has a target of its own, since the bar writes it with each new value. The
  // rectangle and the arc have ids that are not part names, so they move only through their
  // animations.
  ASSERT_EQ(start_view(view("<svg id='bar' type='progress-bar' width='40' height='8'>"
                            "<rect id='r' width='0' height='8'><animate id='progress-anim' "
                            "attributeName='width' dur='100ms' begin='custom'/></rect></svg>"
                            "<svg id='ring' type='progress-bar' mode='12'>"
                            "<arc id='a' width='20' height='20' sweep-angle='0'><animate "
                            "id='progress-anim' attributeName='sweep-angle' dur='100ms' "
                            "begin='custom'/></arc></svg>")),
            0);
  EXPECT_EQ(send_value(2000, "bar", 30), 0);
  EXPECT_EQ(word("bar/progress-anim", at_animation_to), percent(30));
  EXPECT_EQ(animation_state("bar/progress-anim"), 2);
  at(2050);
  EXPECT_EQ(word("r", at_rect_width), percent(15));
  at(2100);
  EXPECT_EQ(word("r", at_rect_width), percent(30));
  // A new value restarts it from where the box is.
  EXPECT_EQ(send_value(3000, "bar", 70), 0);
  EXPECT_EQ(word("bar/progress-anim", at_animation_to), percent(70));
  at(3100);
  EXPECT_EQ(word("r", at_rect_width), percent(70));
  // A sweep animation takes the angle, backward with the mode's units digit 2.
  EXPECT_EQ(send_value(4000, "ring", 75), 0);
  // 75 percent is 270 degrees, and backward that is 270 - 360 = -90. The angle is a 16-bit target,
  // so it is read with half.
  EXPECT_EQ(half("ring/progress-anim", at_short_to), -90);
  at(4100);
  EXPECT_EQ(half("a", at_arc_sweep), -90);
}

TEST_F(ProgressBar, TheLoadShowsTheStoredValueInItsSecondPass) {
  ASSERT_EQ(start_view(view("<svg id='bar' type='progress-bar' system-events='all' value='45'>"
                            "<rect id='progress-rect' width='10'/></svg>"
                            "<svg id='empty' type='progress-bar' system-events='all'>"
                            "<rect id='progress-rect' width='10'/></svg>")),
            0);
  EXPECT_EQ(word("bar/progress-rect", at_rect_width), percent(45));
  EXPECT_EQ(word("empty/progress-rect", at_rect_width), 10u);  // no value: nothing shown
  EXPECT_EQ(send_value(2000, "bar", 60), 0);
  // The first pass of a load leaves the parts; the second shows the value again.
  store_u32(record_of("bar") + 80, 20);
  // The word just overwritten is the bar's stored value. Changing it directly sends no event, so
  // the width follows only when a load pass shows it. The data pointer of event 35 carries the
  // pass number, 1 or 2.
  EXPECT_EQ(send_at(3000, "bar", 35, reinterpret_cast<void*>(intptr_t{1})), 0);
  EXPECT_EQ(word("bar/progress-rect", at_rect_width), percent(60));
  EXPECT_EQ(send_at(3000, "bar", 35, reinterpret_cast<void*>(intptr_t{2})), 0);
  EXPECT_EQ(word("bar/progress-rect", at_rect_width), percent(20));
}

TEST_F(ProgressBar, ABarThatIsNotAContainerIsRefused) {
  ASSERT_EQ(start_view(view("<g id='bar' type='progress-bar'><rect id='progress-rect' "
                            "width='10'/></g>")),
            0);
  // A progress bar has to be an svg element; on a g the value is refused and the part keeps its
  // width of 10.
  EXPECT_EQ(send_value(2000, "bar", 50), kplix_invalid);
  EXPECT_EQ(word("progress-rect", at_rect_width), 10u);
}

TEST_F(ProgressBar, BarsAreDrawnAtTheirShare) {
  ASSERT_EQ(start_view(view("<svg id='line' type='progress-bar' x='2' y='4' width='40' "
                            "height='6'><rect width='40' height='6' fill='gray'/>"
                            "<rect id='progress-rect' width='0' height='6' fill='lime'/></svg>"
                            "<svg id='ring' type='progress-bar' x='20' y='14' width='30' "
                            "height='30'><arc id='progress-arc' width='30' height='30' "
                            "arc-width='5' start-angle='0' sweep-angle='0' fill='red'/></svg>")),
            0);
  EXPECT_EQ(send_value(2000, "line", 45), 0);
  EXPECT_EQ(send_value(2000, "ring", 25), 0);
  const Frame f = frame();
  expect_golden(f, "progress_bars");
  // 45 % of 40 pixels: 18.
  EXPECT_TRUE(near_rgb(f, 2 + 17, 7, 0x00FF00));
  // The bar starts at x = 2, so its 18 pixels are columns 2 to 19. Column 19 must be lime and
  // column 21 gray, from the track drawn beneath.
  EXPECT_TRUE(near_rgb(f, 2 + 19, 7, 0x808080, 8));
  // A quarter turn from 12 o'clock: the upper right quarter only.
  EXPECT_TRUE(near_rgb(f, 35 + 9, 29 - 9, 0xFF0000, 40));
  // The ring's centre is (35, 29) and its band lies 10 to 15 pixels out. A point 9 across and 9 up
  // or down is about 12.7 away, inside the band, so black there means an unswept quarter.
  EXPECT_TRUE(near_rgb(f, 35 - 9, 29 - 9, 0x000000, 40));
  EXPECT_TRUE(near_rgb(f, 35 + 9, 29 + 9, 0x000000, 40));
}

}  // namespace
}  // namespace zv::plix::test
