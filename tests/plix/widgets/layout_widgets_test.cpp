// The layout and container widgets in a running loop: aligned content, the horizontal spring,
// the widget container, the application widget, the popup dialog and the command bar.

#include "plix/widgets/layout_widgets.h"

#include <gtest/gtest.h>

#include <string>

#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "plix/model/schema.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/widgets/button_fixture.h"

namespace zv::plix::test {
namespace {

class LayoutTest : public ButtonTest {
 public:
  // The stored word of an attribute of an element of the top view.
  uint32_t word(const char* id, const char* attribute) {
    const uint8_t* r = checked_record(top(), element(id));
    EXPECT_NE(r, nullptr) << id;
    if (r == nullptr) return 0;
    const uint32_t at = get_attribute_offset(r, attribute_number(attribute), nullptr);
    EXPECT_NE(at, 0x80000000u) << id << " " << attribute;
    return at == 0x80000000u ? 0 : record_word(id, at);
  }
  int32_t pixels(const char* id, const char* attribute) {
    return length_pixels(word(id, attribute));
  }
  // The translation of a group, word 0 and 1 of its transform.
  std::pair<int32_t, int32_t> translation(const char* id) {
    const uint8_t* r = checked_record(top(), element(id));
    const uint32_t at = get_attribute_offset(r, attribute_number("transform"), nullptr);
    return {length_pixels(record_word(id, at)), length_pixels(record_word(id, at + 4))};
  }
};

// Content: a rect (10, 5)-(30, 15), a group translated to (35, 15) holding a 10 × 10 rect, a
// line inside the rect's box and a rect inside a link; the box's content bounds are therefore
// (10, 5) and 35 × 20. A hidden rect is neither measured nor moved.
std::string aligned_view(const std::string& value) {
  return "<svg id='root' width='64' height='48' system-events='all'>"
         "<svg id='box' type='aligned-content' system-events='all' x='0' y='0' width='60'"
         " height='40'" +
         value +
         ">"
         "<rect id='r' x='10' y='5' width='20' height='10'/>"
         "<g id='grp' transform='translate(35,15)'><rect width='10' height='10'/></g>"
         "<line id='l' x1='12' y1='6' x2='20' y2='8'/>"
         "<a><rect id='in-a' x='12' y='6' width='2' height='2'/></a>"
         "<rect id='hidden' x='50' y='30' width='2' height='2' display='none'/>"
         "</svg></svg>";
}

class AlignedContent : public LayoutTest {
 protected:
  void expect_shifted(int32_t dx, int32_t dy) {
    EXPECT_EQ(pixels("r", "x"), 10 + dx);
    EXPECT_EQ(pixels("r", "y"), 5 + dy);
    EXPECT_EQ(translation("grp"), std::make_pair(35 + dx, 15 + dy));
    EXPECT_EQ(pixels("l", "x1"), 12 + dx);
    EXPECT_EQ(pixels("l", "x2"), 20 + dx);
    EXPECT_EQ(pixels("l", "y1"), 6 + dy);
    EXPECT_EQ(pixels("l", "y2"), 8 + dy);
    EXPECT_EQ(pixels("in-a", "x"), 12 + dx);
    EXPECT_EQ(pixels("hidden", "x"), 50);
    EXPECT_EQ(pixels("hidden", "y"), 30);
  }
};

TEST_F(AlignedContent, TheCodesDigitsAlignEachDirectionAtLoad) {
  struct Case {
    const char* value;
    int32_t dx;
    int32_t dy;
  };
  const Case cases[] = {
      // Start in both directions: the content box moves to (0, 0).
      {" value='22'", -10, -5},
      // Unset is 22.
      {"", -10, -5},
      // Centred: (60 - 35) / 2 - 10 = 2.5 rounds away from zero; (40 - 20) / 2 - 5 = 5.
      {" value='11'", 3, 5},
      // End: 60 - (35 + 10) and 40 - (20 + 5).
      {" value='33'", 15, 15},
      // Centre horizontally, end vertically.
      {" value='31'", 3, 15},
      {" value='2'", -10, 0},
      {" value='0'", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(start_view(aligned_view(c.value)), 0);
    expect_shifted(c.dx, c.dy);
    TearDown();
    SetUp();
  }
}

TEST_F(AlignedContent, SetValueTakesOnlyNewValidCodes) {
  ASSERT_EQ(start_view(aligned_view(" value='22'")), 0);
  struct Step {
    int32_t code;
    int32_t stored;
    int32_t dx;
    int32_t dy;
  };
  const Step steps[] = {
      {14, 22, -10, -5},                    // not a code
      {40, 22, -10, -5},                    // not a code
      {-1, 22, -10, -5}, {33, 33, 15, 15},  // content now (25, 20)-(60, 40)
      {33, 33, 15, 15},                     // the same code: nothing again
      {0, 0, 15, 15},                       // alignment off
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    EXPECT_EQ(set_value("box", s.code), 0);
    EXPECT_EQ(value_of("box"), s.stored);
    expect_shifted(s.dx, s.dy);
  }
  // With alignment off, a new size from outside moves nothing.
  EXPECT_EQ(send("box", 54, unset_word, unset_word, kplix_data_unset), 0);
  expect_shifted(15, 15);
}

TEST_F(AlignedContent, AChangeInsideReAligns) {
  ASSERT_EQ(start_view(aligned_view(" value='22'")), 0);
  // The rect widens to the left by moving: the content box starts at -6 now.
  const uint8_t* r = checked_record(top(), element("r"));
  const uint32_t x_at = get_attribute_offset(r, attribute_number("x"), nullptr);
  const uint32_t moved = make_length(-6, 0, false);
  std::memcpy(checked_record(top(), element("r")) + x_at, &moved, 4);
  EXPECT_EQ(send_event(top(), element("r"), element("box"), 0, 0, 52, unset_word, unset_word,
                       kplix_data_unset),
            0);
  EXPECT_EQ(pixels("r", "x"), 0);
  EXPECT_EQ(translation("grp").first, 35 - 10 + 6);
}

TEST_F(AlignedContent, OnlyContainersAlign) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48'><rect id='r' width='5'"
                       " height='5'/></svg>"),
            0);
  EXPECT_EQ(aligned_content_event(top(), application_endpoint, element("r"), 0, 0, 56, 0, 0,
                                  reinterpret_cast<void*>(intptr_t{11})),
            kplix_invalid);
}

class HorizontalSpring : public LayoutTest {};

// A row of a 40-pixel icon, the spring and a 30 percent label inside a plain group (entered).
std::string row_view(bool row_takes_events) {
  return std::string(
             "<svg id='root' width='200' height='48'>"
             "<symbol id='none'/>"
             "<svg id='row' x='0' y='0' width='200' height='20'") +
         (row_takes_events ? " system-events='all'" : "") +
         ">"
         "<svg id='icon' x='0' width='40' height='20' system-events='all'>"
         "<rect width='5' height='5' system-events='all'/></svg>"
         "<use id='spring' href='#none' type='horizontal-spring' system-events='all'/>"
         "<g><svg id='label' x='5' width='30%' height='20' system-events='all'/></g>"
         "</svg></svg>";
}

TEST_F(HorizontalSpring, FillsTheRestOfItsRow) {
  struct Case {
    bool row;
    uint32_t width;
    uint32_t x;
  };
  const Case cases[] = {
      // 100 - 30 percent, minus 40 pixels, from the icon's right edge.
      {true, make_length(-40, 70, false), make_length(40, 0, false)},
      // No row: the whole width; the unset x became 0.
      {false, make_length(0, 100, false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_EQ(start_view(row_view(c.row)), 0);
    EXPECT_EQ(word("spring", "width"), c.width);
    EXPECT_EQ(word("spring", "x"), c.x);
    EXPECT_EQ(word("spring", "y"), 0u);
    TearDown();
    SetUp();
  }
}

TEST_F(HorizontalSpring, RowPositionsAddPixelsAndPercentsApart) {
  ASSERT_EQ(start_view(row_view(true)), 0);
  uint32_t x = 0x12345678;
  // The label's predecessor is the spring: 40 px + (70 % - 40 px).
  EXPECT_EQ(row_position_after_previous(top(), element("label"), &x), 0);
  EXPECT_EQ(x, make_length(0, 70, false));
  // Nothing before the icon: x untouched.
  x = 0x12345678;
  EXPECT_EQ(row_position_after_previous(top(), element("icon"), &x), 2);
  EXPECT_EQ(x, 0x12345678u);
  EXPECT_EQ(row_position_after_previous(top(), top()->end + 8, &x), kplix_invalid);
}

TEST_F(HorizontalSpring, OnlyAUseElementIsASpring) {
  ASSERT_EQ(start_view(row_view(true)), 0);
  EXPECT_EQ(horizontal_spring_event(top(), system_endpoint, element("icon"), 0, 0, 35, 0, 0,
                                    kplix_data_unset),
            kplix_invalid);
  EXPECT_EQ(word("icon", "width"), make_length(40, 0, false));
}

class Containers : public LayoutTest {};

constexpr const char* container_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='wc' type='widget-container' system-events='all'>"
    "<svg id='outer' type='default-widget' system-events='all'>"
    "<svg id='inner' type='default-widget' system-events='all'/></svg>"
    "<g><svg id='deep' type='default-widget' system-events='all'/></g>"
    "<defs><svg id='kept' type='default-widget' system-events='all'/></defs>"
    "</svg>"
    "<svg id='bar' type='command-bar' system-events='all'/>"
    "<svg id='aw' type='application-widget' system-events='all' width='20' height='20'>"
    "<rect id='face' width='20' height='20'/></svg>"
    "</svg>";

TEST_F(Containers, AWidgetContainerPassesSystemEventsToItsOutermostWidgets) {
  ASSERT_EQ(start_view(container_view), 0);
  m_events.clear();
  EXPECT_EQ(send("wc", 17, 0, 0, nullptr), 0);
  // Each one that took it announces it; the container passes that on upward.
  EXPECT_EQ(m_events, (Lines{"17@outer 0", "17@deep 0"}));
  m_events.clear();
  EXPECT_EQ(send("wc", 6, 1, 1, reinterpret_cast<void*>(intptr_t{1})), kplix_invalid);
  EXPECT_EQ(send("wc", 52, unset_word, unset_word, kplix_data_unset), 0);
  EXPECT_TRUE(m_events.empty()) << testing::PrintToString(m_events);
  EXPECT_EQ(
      widget_container_event(top(), application_endpoint, element("face"), 0, 0, 17, 0, 0, nullptr),
      kplix_invalid);
}

TEST_F(Containers, TheCommandBarIsTheDefaultWidget) {
  ASSERT_EQ(start_view(container_view), 0);
  m_events.clear();
  EXPECT_EQ(send("bar", 55, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{21})), 0);
  EXPECT_EQ(m_events, (Lines{"55@bar 21"}));
}

TEST_F(Containers, AnApplicationWidgetHandsEveryEventToTheApplication) {
  ASSERT_EQ(start_view(container_view), 0);
  m_log.clear();
  tap(1000, 5, 5);
  EXPECT_EQ(m_log, (Lines{"8@aw", "6@aw 1", "7@aw 1", "10@aw"}));
  // The application's answer is the widget's.
  m_on_event = [](svgml*, ElementOffset, int32_t code, void*) { return code == 10 ? 7 : -1; };
  EXPECT_EQ(send("aw", 10, 5, 5, kplix_data_unset), 7);
}

class PopupDialog : public LayoutTest {};

constexpr const char* dialog_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='dlg' type='popup-dialog' system-events='all' focusable='true' width='40'"
    " height='40'><rect width='40' height='40'/></svg>"
    "<rect id='other' x='50' width='9' height='9' focusable='true'/></svg>";

TEST_F(PopupDialog, TakesTheFocusAndKeepsEveryKeyButTabBacktabAndSelect) {
  struct Case {
    uint32_t code;
    uintptr_t modifiers;
    Lines reaching_the_application;
  };
  const Case cases[] = {
      {'a', 0, {"2@APP 61"}},
      {0x0D, 0, {"2@APP D"}},
      {'\t', 0, {"2@APP 9", "4@APP 9"}},
      {0x29, 0x1, {"2@APP 1029", "4@APP 1029"}},  // shift: backtab
      {' ', 0, {"2@APP 20", "4@APP 20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(start_view(dialog_view), 0);
    EXPECT_EQ(focused(), element("dlg"));
    m_events.clear();
    key(1000, true, c.code, c.modifiers);
    EXPECT_EQ(m_events, c.reaching_the_application);
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace zv::plix::test
