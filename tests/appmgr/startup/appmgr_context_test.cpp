/*
 * Checks which application-manager context the global calls reach when contexts nest: the newest
 * one serves them until it is destroyed, then the one beneath takes over again. One test follows
 * this through a launch status set and read by public calls. The other follows
 * AppRegistry::installed(), which changes only when a registry is started, not when a context is
 * constructed.
 */
#include "appmgr/startup/appmgr_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/appmgr/appmgr_contexts.h"
#include "appmgr/devbridge/debug_command.h"
#include "appmgr/registry/app_registry_api.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "support/runtime_tree.h"

namespace zv::appmgr {
namespace {

uint32_t last_launch_status() {
  uint32_t status = 0;
  EXPECT_EQ(Zvpub_App_GetLastLaunchStatus(&status), kzv_ok);
  return status;
}

TEST(AppmgrContext, ServesTheCallsWhileInstalledAndPutsBackTheOneBefore) {
  test::AppmgrContexts outer;
  ASSERT_EQ(&Context::the(), &outer.appmgr());
  ASSERT_EQ(Zvpub_App_SetLastLaunchStatus(5), kzv_ok);
  {
    test::AppmgrContexts inner;
    EXPECT_EQ(&Context::the(), &inner.appmgr());
    EXPECT_EQ(last_launch_status(), 0u);
    ASSERT_EQ(Zvpub_App_SetLastLaunchStatus(7), kzv_ok);
    // Reading the 7 from the inner object itself shows that the public call wrote into this
    // context's state, so the outer 5 survives.
    EXPECT_EQ(inner.appmgr().public_app_calls().last_launch_status(), 7u);
  }
  EXPECT_EQ(&Context::the(), &outer.appmgr());
  EXPECT_EQ(last_launch_status(), 5u);
}

// Each start-up runs on a copy of the runtime tree of its own.
class RegistryStart {
 public:
  RegistryStart() : m_root(test::copy_runtime_tree("zv_appmgr_context")) {
    EXPECT_FALSE(m_root.empty());
    fs::vfs_set_main_root(m_root.c_str());
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    Zv_Kv_Init();
    EXPECT_EQ(Zvsys_Appmgr_Init(), kzv_ok);
  }
  ~RegistryStart() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  // The destructor deletes the tree, so a copy would remove it while the other object still uses
  // it.
  RegistryStart(const RegistryStart&) = delete;
  RegistryStart& operator=(const RegistryStart&) = delete;

 private:
  std::string m_root;
};

TEST(AppmgrContext, RegistryIsCurrentFromItsStartUntilItsContextGoes) {
  test::AppmgrContexts outer;
  EXPECT_EQ(AppRegistry::installed(), nullptr);
  RegistryStart outer_start;
  ASSERT_EQ(AppRegistry::installed(), &outer.appmgr().registry());
  {
    // The optional lets the inner context be destroyed at a chosen point, while inner_start and
    // its tree still exist.
    std::optional<test::AppmgrContexts> inner(std::in_place);
    RegistryStart inner_start;
    EXPECT_EQ(AppRegistry::installed(), &inner->appmgr().registry());
    inner.reset();
    EXPECT_EQ(AppRegistry::installed(), &outer.appmgr().registry());
  }
  ZvAppmgrConfig config{};
  EXPECT_EQ(Zvsys_Appmgr_GetConfig(&config), kzv_ok);
}

}  // namespace
}  // namespace zv::appmgr
