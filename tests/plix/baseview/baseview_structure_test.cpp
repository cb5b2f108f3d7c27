// The baseview's structure and events: its data blocks, mode digits, which elements are its
// parts, the settling of selection at load, getvalue and select, and the part handlers.

#include <gtest/gtest.h>

#include <string>

#include "baseview_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"

namespace zv::plix::test {
namespace {

using Lines = std::vector<std::string>;

TEST_F(BaseviewTest, WrongDataSizesAreLoggedAndRefused) {
  struct Case {
    const char* name;
    std::string markup;
    const char* line;
  };
  const Case cases[] = {
      {"a baseview of 64 bytes",
       "<svg id='root' width='64' height='48' system-events='all'><svg id='list' type='baseview' "
       "system-events='all' data-size='64' "
       "width='64' height='48'>" +
           items({20}) + "</svg></svg>",
       "baseview: expected data size 128, have 64"},
      {"an item of 8 bytes",
       "<svg id='root' width='64' height='48' system-events='all'><svg id='list' type='baseview' "
       "system-events='all' data-size='128' "
       "width='64' height='48'><svg id='i0' type='baseview-item' system-events='all' data-size='8' "
       "width='64' "
       "height='20'/></svg></svg>",
       "baseview: expected item/header data size 4, have 8"},
      {"an animated header of 8 bytes",
       "<svg id='root' width='64' height='48' system-events='all'><svg id='list' type='baseview' "
       "system-events='all' data-size='128' "
       "width='64' height='48'><svg id='h' type='baseview-animated-header' system-events='all' "
       "data-size='8'/>"
       "</svg></svg>",
       "baseview-animated-header: expected data size 4, have 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("main.gui", c.markup);
    testing::internal::CaptureStderr();
    ASSERT_EQ(start_paths(nullptr, {device("main.gui")}, list_handler), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(c.line) + "\r\n"), std::string::npos) << err;
    TearDown();
    SetUp();
  }
  // A baseview of the wrong size answers nothing.
  write("main.gui",
        "<svg id='root' width='64' height='48' system-events='all'><svg id='list' type='baseview' "
        "system-events='all' data-size='64' "
        "width='64' height='48'/></svg>");
  testing::internal::CaptureStderr();
  ASSERT_EQ(start_paths(nullptr, {device("main.gui")}, list_handler), 0);
  int32_t v = 0;
  EXPECT_EQ(get_widget_value(top(), list(), &v), kplix_invalid);
  static_cast<void>(testing::internal::GetCapturedStderr());
}

TEST_F(BaseviewTest, ModeDigitsOutOfRangeFailTheLoad) {
  struct Case {
    const char* mode;
    bool laid_out;
  };
  const Case cases[] = {{"", true},          {"110111111", true},  {"3", false},     {"30", false},
                        {"300000000", true}, {"600000000", false}, {"5000000", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testing::internal::CaptureStderr();
    ASSERT_EQ(start_list(items({20, 20}), c.mode), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // A failed load never lays the parts out: the second item stays where markup put it.
    EXPECT_EQ(y_of("i1"), c.laid_out ? 20 : 0);
    const bool deprecated = std::string(c.mode) == "5000000";
    EXPECT_EQ(err.find("baseview: highlight mode (digit 7 from the right) is deprecated, "
                       "consider setting to '0' in 'mode' attribute\r\n") != std::string::npos,
              deprecated);
    TearDown();
    SetUp();
  }
}

TEST_F(BaseviewTest, OnlyVisiblePartsOfTheBaseviewTakeRoom) {
  const std::string body = item("i0", 10) + "<defs>" + item("hiddenindefs", 100) + "</defs>" +
                           item("gone", 100, "display='none'") + "<g>" + item("i1", 12) + "</g>" +
                           "<svg id='outer' type='baseview-item' system-events='all' data-size='4' "
                           "width='64' height='14'>" +
                           item("nested", 100) + "</svg>" + item("i2", 16);
  ASSERT_EQ(start_list(body), 0);
  EXPECT_EQ(y_of("i0"), 0);
  EXPECT_EQ(y_of("i1"), 10);
  EXPECT_EQ(y_of("outer"), 22);
  EXPECT_EQ(y_of("i2"), 36);
  // The part inside a part is left where markup put it.
  EXPECT_EQ(y_of("nested"), 0);
}

TEST_F(BaseviewTest, ItemModesPlaceItemsThatTakeNoRoom) {
  // Units mode 2 starts at the running position, 3 ends there; neither moves the next part.
  const std::string body =
      item("i0", 10) + item("starts", 6, "mode='2'") + item("ends", 6, "mode='3'") + item("i1", 10);
  ASSERT_EQ(start_list(body), 0);
  EXPECT_EQ(y_of("starts"), 10);
  EXPECT_EQ(y_of("ends"), 4);
  EXPECT_EQ(y_of("i1"), 10);
}

TEST_F(BaseviewTest, APartLoadedAsSelectedAfterAnotherIsUnselected) {
  ASSERT_EQ(start_list(items({20, 20, 20, 20, 20}), "", 48, "value='1'"), 0);
  m_events.clear();
  // Two items carry the selected bit, as a view loaded again with their blocks would.
  for (const char* id : {"i0", "i1", "i2"}) {
    store_u32(checked_record(top(), element(id)) + zv::plix::at_data,
              std::string(id) == "i0" ? 0u : uint32_t{baseview::part_selected});
  }
  state().flags = 0x80000000u;
  ASSERT_EQ(send_event(top(), system_endpoint, list(), 0, 0, 35, 0, 0,
                       reinterpret_cast<void*>(uintptr_t{1})),
            0);
  ASSERT_EQ(send_event(top(), system_endpoint, list(), 0, 0, 35, 0, 0,
                       reinterpret_cast<void*>(uintptr_t{2})),
            0);
  Lines unselected;
  for (const std::string& e : m_events) {
    if (e.rfind("21@", 0) == 0) unselected.push_back(e);
  }
  // The first keeps the bit (the initial value 1 selects it again), the second loses it.
  EXPECT_EQ(unselected, (Lines{"21@i2 a3"}));
  EXPECT_EQ(
      load_u32(checked_record(top(), element("i2")) + zv::plix::at_data) & baseview::part_selected,
      0u);
}

TEST_F(BaseviewTest, CommittedIndexIsReadBackAndAnnouncedToTheParent) {
  ASSERT_EQ(start_list(items({20, 20, 20, 20, 20, 20}), "2000", 48), 0);
  EXPECT_EQ(value(), 0);
  m_events.clear();
  // An animated scroll commits its index at once; the selection follows at rest.
  ASSERT_EQ(set_widget_value(top(), list(), 2, 0), 0);
  EXPECT_EQ(value(), 2);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 0);
  run_until(m_host->clock + 2000);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
  EXPECT_EQ(value(), 2);
  EXPECT_EQ(ys(6), (std::vector<int32_t>{-40, -20, 0, 20, 40, 60}));
  // The select to itself reaches the application with the index; the part gets its select.
  EXPECT_NE(std::find(m_events.begin(), m_events.end(), "20@list a3 d2"), m_events.end());
  EXPECT_NE(std::find(m_events.begin(), m_events.end(), "20@i2 a3"), m_events.end());
}

TEST_F(BaseviewTest, ABaseviewWithoutPartsHasOneEmptyPosition) {
  ASSERT_EQ(start_list("<rect width='10' height='10'/>"), 0);
  baseview::Baseview b = handle();
  ASSERT_EQ(baseview::metrics(b), 0);
  EXPECT_EQ(state().count, 1);
  EXPECT_EQ(state().total, 0);
  m_events.clear();
  ASSERT_EQ(set_widget_value(top(), list(), 3, 2), 0);
  EXPECT_EQ(value(), 0);
  for (const std::string& e : m_events) EXPECT_EQ(e.find("20@i"), std::string::npos) << e;
}

TEST_F(BaseviewTest, AtRestRefusesOtherElements) {
  ASSERT_EQ(start_list(items({20})), 0);
  EXPECT_EQ(baseview_is_at_rest(top(), list()), 1);
  EXPECT_EQ(baseview_is_at_rest(top(), element("i0")), kplix_invalid);
  EXPECT_EQ(baseview_is_at_rest(top(), element("root")), kplix_invalid);
  EXPECT_EQ(baseview_begin_drag(top(), element("i0"), 1, 1), kplix_invalid);
  EXPECT_EQ(baseview_begin_drag(nullptr, list(), 1, 1), kplix_invalid);
}

TEST_F(BaseviewTest, ItemsKeepTheirValueAndAnAutoHeightFollowsTheirContent) {
  const std::string body =
      "<svg id='i0' type='baseview-item' system-events='all' data-size='4' width='64' height='5'>"
      "<rect id='content' width='64' height='17' fill='red'/></svg>" +
      item("i1", 10);
  ASSERT_EQ(start_list(body), 0);
  ASSERT_EQ(set_widget_value(top(), element("i0"), 42, 0), 0);
  int32_t v = 0;
  ASSERT_EQ(get_widget_value(top(), element("i0"), &v), 0);
  EXPECT_EQ(v, 42);
  // A setsize makes the item as tall as its content and the list lays out again.
  ASSERT_EQ(send_widget_event(top(), element("i0"), 54, zv::plix::unset, zv::plix::unset,
                              kplix_data_unset),
            0);
  int32_t w = 0, h = 0;
  ASSERT_EQ(get_container_size(top(), element("i0"), &w, &h), 0);
  EXPECT_EQ(h, 17);
  ASSERT_EQ(send_event(top(), element("i0"), list(), 0, 0, 54, 0, 0, kplix_data_unset), 0);
  EXPECT_EQ(y_of("i1"), 17);
}

}  // namespace
}  // namespace zv::plix::test

namespace zv::plix::test {
namespace {

TEST_F(BaseviewTest, SelectionAndHighlightMoveTogetherWithTheirEvents) {
  ASSERT_EQ(start_list(items({20, 20, 20, 20, 20, 20}), "2000"), 0);
  m_events.clear();
  ASSERT_EQ(set_widget_value(top(), list(), 2, 2), 0);
  std::sort(m_events.begin(), m_events.end());
  EXPECT_EQ(m_events, (Lines{"20@i2 a2", "20@list a2 d2", "21@i0 a2", "22@i2 a2", "22@list a2 d2",
                             "23@i0 a2"}));
  // An unset index clears the selection and the value.
  m_events.clear();
  ASSERT_EQ(set_widget_value(top(), list(), zv::plix::unset, 0), 0);
  EXPECT_EQ(m_events, (Lines{"21@i2 a0"}));
  EXPECT_EQ(value(), zv::plix::unset);
}

}  // namespace
}  // namespace zv::plix::test
