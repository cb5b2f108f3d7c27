// The spinner in a running loop: enable, disable and setstate begin its content's animations,
// and what comes from inside it goes on to its parent.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plix/api/public_api.h"
#include "plix/widgets/button_fixture.h"
#include "sysapps/widgets/spinner_widget.h"

namespace zv::plix::test {
namespace spinner_test {

// "face" takes the spinner's events; "deep" lies inside a group that does not, so the walk
// reaches it; the copy inside defs is never animated.
constexpr const char* spinner_view =
    "<svg id='root' width='64' height='48' system-events='all'>"
    "<svg id='spin' type='spinner' system-events='all' width='40' height='40'>"
    "<svg id='face' system-events='all' width='10' height='10'>"
    "<animate attributeName='width' begin='enable' dur='0ms' to='30'/>"
    "<animate attributeName='width' begin='disable' dur='0ms' to='5'/></svg>"
    "<svg id='outer' system-events='none' width='40' height='40'>"
    "<svg id='deep' system-events='all' width='10' height='10'>"
    "<animate attributeName='width' begin='enable' dur='0ms' to='20'/>"
    "<animate attributeName='width' begin='disable' dur='0ms' to='6'/></svg></svg>"
    "<defs><svg id='unused' width='10' height='10'>"
    "<animate attributeName='width' begin='enable' dur='0ms' to='40'/></svg></defs>"
    "</svg></svg>";

class Spinner : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    ASSERT_EQ(spinner_widget_register(m_context), 0);
  }
  int32_t width_of(const char* id) {
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(get_container_size(top(), element(id), &w, &h), 0);
    return w;
  }
};

TEST_F(Spinner, EnableRunsItsContentAndAnyOtherStateStopsIt) {
  struct Case {
    const char* name;
    int32_t code;
    intptr_t state;
    int32_t face;
    int32_t deep;
  };
  const Case cases[] = {
      {"enable", 26, 0, 30, 20},     {"disable", 27, 0, 5, 6},      {"setstate 26", 55, 26, 30, 20},
      {"setstate 27", 55, 27, 5, 6}, {"setstate 30", 55, 30, 5, 6}, {"setstate 0", 55, 0, 5, 6},
  };
  ASSERT_EQ(start_view(spinner_view), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From the opposite state, so that each case shows its own change.
    ASSERT_EQ(send("spin", c.face == 30 ? 27 : 26, 0, 0, nullptr), 0);
    ASSERT_EQ(send("spin", c.code, 0, 0, reinterpret_cast<void*>(c.state)), 0);
    EXPECT_EQ(width_of("face"), c.face);
    EXPECT_EQ(width_of("deep"), c.deep);
    EXPECT_EQ(width_of("unused"), 10);
  }
}

TEST_F(Spinner, OtherEventsAndContentWithoutAnimationsDoNothing) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48' system-events='all'>"
                       "<svg id='spin' type='spinner' system-events='all' width='40' height='40'>"
                       "<svg id='face' width='10' height='10'/></svg></svg>"),
            0);
  m_events.clear();
  EXPECT_EQ(send("spin", 26, 0, 0, nullptr), 0);
  EXPECT_EQ(send("spin", 17, 0, 0, nullptr), 0);
  EXPECT_EQ(set_value("spin", 3), 0);
  EXPECT_EQ(width_of("face"), 10);
  // Nothing of these reaches the application: no default behaviour passes them on.
  EXPECT_TRUE(m_events.empty());
}

TEST_F(Spinner, EventsFromInsideReachTheParentUnchanged) {
  ASSERT_EQ(start_view(spinner_view), 0);
  m_events.clear();
  EXPECT_EQ(spinner_event(top(), element("face"), element("spin"), 0, 0, 17, 0, 0,
                          reinterpret_cast<void*>(intptr_t{7})),
            0);
  EXPECT_EQ(spinner_event(top(), element("deep"), element("spin"), 0, 0, 27, 0, 0, nullptr), 0);
  EXPECT_EQ(m_events, Lines{"17@face 7"});
  // The disable from inside was passed on, not acted on.
  EXPECT_EQ(width_of("face"), 10);
}

}  // namespace spinner_test
}  // namespace zv::plix::test
