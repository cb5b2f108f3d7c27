// The baseview's layout: pages, metrics by mode, pinned headers, backgrounds, the cyclic walk,
// horizontal lists and the part that stays in place when sizes change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseview_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/svgml/attribute_setting.h"

namespace zv::plix::test {
namespace {

using Ints = std::vector<int32_t>;
using baseview::Measure;
using baseview::MeasureKind;
using baseview::Part;
using baseview::Role;

// The parts are plain values with no view behind them, so measure can be tested alone. Offsets
// count up from 100, which gives the parts distinct elements, and an empty list yields an empty
// vector.
std::vector<Part> parts_of(const std::vector<std::pair<Role, int32_t>>& list) {
  std::vector<Part> out;
  ElementOffset at = 100;
  for (const auto& [role, extent] : list) out.push_back(Part{at++, role, false, extent, 0});
  return out;
}

// Pages are filled greedily: 100 + 100 fits in 300, but adding 150 would make 350, so page 1
// starts at 200 and holds 150 + 100 = 250. A single part of 700 splits into 300, 300 and 100, so
// its last page is index 2 at 600. With a header of 40 the first part that does not fit starts at
// 240, and the next page starts at 240 - 40 = 200 so that this part shows just below the pinned
// header.
TEST(BaseviewMeasure, PagesGroupThePartsThatFitTheViewport) {
  const auto I = Role::Item;
  const auto H = Role::Header;
  struct Case {
    const char* name;
    std::vector<std::pair<Role, int32_t>> parts;
    int32_t viewport;
    int32_t stop_index;
    int32_t stop_position;
    Ints expected;  // index, position, extent
  };
  // An unset stop sets no limit. With both the index and the position unset the walk runs to the
  // end and reports the last page, or zeros when there are no parts.
  const int32_t none = zv::plix::unset;
  const Case cases[] = {
      {"the third item does not fit and starts the second page",
       {{I, 100}, {I, 100}, {I, 150}, {I, 100}},
       300,
       0,
       none,
       {0, 0, 200}},
      {"the second page holds the last two items",
       {{I, 100}, {I, 100}, {I, 150}, {I, 100}},
       300,
       1,
       none,
       {1, 200, 250}},
      {"without a stop: the last page",
       {{I, 100}, {I, 100}, {I, 150}, {I, 100}},
       300,
       none,
       none,
       {1, 200, 250}},
      {"a position inside the second page",
       {{I, 100}, {I, 100}, {I, 150}, {I, 100}},
       300,
       none,
       260,
       {1, 200, 250}},
      {"a part longer than the viewport fills pages of the viewport",
       {{I, 700}},
       300,
       none,
       none,
       {2, 600, 100}},
      {"with a header the next page starts where its first part shows below the header",
       {{H, 40}, {I, 100}, {I, 100}, {I, 100}, {I, 100}},
       300,
       0,
       none,
       {0, 0, 200}},
      {"a viewport of 0: one page per part",
       {{I, 10}, {I, 20}, {I, 30}},
       0,
       none,
       none,
       {2, 30, 30}},
      {"a negative viewport: one page per part", {{I, 10}, {I, 20}}, -5, 0, none, {0, 0, 10}},
      {"no parts", {}, 300, none, none, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The committed index stays 0 in these cases, since the page table varies just the parts, the
    // viewport and the two stops.
    const Measure m = baseview::measure(parts_of(c.parts), MeasureKind::Pages, c.viewport, 0,
                                        c.stop_index, c.stop_position);
    // Comparing the fields as one vector makes a failure print all of them together.
    EXPECT_EQ((Ints{m.index, m.position, m.extent}), c.expected);
  }
}

// The parts start at 0, 10, 30, 50 and 60. An item's position is its start less the header pinned
// above it, so item 2 reports 30 - 10 = 20 and item 4 reports 60 - 10 = 50. A header reports its
// own start and a header extent of 0.
TEST(BaseviewMeasure, PositionsAreReportedBelowThePinnedHeader) {
  const auto I = Role::Item;
  const auto H = Role::Header;
  const auto parts = parts_of({{H, 10}, {I, 20}, {I, 20}, {H, 10}, {I, 20}});
  struct Case {
    const char* name;
    int32_t committed;
    int32_t stop_index;
    int32_t stop_position;
    Ints expected;  // index, position, extent, header extent
  };
  const int32_t none = zv::plix::unset;
  // Header 3 and item 4 both report position 50, so a position alone can't tell them apart. A
  // committed index of 3 settles it for the header, while 52 with a committed index of 0 gives the
  // item.
  const Case cases[] = {
      {"an item after a header", 0, 2, none, {2, 20, 20, 10}},
      {"the header itself by index", 0, 3, none, {3, 50, 10, 0}},
      {"a position under the second header finds the item below it", 0, none, 52, {4, 50, 20, 10}},
      {"the header at its own position when it is the committed part", 3, none, 50, {3, 50, 10, 0}},
      {"the end: the last part", 0, none, none, {4, 50, 20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measure m = baseview::measure(parts, MeasureKind::Parts, 48, c.committed, c.stop_index,
                                        c.stop_position);
    EXPECT_EQ((Ints{m.index, m.position, m.extent, m.header_extent}), c.expected);
  }
}

// Four parts of 20 make a total of 80 on a viewport of 48. Ending at the viewport's end gives a
// lower limit of 48 - 80 = -32, and letting the last part reach the start gives -(80 - 20) = -60.
// With a centred reference both limits shift by (48 - 20) / 2 = 14, to -46 and 14. In page mode
// two parts of 20 fit in 48, so the count is 2 pages while the total stays 80.
TEST_F(BaseviewTest, MetricsFollowTheEndAndReferenceDigits) {
  struct Case {
    const char* mode;
    Ints expected;  // count, total, lower, upper
  };
  const Case cases[] = {
      {"", {4, 80, -32, 0}},        {"10000", {4, 80, -32, 0}}, {"20000", {4, 80, -60, 0}},
      {"220000", {4, 80, -46, 14}}, {"200", {2, 80, -32, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(start_list(items({20, 20, 20, 20}), c.mode), 0);
    // The handle points at the list's own state, so what metrics computes is read back through
    // state() below.
    baseview::Baseview b = handle();
    ASSERT_EQ(baseview::metrics(b), 0);
    const auto& s = state();
    EXPECT_EQ((Ints{s.count, s.total, s.lower, s.upper}), c.expected);
    // A fresh fixture for the next case keeps scroll state and logged events from carrying over.
    // The last SetUp leaves a live fixture for the TearDown that gtest runs itself.
    TearDown();
    SetUp();
  }
}

TEST_F(BaseviewTest, APagerJumpsToItsPages) {
  // Pages, the last page may reach the start: pages of 200 and 250 on a viewport of 300.
  ASSERT_EQ(start_list(items({100, 100, 150, 100}), "20200", 300), 0);
  // The last argument 2 jumps, so positions can be checked at once without running timers; 0 would
  // animate. Page 1 starts at 200, and i2 lands on 0 although the content then ends at 250, short
  // of the viewport's 300.
  ASSERT_EQ(set_widget_value(top(), list(), 1, 2), 0);
  EXPECT_EQ(value(), 1);
  EXPECT_EQ(ys(4), (Ints{-200, -100, 0, 150}));
  ASSERT_EQ(set_widget_value(top(), list(), 0, 2), 0);
  EXPECT_EQ(ys(4), (Ints{0, 100, 200, 350}));
}

// Indexes count headers as well as items, so index 2 is i1 and index 4 is i2. Going to i1, which
// starts at 30, scrolls by 30 - 10 = 20 to leave room for h0. Going to i2 at 60 scrolls by 50,
// which puts h1 exactly at the edge and moves h0 up by its full extent to -10.
TEST_F(BaseviewTest, HeadersPinAtTheStartAndThePinnedOneIsPushedOut) {
  const std::string body = item("h0", 10, "", "baseview-header") + item("i0", 20) + item("i1", 20) +
                           item("h1", 10, "", "baseview-header") + item("i2", 20) + item("i3", 20) +
                           item("i4", 20) + item("i5", 20);
  ASSERT_EQ(start_list(body, "", 48), 0);
  struct Case {
    int32_t index;
    Ints expected;  // h0, i1, h1, i2
  };
  const Case cases[] = {
      {0, {0, 30, 50, 60}},
      // i1 right below the pinned first header.
      {2, {0, 10, 30, 40}},
      // The second header at the start edge pushes the first out.
      {4, {-10, -20, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(set_widget_value(top(), list(), c.index, 2), 0);
    EXPECT_EQ((Ints{y_of("h0"), y_of("i1"), y_of("h1"), y_of("i2")}), c.expected);
  }
}

// Backgrounds add neither to the content's length nor to the indexes: six items of 20 give 120 and
// a scroll range of 120 - 48 = 72. The first background moves with the content. The last has 60 -
// 48 = 12 of its own to travel, so at 40 of 72 it has moved 12 * 40 / 72, cut to 6. With value 50
// it sits at half its extent, 30.
TEST_F(BaseviewTest, TheLastBackgroundMovesSlowerThanTheContent) {
  const auto background = [](const char* id, int extent, const std::string& extra) {
    return "<svg id='" + std::string(id) +
           "' type='baseview-background' system-events='all' width='64' height='" +
           std::to_string(extent) + "' " + extra + "/>";
  };
  struct Case {
    const char* name;
    std::string body;
    int32_t index;
    Ints expected;  // first, last background
  };
  const Case cases[] = {
      {"halfway: a fifth of the way of the content",
       background("b0", 60, "") + background("b1", 60, "") + items({20, 20, 20, 20, 20, 20}),
       2,
       {-40, -6}},
      {"at the end the background's end meets the viewport's",
       background("b0", 60, "") + background("b1", 60, "") + items({20, 20, 20, 20, 20, 20}),
       5,
       {-72, -12}},
      {"a value places it by a share of its extent",
       background("b0", 60, "") + background("b1", 60, "value='50'") +
           items({20, 20, 20, 20, 20, 20}),
       2,
       {-40, 30}},
      {"content as long as the viewport: it stays at the start",
       background("b0", 60, "") + background("b1", 60, "") + items({24, 24}),
       1,
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(start_list(c.body), 0);
    // The index may ask for more than the range allows: part 5 starts at 100, but the content
    // stops at -72, which is what the first background shows.
    ASSERT_EQ(set_widget_value(top(), list(), c.index, 2), 0);
    EXPECT_EQ((Ints{y_of("b0"), y_of("b1")}), c.expected);
    TearDown();
    SetUp();
  }
}

// The total is 80. With i3 at the start the plain positions would be -60, -40, -20 and 0; i0 and
// i1 are a full turn out of view and reappear at +80, as 20 and 40.
TEST_F(BaseviewTest, ACyclicListWrapsFromTheLastPartToTheFirst) {
  ASSERT_EQ(start_list(items({20, 20, 20, 20}), "2"), 0);
  ASSERT_EQ(set_widget_value(top(), list(), 3, 2), 0);
  EXPECT_EQ(value(), 3);
  EXPECT_EQ(ys(4), (Ints{20, 40, -20, 0}));
  // The offset is kept within one turn, above -80 and up to 0, however the list was scrolled
  // there.
  EXPECT_GT(state().offset, -80);
  EXPECT_LE(state().offset, 0);
  // Indexes wrap too.
  ASSERT_EQ(set_widget_value(top(), list(), -1, 2), 0);
  EXPECT_EQ(value(), 3);
  // Index 5 of 4 parts is 5 - 4 = 1, just as -1 above became 3.
  ASSERT_EQ(set_widget_value(top(), list(), 5, 2), 0);
  EXPECT_EQ(value(), 1);
  EXPECT_EQ(ys(4), (Ints{-20, 0, 20, 40}));
}

// Three widths of 30 make 90 on a viewport of 64, so the scroll stops at 64 - 90 = -26. Item 1
// therefore rests at 4 and does not reach the start edge.
TEST_F(BaseviewTest, AHorizontalListPlacesItsItemsAlongX) {
  ASSERT_EQ(start_list(items({30, 30, 30}, true), "20", 64, "", true), 0);
  EXPECT_EQ(ys(3, true), (Ints{0, 30, 60}));
  ASSERT_EQ(set_widget_value(top(), list(), 1, 2), 0);
  EXPECT_EQ(ys(3, true), (Ints{-26, 4, 34}));
}

TEST_F(BaseviewTest, ThePartAtTheStartEdgeStaysWhenPartsBeforeItGrow) {
  ASSERT_EQ(start_list(items({20, 20, 20, 20, 20, 20})), 0);
  ASSERT_EQ(set_widget_value(top(), list(), 2, 2), 0);
  ASSERT_EQ(y_of("i2"), 0);
  // The new size is set before code 54 goes to the list, so the list finds the grown extent when
  // it handles the event. The 15 added to i0 goes into the offset, from -40 to -55, and i2 stays
  // at 0.
  ASSERT_EQ(set_container_size(top(), element("i0"), 64, 35), 0);
  ASSERT_EQ(send_event(top(), element("i0"), list(), 0, 0, 54, 0, 0, kplix_data_unset), 0);
  EXPECT_EQ(ys(6), (Ints{-55, -20, 0, 20, 40, 60}));
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// A scroll indicator of the application's: what the baseview sends it, as "55 dN" for its
// state and "56 position/visible/total" for its range.
int indicator_probe(svgml* view, ElementOffset, ElementOffset target, uint32_t, uint32_t,
                    int32_t code, intptr_t length, intptr_t argument, void* data) {
  // A widget handler is a plain function with no test object of its own, so it finds the running
  // test through s_current.
  auto& self = static_cast<BaseviewTest&>(*InputTest::s_current);
  const std::string who = self.id(view, target);
  if (code == 55) {
    self.m_indicator.push_back(who + " 55 a" + std::to_string(argument) + " d" +
                               std::to_string(reinterpret_cast<intptr_t>(data)));
  } else if (code == 56 && length == 1) {
    // The range arrives as an array of 32-bit words: a leading word that must match, then
    // position, visible extent and total.
    const auto* range = static_cast<const int32_t*>(data);
    EXPECT_EQ(range[0], 0x10010);
    self.m_indicator.push_back(who + " 56 " + std::to_string(range[1]) + "/" +
                               std::to_string(range[2]) + "/" + std::to_string(range[3]));
  }
  return 0;
}

TEST_F(BaseviewTest, IndicatorsAreShownMovingAndHiddenAtRest) {
  const std::string body = items({20, 20, 20, 20, 20, 20, 20, 20, 20, 20}) +
                           "<g id='ind' type='scroll-indicator-probe' system-events='all'/>";
  ASSERT_EQ(start_list(body, "2000"), 0);
  // The probe is registered after the list has loaded, so the log starts with what the scroll
  // sends and holds nothing from the load.
  ASSERT_EQ(register_widget_handler(top(), "scroll-indicator-probe", indicator_probe), 0);
  clock(1000);
  ASSERT_EQ(set_widget_value(top(), list(), 5, 0), 0);
  run_until(4000);
  // The first two and the last two entries are checked separately, so fewer than four would make
  // the checks overlap or read outside the vector.
  ASSERT_GE(m_indicator.size(), 4u);
  EXPECT_EQ(m_indicator[0], "ind 55 a0 d26");
  EXPECT_EQ(m_indicator[1], "ind 56 0/48/200");
  // At rest: hidden, with the range where the content came to rest.
  EXPECT_EQ(m_indicator[m_indicator.size() - 2], "ind 55 a3 d27");
  EXPECT_EQ(m_indicator.back(), "ind 56 100/48/200");
}

// Part 2 starts at 40, and the indicator counts from there: the total is 200 - 40 = 160, and part
// 5 at 100 reads as 60. Part 1 at 20 reads as 20 - 40 = -20.
TEST_F(BaseviewTest, IndicatorsCountFromTheRangeMinimum) {
  const std::string body = "<var id='scroll-indicator-range-min' value='2'/>" +
                           items({20, 20, 20, 20, 20, 20, 20, 20, 20, 20}) +
                           "<g id='ind' type='scroll-indicator-probe' system-events='all'/>";
  ASSERT_EQ(start_list(body, "2000"), 0);
  ASSERT_EQ(register_widget_handler(top(), "scroll-indicator-probe", indicator_probe), 0);
  clock(1000);
  ASSERT_EQ(set_widget_value(top(), list(), 5, 0), 0);
  run_until(4000);
  ASSERT_FALSE(m_indicator.empty());
  EXPECT_EQ(m_indicator.back(), "ind 56 60/48/160");
  m_indicator.clear();
  // Before the range: hidden with argument 3, and still told the (negative) position.
  ASSERT_EQ(set_widget_value(top(), list(), 1, 2), 0);
  EXPECT_EQ(m_indicator, (std::vector<std::string>{"ind 55 a3 d27", "ind 56 -20/48/160"}));
}

TEST_F(BaseviewTest, AnimatedHeadersAreToldWhenTheyPassTheStartEdge) {
  // The header sits at 40, between i1 and i2.
  std::string after;
  for (int i = 2; i < 8; ++i) after += item("i" + std::to_string(i), 20);
  ASSERT_EQ(start_list(items({20, 20}) +
                       "<svg id='ah' type='baseview-animated-header' system-events='all' "
                       "data-size='4'/>" +
                       after),
            0);
  // At load it is told its side: after the edge.
  EXPECT_NE(std::find(m_events.begin(), m_events.end(), "55@ah a3 d27"), m_events.end());
  // The log is emptied before each step, so that a message from an earlier step can't satisfy the
  // search.
  m_events.clear();
  ASSERT_EQ(set_widget_value(top(), list(), 3, 2), 0);
  EXPECT_NE(std::find(m_events.begin(), m_events.end(), "55@ah a2 d26"), m_events.end());
  m_events.clear();
  // The header was already past the edge at index 3, so going on to 4 must send it nothing new.
  // Messages mark a change of side, and the return to 0 brings the opposite one, 27.
  ASSERT_EQ(set_widget_value(top(), list(), 4, 2), 0);
  for (const std::string& e : m_events) EXPECT_EQ(e.find("@ah"), std::string::npos) << e;
  ASSERT_EQ(set_widget_value(top(), list(), 0, 2), 0);
  EXPECT_NE(std::find(m_events.begin(), m_events.end(), "55@ah a2 d27"), m_events.end());
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// Hidden parts take no room. Without i2 the total drops from 120 to 100 and the lower limit to 48
// - 100 = -52, so the offset of -40 is still allowed and i3 moves up from 20 to 0.
TEST_F(BaseviewTest, AHiddenCurrentPartHandsItsPlaceToThePartBeforeIt) {
  ASSERT_EQ(start_list(items({20, 20, 20, 20, 20, 20})), 0);
  ASSERT_EQ(set_widget_value(top(), list(), 2, 2), 0);
  ASSERT_EQ(state().current_part, element("i2"));
  const ElementHandle handle = acquire_element_handle(top(), element("i2"));
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(set_attribute_from_text(top(), handle, attribute_number("display"), "none", 4), 0);
  static_cast<void>(release_element_handle(top(), handle));
  // The event comes from i0 and not from the hidden part, yet the list still picks up the change
  // to i2.
  ASSERT_EQ(send_event(top(), element("i0"), list(), 0, 0, 54, 0, 0, kplix_data_unset), 0);
  // i1 now ends where i2 began, so the part after the hidden one shows at the start edge.
  EXPECT_EQ(state().current_part, element("i1"));
  EXPECT_EQ((Ints{y_of("i0"), y_of("i1"), y_of("i3")}), (Ints{-40, -20, 0}));
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// The built-in scrollbar inside a list: a thumb whose "position" and "size" animations the
// scroll range sets.
TEST_F(BaseviewTest, TheScrollbarThumbFollowsTheList) {
  const std::string looks =
      "<defs><symbol id='down'><rect id='thumb' width='100%' height='100%' height='0' "
      "fill='white'><animate id='position' attributeName='y' begin='enable'/><animate id='size' "
      "attributeName='height' begin='enable'/></rect></symbol></defs>";
  const std::string bar =
      "<use id='bar' href='#down' type='scroll-indicator-scrollbar' "
      "system-events='all' x='60' width='4' height='40'/>";
  std::vector<int> extents(16, 20);
  // The definitions must be set before start_list, which puts them into the markup ahead of the
  // list so that the bar's reference to "#down" has its symbol.
  m_prelude = looks;
  ASSERT_EQ(start_list(items(extents) + bar), 0);
  // Reads the word at byte 88 of an animation's record, where the scrollbar's result is expected.
  // No timers need to run for that.
  const auto to = [this](const char* path) {
    return static_cast<int32_t>(
        load_u32(checked_record(top(), find_element(top(), 0, 0, 0, 0, path)) + 88));
  };
  // 48 of 320 shown: a thumb of 6 of the bar's 40; at the end it reaches the bar's end.
  ASSERT_EQ(set_widget_value(top(), list(), 15, 2), 0);
  // The bar is 40 long for 320 of content, so the thumb is 48 * 40 / 320 = 6. Part 15 starts at
  // 300, but the scroll stops at 320 - 48 = 272, which gives 272 * 40 / 320 = 34, and 34 + 6 is
  // the bar's end. Part 8 at 160 gives 20.
  EXPECT_EQ(to("bar/size"), 6);
  EXPECT_EQ(to("bar/position"), 34);
  ASSERT_EQ(set_widget_value(top(), list(), 8, 2), 0);
  EXPECT_EQ(to("bar/position"), 20);
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

// Checks drawn pixels where the other tests read coordinates. Each part has its own fill, so a
// colour tells which part is at a given height; the sampled points lie 5 px or more from a part's
// edge.
TEST_F(BaseviewTest, TheDisplayShowsThePartsWhereTheListPlacedThem) {
  const char* fills[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff"};
  std::string body;
  for (int i = 0; i < 6; ++i) {
    const std::string id = "i" + std::to_string(i);
    body += "<svg id='" + id +
            "' type='baseview-item' system-events='all' data-size='4' width='64' height='20'>"
            "<rect width='64' height='20' fill='" +
            fills[i] + "'/></svg>";
  }
  ASSERT_EQ(start_list(body, "", 48, "viewport-fill='black'"), 0);
  Frame f = frame();
  EXPECT_TRUE(near_rgb(f, 10, 5, 0xFF0000));
  EXPECT_TRUE(near_rgb(f, 10, 25, 0x00FF00));
  ASSERT_EQ(set_widget_value(top(), list(), 2, 2), 0);
  f = frame();
  EXPECT_TRUE(near_rgb(f, 10, 5, 0x0000FF)) << hex(f.rgb(10, 5));
  EXPECT_TRUE(near_rgb(f, 10, 25, 0xFFFF00)) << hex(f.rgb(10, 25));
  // Dragged by 10 more pixels, the frame follows.
  press(1000, 10, 40);
  move(1016, 10, 10);  // 30 up: the content follows by 10
  f = frame();
  EXPECT_TRUE(near_rgb(f, 10, 5, 0x0000FF)) << hex(f.rgb(10, 5));
  // The second sample moves from 25 to 15 because i3 now starts at 10. Before the drag y 15 was
  // still inside i2, so yellow here proves that the frame moved.
  EXPECT_TRUE(near_rgb(f, 10, 15, 0xFFFF00)) << hex(f.rgb(10, 15));
}

}  // namespace
}  // namespace zv::plix::test
