// The tap button in a running loop, driven by scripted touches: a tap presses it, a drag of
// more than 20 pixels does not, and the drag's mark lasts until the next press.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plix/lib/plix_status.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/tap_button_widget.h"

namespace zv::plix::test {
namespace {

using Script = std::function<void(ButtonTest&)>;

// The declared data size is a parameter so that a test can load a button whose record has the
// wrong size. The button covers the whole 64 by 48 root, so the scripted touches start on it.
std::string tap_view(int data_size) {
  return "<svg id='root' width='64' height='48' system-events='all'>"
         "<svg id='tap' type='tap-button' system-events='all' data-size='" +
         std::to_string(data_size) +
         "' width='64' height='48'><rect width='64' height='48' fill='red'/></svg></svg>";
}

class TapButton : public ButtonTest {
 protected:
  // Registration goes into m_context, so it is repeated for each fresh fixture and must come
  // before a test loads markup with type='tap-button'.
  void SetUp() override {
    ButtonTest::SetUp();
    ASSERT_EQ(tap_button_widget_register(m_context), 0);
  }
};

TEST_F(TapButton, ADragOfMoreThanTwentyPixelsIsNoTap) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
  };
  // The limit is checked on both sides: 30 - 10 = 20 pixels still gives the "17@tap 0" line, while
  // 31 - 10 = 21 gives nothing. The upward case moves from y 30 to y 9, also 21, so the direction
  // must not matter.
  const Case cases[] = {
      {"a tap", [](ButtonTest& t) { t.tap(1000, 10, 10); }, {"17@tap 0"}},
      {"20 pixels right is still a tap",
       [](ButtonTest& t) {
         t.press(1000, 10, 10);
         t.move(1010, 30, 10);
         t.release(1020, 30, 10);
       },
       {"17@tap 0"}},
      {"21 pixels right is a drag",
       [](ButtonTest& t) {
         t.press(1000, 10, 10);
         t.move(1010, 31, 10);
         t.release(1020, 31, 10);
       },
       {}},
      {"21 pixels up is a drag",
       [](ButtonTest& t) {
         t.press(1000, 10, 30);
         t.move(1010, 10, 9);
         t.release(1020, 10, 9);
       },
       {}},
      {"away and back to the press point is still a drag",
       [](ButtonTest& t) {
         t.press(1000, 10, 10);
         t.move(1010, 40, 10);
         // The release is 0 pixels from the press, yet no press is expected: the mark set at x 40,
         // 30 pixels away, has to survive the way back.
         t.move(1020, 10, 10);
         t.release(1030, 10, 10);
       },
       {}},
      {"an activate from the application after a drag is dropped, the next tap counts",
       [](ButtonTest& t) {
         t.press(1000, 10, 10);
         t.move(1010, 40, 10);
         t.release(1020, 40, 10);
         // The dropped activate still returns 0, so the missing event line is the sole sign of it.
         // The one expected line comes from the tap at 1100.
         EXPECT_EQ(t.send("tap", 17, 0, 0, nullptr), 0);
         t.tap(1100, 10, 10);
       },
       {"17@tap 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_view(tap_view(24)), 0);
    // Drops whatever was logged while loading, so the comparison sees the script's events alone.
    m_events.clear();
    c.script(*this);
    EXPECT_EQ(m_events, c.expected);
    // Rebuilding the fixture by hand gives the next case a new view. The last pass also ends in
    // SetUp, which leaves something for the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(TapButton, AWrongDataSizeIsRefusedAtLoadAndNeverWritten) {
  // Loading succeeds even with 16 declared bytes; the refusal shows in the handler's result, not
  // in start_view.
  ASSERT_EQ(start_view(tap_view(16)), 0);
  const ElementOffset tap = element("tap");
  testing::internal::CaptureStdout();
  // A direct call makes the handler's return value and its message on stdout visible to the test.
  EXPECT_EQ(tap_button_widget(top(), system_endpoint, tap, 0, 0, 35, unset_word, unset_word,
                              reinterpret_cast<void*>(uintptr_t{1})),
            kplix_invalid);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tap_button_widget: expected data size 24, have 16"), std::string::npos)
      << out;
  // Without its record the button is a plain push button: a drag does not stop the press, and
  // the 16 bytes it declared keep the library's fill.
  m_events.clear();
  press(1000, 10, 10);
  move(1010, 40, 10);
  release(1020, 10, 10);
  EXPECT_EQ(m_events, Lines{"17@tap 0"});
  // Four words of 4 bytes cover the 16 declared bytes, at record offsets 104 to 116.
  for (uint32_t word = 0; word < 4; ++word) {
    EXPECT_EQ(record_word("tap", 104 + 4 * word), 0x80000000u) << word;
  }
}

TEST_F(TapButton, OnlySvgAndUseElementsAreTapButtons) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48' system-events='all'>"
                       "<rect id='box' width='10' height='10'/></svg>"),
            0);
  EXPECT_EQ(tap_button_widget(top(), application_endpoint, element("box"), 0, 0, 6, 1, 1, nullptr),
            kplix_invalid);
}

}  // namespace
}  // namespace zv::plix::test
