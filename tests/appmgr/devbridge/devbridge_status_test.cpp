// The control server as the bridge's state-change client: the front end hears of every
// state as "devbridge.status", and of the state in force after each "initialize".
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "appmgr/devbridge/developer_bridge.h"
#include "base/vos/vos_context.h"
#include "bridge_fixture.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_services.h"
#include "support/control_server_threads.h"

namespace zv::test {
namespace {

FakeClock s_clock;
FakeTimers s_timers;
appmgr::DeveloperBridge* s_bridge = nullptr;
uint16_t s_port = 0;

simcontrol::Services bridge_services() {
  simcontrol::Services services = simcontrol::services();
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

class StatusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(start_control_threads());
    // Never destroyed: its loop runs until the process ends.
    auto* repl = new appmgr::JsRepl;
    s_bridge = new appmgr::DeveloperBridge(
        vos::Context::the().queues(),
        appmgr::BridgeNeighbours{s_clock, s_timers, ws::WebSocketService::the()}, *repl);
    ASSERT_GT(s_bridge->open(), 0);
    static std::thread loop([] { s_bridge->run(); });
    loop.detach();
    static const simcontrol::Services services = bridge_services();
    Zv_SimControl_SetServices(&services);
    s_port = start_control_server();
    ASSERT_NE(s_port, 0);
  }
};

const auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new StatusEnvironment);  // gtest owns it

TEST(DevBridgeStatusNotice, FrontEndHearsEveryStateOfTheBridge) {
  RawWsPeer front_end;
  ASSERT_TRUE(front_end.connect(s_port, "/", watchdog));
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
