// Pointer paths beyond the plain press and click: monitors that watch their subtree's raw
// input, passthrough elements that hand input to the view below, the touch history and links
// followed by input and by the default widget.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "plix/api/public_api.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/input/default_widget.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_stack.h"
#include "support/plix/input_fixture.h"

namespace zv::plix::test {
namespace {

using Lines = std::vector<std::string>;
using Script = std::function<void(InputTest&)>;

// A widget type that logs what reaches it (for its own element and the elements without a
// handler below it) and then behaves as the default widget.
int probe(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
          uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  InputTest::s_current->record(view, target, code, length, argument, data);
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

const std::string unset_phase = std::to_string(phase_unset);

class PointerPaths : public InputTest {
 protected:
  int start_probed(const std::string& markup) {
    const int status = start_view(markup);
    if (status == 0) {
      EXPECT_EQ(register_widget_handler(top(), "probe", probe), 0);
    }
    m_log.clear();
    return status;
  }
  std::string top_path() { return top()->mem->path; }
};

// "in" takes the pointer itself; "bare" states nothing, so the monitor takes it for it. The
// elements that log carry the probe type: a handler sees its own element as the target.
constexpr const char* monitored =
    "<svg id='root' width='64' height='48'>"
    "<g id='mon' type='probe' pointer-events='monitor'>"
    "<rect id='in' type='probe' x='0' y='0' width='20' height='20' fill='red' "
    "pointer-events='visiblePainted'/>"
    "<rect id='bare' x='30' y='0' width='20' height='20' fill='blue'/>"
    "</g></svg>";

TEST_F(PointerPaths, AMonitorSeesTheRawInputOfItsSubtree) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
  };
  const Case cases[] = {
      {"a tap on an element that takes the pointer: the monitor sees it, the element gets "
       "its events",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         t.release(1100, 5, 5);
       },
       {"6@mon 1", "8@in", "6@in 1", "7@mon 1", "7@in 1", "10@in"}},
      {"a long press: the monitor sees the replaced press and both long-press phases",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         t.at(1600);
         t.release(1600, 5, 5);
       },
       {"6@mon 1", "8@in", "6@in 1", "7@mon 0", "7@in 1", "11@mon 6", "11@in 6", "11@mon 7",
        "11@in 7"}},
      {"a tap the monitor takes itself: it sees the input and nothing is synthesised",
       [](InputTest& t) {
         t.press(1000, 35, 5);
         t.release(1100, 35, 5);
       },
       {"6@mon 1", "7@mon 1"}},
      {"a reset during the press: the monitor and the element get a release with the phase "
       "unset, and the later release clicks nothing",
       [this](InputTest& t) {
         t.press(1000, 5, 5);
         t.m_log.clear();
         EXPECT_EQ(reset_input(top()), 0);
         t.release(1100, 5, 5);
       },
       {"7@mon " + unset_phase, "7@in " + unset_phase, "8@in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_probed(monitored), 0);
    c.script(*this);
    EXPECT_EQ(m_log, c.expected);
    TearDown();
    SetUp();
  }
}

// The upper view has no background, so the lower one stays shown and takes input.
constexpr const char* lower_view =
    "<svg id='low' width='64' height='48' viewport-fill='black'>"
    "<rect id='la' x='0' y='0' width='20' height='20' fill='red'/></svg>";
constexpr const char* upper_view =
    "<svg id='up' width='64' height='48'>"
    "<g id='mon' type='probe' pointer-events='monitor'>"
    "<rect id='glass' type='probe' x='0' y='0' width='20' height='20' fill='green' "
    "pointer-events='passthrough'/></g></svg>";

TEST_F(PointerPaths, APassthroughElementHandsTheInputToTheViewBelow) {
  struct Case {
    const char* name;
    Script script;
    Lines expected;
  };
  const Case cases[] = {
      {"a tap: the upper view's monitor sees it, the lower view synthesises the events",
       [](InputTest& t) {
         t.press(1000, 5, 5);
         t.release(1100, 5, 5);
       },
       {"6@mon 1", "8@la", "6@la 1", "7@mon 1", "7@la 1", "10@la"}},
      {"a move without a press goes below and also hovers the upper element",
       [](InputTest& t) { t.hover(1000, 5, 5); },
       {"8@la", "5@la 0", "8@glass", "5@glass 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("lower.gui", lower_view);
    write("upper.gui", upper_view);
    ASSERT_EQ(start_paths(nullptr, {device("lower.gui"), device("upper.gui")}, app_handler), 0);
    ASSERT_EQ(register_widget_handler(top(), "probe", probe), 0);
    ASSERT_NE(top()->down, nullptr);
    ASSERT_NE(top()->down->state & view_takes_input, 0u) << "the lower view is covered";
    m_log.clear();
    c.script(*this);
    EXPECT_EQ(m_log, c.expected);
    TearDown();
    SetUp();
  }
}

TEST_F(PointerPaths, TheTouchHistoryKeepsTheLastFourDistinctPositions) {
  constexpr const char* plain = "<svg id='root' width='64' height='48'/>";
  ASSERT_EQ(start_view(plain), 0);
  const PlixLoop& loop = *m_context->loop;
  const auto samples = [&] {
    std::string out;
    for (size_t i = 0; i < loop.touch_history.size(); ++i) {
      const PlixTouchSample& s = loop.touch_history[i];
      out += (i == loop.touch_index ? "*" : "") + std::to_string(s.time) + ":" +
             std::to_string(s.x) + "," + std::to_string(s.y) + " ";
    }
    return out;
  };
  // A press fills every sample.
  press(1000, 5, 5);
  EXPECT_EQ(samples(), "*1000:5,5 1000:5,5 1000:5,5 1000:5,5 ");
  // A move to the same place refreshes the newest sample's time only.
  move(1010, 5, 5);
  EXPECT_EQ(samples(), "*1010:5,5 1000:5,5 1000:5,5 1000:5,5 ");
  move(1020, 6, 5);
  move(1030, 7, 5);
  move(1040, 8, 5);
  EXPECT_EQ(samples(), "1010:5,5 1020:6,5 1030:7,5 *1040:8,5 ");
  // The fifth distinct position overwrites the oldest; a release in place refreshes it; a
  // hover (no touch) leaves the history alone.
  move(1050, 9, 6);
  EXPECT_EQ(samples(), "*1050:9,6 1020:6,5 1030:7,5 1040:8,5 ");
  release(1060, 9, 6);
  hover(1070, 30, 30);
  EXPECT_EQ(samples(), "*1060:9,6 1020:6,5 1030:7,5 1040:8,5 ");
  // A release elsewhere is a new sample.
  press(2000, 1, 1);
  release(2040, 3, 1);
  EXPECT_EQ(samples(), "2000:1,1 *2040:3,1 2000:1,1 2000:1,1 ");
}

TEST_F(PointerPaths, InputFollowsTheEnclosingLinkForItsEvent) {
  struct Case {
    const char* actuate;
    bool release;
    bool opens;
  };
  const Case cases[] = {
      {"click", false, false},
      {"click", true, true},
      {"mousedown", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.actuate) + (c.release ? " press and release" : " press"));
    write("next.gui", "<svg id='next' width='64' height='48' viewport-fill='black'/>");
    ASSERT_EQ(start_view(std::string("<svg id='root' width='64' height='48'>"
                                     "<a id='go' actuate='") +
                         c.actuate +
                         "' href='next.gui'><rect id='r' x='0' y='0' width='20' height='20' "
                         "fill='red'/></a></svg>"),
              0);
    m_log.clear();
    press(1000, 5, 5);
    if (c.release) release(1100, 5, 5);
    EXPECT_EQ(top_path() == device("next.gui"), c.opens) << top_path();
    // A named link announces itself to its parent, which hands it to the application.
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "17@go"), c.opens ? 1 : 0)
        << testing::PrintToString(m_log);
    TearDown();
    SetUp();
  }
}

TEST_F(PointerPaths, ADefaultWidgetsOverlayLinkOpensOnPressAndClosesOnRelease) {
  write("menu.gui", "<svg id='menu' width='64' height='48'/>");
  ASSERT_EQ(start_probed("<svg id='root' width='64' height='48'>"
                         "<rect id='btn' type='default-widget' x='0' y='0' width='20' "
                         "height='20' fill='red'>"
                         "<a id='link' actuate='mousedown' target='_overlay' href='menu.gui'/>"
                         "</rect></svg>"),
            0);
  svgml* main = top();
  const ElementOffset button = element("btn");
  const auto pointer = [&](int32_t code) {
    return send_event(main, system_endpoint, button, 1000, 0, code, 5, 5,
                      reinterpret_cast<void*>(intptr_t{phase_touch}));
  };
  // The press opens the overlay on top; a release of another element would not close it.
  ASSERT_EQ(pointer(6), 0);
  svgml* menu = top();
  ASSERT_NE(menu, main);
  EXPECT_EQ(top_path(), device("menu.gui"));
  EXPECT_EQ(menu->state & view_closing, 0u);
  // The paired release closes it.
  ASSERT_EQ(pointer(7), 0);
  svgml* now = top();
  EXPECT_TRUE(now == main || (now->state & view_closing) != 0);
}

}  // namespace
}  // namespace zv::plix::test
