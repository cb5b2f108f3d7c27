// The text widgets in a running loop with real fonts: dynamic text widening, the dynamic
// textarea expanding and collapsing, time text spreading a duration over its parts, date text
// formatting and refreshing, mixed text stacking blocks and shrinking their fonts.

#include "plix/widgets/text_widgets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "plix/api/public_api.h"
#include "plix/geometry/element_geometry.h"
#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "support/plix/clock_fixture.h"
#include "support/plix/font_install.h"

namespace zv::plix::test {
namespace {

using Lines = std::vector<std::string>;

// Fixture for the text widgets. A test builds a view with start_body, drives a widget by event
// number through send, then reads the result from the shown text, from words of the element
// records, or from m_log, which holds the events that came up from the view. Tests that run
// several cases call TearDown and SetUp themselves between cases.
class TextWidgets : public ClockTest {
 protected:
  // The base fixture goes first because m_root, which the fonts are started with, is inherited
  // from it.
  void SetUp() override {
    ClockTest::SetUp();
    m_fonts.start(m_root);
  }
  // This is not the reverse of SetUp: the base is torn down while the fonts are still installed,
  // and only then are they stopped.
  void TearDown() override {
    ClockTest::TearDown();
    m_fonts.stop();
  }
  // Wraps the body in a 64 by 48 root that sets the font, so a text without font attributes of its
  // own has one to inherit. The body goes in unescaped and must be well-formed markup. Gives
  // start_view's result, 0 on success.
  int start_body(const std::string& body) {
    return start_view("<svg id='root' width='64' height='48' font-family='OpenSans-Regular' "
                      "font-size='12'>" +
                      body + "</svg>");
  }
  // The offset is in bytes into the element's record. For the svg elements here 64 is y, 68 the
  // width and 72 the height; for an animate element 88 is the value it is heading for.
  int32_t pixels_at(const char* id, uint32_t offset) {
    return length_pixels(word_at(id, offset));
  }
  // A match must start at position 0, so this is a starts-with test. Whatever follows the prefix
  // is ignored, so an id that merely begins with the given one would count as well.
  int count_prefix(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : m_log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  FontInstall m_fonts;
};

// ---- time-text ----

TEST_F(TextWidgets, TimeTextSpreadsADurationOverItsParts) {
  // The value is in milliseconds, and shown maps an element id to the text expected in it. The
  // parts are held as a bare pointer, so a string built at run time has to outlive the table.
  struct Case {
    const char* parts;
    int32_t value;
    std::map<std::string, std::string> shown;
  };
  // The inner texts all share the id 'text', so the checks go by the outer id. The eight dots are
  // what stays visible when the widget leaves a part alone, as the sign parts expect for a value
  // of zero.
  const auto part = [](const char* id) {
    return std::string("<svg id='") + id + "'><text id='text'>........</text></svg>";
  };
  // These strings are named locals because the cases keep only their c_str() pointers; a temporary
  // would be gone before the loop reads it.
  const std::string clock_parts = part("hour-text") + part("minute-text") + part("second-text");
  const std::string digits = part("hour-text-hundreds") + part("hour-text-tens") +
                             part("hour-text-ones") + part("minute-text-tens") +
                             part("minute-text-ones") + part("second-text-tens") +
                             part("second-text-ones");
  const std::string signs = part("elapsed-time") + part("sign") + part("minus-sign");
  const std::string fine = part("second-text") + part("decisecond-text") +
                           part("centisecond-text") + part("millisecond-text") +
                           part("centisecond-text-tens") + part("centisecond-text-ones") +
                           part("millisecond-text-hundreds") + part("millisecond-text-tens") +
                           part("millisecond-text-ones");
  // 3725000 is 3600000 + 2 * 60000 + 5 * 1000, so 1, 02 and 05; twelve more hours give the digits
  // 0, 1, 3 for the hour. 61234 has no minute part to take the 60 seconds, yet second-text shows 1
  // and not 61: a part shows its own place in the clock, not the whole remainder. The last 234 ms
  // read as 2, 23 or 234 by the unit.
  const Case cases[] = {
      {clock_parts.c_str(), 3725000, {{"hour-text", "1"}, {"minute-text", "02"}, {"second-text", "05"}}},
      {digits.c_str(), 3725000 + 12 * 3600000,
       {{"hour-text-hundreds", "0"}, {"hour-text-tens", "1"}, {"hour-text-ones", "3"},
        {"minute-text-tens", "0"}, {"minute-text-ones", "2"}, {"second-text-tens", "0"},
        {"second-text-ones", "5"}}},
      // The sign shows once, on the largest unit, which is not padded.
      {"<svg id='minute-text'><text id='text'>....</text></svg>"
       "<text id='second-text'>....</text>",
       -65000, {{"minute-text", "-1"}, {"second-text", "05"}}},
      {signs.c_str(), 3725000, {{"elapsed-time", "1:02:05"}, {"sign", "+"}, {"minus-sign", "........"}}},
      {signs.c_str(), -65000, {{"elapsed-time", "-1:05"}, {"sign", "-"}, {"minus-sign", "-"}}},
      {signs.c_str(), 0, {{"elapsed-time", "0:00"}, {"sign", "........"}, {"minus-sign", "........"}}},
      {"<svg id='second-text'><text id='text'>..</text></svg>"
       "<svg id='millisecond-text'><text id='text'>...</text></svg>",
       1005, {{"second-text", "1"}, {"millisecond-text", "005"}}},
      {fine.c_str(), 61234,
       {{"second-text", "1"}, {"decisecond-text", "2"}, {"centisecond-text", "23"},
        {"millisecond-text", "234"}, {"centisecond-text-tens", "2"},
        {"centisecond-text-ones", "3"}, {"millisecond-text-hundreds", "2"},
        {"millisecond-text-tens", "3"}, {"millisecond-text-ones", "4"}}},
      // A hidden part does not lead, but still shows its unit.
      {"<svg id='minute-text' display='none'><text id='text'>....</text></svg>"
       "<svg id='second-text'><text id='text'>....</text></svg>",
       125000, {{"minute-text", "02"}, {"second-text", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parts) + " = " + std::to_string(c.value));
    ASSERT_EQ(start_body(std::string("<svg id='d' type='time-text' system-events='all'>") +
                         c.parts + "</svg>"),
              0);
    // Event 56 sets the value, which travels in the data argument; both coordinates stay unset.
    EXPECT_EQ(send("d", 56, unset_value, unset_value, data_word(c.value)), 0);
    for (const auto& [id, text_shown] : c.shown) EXPECT_EQ(text(id.c_str()), text_shown) << id;
    // A fresh fixture for each case keeps the ids and texts of one view out of the next. The SetUp
    // after the last case leaves something for gtest's own TearDown to take down.
    TearDown();
    SetUp();
  }
}

TEST_F(TextWidgets, TimeTextShowsItsValueOnLoadAndPassesPartsEventsUp) {
  ASSERT_EQ(start_body("<svg id='d' type='time-text' system-events='all' value='3725000'>"
                       "<svg id='elapsed-time'><text id='text'>........</text></svg></svg>"
                       "<svg id='none' type='time-text' system-events='all'>"
                       "<svg id='second-text'><text id='text'>....</text></svg></svg>"),
            0);
  EXPECT_EQ(text("elapsed-time"), "1:02:05");
  EXPECT_EQ(text("second-text"), "....");  // unset value: nothing shown
  m_log.clear();
  // The event is sent to the widget with its part as the source. The single log line still names
  // the part, so the widget hands the event up with the source unchanged.
  EXPECT_EQ(send_event(top(), element("elapsed-time"), element("d"), 0, 0, 17, unset_value,
                       unset_value, nullptr),
            0);
  EXPECT_EQ(m_log, (Lines{"17@elapsed-time"}));
  // Called directly on a text element, which has no time parts, the handler must refuse instead of
  // treating it as a widget.
  EXPECT_EQ(time_text_event(top(), application_endpoint, element("text"), 0, 0, 56, 0, 0,
                            nullptr),
            kplix_invalid);
}

// ---- date-text ----

constexpr const char* date_face =
    "<svg id='date' type='date-text' system-events='all' %s>"
    "<text id='format'>%%Y-%%m-%%d %%H:%%M</text><text id='text'>....................</text>"
    "</svg>";

// The face is itself a printf format: each doubled percent sign comes out single, leaving %Y-%m-%d
// %H:%M for the widget. Attributes go in as an argument, so a percent sign in them is not
// interpreted. Markup beyond 511 characters would be cut off.
std::string date_markup(const char* attributes) {
  char markup[512];
  std::snprintf(markup, sizeof markup, date_face, attributes);
  return markup;
}

TEST_F(TextWidgets, ALiveDateTextShowsLocalTimeAndRefreshesAfterEachMinute) {
  // In a POSIX zone string the sign is reversed: XST-2 is two hours ahead of UTC, so 22:59 UTC
  // shows as 00:59 on the next day.
  pin_tz("XST-2");
  wall(utc(22, 59, 20));
  clock(1250);
  ASSERT_EQ(start_body(date_markup("")), 0);
  EXPECT_EQ(text("date"), "2026-03-06 00:59");
  // The refresh is aimed half a second past the next minute. 20 seconds of the minute are gone,
  // and 250 is the millisecond part of the clock (1250), so the wait is 60500 - 20000 - 250 =
  // 40250 and the timer is due at 41500.
  EXPECT_EQ(timer_due("date"), 1250 + 60500 - 20000 - 250);
  // The wall time is moved by hand and must be set before the clock reaches the timer, since the
  // refresh reads it.
  wall(utc(23, 0, 0));
  at(1250 + 40250);
  EXPECT_EQ(text("date"), "2026-03-06 01:00");
  // Now no seconds are gone and the clock's millisecond part is 500, so the next refresh comes
  // exactly 60000 ms later, at 101500.
  EXPECT_EQ(timer_due("date"), 41500 + 60500 - 500);
}

TEST_F(TextWidgets, ADateTextWithAValueShowsThatUtcTimeAndStaysStill) {
  struct Case {
    std::string markup;
    const char* shown;
  };
  // Values are seconds since 1970: 1772668800 is 20517 whole days, hence midnight. With the zone
  // two hours ahead, a local reading of 0 would show 02:00. A missing format and an empty one both
  // give two dashes.
  const Case cases[] = {
      {date_markup("value='0'"), "1970-01-01 00:00"},
      {date_markup("value='1772668800'"), "2026-03-05 00:00"},
      {"<svg id='date' type='date-text' system-events='all' value='0'>"
       "<text id='text'>....</text></svg>",
       "--"},
      {"<svg id='date' type='date-text' system-events='all' value='0'>"
       "<text id='format'></text><text id='text'>....</text></svg>",
       "--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    pin_tz("XST-2");
    wall(utc(12, 0, 0));
    ASSERT_EQ(start_body(c.markup), 0);
    EXPECT_EQ(text("date"), c.shown);
    // Here -1 stands for no pending timer: a fixed time has nothing to refresh.
    EXPECT_EQ(timer_due("date"), -1);
    TearDown();
    SetUp();
  }
}

TEST_F(TextWidgets, DateTextFollowsSetValueAndAChangedFormat) {
  ASSERT_EQ(start_body(date_markup("value='0'")), 0);
  // One day and one hour in seconds, so the second of January at 01:00.
  EXPECT_EQ(send("date", 56, unset_value, unset_value, data_word(86400 + 3600)), 0);
  EXPECT_EQ(text("date"), "1970-01-02 01:00");
  // Changing the format child alone redraws the date from the value set above; no new value is
  // sent.
  EXPECT_EQ(set_text_content(top(), element("format"), static_cast<int32_t>(0x80000000u),
                             "%d/%m"),
            0);
  EXPECT_EQ(text("date"), "02/01");
  EXPECT_EQ(timer_due("date"), -1);
}

// ---- dynamic-text ----

TEST_F(TextWidgets, DynamicTextWidensToItsTextAndTellsItsParentOnce) {
  ASSERT_EQ(start_body("<svg id='label' type='dynamic-text' system-events='all' width='5' "
                       "height='20'><text id='text'>........................</text></svg>"),
            0);
  // The width attribute is only 5, so a match with the measured text shows that the widget widened
  // itself on load.
  const int32_t loaded = pixels_at("label", 68);
  int32_t measured = 0;
  ASSERT_EQ(measure_text_element(top(), element("text"), &measured, nullptr, nullptr, nullptr,
                                 nullptr),
            0);
  EXPECT_EQ(loaded, measured);
  // Loading may already have logged a size change; clearing leaves only those caused by the new
  // text.
  m_log.clear();
  const std::string wide = "Wednesday afternoon";
  // Event 58 carries the text in data and its length in the first coordinate. The cast is needed
  // because data is a pointer to non-const.
  EXPECT_EQ(send("label", 58, static_cast<intptr_t>(wide.size()), unset_value,
                 const_cast<char*>(wide.c_str())),
            0);
  ASSERT_EQ(measure_text_element(top(), element("text"), &measured, nullptr, nullptr, nullptr,
                                 nullptr),
            0);
  EXPECT_EQ(pixels_at("label", 68), measured);
  EXPECT_NE(measured, loaded);
  EXPECT_EQ(count_prefix("54@label"), 1) << testing::PrintToString(m_log);
  // The same text again leaves the width as it is, so the count of 54 events must stay at one.
  EXPECT_EQ(send("label", 58, static_cast<intptr_t>(wide.size()), unset_value,
                 const_cast<char*>(wide.c_str())),
            0);
  EXPECT_EQ(count_prefix("54@label"), 1) << testing::PrintToString(m_log);
  EXPECT_EQ(dynamic_text_event(top(), application_endpoint, element("root"), 0, 0, 58, 0, 0,
                               nullptr),
            kplix_invalid);  // no text child
}

// ---- dynamic-textarea ----

class DynamicTextarea : public TextWidgets {
 protected:
  // Measures the text for a given row limit, as the reference the widget's height is compared
  // with. The limit 0x8000, which is -32768 as an int16_t, means all rows.
  int32_t rows_height(int16_t rows) {
    int32_t w = 0, h = 0, bytes = 0;
    EXPECT_EQ(measure_text_area(top(), element("text"), &w, &h, &bytes, 0x7FFFFFFF, rows), 0);
    return h;
  }
  int32_t height() { return pixels_at("area", 72); }
  // The row limit is the low half of the word; read unsigned, the all-rows mark compares as
  // 0x8000.
  uint16_t rows() { return static_cast<uint16_t>(word_at("text", 92) & 0xFFFF); }
  // Six hard line breaks' worth of text make limits of two, three and all rows give different
  // heights. The children go after the text area, which is where the tests put animations.
  static std::string area(const char* attributes, const char* children = "") {
    return std::string("<svg id='area' type='dynamic-textarea' system-events='all' width='60' ") +
           attributes + "><textArea id='text' width='60'>one\ntwo\nthree\nfour\nfive\nsix"
                        "</textArea>" +
           children + "</svg>";
  }
};

TEST_F(DynamicTextarea, ClicksExpandToAllRowsAndCollapseToTheValue) {
  ASSERT_EQ(start_body(area("value='2'")), 0);
  const int32_t two = rows_height(2), three = rows_height(3), all = rows_height(static_cast<int16_t>(0x8000));
  // If two of these heights were equal, the later checks could not tell the states apart, so the
  // test stops here.
  ASSERT_LT(two, three);
  ASSERT_LT(three, all);
  EXPECT_EQ(height(), two);
  EXPECT_EQ(rows(), 2u);
  m_log.clear();
  // Event 10 is the click, which toggles: the first expands and the parent hears 24, the second
  // collapses and it hears 25.
  EXPECT_EQ(send("area", 10, 0, 0, nullptr), 0);
  EXPECT_EQ(rows(), 0x8000u);
  EXPECT_EQ(height(), all);
  EXPECT_EQ(send("area", 10, 0, 0, nullptr), 0);
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(height(), two);
  EXPECT_EQ(count_prefix("24@area"), 1);
  EXPECT_EQ(count_prefix("25@area"), 1);
  // setvalue while collapsed collapses to the new count.
  EXPECT_EQ(send("area", 56, unset_value, unset_value, data_word(3)), 0);
  EXPECT_EQ(rows(), 3u);
  EXPECT_EQ(height(), three);
  int32_t value = 0;
  // Event 57 reads the value back through the data pointer, which must point to an int32_t.
  EXPECT_EQ(send("area", 57, 0, 0, &value), 0);
  EXPECT_EQ(value, 3);
}

TEST_F(DynamicTextarea, AnExpandAnimationIsAimedAtTheFullHeight) {
  ASSERT_EQ(start_body(area("value='2'", "<animate id='expand' attributeName='height' "
                                         "begin='expand' dur='100ms'/>")),
            0);
  const int32_t all = rows_height(static_cast<int16_t>(0x8000));
  EXPECT_EQ(send("area", 10, 0, 0, nullptr), 0);
  // With an expand animation the full height is written as the animation's target, and the row
  // limit is lifted at once, before the animation has run.
  EXPECT_EQ(length_pixels(word_at("expand", 88)), all);
  EXPECT_EQ(rows(), 0x8000u);
}

TEST_F(DynamicTextarea, StatesExpandAndCollapseWithoutTheDefaultBehaviour) {
  ASSERT_EQ(start_body(area("value='2'")), 0);
  const int32_t two = rows_height(2), all = rows_height(static_cast<int16_t>(0x8000));
  m_log.clear();
  // Event 55 carries the new state in data: 24 expands and 25 collapses, with the same rows and
  // heights as a click.
  EXPECT_EQ(send("area", 55, unset_value, unset_value, data_word(24)), 0);
  EXPECT_EQ(rows(), 0x8000u);
  EXPECT_EQ(height(), all);
  EXPECT_EQ(send("area", 55, unset_value, unset_value, data_word(25)), 0);
  EXPECT_EQ(rows(), 2u);
  EXPECT_EQ(height(), two);
  // The parent heard of each change, but the state itself was not passed on.
  EXPECT_EQ(count_prefix("24@area"), 1);
  EXPECT_EQ(count_prefix("25@area"), 1);
  EXPECT_EQ(count_prefix("55@area"), 0);
}

TEST_F(DynamicTextarea, TheEndOfACollapseAnimationSettlesTheRows) {
  ASSERT_EQ(start_body(area("value='2'", "<animate id='collapse' attributeName='height' "
                                         "begin='collapse' dur='100ms'/>")),
            0);
  const int32_t two = rows_height(2);
  EXPECT_EQ(send("area", 10, 0, 0, nullptr), 0);  // expands
  // There is no expand animation here, so the first click took effect directly. This one only aims
  // the collapse animation at the two-row height; the row limit has to wait, or lines would vanish
  // before the area has shrunk.
  EXPECT_EQ(send("area", 10, 0, 0, nullptr), 0);  // collapses, animated
  EXPECT_EQ(length_pixels(word_at("collapse", 88)), two);
  EXPECT_EQ(rows(), 0x8000u);  // expanded until the animation ends
  m_log.clear();
  // The end of the animation is delivered by hand as event 43 with the animation as its source, so
  // the clock need not advance.
  EXPECT_EQ(send_event(top(), element("collapse"), element("area"), 0, 0, 43, unset_value,
                       unset_value, nullptr),
            0);
  EXPECT_EQ(rows(), 2u);
  // The target is reset as well, so the two-row height does not stay behind in the animation.
  EXPECT_EQ(word_at("collapse", 88), 0x80000000u);
  EXPECT_EQ(height(), two);
  EXPECT_GE(count_prefix("54@area"), 1) << testing::PrintToString(m_log);
}

TEST_F(DynamicTextarea, WithoutAValueClicksOnlyRemeasure) {
  ASSERT_EQ(start_body(area("")), 0);
  const int32_t all = rows_height(static_cast<int16_t>(0x8000));
  // With no value there is no row count to collapse to: the area starts with all rows, and a click
  // changes neither rows nor height.
  EXPECT_EQ(height(), all);
  EXPECT_EQ(send("area", 10, 0, 0, nullptr), 0);
  EXPECT_EQ(rows(), 0x8000u);
  EXPECT_EQ(height(), all);
  EXPECT_EQ(dynamic_textarea_event(top(), application_endpoint, element("root"), 0, 0, 10, 0,
                                   0, nullptr),
            kplix_invalid);
}

// ---- mixed-text ----

TEST_F(TextWidgets, MixedTextShrinksFontsThenGrowsToItsBlocks) {
  // The handler is registered before the view starts, so that it is there when the widget loads.
  ASSERT_EQ(register_mixed_text_widget(m_context), 0);
  EXPECT_EQ(register_mixed_text_widget(m_context), 0);  // the same handler again
  ASSERT_EQ(start_body("<svg id='stack' type='mixed-text' system-events='all' width='60'>"
                       "<var id='min-height' value='100'/><var id='dfs_body' value='3088'/>"
                       "<svg id='head' height='40'/>"
                       "<svg id='body' height='80'><text id='text'>body</text></svg>"
                       "</svg>"),
            0);
  // The value of dfs_body applies to the text in the block 'body': the low byte of 0x0C10 is the
  // font size, 16, and the next byte the line increment, 12. The blocks need 40 + 80 = 120, more
  // than min-height, so the fonts are reduced. The block heights are fixed, so the stack still has
  // to grow to 120, with body starting where head ends, at 40.
  EXPECT_EQ(static_cast<int16_t>(word_at("text", 50) & 0xFFFF), 16);  // 0x0C10
  EXPECT_EQ(static_cast<int16_t>(word_at("text", 56) & 0xFFFF), 12);
  EXPECT_EQ(pixels_at("stack", 72), 120);
  EXPECT_EQ(pixels_at("head", 64), 0);
  EXPECT_EQ(pixels_at("body", 64), 40);
}

TEST_F(TextWidgets, MixedTextRestoresItsFontsOnLoad) {
  ASSERT_EQ(register_mixed_text_widget(m_context), 0);
  // The single block fits in the height of 100, and the font goes from 16 to the 24 given by
  // ufs_body. ufs_none names no block in this view and must not stop the load.
  ASSERT_EQ(start_body("<svg id='stack' type='mixed-text' system-events='all' height='100'>"
                       "<var id='ufs_body' value='24'/><var id='ufs_none' value='0'/>"
                       "<svg id='body' height='30'><text id='text' font-size='16'>body</text>"
                       "</svg></svg>"),
            0);
  EXPECT_EQ(static_cast<int16_t>(word_at("text", 50) & 0xFFFF), 24);
  // No second byte: the line increment is left as it was.
  EXPECT_EQ(word_at("text", 56) & 0xFFFF, 0x8000u);
}

TEST_F(TextWidgets, MixedTextAlignsItsBlocks) {
  struct Case {
    const char* value;
    int32_t head_y;
  };
  // Head takes 20 and body 40 percent of 100, so 40 of the 100 pixels are free. Without a value
  // the blocks start at the top, 1 puts half the free space above them (20) and 2 all of it (40).
  // The block inside the g and the hidden one are not counted; either would change these
  // positions.
  for (const Case c : {Case{"", 0}, Case{"value='1'", 20}, Case{"value='2'", 40}}) {
    SCOPED_TRACE(c.value);
    // Each case registers again, because SetUp has renewed the fixture since the last one.
    ASSERT_EQ(register_mixed_text_widget(m_context), 0);
    ASSERT_EQ(start_body(std::string("<svg id='stack' type='mixed-text' system-events='all' "
                                     "height='100' ") +
                         c.value +
                         "><svg id='head' height='20'/><g><svg id='inner' height='50'/></g>"
                         "<svg id='gone' height='30' display='none'/>"
                         "<svg id='body' height='40%'/></svg>"),
              0);
    EXPECT_EQ(pixels_at("head", 64), c.head_y);
    EXPECT_EQ(pixels_at("body", 64), c.head_y + 20);
    EXPECT_EQ(pixels_at("stack", 72), 100);
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace zv::plix::test
