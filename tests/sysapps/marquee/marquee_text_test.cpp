// The marquee text in a running loop with real fonts: when its text scrolls, how far the group
// travels at each tick, and what disabling, enabling, repeated texts and the static
// presentation do.

#include <gtest/gtest.h>

#include <string>

#include "plix/api/public_api.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/line_table.h"
#include "plix/model/numbers.h"
#include "plix/svgml/text_values.h"
#include "plix/textdraw/text_drawing.h"
#include "plix/widgets/button_fixture.h"
#include "support/plix/font_install.h"
#include "sysapps/widgets/marquee_text_widget.h"

namespace zv::plix::test {
namespace marquee_test {

// Byte offsets into an element's record. From at_data on follow the marquee's own words, as the
// tests read them: the time the current cycle started at 0, the signed travel distance at 4, the
// state at 8 and the pending-tick bit at 12.
constexpr uint32_t at_data = 104, at_display = 29, at_translate_x = 60, at_width = 68,
                   at_text_overflow = 87;
constexpr uint8_t display_none = 0xE0, display_inline = 2;
// It has 26 characters, well within the text-length of 64 that both text elements reserve; the
// copy needs the room too, since a scrolling text is written into it.
constexpr const char* long_text = "A rather long line of text";

class MarqueeText : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    // The fonts are installed under m_root, so the base SetUp comes first.
    m_fonts.start(m_root);
    ASSERT_EQ(marquee_text_widget_register(m_context), 0);
  }
  // Taken down in the reverse order: the fixture goes before the fonts its views draw with.
  void TearDown() override {
    ButtonTest::TearDown();
    m_fonts.stop();
  }
  // A marquee of the given width whose separator is 10 % of it wide.
  int start_marquee(int32_t width, const std::string& attributes = "", int data_size = 16,
                    const char* text = long_text) {
    // The copy starts out as "-", so a test can tell whether the marquee has written the text into
    // it.
    return start_view(
        "<svg id='root' width='400' height='48' system-events='all' "
        "font-family='OpenSans-Regular' font-size='24'>"
        "<svg id='m' type='marquee-text-widget' system-events='all' data-size='" +
        std::to_string(data_size) + "' width='" + std::to_string(width) + "' height='40' " +
        attributes + "><g id='group'><text id='text' text-length='64'>" + text +
        "</text><rect id='separator' width='10%' height='2'/>"
        "<text id='copy' text-length='64'>-</text></g></svg></svg>");
  }
  int32_t text_width(const std::string& text) {
    // Measures with the same graphics, font and size as the view, so the result can be compared
    // with the widget's widths to the pixel.
    return glue_text_width(static_cast<PlixGraphics*>(context_get_graphics(m_context)),
                           "OpenSans-Regular", 24, 0, 0, static_cast<int32_t>(text.size()),
                           text.c_str(), nullptr);
  }
  uint32_t word(uint32_t field) { return record_word("m", at_data + field); }
  int32_t distance() { return static_cast<int32_t>(word(4)); }
  uint32_t state() { return word(8); }
  int32_t translation() { return length_pixels(record_word("group", at_translate_x)); }
  uint8_t display(const char* id) { return checked_record(top(), element(id))[at_display]; }
  // The text element's own buffer (its events reach the marquee, which has no gettext).
  std::string text_of(const char* id) {
    const uint8_t* r = checked_record(top(), element(id));
    const auto length = static_cast<int16_t>(load_u16(r + at_text_length));
    // A negative stored length is read as an empty text.
    return std::string(reinterpret_cast<const char*>(r + text_buffer_position(r)),
                       length > 0 ? static_cast<size_t>(length) : 0);
  }
  // The text's own width, measured once on a throwaway view.
  int32_t measured(const char* text = long_text) {
    // Uses a view of its own and then rebuilds the fixture. Tests therefore call this before they
    // set the clock or start the marquee they check.
    EXPECT_EQ(start_marquee(400, "", 16, text), 0);
    const int32_t w = text_width(text);
    TearDown();
    SetUp();
    return w;
  }

  FontInstall m_fonts;
};

TEST_F(MarqueeText, OnlyATextWiderThanTheWidgetScrolls) {
  const int32_t w = measured();
  // Guards the cases below, whose widget widths are all derived from w.
  ASSERT_GT(w, 100);
  struct Case {
    const char* name;
    int32_t widget_width;
    bool scrolls;
  };
  // The comparison is strict: a text exactly as wide as the widget stays still. When it scrolls,
  // the distance is the text plus a tenth of the widget's width, rounded down: with w = 300 and a
  // widget of 299 it is -(300 + 29) = -329.
  const Case cases[] = {
      {"one pixel narrower", w - 1, true},
      {"exactly as wide", w, false},
      {"wider", w + 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock(1000);
    ASSERT_EQ(start_marquee(c.widget_width), 0);
    // The state is 26 in all three cases; whether the text scrolls shows in the distance and in
    // the display of copy and separator.
    EXPECT_EQ(state(), 26u);
    EXPECT_EQ(record_word("text", at_width), make_length(w, 0, false));
    EXPECT_EQ(display("copy"), c.scrolls ? display_inline : display_none);
    EXPECT_EQ(display("separator"), c.scrolls ? display_inline : display_none);
    if (c.scrolls) {
      // The separator's percentage counts against the widget's width.
      EXPECT_EQ(distance(), -(w + c.widget_width / 10));
      EXPECT_EQ(text_of("copy"), long_text);
      EXPECT_EQ(record_word("copy", at_width), make_length(w, 0, false));
      EXPECT_EQ(word(12) & 1, 1u);  // the first tick is pending
    } else {
      EXPECT_EQ(distance(), 0);
      EXPECT_EQ(text_of("copy"), "-");
    }
    TearDown();
    SetUp();
  }
}

TEST_F(MarqueeText, TicksMoveTheGroupAtTheSpeedAndStartOverAfterACycle) {
  const int32_t w = measured();
  clock(1000);
  // 200 pixels a second; the separator is 10 pixels.
  ASSERT_EQ(start_marquee(100, "value='200'"), 0);
  // The separator is 10% of the 100 pixel widget, so a full cycle is the text's width plus 10.
  const int32_t cycle = w + 10;
  ASSERT_EQ(distance(), -cycle);
  advance(1399);
  EXPECT_EQ(word(0), 0u);  // no tick before 400 ms
  advance(1400);
  // The view started at 1000, so the first tick is due at 1400. It records its time as the start
  // of the cycle and moves nothing yet.
  EXPECT_EQ(word(0), 1400u);
  EXPECT_EQ(translation(), 0);
  advance(1500);
  // 100 ms at 200 pixels a second make 20 pixels to the left; 110 ms make 22.
  EXPECT_EQ(translation(), -20);
  advance(1505);
  EXPECT_EQ(translation(), -20);  // ticks come every 10 ms
  advance(1510);
  EXPECT_EQ(translation(), -22);
  // The cycle ends on the first tick whose distance passes the text and the separator.
  const uint32_t end = 1400 + static_cast<uint32_t>(cycle) * 5;
  // One pixel takes 5 ms and ticks fall on multiples of 10. With a cycle of 313, end is 1400 +
  // 1565 = 2965: the tick at 2960 shows -312, and the one at 2970 would reach 314, so it starts
  // over. With an even cycle, end is itself a tick and the distance just equals the cycle, which
  // is not yet past it.
  advance(end - end % 10);
  EXPECT_LE(-translation(), cycle);
  advance(end - end % 10 + 10);
  EXPECT_EQ(translation(), 0);
  EXPECT_EQ(word(0), end - end % 10 + 10);

  // Disabled, the text stays where it is.
  advance(end - end % 10 + 60);
  const int32_t frozen = translation();
  // The new cycle began at the tick 50 ms earlier, and 50 ms at 200 pixels a second are 10 pixels.
  EXPECT_EQ(frozen, -10);
  const uint32_t t = m_host->clock;
  ASSERT_EQ(set_widget_state(top(), element("m"), 27, 0), 0);
  advance(t + 1000);
  EXPECT_EQ(translation(), frozen);
  // Enabled again, it starts over from the place it has 400 ms later.
  ASSERT_EQ(set_widget_state(top(), element("m"), 26, 0), 0);
  advance(t + 1399);
  EXPECT_EQ(translation(), frozen);
  advance(t + 1400);
  // Enabling happened at t + 1000, so the tick 400 ms later opens a new cycle and the group jumps
  // from the frozen place to 0.
  EXPECT_EQ(translation(), 0);
  EXPECT_EQ(word(0), t + 1400);
}

TEST_F(MarqueeText, ANewTextIsMeasuredAndTheSameTextChangesNothing) {
  const int32_t w = measured();
  clock(1000);
  // "Short" fits into 100 pixels, so there is nothing to scroll until the long text is set.
  ASSERT_EQ(start_marquee(100, "", 16, "Short"), 0);
  EXPECT_EQ(distance(), 0);
  ASSERT_EQ(set_widget_text(top(), element("m"), static_cast<int32_t>(unset_word), long_text), 0);
  EXPECT_EQ(text_of("text"), long_text);
  EXPECT_EQ(text_of("copy"), long_text);
  EXPECT_EQ(distance(), -(w + 10));
  advance(1600);
  const int32_t moved = translation();
  // The text was set at 1000 and the first tick came at 1400. The remaining 200 ms give 24 pixels,
  // so without a value attribute the speed is 120 pixels a second.
  EXPECT_EQ(moved, -24);
  const uint32_t start = word(0);
  // Setting the same text must not restart the cycle: both the position and the start time are
  // compared with those from before the call.
  ASSERT_EQ(set_widget_text(top(), element("m"), static_cast<int32_t>(unset_word), long_text), 0);
  EXPECT_EQ(translation(), moved);
  EXPECT_EQ(word(0), start);
  // A new text brings the group back to its start.
  ASSERT_EQ(set_widget_text(top(), element("m"), static_cast<int32_t>(unset_word), "Short"), 0);
  EXPECT_EQ(translation(), 0);
  EXPECT_EQ(distance(), 0);
  EXPECT_EQ(display("copy"), display_none);
}

TEST_F(MarqueeText, ModeOneStartsDisabled) {
  clock(1000);
  ASSERT_EQ(start_marquee(100, "mode='1'"), 0);
  EXPECT_EQ(state(), 27u);
  // The text is measured although the marquee is disabled, so the distance is there before
  // scrolling is enabled.
  EXPECT_NE(distance(), 0);
  advance(3000);
  EXPECT_EQ(translation(), 0);
  // Still 0 at 3000, long after the usual 400 ms: no cycle was ever started.
  EXPECT_EQ(word(0), 0u);
}

TEST_F(MarqueeText, TheStaticPresentationCutsTheTextAndStopsScrolling) {
  clock(1000);
  ASSERT_EQ(start_marquee(100), 0);
  const ElementOffset m = element("m");
  // The last argument selects the static presentation; the second call further down passes false
  // to leave it.
  ASSERT_EQ(marquee_text_set_text(top(), m, static_cast<int32_t>(unset_word),
                                  "Another long "
                                  "line of text",
                                  true),
            0);
  EXPECT_EQ(checked_record(top(), element("text"))[at_text_overflow], 83);  // ellipsis
  // The text is now as wide as the widget, 100 percent, instead of its own measured pixels, which
  // is what makes the ellipsis take effect.
  EXPECT_EQ(record_word("text", at_width), make_length(0, 100, false));
  EXPECT_EQ(state(), 27u);
  // In the static presentation the call still returns 0, but the state stays 27 and nothing moves.
  ASSERT_EQ(marquee_text_animate(top(), m), 0);
  EXPECT_EQ(state(), 27u);
  advance(3000);
  EXPECT_EQ(translation(), 0);

  ASSERT_EQ(marquee_text_set_text(top(), m, static_cast<int32_t>(unset_word), long_text, false), 0);
  EXPECT_EQ(checked_record(top(), element("text"))[at_text_overflow], 82);  // clip
  ASSERT_EQ(marquee_text_animate(top(), m), 0);
  EXPECT_EQ(state(), 26u);
  // The clock stood at 3000 when animate was called, so the first tick is due at 3400 and 100 ms
  // of travel remain to be seen.
  advance(3500);
  EXPECT_LT(translation(), 0);
}

TEST_F(MarqueeText, AWrongDataSizeRefusesEverythingButMovesAndItsChildren) {
  ASSERT_EQ(start_marquee(100, "", 12), 0);
  const ElementOffset m = element("m");
  struct Case {
    ElementOffset source;
    int32_t code;
    void* data;
    int expected;
  };
  // The first four codes need the marquee's data and are refused. Code 5 and an event coming from
  // a child, here the copy, go through with 0 in spite of the 12 declared bytes.
  const Case cases[] = {
      {application_endpoint, 35, reinterpret_cast<void*>(uintptr_t{2}), kplix_invalid},
      {application_endpoint, 55, reinterpret_cast<void*>(uintptr_t{26}), kplix_invalid},
      {application_endpoint, 50, nullptr, kplix_invalid},
      {application_endpoint, 10, nullptr, kplix_invalid},
      {application_endpoint, 5, nullptr, 0},
      {element("copy"), 52, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    testing::internal::CaptureStderr();
    EXPECT_EQ(marquee_text_widget_event(top(), c.source, m, 0, 0, c.code, 0, 0, c.data),
              c.expected);
    const std::string err = testing::internal::GetCapturedStderr();
    // The log on stderr and the result must agree: an assertion is written exactly when the call
    // is refused.
    EXPECT_EQ(err.find("ASSERT_Log: Type: 1") != std::string::npos, c.expected != 0) << err;
  }
  // Nothing of the data area was written.
  for (uint32_t field = 0; field < 12; field += 4) EXPECT_EQ(word(field), 0x80000000u);
}

}  // namespace marquee_test
}  // namespace zv::plix::test
