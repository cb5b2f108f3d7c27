// The control server while its start is still running: the listener opens part-way through
// Zv_SimControl_Start, and a front end that is waiting for the port connects and sends at
// once. The test's server has its threads but never completes a start.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/vos/msg_queue.h"
#include "host/simcontrol/sim_control.h"
#include "host/ws/websocket.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using zv::test::RawWsPeer;

constexpr auto s_watchdog = 10s;

TEST(SimControlStartup, FrontEndConnectedBeforeTheStartEndsIsAnsweredFromItsFirstRequest) {
  zv::test::ControlServerThreads server(zv::test::ControlServerThreads::Start::ThreadsOnly);
  ASSERT_TRUE(server.up());
  const int32_t control_queue = Zv_Vos_MsgQueueFindByName("SimControl");
  ASSERT_GT(control_queue, 0);
  // The listener exactly as the start opens it; what follows it in the start has not run.
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, control_queue, kzv_simcontrol_max_message};
  ASSERT_EQ(Zv_WebSocket_CreateServer(&info), kzv_ok);
  RawWsPeer front_end;
  ASSERT_TRUE(front_end.connect(Zv_WebSocket_GetServerPort(control_queue), "/", s_watchdog));
  // Each request gets its own answer: one left unread would put every later answer one behind.
  for (const char* id : {"1", "2"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(front_end.send_text(std::string(R"({"jsonrpc":"2.0","method":"no.such","id":)") +
                                    id + "}"));
    ASSERT_EQ(front_end.read_text(s_watchdog).value_or("(no answer)"),
              std::string(R"({"jsonrpc":"2.0","error":{"code":-32601,)"
                          R"("message":"Method Not Found"},"id":)") +
                  id + "}");
  }
}

}  // namespace
