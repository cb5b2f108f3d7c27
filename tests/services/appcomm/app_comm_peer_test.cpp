// The control server's start registers its notification queue as the
// companion link's peer through the hooks installed before it.
#include <gtest/gtest.h>

#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_services.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/startup/control_hooks.h"
#include "support/host/control_server_threads.h"
#include "support/base/vos_test_support.h"

namespace {

class NoTimer final : public zv::services::OneShotTimer {
 public:
  ZvStatus create(int32_t, uint16_t) override { return kzv_ok; }
  ZvStatus start(uint32_t) override { return kzv_ok; }
  ZvStatus stop() override { return kzv_ok; }
};

TEST(AppCommPeer, ControlServerStartRegistersItsNotificationQueue) {
  NoTimer timer;
  zv::services::AppDataStore app_data;
  zv::services::AppCommLoopback loopback{app_data, timer};
  const zv::services::AppDataStore::Install app_data_installed(app_data);
  const zv::services::AppCommLoopback::Install loopback_installed(loopback);
  zv::simcontrol::Services hooks{};
  zv::services::fill_app_comm_hooks(hooks);
  // Stopped before what its threads reach goes away.
  zv::test::ControlServerThreads server(zv::test::ControlServerThreads::Start::ThreadsOnly);
  ASSERT_TRUE(server.up());
  Zv_SimControl_SetServices(&hooks);
  EXPECT_EQ(loopback.send(1, "a"), kzv_invalid_handle);  // no peer before the start

  ASSERT_EQ(Zv_SimControl_Start("127.0.0.1", 0), kzv_ok);
  ASSERT_EQ(loopback.send(1, "a"), kzv_ok);
  // The notification thread took the message (no front end: the request is dropped).
  EXPECT_TRUE(zv::test::eventually([&app_data] { return app_data.in_use() == 0; }));

}

}  // namespace
