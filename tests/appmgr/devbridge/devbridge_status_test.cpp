// The control server as the bridge's state-change client: the front end hears of every
// state as "devbridge.status", and of the state in force after each "initialize".
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "appmgr/devbridge/developer_bridge.h"
#include "base/vos/vos_context.h"
#include "support/appmgr/bridge_fixture.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_services.h"
#include "support/host/control_server_threads.h"

namespace zv::test {
namespace {

// The bridge the service hooks reach (plain functions): the test's own.
appmgr::DeveloperBridge* s_bridge = nullptr;

simcontrol::Services bridge_services() {
  simcontrol::Services services{};
  simcontrol::fill_host_hooks(services);
  services.devbridge_register = [](int32_t queue) { return s_bridge->register_client(queue); };
  services.devbridge_get_state = [](int32_t* state) {
    *state = s_bridge->state();
    return kzv_ok;
  };
  services.devbridge_set_url = [](const char* url) { return s_bridge->set_url(url); };
  services.devbridge_connect = []() -> int32_t { return s_bridge->connect(); };
  services.devbridge_status = [](char* buffer, uint32_t size) {
    return appmgr::build_devbridge_status(buffer, size, s_bridge->state(),
                                          s_bridge->close_code());
  };
  return services;
}

TEST(DevBridgeStatusNotice, FrontEndHearsEveryStateOfTheBridge) {
  ControlServerThreads server(ControlServerThreads::Start::ThreadsOnly);
  ASSERT_TRUE(server.up());
  FakeClock clock;
  FakeTimers timers;
  appmgr::JsRepl repl;
  appmgr::DeveloperBridge bridge(vos::Context::the().queues(),
                                 appmgr::BridgeNeighbours{clock, timers, server.context().websockets()},
                                 repl);
  s_bridge = &bridge;
  const simcontrol::Services services = bridge_services();
  ASSERT_GT(bridge.open(), 0);
  std::thread loop([&bridge] { bridge.run(); });
  // The server's threads go first, then the bridge's: each reaches the bridge.
  struct Shutdown {
    ControlServerThreads& server;
    appmgr::DeveloperBridge& bridge;
    std::thread& loop;
    ~Shutdown() {
      server.stop();
      bridge.stop();
      loop.join();
    }
  } shutdown{server, bridge, loop};
  Zv_SimControl_SetServices(&services);
  ASSERT_EQ(Zv_SimControl_Start("127.0.0.1", 0), kzv_ok);
  const uint16_t port = server.context().control_server().listen_port();
  ASSERT_NE(port, 0);

  RawWsPeer front_end;
  ASSERT_TRUE(front_end.connect(port, "/", watchdog));
  ASSERT_TRUE(front_end.send_text(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})"));
  std::string seen;
  for (;;) {
    const auto text = front_end.read_text(watchdog);
    ASSERT_TRUE(text) << seen;
    seen += *text + "\n";
    if (text->find("devbridge.status") != std::string::npos) break;
  }
  EXPECT_NE(seen.find(R"("params":{"status":"disconnected"})"), std::string::npos) << seen;

  // A relay that refuses the tools' token.
  RawWsPeer relay;
  ASSERT_TRUE(relay.listen());
  const std::string connect = R"({"jsonrpc":"2.0","method":"devbridge.connect","params":{"uri":")" +
                              std::string("ws://127.0.0.1:") + std::to_string(relay.port()) +
                              R"(/"},"id":2})";
  ASSERT_TRUE(front_end.send_text(connect));
  ASSERT_TRUE(relay.accept(watchdog));
  ASSERT_TRUE(relay.read_request(watchdog));
  ASSERT_TRUE(relay.refuse("401 Unauthorized", ""));
  // Each notice reads the bridge's state when it is handled, so a notice may already see a
  // later state: the front end hears "connecting" until the relay refuses, then "unauthorized".
  seen.clear();
  for (;;) {
    const auto text = front_end.read_text(watchdog);
    ASSERT_TRUE(text) << seen;
    seen += *text + "\n";
    if (text->find("devbridge.status") == std::string::npos) continue;
    if (text->find(R"({"status":"unauthorized"})") != std::string::npos) break;
    // The "disconnected" notice that follows "initialize" may arrive late.
    const bool connecting = text->find(R"({"status":"connecting"})") != std::string::npos;
    const bool disconnected = text->find(R"({"status":"disconnected"})") != std::string::npos;
    ASSERT_TRUE(connecting || disconnected) << seen;
  }
}

}  // namespace
}  // namespace zv::test
