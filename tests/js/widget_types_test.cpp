// The widget types that every JavaScript app's context gets: the library's "mixed-text"
// always, the system apps' product types once their registrations are handed in, in the
// fixed order, with a failing registration leaving the others in place.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/app/gui_app.h"
#include "js/runner/widget_types.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"

namespace zv::test {
namespace {

std::vector<std::string> s_calls;

template <const char* Name, int Status>
int registration(PlixContext*) {
  s_calls.emplace_back(Name);
  return Status;
}

constexpr char tumbler[] = "tumblerview";
constexpr char tiles[] = "tile-list";
constexpr char marquee[] = "marquee-text-widget";

class WidgetTypes : public testing::Test {
 protected:
  void SetUp() override {
    s_calls.clear();
    m_app.ui = glue_create_context(nullptr);
    ASSERT_NE(m_app.ui, nullptr);
    // The library's loop record, which keeps the registered types.
    m_loop->context = m_app.ui;
    ASSERT_EQ(context_set_loop(m_app.ui, m_loop.get()), 0);
  }
  void TearDown() override {
    for (uint32_t type = 0; type < kzv_js_widget_type_count; ++type) {
      Zv_JsApp_SetWidgetRegistration(static_cast<ZvJsWidgetType>(type), nullptr);
    }
    (void)context_set_loop(m_app.ui, nullptr);
    (void)glue_destroy_context(m_app.ui);
  }

  std::unique_ptr<PlixLoop> m_loop = std::make_unique<PlixLoop>();
  ZvGuiAppContext m_app{};
};

TEST_F(WidgetTypes, WithoutTheSystemAppsOnlyMixedTextIsRegistered) {
  EXPECT_EQ(Zv_JsApp_RegisterWidgetTypes(&m_app), 1u);
  // Registered: it can be taken away once, and only once.
  EXPECT_EQ(unregister_handler(m_app.ui, "mixed-text"), 0);
  EXPECT_NE(unregister_handler(m_app.ui, "mixed-text"), 0);
  EXPECT_EQ(Zv_JsApp_RegisterWidgetTypes(nullptr), 0u);
}

TEST_F(WidgetTypes, ProductRegistrationsRunInTheirOrderAndAFailureSkipsOnlyItself) {
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tumblerview, &registration<tumbler, 0>);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tile_list, &registration<tiles, 17>);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_marquee_text, &registration<marquee, 0>);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_type_count, &registration<marquee, 0>);
  EXPECT_EQ(Zv_JsApp_RegisterWidgetTypes(&m_app), 3u);  // marquee, mixed-text, tumblerview
  EXPECT_EQ(s_calls, (std::vector<std::string>{marquee, tiles, tumbler}));
  EXPECT_EQ(unregister_handler(m_app.ui, "mixed-text"), 0);
}

TEST_F(WidgetTypes, ClearingMixedTextKeepsTheLibrarysOwn) {
  const ZvJsWidgetRegistration own = Zv_JsApp_GetWidgetRegistration(kzv_js_widget_mixed_text);
  ASSERT_NE(own, nullptr);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_mixed_text, &registration<marquee, 0>);
  EXPECT_NE(Zv_JsApp_GetWidgetRegistration(kzv_js_widget_mixed_text), own);
  Zv_JsApp_SetWidgetRegistration(kzv_js_widget_mixed_text, nullptr);
  EXPECT_EQ(Zv_JsApp_GetWidgetRegistration(kzv_js_widget_mixed_text), own);
  EXPECT_EQ(Zv_JsApp_GetWidgetRegistration(kzv_js_widget_tile_list), nullptr);
}

}  // namespace
}  // namespace zv::test
