// The page-dot scroll indicator in a running loop: how many dots a scroll position shows, how
// wide they are, where the row and the highlight stand, and what it refuses.

#include <gtest/gtest.h>

#include <string>

#include "plix/lib/plix_status.h"
#include "plix/model/numbers.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/scroll_indicator_widget.h"

namespace zv::plix::test {
namespace page_dots_test {

// Loads small SVG views holding a scroll indicator, sends it scroll records as events, and checks
// the element records that result. Each test starts a view first, then scrolls, then reads back
// display, x, width and value, so the checks cover stored layout and no drawn pixels. The at_
// constants are offsets into those element records.
constexpr uint32_t at_display = 29, at_x = 60, at_width = 68, at_value = 80;
constexpr uint8_t display_none = 0xE0, display_inline = 2;
constexpr uint32_t after_previous = 0x20000000;
const char* const dots[] = {"d1", "d2", "d3", "d4"};

std::string indicator_view(int mode) {
  // The highlight is a sibling of the row, not one of its dots, so its x is checked on its own and
  // not as part of the chain of dots.
  std::string body =
      "<svg id='root' width='400' height='48' system-events='all'>"
      "<svg id='ind' type='scroll-indicator' system-events='all' width='400' "
      "height='10' mode='" +
      std::to_string(mode) + "'><g id='row'>";
  for (const char* id : dots) {
    body += std::string("<svg id='") + id + "' type='pagination-dot' width='12' height='10'/>";
  }
  return body +
         "</g><svg id='hl' type='pagination-highlight-dot' width='12' height='10'/></svg></svg>";
}

class ScrollIndicator : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    // The base set-up has to run first, since registration uses its m_context.
    ASSERT_EQ(scroll_indicator_widget_register(m_context), 0);
  }
  int scroll(uint32_t tag, int32_t position, int32_t view_length, int32_t content_length) {
    // The casts keep the bits of a negative position, which the overscroll cases rely on. The
    // array lives on this stack frame, so the pointer is good only until send returns.
    uint32_t record[4] = {tag, static_cast<uint32_t>(position), static_cast<uint32_t>(view_length),
                          static_cast<uint32_t>(content_length)};
    return send("ind", 56, 1, unset_word, record);
  }
  uint8_t display(const char* id) { return checked_record(top(), element(id))[at_display]; }
};

TEST_F(ScrollIndicator, DotsAndHighlightFollowTheScrollRecord) {
  struct Case {
    const char* name;
    int mode;
    int32_t position;
    int32_t content;
    int shown;            // dots shown
    int32_t dot_width;    // of each shown dot
    int32_t highlight_x;  // pixels beside 50 %; 0x7FFF: hidden
  };
  constexpr int32_t hidden = 0x7FFF;
  // With a view length of 348, content of 1000 needs three pages. In mode 1 they share 348, giving
  // 116 each, and the highlight starts at -348 / 2 = -174; position 435 adds 435 * 116 / 348 =
  // 145, giving -29. In mode 2 the dots keep their 12, so the start is -18; position -20 adds
  // about -0.69, rounded to -1, giving -19.
  const Case cases[] = {
      {"three shared pages at the top", 1, 0, 1000, 3, 116, -174},
      {"half a page down", 1, 174, 1000, 3, 116, -116},
      {"a quarter into page 1", 1, 348 + 87, 1000, 3, 116, -29},
      {"one page, mode 0: nothing shown", 0, 100, 348, 0, 12, hidden},
      {"one page, mode 1: one full dot", 1, 0, 348, 1, 348, -174},
      {"own widths", 2, 174, 1000, 3, 12, -12},
      {"an overscroll rounds away from zero", 2, -20, 1000, 3, 12, -19},
      {"a small overscroll rounds to the first page", 2, -10, 1000, 3, 12, -18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(indicator_view(c.mode)), 0);
    ASSERT_EQ(scroll(0x10010, c.position, 348, c.content), 0);
    int32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(dots[i]);
      const bool shown = i < c.shown;
      EXPECT_EQ(display(dots[i]), shown ? display_inline : display_none);
      if (shown) {
        EXPECT_EQ(record_word(dots[i], at_width), make_length(c.dot_width, 0, false));
        sum += c.dot_width;
      }
      // Only the first dot carries the centring offset; the later ones are chained to the one
      // before.
      if (i > 0) {
        EXPECT_EQ(record_word(dots[i], at_x), after_previous);
      }
    }
    // Half the shown width left of the middle centres the row; with no dots shown the offset is 0.
    EXPECT_EQ(record_word("d1", at_x), make_length(-sum / 2, 50, false));
    if (c.highlight_x == hidden) {
      EXPECT_EQ(display("hl"), display_none);
    } else {
      EXPECT_EQ(display("hl"), display_inline);
      EXPECT_EQ(record_word("hl", at_x), make_length(c.highlight_x, 50, false));
      EXPECT_EQ(record_word("hl", at_width), make_length(c.dot_width, 0, false));
    }
    const uint32_t pages = c.mode == 0 && c.shown < 2 ? 0 : static_cast<uint32_t>(c.shown);
    const int32_t position = pages == 0 ? 0 : c.position;
    // The page count sits in the high half and the position in the low half. Without the mask, the
    // sign bits of -20 would overwrite the count; with it, three pages give 0x3FFEC.
    EXPECT_EQ(record_word("ind", at_value),
              pages << 16 | (static_cast<uint32_t>(position) & 0xFFFF));
    // Each case gets a fresh fixture, and the last SetUp leaves one for the framework's own
    // TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(ScrollIndicator, ASetvalueWithoutAScrollRecordChangesNothing) {
  ASSERT_EQ(start_view(indicator_view(1)), 0);
  // A valid scroll comes first so that the saved value and highlight are not those of a freshly
  // loaded view.
  ASSERT_EQ(scroll(0x10010, 174, 348, 1000), 0);
  const uint32_t value = record_word("ind", at_value);
  const uint32_t highlight = record_word("hl", at_x);
  // Only the tag makes this record bad: its content of 2000 would need six pages, so acting on it
  // would disturb the three-page state checked below.
  EXPECT_EQ(scroll(0x10011, 348, 348, 2000), kplix_invalid);
  EXPECT_EQ(send("ind", 56, 1, unset_word, nullptr), kplix_invalid);
  // A plain number is no record, whatever its value.
  EXPECT_EQ(set_value("ind", 0x10010), kplix_invalid);
  EXPECT_EQ(record_word("ind", at_value), value);
  EXPECT_EQ(record_word("hl", at_x), highlight);
  EXPECT_EQ(display("d4"), display_none);
}

TEST_F(ScrollIndicator, LoadHidesTheHighlightAndKeepsTheDotsOwnWidths) {
  ASSERT_EQ(start_view(indicator_view(1)), 0);
  EXPECT_EQ(record_word("ind", at_value), 0u);
  EXPECT_EQ(display("hl"), display_none);
  for (const char* id : dots) EXPECT_EQ(display(id), display_none);
  EXPECT_EQ(record_word("d1", at_x), make_length(0, 50, false));
  // Without a highlight a scroll record is refused after the dots are laid out.
  TearDown();
  SetUp();
  ASSERT_EQ(start_view("<svg id='root' width='400' height='48' system-events='all'>"
                       "<svg id='ind' type='scroll-indicator' system-events='all' width='400' "
                       "height='10'/></svg>"),
            0);
  EXPECT_EQ(scroll(0x10010, 0, 348, 1000), kplix_invalid);
}

}  // namespace page_dots_test
}  // namespace zv::plix::test
