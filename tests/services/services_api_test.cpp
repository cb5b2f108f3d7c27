// The services' C calls and start-up hooks on a services context of each test's own, with the
// base and host contexts below it and its key/value stores in a temporary tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/context/base_context.h"
#include "base/fs/kv_store.h"
#include "base/i18n/system_texts.h"
#include "host/activity/activity_counters.h"
#include "host/simcontrol/sim_control_services.h"
#include "host/startup/host_context.h"
#include "host/support/device_support.h"
#include "services/goals/goals.h"
#include "services/startup/services_context.h"
#include "services/startup/control_hooks.h"
#include "services/startup/services_startup.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings.h"
#include "support/base/temp_tree.h"

namespace {

class ServicesApi : public zv::test::TempTree {
 protected:
  // The base context is built first, so the temporary tree becomes its file system's root.
  void SetUp() override {
    TempTree::SetUp();
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("Resources"));
    Zv_Kv_Init();
    ZvSettingsMgr_Init();
    Zvsys_Goals_Init();
    zv::services::register_hooks();
  }

  // Members are built top to bottom and destroyed bottom to top, so this order matters. Each
  // context takes the one above it by reference, and each Install comes after the context it
  // installs, so it is undone while that context still exists.
  zv::base::Context m_base;
  zv::host::Context m_host{m_base};
  zv::host::Context::Install m_host_installed{m_host};
  zv::services::Context m_services{m_host};
  zv::services::Context::Install m_services_installed{m_services};
};

TEST_F(ServicesApi, SeparatorReadersMapTheStoredIndex) {
  // The setting holds an index, not a character. The stored 2 has to come back from the reader as
  // an apostrophe with a length of one.
  const uint32_t apostrophe = 2;
  ASSERT_EQ(ZvSystemSettings_Put(kzv_system_setting_decimalSeparator, &apostrophe, 4), kzv_ok);
  char character = 0;
  uint16_t length = 0;
  EXPECT_EQ(ZvSystemSettings_GetDecimalSeparator(&character, 1, &length), kzv_ok);
  EXPECT_EQ(character, '\'');
  EXPECT_EQ(length, 1);
  // The group separator was not written in this test, so the comma is its default, unaffected by
  // the decimal one.
  EXPECT_EQ(ZvSystemSettings_GetGroupSeparator(&character, 1, &length), kzv_ok);
  EXPECT_EQ(character, ',');
  EXPECT_EQ(ZvSystemSettings_GetGroupSeparator(nullptr, 1, &length), kzv_invalid_param);
  uint16_t group_size = 0;
  EXPECT_EQ(ZvSystemSettings_GetGroupSize(&group_size, 2, &length), kzv_ok);
  EXPECT_EQ(group_size, 3);
  EXPECT_EQ(length, 2);
  // The group size is a two-byte value. A four-byte buffer is refused rather than partly filled,
  // and the length, 2 after the good read, drops to 0.
  uint32_t wrong = 0;
  EXPECT_EQ(ZvSystemSettings_GetGroupSize(&wrong, 4, &length), kzv_invalid_param);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ZvSystemSettings_GetSize(kzv_system_setting_aod_enabled), 40);
  EXPECT_EQ(ZvSystemSettings_GetSize(static_cast<ZvSystemSettingId>(48)), 0);
}

TEST_F(ServicesApi, PublicReadGuardsItsMask) {
  uint32_t value = 0;
  // The length starts at 9, a value no read here would give, so the later check proves that
  // refused reads leave it untouched.
  uint16_t length = 9;
  EXPECT_EQ(Zvpub_SystemSettings_Get(0, &value, 4, &length), kzv_access_denied);
  EXPECT_EQ(Zvpub_SystemSettings_Get(33, &value, 4, &length), kzv_access_denied);
  EXPECT_EQ(Zvpub_SystemSettings_Get(6, &value, 4, &length), kzv_access_denied);
  EXPECT_EQ(length, 9);
  EXPECT_EQ(Zvpub_SystemSettings_Get(kzv_system_setting_vibe, &value, 4, &length), kzv_ok);
  EXPECT_EQ(length, 4);
}

TEST_F(ServicesApi, ActivityCountersRefreshTheGoalsThroughTheirHook) {
  // The front end's counts replace the simulated ones.
  EXPECT_EQ(Zv_ActivityCounters_SetSteps(0), kzv_ok);
  ZvGoalItem items[kzv_goal_count] = {};
  items[kzv_goal_steps] = {1000, 1};
  // The mask selects which entries of the array apply. Only the steps bit is set, so the zeroed
  // entries do not count as goals.
  Zvsys_Goals_SetGoals(items, 1u << kzv_goal_steps);
  ASSERT_EQ(Zvsys_Goals_GetState(kzv_goal_steps), kzv_goal_active);
  // Reaching the target of 1000 moves the goal from active to reported with no goals call in
  // between. That depends on register_hooks having run in SetUp.
  EXPECT_EQ(Zv_ActivityCounters_SetSteps(1000), kzv_ok);
  EXPECT_EQ(Zvsys_Goals_GetState(kzv_goal_steps), kzv_goal_met_reported);
}

TEST_F(ServicesApi, SessionsOfTheManagerReadTheSystemSettings) {
  const int32_t session = ZvSettingsMgr_Open(kzv_settings_provider_system, 0);
  ASSERT_GT(session, 0);
  uint16_t delay = 0;
  uint16_t length = 0;
  EXPECT_EQ(ZvSettingsMgr_Get(session, kzv_system_setting_backlight_delay, &delay, 2, &length),
            kzv_ok);
  EXPECT_EQ(delay, 10000);
  const uint32_t available = 1;
  EXPECT_EQ(ZvSettingsMgr_PutAodAppAvailable(session, &available, 4), kzv_ok);
  // The value put through the session is read back through the system settings call, so both work
  // on the same store.
  EXPECT_EQ(ZvSystemSettings_Get_Primitive(kzv_system_setting_aod_app_available), 1);
  EXPECT_EQ(ZvSettingsMgr_Close(session), kzv_ok);
  EXPECT_EQ(ZvSettingsMgr_Get(session, 13, &delay, 2, &length), kzv_index_out_of_range);
}

TEST_F(ServicesApi, ControlServerHooksReachTheInstalledContext) {
  // The braces set the hook pointers to null, so the checks below show that fill_control_hooks
  // supplied them.
  zv::simcontrol::Services hooks{};
  zv::services::fill_control_hooks(hooks);
  ASSERT_NE(hooks.appcomm_set_session_state, nullptr);
  ASSERT_NE(hooks.appcomm_get_session_state, nullptr);
  constexpr uint32_t open = 2;
  {
    // The inner context shares the host but has its own session state. At the end of the block its
    // Install is destroyed first, then the context itself.
    zv::services::Context inner(m_host);
    zv::services::Context::Install installed(inner);
    EXPECT_EQ(hooks.appcomm_set_session_state(open, 0), kzv_ok);
    EXPECT_EQ(inner.app_comm().session_state().state, open);
    EXPECT_NE(m_services.app_comm().session_state().state, open);
  }
  // The test's own context is installed again: the same hooks reach it.
  uint32_t state = open;
  // The variable starts as open, so the last check fails unless the hook really writes the outer
  // context's different state.
  EXPECT_EQ(hooks.appcomm_get_session_state(&state), kzv_ok);
  EXPECT_EQ(state, m_services.app_comm().session_state().state);
  EXPECT_NE(state, open);
}

}  // namespace
