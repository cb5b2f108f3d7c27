// The process's state as start-up builds it, in a temporary tree: each context on the one
// below and installed for the C calls, the widget library's and the control server's tables
// filled from each subsystem.
#include "main/system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs/kv_store.h"
#include "base/i18n/string_table.h"
#include "plix/glue/ui_glue.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings.h"
#include "support/base/temp_tree.h"

namespace {

class SystemTest : public zv::test::TempTree {
 protected:
  // The system is built first, so the temporary tree becomes its file system's root.
  void SetUp() override {
    TempTree::SetUp();
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("Resources"));
  }

  zv::startup::System m_system;
};

TEST_F(SystemTest, EachContextStandsOnTheOneBelowAndIsTheOneTheCallsReach) {
  EXPECT_EQ(&m_system.host().base(), &m_system.base());
  EXPECT_EQ(&m_system.services().host(), &m_system.host());
  EXPECT_EQ(&m_system.appmgr().services(), &m_system.services());
  EXPECT_EQ(&zv::base::Context::the(), &m_system.base());
  EXPECT_EQ(&zv::host::Context::the(), &m_system.host());
  EXPECT_EQ(&zv::services::Context::the(), &m_system.services());
  EXPECT_EQ(&zv::appmgr::Context::the(), &m_system.appmgr());
  EXPECT_EQ(&zv::gui::Context::the(), &m_system.gui());
  EXPECT_EQ(&zv::gui::WindowManager::the(), &m_system.gui().wm());
  EXPECT_EQ(&zv::js::Context::the(), &m_system.js());
  EXPECT_EQ(&zv::plix::FontManager::the(), &m_system.fonts());
  EXPECT_EQ(&zv::console::Context::the(), &m_system.console());
  // The layers below print through the console: the "msg" command, the Wi-Fi menu.
  ASSERT_NE(zv::shims::console_neighbours(), nullptr);
  EXPECT_NE(zv::shims::console_neighbours()->run_table, nullptr);
}

TEST_F(SystemTest, TheWidgetLibrarysTablesAreTheSystemsWithItsPartsConnected) {
  EXPECT_EQ(&zv::plix::loop_seams(), &m_system.plix().loop());
  EXPECT_EQ(&zv::plix::text_seams(), &m_system.plix().text());
  // Without these the loop would watch no resources and the renderer would draw no text.
  EXPECT_NE(zv::plix::loop_seams().monitor_start, nullptr);
  EXPECT_NE(zv::plix::text_seams().draw_text_element, nullptr);
  EXPECT_NE(zv::plix::graphics_font_hooks().init, nullptr);
  EXPECT_NE(zv::plix::render_hooks().view_changed, nullptr);
}

TEST_F(SystemTest, TheControlServerAnswersFromTheOneTableEachSubsystemFilled) {
  const zv::simcontrol::Services& table = m_system.host().control_server().services();
  EXPECT_EQ(&table, &m_system.control_hooks());
  EXPECT_NE(table.battery_set_level, nullptr);    // the host's
  EXPECT_NE(table.usersettings_update, nullptr);  // the services'
  EXPECT_NE(table.devbridge_status, nullptr);     // app management's
  EXPECT_NE(table.app_start, nullptr);            // the launcher's
}

TEST_F(SystemTest, StringTablesFollowTheLocaleSettingThroughTheWidgetLibrarysReader) {
  Zv_Kv_Init();
  ZvSettingsMgr_Init();
  glue_global_init();
  const LocaleCode german = 0x64656465;
  ASSERT_EQ(ZvSystemSettings_Put(kzv_system_setting_locale, &german, 4), kzv_ok);
  EXPECT_EQ(glue_read_locale_setting(), german);
  EXPECT_EQ(Uifwk_I18n_GetSysLocale(), german);
  ASSERT_EQ(ZvSystemSettings_Put(kzv_system_setting_locale, &kzv_locale_en_us, 4), kzv_ok);
  EXPECT_EQ(glue_read_locale_setting(), kzv_locale_en_us);
}

}  // namespace
