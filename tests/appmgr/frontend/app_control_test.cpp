// Installs, updates and removals through the package manager and the control server's app
// requests and notices, with the registry, the control server and a websocket front end on
// loopback in one process. Each test brings up its own contexts, control server and copy of
// the runtime tree as start-up would, and tears them down.
#include "appmgr/frontend/app_control_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/pkgmgr/install_results.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry_api.h"
#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/fs/kv_store.h"
#include "base/fs/vfs.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "host/simcontrol/sim_control.h"
#include "host/support/device_support.h"
#include "services/startup/services_context.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"
#include "support/runtime_tree.h"
#include "support/appmgr/zip_fixture.h"

namespace zv::appmgr {
namespace {

using namespace std::chrono_literals;
using test::RawWsPeer;

// Builds zip bundles, installs them through the package manager and compares, as exact JSON text,
// what a websocket client then receives. A change to an app reaches that client as a notice from
// the notification thread, while answers come from the control thread, so both kinds of message
// share one stream. A test therefore takes each notice with next() before it goes on, or lets
// call() pass over it. SetUp() builds the contexts upwards from the base, and TearDown() stops the
// server before taking them down.
constexpr auto watchdog = 10s;
// Well below the 5 s an announcement once waited for an answer nobody gives.
constexpr auto at_once = 2s;

// A file that is missing reads as an empty string, so comparing with non-empty text also proves
// that the file is there.
std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The build is given as text in decimal or with 0x: "16" comes back as 0000000000000010 and "0x2a"
// as 000000000000002A. The arguments are pasted in unescaped, so they must not hold quotes.
std::string manifest(const std::string& uuid, const std::string& build, const std::string& name) {
  return R"({"name":")" + name + R"(","uuid":")" + uuid + R"(","buildId":")" + build + R"("})";
}

class AppControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = test::copy_runtime_tree("zv_app_control");
    ASSERT_FALSE(m_root.empty());
    // The base context first, so the copied tree becomes its file system's root.
    m_base.emplace();
    zv::fs::vfs_set_main_root(m_root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    // Only the threads start here. The listening socket waits for Zv_SimControl_Start() near the
    // end, when the services, the registry and the hooks that a request would reach are ready.
    m_server.emplace(test::ControlServerThreads::Start::ThreadsOnly);
    ASSERT_TRUE(m_server->up());
    m_services.emplace(m_server->context());
    m_services_installed.emplace(*m_services);
    m_appmgr.emplace(*m_services);
    m_appmgr_installed.emplace(*m_appmgr);
    Zv_Kv_Init();
    Zvsys_PkgMgr_Init();
    ASSERT_EQ(Zvsys_PkgMgr_ResultTrackingInit(), kzv_ok);
    ASSERT_EQ(Zvsys_Appmgr_Init(), kzv_ok);
    simcontrol::fill_host_hooks(m_hooks);
    fill_app_hooks(m_hooks);
    Zv_SimControl_SetServices(&m_hooks);
    connect_app_notices(m_server->context().control_server());
    // Port 0 lets the system pick a free port, which is read back below, so tests running side by
    // side do not collide.
    ASSERT_EQ(Zv_SimControl_Start("127.0.0.1", 0), kzv_ok);
    const uint16_t port = m_server->context().control_server().listen_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(m_front_end.connect(port, "/", watchdog));
  }

  // The server's threads leave before the contexts their requests reach go.
  void TearDown() override {
    // SetUp() may have stopped at a failed ASSERT, so the server may not exist. Resetting an empty
    // optional does nothing, so the rest needs no such check.
    if (m_server) m_server->stop();
    m_appmgr_installed.reset();
    m_appmgr.reset();
    m_services_installed.reset();
    m_services.reset();
    m_server.reset();
    m_base.reset();
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
  }

  std::string host_bundle() const { return m_root + "/apps/upload.zip"; }
  std::string assets(uint32_t id) const {
    return m_root + "/apps/" + std::to_string(id) + "/assets";
  }

  // Installs a bundle with the given manifest and files the way the developer bridge does;
  // returns the pipeline's status and how long it took.
  ZvStatus install(const std::string& manifest_text, std::vector<Entry> files,
                   std::chrono::milliseconds* took = nullptr) {
    files.insert(files.begin(), {"manifest.json", manifest_text, true});
    write_zip(host_bundle(), files);
    ZvAppBundle bundle{};
    EXPECT_EQ(Zv_AppBundle_Open("/system/apps/upload.zip", &bundle), kzv_ok);
    // The clock starts before the lock is taken, so waiting for the lock counts towards the time
    // as well.
    const auto started = std::chrono::steady_clock::now();
    // The lock is held for the install alone. The bundle is opened before it and closed after it,
    // whatever the status is.
    Zvsys_PkgMgr_Lock();
    const ZvStatus status =
        Zvsys_PkgMgr_InstallBundle(&bundle, Zvsys_PkgMgr_AppBundleType(),
                                   kzv_pkgmgr_client_devbridge);
    Zvsys_PkgMgr_Unlock();
    if (took != nullptr) {
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
    }
    (void)Zv_AppBundle_Close(&bundle);
    return status;
  }

  uint32_t local_id(const std::string& uuid_text) {
    ZvUuid uuid{};
    EXPECT_EQ(Zvutil_Uuid_FromString(uuid_text.c_str(), &uuid), 1);
    uint32_t id = 0;
    EXPECT_EQ(Zvsys_Appmgr_GetLocalIdByUuid(&uuid, &id), kzv_ok);
    return id;
  }

  // The answer to a request; notices that come first (a failed install's clean-up announces
  // a removal) are passed over.
  std::string call(const std::string& request) {
    EXPECT_TRUE(m_front_end.send_text(request));
    for (;;) {
      // The loop also ends when nothing comes: next() then gives "(nothing)", which is no status
      // notice. Notices skipped here are gone for the test.
      std::string message = next();
      if (message.find(R"("method":"app.status")") == std::string::npos) return message;
    }
  }
  std::string next() { return m_front_end.read_text(watchdog).value_or("(nothing)"); }

  std::string m_root;
  std::optional<base::Context> m_base;
  std::optional<test::ControlServerThreads> m_server;
  std::optional<services::Context> m_services;
  std::optional<services::Context::Install> m_services_installed;
  std::optional<Context> m_appmgr;
  std::optional<Context::Install> m_appmgr_installed;
  simcontrol::Services m_hooks{};
  RawWsPeer m_front_end;
};

std::string descriptor(const std::string& uuid, const std::string& build,
                       const std::string& name) {
  return R"({"uuid":")" + uuid + R"(","buildID":")" + build + R"(","name":")" + name + R"("})";
}

// Status comes before app here. The launcher's notices have them the other way round, so that test
// writes out its own text.
std::string status_notice(const std::string& status, const std::string& app) {
  return R"({"jsonrpc":"2.0","method":"app.status","params":{"status":")" + status +
         R"(","app":)" + app + "}}";
}

TEST_F(AppControlTest, InstallStatusUninstallEndToEnd) {
  const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000001";
  const std::string app = descriptor(uuid, "0000000000000010", "Demo");
  std::chrono::milliseconds took{};
  ASSERT_EQ(install(manifest(uuid, "16", "Demo"), {{"app.js", "let a;"}, {"img\\i.png", "png"}},
                    &took),
            kzv_ok);
  EXPECT_LT(took, at_once);
  const uint32_t id = local_id(uuid);
  EXPECT_EQ(next(), status_notice("installed", app));
  // The bundle names this file with a backslash, which is taken as a folder separator on
  // unpacking.
  EXPECT_EQ(text_of(assets(id) + "/img/i.png"), "png");

  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"apps.status","id":1})"),
            R"({"jsonrpc":"2.0","result":{"apps":[)" + app + R"(]},"id":1})");

  // The same build again changes nothing.
  EXPECT_EQ(install(manifest(uuid, "16", "Demo"), {{"app.js", "let b;"}}),
            kzv_pkgmgr_already_installed);
  EXPECT_EQ(text_of(assets(id) + "/app.js"), "let a;");

  const auto started = std::chrono::steady_clock::now();
  // The request gives the build as hexadecimal 10, the same number as the manifest's decimal 16.
  EXPECT_TRUE(m_front_end.send_text(
      R"({"jsonrpc":"2.0","method":"app.uninstall","params":{"app":{"uuid":")" + uuid +
      R"(","buildID":"10"}},"id":2})"));
  // The notice goes out from the notification thread, the answer from the control thread.
  const std::set<std::string> got{next(), next()};
  EXPECT_LT(std::chrono::steady_clock::now() - started, at_once);
  EXPECT_EQ(got, (std::set<std::string>{R"({"jsonrpc":"2.0","result":null,"id":2})",
                                        status_notice("uninstalled", app)}));
  EXPECT_FALSE(std::filesystem::exists(m_root + "/apps/" + std::to_string(id)));
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"apps.status","id":3})"),
            R"({"jsonrpc":"2.0","result":{"apps":[]},"id":3})");
}

TEST_F(AppControlTest, UpdateReplacesTheAssetsAndIsAnnouncedAsUpgraded) {
  const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000002";
  ASSERT_EQ(install(manifest(uuid, "1", "Old"), {{"old.js", "o"}, {"cache/x", "stale"}}), kzv_ok);
  (void)next();
  const uint32_t id = local_id(uuid);
  ASSERT_EQ(install(manifest(uuid, "2", "New"), {{"new.js", "n"}}), kzv_ok);
  EXPECT_EQ(next(), status_notice("upgraded", descriptor(uuid, "0000000000000002", "New")));
  // An update keeps the local id, and with it the app's folder. The assets are replaced as a
  // whole, so old.js and the cache folder are gone.
  EXPECT_EQ(local_id(uuid), id);
  EXPECT_FALSE(std::filesystem::exists(assets(id) + "/old.js"));
  EXPECT_FALSE(std::filesystem::exists(assets(id) + "/cache"));
  EXPECT_TRUE(std::filesystem::exists(assets(id) + "/new.js"));
  // Reading the notice of this removal makes the test wait until it was sent, before TearDown()
  // takes the contexts away.
  ASSERT_EQ(Zvsys_Appmgr_RemoveApp(id), kzv_ok);
  (void)next();
}

TEST_F(AppControlTest, FailedInstallsLeaveNoAppBehind) {
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<Entry> files;
    ZvStatus status;
  };
  const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000003";
  // 10485761 is one byte over 10 MiB. From a folder such as apps/1/assets, ../../../victim climbs
  // to the root of the tree, where victim lies, so a delete that followed the list would remove
  // it.
  const Case cases[] = {
      {"bad manifest", R"({"name":"x","uuid":"nope"})", {}, kzv_error},
      {"oversized", manifest(uuid, "1", "Big"), {{"big.bin", "", true, 10485761}},
       kzv_pkgmgr_too_large},
      {"partial bundle whose list leaves the assets folder", manifest(uuid, "1", "P"),
       {{".partial.json", R"({"delete":["../../../victim"]})"}}, static_cast<ZvStatus>(11)},
  };
  std::filesystem::create_directories(m_root + "/apps");
  put_text(m_root + "/victim", "precious");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(install(c.manifest, c.files), c.status);
    ZvUuid value{};
    ASSERT_EQ(Zvutil_Uuid_FromString(uuid.c_str(), &value), 1);
    uint32_t id = 0;
    EXPECT_NE(Zvsys_Appmgr_GetLocalIdByUuid(&value, &id), kzv_ok);
    // Set to 1 so that the 0 must come from the call. It shows that a failed install does not
    // leave a half-registered app.
    uint8_t incomplete = 1;
    ASSERT_EQ(Zvsys_Appmgr_HasIncompleteApps(&incomplete), kzv_ok);
    EXPECT_EQ(incomplete, 0);
  }
  EXPECT_EQ(text_of(m_root + "/victim"), "precious");
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"apps.status","id":4})"),
            R"({"jsonrpc":"2.0","result":{"apps":[]},"id":4})");
}

TEST_F(AppControlTest, LauncherStatesBecomeStartedAndStoppedNotices) {
  const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000004";
  ASSERT_EQ(install(manifest(uuid, "0x2a", "Run"), {{"app.js", "x"}}), kzv_ok);
  (void)next();
  const uint32_t id = local_id(uuid);
  const std::string app = descriptor(uuid, "000000000000002A", "Run");
  const std::string started =
      R"({"jsonrpc":"2.0","method":"app.status","params":{"app":)" + app +
      R"(,"status":"started"}})";
  const std::string stopped =
      R"({"jsonrpc":"2.0","method":"app.status","params":{"app":)" + app +
      R"(,"status":"stopped"}})";
  // A system process and a state other than started or stopped give nothing: the first
  // notice to arrive is the app's start.
  Zv_SimControl_OnAppState(112, 5);
  Zv_SimControl_OnAppState(id, 3);
  Zv_SimControl_OnAppState(id, 5);
  EXPECT_EQ(next(), started);
  // An id with no app gives nothing, so the next message is the stop that state 7 causes.
  Zv_SimControl_OnAppState(id + 1, 0);
  Zv_SimControl_OnAppState(id, 7);
  EXPECT_EQ(next(), stopped);
  ASSERT_EQ(Zvsys_Appmgr_RemoveApp(id), kzv_ok);
  (void)next();
}

// Holds the notification thread in a handler until released, so that announcements queue up
// behind it.
ZvVosSemaphore s_hold{};
// The wait has a limit, so the thread comes free even if the test fails before it puts the
// semaphore.
void hold_notifications(uint16_t, uint16_t, uint32_t, const uint8_t*, uint8_t) {
  (void)Zv_Vos_SemaphoreGet(&s_hold, 10000);
}

TEST_F(AppControlTest, RemovalFinishedBeforeItsNoticeIsStillTold) {
  const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000006";
  const std::string app = descriptor(uuid, "0000000000000007", "Gone");
  ASSERT_EQ(install(manifest(uuid, "7", "Gone"), {{"app.js", "x"}}), kzv_ok);
  EXPECT_EQ(next(), status_notice("installed", app));
  constexpr uint16_t hold_type = 120;
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&s_hold, "hold", 0), kzv_ok);
  ASSERT_EQ(Zv_SimControl_SetEventHandler(hold_type, hold_notifications), kzv_ok);
  // The semaphore starts at 0, so this message parks the notification thread in the handler, which
  // has to be set before the message is sent. The removal below then completes while its notice is
  // still queued.
  ASSERT_EQ(Zv_Vos_MsgQueueSend(Zv_SimControl_GetNotificationQueue(), hold_type, 0, 0, nullptr, 0),
            kzv_ok);
  ASSERT_EQ(Zvsys_Appmgr_RemoveApp(local_id(uuid)), kzv_ok);
  ASSERT_EQ(Zv_Vos_SemaphorePut(&s_hold), kzv_ok);
  // By now the registry no longer has the app, yet the notice carries its name and build. They
  // must be taken before the removal finishes and not looked up on sending.
  EXPECT_EQ(next(), status_notice("uninstalled", app));
  (void)Zv_SimControl_SetEventHandler(hold_type, nullptr);
  (void)Zv_Vos_SemaphoreDelete(&s_hold);
}

TEST_F(AppControlTest, StartAndStopStayUnavailable) {
  const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000005";
  ASSERT_EQ(install(manifest(uuid, "5", "S"), {{"app.js", "x"}}), kzv_ok);
  (void)next();
  for (const char* method : {"app.start", "app.stop"}) {
    SCOPED_TRACE(method);
    // Both methods answer -32603, JSON-RPC's internal error, and not -32601 for an unknown method.
    // The app is installed and the build is right, so the refusal does not come from the app
    // reference.
    EXPECT_EQ(call(std::string(R"({"jsonrpc":"2.0","method":")") + method +
                   R"(","params":{"app":{"uuid":")" + uuid + R"(","buildID":"5"}},"id":5})"),
              R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"Not available in this build"},"id":5})");
  }
  ASSERT_EQ(Zvsys_Appmgr_RemoveApp(local_id(uuid)), kzv_ok);
  (void)next();
}

}  // namespace
}  // namespace zv::appmgr
