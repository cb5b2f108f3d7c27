// A program that installs nothing: the calls that reach a context fail loudly, naming it,
// instead of building one on first use.
#include <gtest/gtest.h>

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "gui/context/gui_context.h"
#include "gui/input/input_router.h"
#include "gui/launcher/launcher.h"
#include "gui/sysapp/system_app.h"
#include "gui/wm/window_manager.h"
#include "host/power/battery.h"
#include "host/startup/host_context.h"
#include "js/startup/js_context.h"
#include "plix/font/font_manager.h"
#include "services/settings/system_settings.h"
#include "services/startup/services_context.h"

namespace {

TEST(NothingInstalled, EachContextFailsLoudlyNamingItself) {
  EXPECT_DEATH(zv::base::Context::the(), "zv::base::Context");
  EXPECT_DEATH(zv::vos::Context::the(), "zv::vos::Context");
  EXPECT_DEATH(zv::host::Context::the(), "zv::host::Context");
  EXPECT_DEATH(zv::services::Context::the(), "zv::services::Context");
  EXPECT_DEATH(zv::appmgr::Context::the(), "zv::appmgr::Context");
  EXPECT_DEATH(zv::gui::Context::the(), "zv::gui::Context");
  EXPECT_DEATH(zv::js::Context::the(), "zv::js::Context");
}

// The GUI shell's and the widget library's objects that the C entry points reach have the one
// accessor of every installed kind.
TEST(NothingInstalled, EachInstalledObjectFailsLoudlyNamingItself) {
  EXPECT_DEATH(zv::gui::WindowManager::the(), "zv::gui::WindowManager");
  EXPECT_DEATH(zv::gui::InputRouter::the(), "zv::gui::InputRouter");
  EXPECT_DEATH(zv::gui::Launcher::the(), "zv::gui::Launcher");
  EXPECT_DEATH(zv::gui::SystemApp::the(), "zv::gui::SystemApp");
  EXPECT_DEATH(zv::plix::FontManager::the(), "zv::plix::FontManager");
}

TEST(NothingInstalled, ACallOfEachLayerFailsLoudly) {
  EXPECT_DEATH(Zv_Vos_ProcessGetCurrentId(), "zv::vos::Context");
  EXPECT_DEATH(static_cast<void>(Zv_ServiceBattery_SetLevel(50)), "zv::host::Context");
  uint32_t value = 0;
  EXPECT_DEATH(static_cast<void>(ZvSystemSettings_Get(kzv_system_setting_vibe, &value, 4)),
               "zv::services::Context");
}

TEST(NothingInstalled, ABaseContextLivesOnlyAsLongAsItsScope) {
  {
    zv::base::Context base;
    EXPECT_EQ(&zv::base::Context::the(), &base);
    EXPECT_EQ(zv::vos::Context::installed(), &base.vos());
  }
  EXPECT_EQ(zv::base::Context::installed(), nullptr);
  EXPECT_EQ(zv::vos::Context::installed(), nullptr);
}

}  // namespace
