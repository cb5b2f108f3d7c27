// The front end's companion requests end to end: a raw websocket front end on loopback, the
// control server of this process, and a loopback whose session an app thread of the test
// holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_services.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/startup/control_hooks.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"
#include "support/base/vos_test_support.h"

namespace {

using namespace std::chrono_literals;

// Bounds each wait on the socket, so that a missing answer fails the test instead of hanging it.
constexpr auto s_watchdog = 10s;
constexpr uint32_t app = 7;
constexpr uint16_t stop_type = 1;

// Records the delay it was armed with and does not fire by itself; a test calls throttle_expired
// when it wants the expiry. The value is atomic because the timer is started on another thread
// than the one that checks it.
class ManualTimer final : public zv::services::OneShotTimer {
 public:
  ZvStatus create(int32_t, uint16_t) override { return kzv_ok; }
  ZvStatus start(uint32_t milliseconds) override {
    armed_ms.store(milliseconds);
    return kzv_ok;
  }
  ZvStatus stop() override { return kzv_ok; }
  std::atomic<uint32_t> armed_ms{0};
};

// The app that holds the session: echoes each message reversed with a '!' and records what
// else it hears, until told to stop.
class EchoApp {
 public:
  EchoApp(zv::services::AppCommLoopback& loopback, zv::services::AppDataStore& app_data)
      : m_loopback(loopback), m_app_data(app_data), m_thread(app, [this] { run(); }, "echo app") {
    // The queue id is published after the session is open, so once this wait succeeds the app
    // holds the session and messages can reach it.
    EXPECT_TRUE(zv::test::eventually([this] { return m_queue.load() > 0; }));
  }
  ~EchoApp() {
    // The thread blocks in receive, so it has to be woken by a message before it can be joined.
    static_cast<void>(Zv_Vos_MsgQueueSend(m_queue.load(), stop_type, 0, 0, nullptr, 0));
    EXPECT_TRUE(m_thread.join());
  }

  // 99 is none of the states or errors the tests expect, so a match proves that a notification
  // came in.
  std::atomic<uint32_t> last_state{99};
  std::atomic<uint32_t> last_error{99};
  std::atomic<int> send_again{0};
  std::atomic<int> echoed{0};

 private:
  void run() {
    const int32_t queue = Zv_Vos_MsgQueueCreate("echo app q", 8, 24);
    const int32_t session = m_loopback.open_session(queue, Zv_Vos_ProcessGetCurrentId());
    // Must follow open_session, because the constructor takes a nonzero queue id as the sign that
    // the session is held.
    m_queue.store(queue);
    for (;;) {
      ZvVosQueueMsg message{};
      if (zv::vos::receive(queue, zv::test::watchdog_ms, message) != kzv_ok) break;
      if (message.type == stop_type) break;
      uint32_t words[4] = {};
      // Copies at most the 16 bytes that fit; the words a shorter payload does not reach stay
      // zero.
      std::memcpy(words, message.payload, std::min<size_t>(message.payload_length, 16));
      if (message.subtype == kzv_appcomm_state_changed) {
        last_state.store(words[1]);
        last_error.store(words[2]);
      } else if (message.subtype == kzv_appcomm_send_again) {
        ++send_again;
      } else if (message.subtype == kzv_appcomm_message) {
        // The queue message holds just a length and a handle. The bytes wait in the app data store
        // until take fetches them for this process.
        std::string bytes(words[2], '\0');
        if (m_app_data.take(static_cast<int32_t>(words[3]), Zv_Vos_ProcessGetCurrentId(),
                            reinterpret_cast<uint8_t*>(bytes.data()), words[2]) != kzv_ok) {
          continue;
        }
        const std::string reply = std::string(bytes.rbegin(), bytes.rend()) + "!";
        // A refused send, for example while the throttle is running, is not counted as an echo.
        if (m_loopback.send(static_cast<uint32_t>(reply.size()), reply.data()) == kzv_ok) {
          ++echoed;
        }
      }
    }
    // The session goes first, so that the loopback no longer has a queue to post to when the queue
    // is deleted.
    m_loopback.close_session(session);
    static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
  }

  zv::services::AppCommLoopback& m_loopback;
  zv::services::AppDataStore& m_app_data;
  std::atomic<int32_t> m_queue{0};
  // Declared last: the thread starts as soon as it is built, and run() uses the members above it.
  zv::test::VosThread m_thread;
};

// Wires the parts together: the loopback sends its timer and peer notices to the control server's
// queue, the hooks route the front end's requests, and the raw client plays the front end.
class AppCommFrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.up());
    m_port = m_server.port();
    ASSERT_EQ(m_loopback.set_timer_queue(Zv_SimControl_GetNotificationQueue()), kzv_ok);
    ASSERT_EQ(m_loopback.register_peer(Zv_SimControl_GetNotificationQueue()), kzv_ok);
    zv::services::fill_app_comm_hooks(m_hooks);
    // Set before the client connects, so that its first request already finds the services.
    Zv_SimControl_SetServices(&m_hooks);
    ASSERT_TRUE(m_client.connect(m_port, "/", s_watchdog));
  }
  void TearDown() override {
    // The server's threads are still running here, so the hooks are withdrawn before m_hooks is
    // destroyed.
    Zv_SimControl_SetServices(nullptr);
  }

  std::string call(const std::string& method, const std::string& params, int id = 1) {
    const std::string request = R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" +
                                params + R"(,"id":)" + std::to_string(id) + "}";
    EXPECT_TRUE(m_client.send_text(request));
    // Returns the next text that arrives, whichever it is. When the server sends a request of its
    // own, that may come before the answer to this id.
    return m_client.read_text(s_watchdog).value_or("(no answer)");
  }

  static std::string null_answer(int id = 1) {
    return R"({"jsonrpc":"2.0","result":null,"id":)" + std::to_string(id) + "}";
  }
  static std::string error(int code, const std::string& message, int id = 1) {
    return R"({"jsonrpc":"2.0","error":{"code":)" + std::to_string(code) + R"(,"message":")" +
           message + R"("},"id":)" + std::to_string(id) + "}";
  }

  // The timer and the store stand above the loopback, which is built from them, and so they are
  // destroyed after it.
  ManualTimer m_timer;
  zv::services::AppDataStore m_app_data;
  zv::services::AppDataStore::Install m_app_data_installed{m_app_data};
  zv::services::AppCommLoopback m_loopback{m_app_data, m_timer};
  zv::services::AppCommLoopback::Install m_loopback_installed{m_loopback};
  zv::simcontrol::Services m_hooks{};
  // Stopped before the link and the hooks its threads reach go away.
  zv::test::ControlServerThreads m_server;
  uint16_t m_port = 0;
  zv::test::RawWsPeer m_client;
};

TEST_F(AppCommFrontEndTest, MessagesTravelBothWaysWhileAnAppHoldsTheSession) {
  ASSERT_EQ(call("appcomm.messaging.status", R"({"status":"open"})"), null_answer());
  // Nobody holds the session yet.
  EXPECT_EQ(call("appcomm.messaging.message", R"({"payload":"aGk="})", 2),
            error(-32603, "Internal Error", 2));

  EchoApp echo(m_loopback, m_app_data);
  // "hi" comes back as "ih!", sent by the server as its own request. The app's thread answers
  // while the control thread is still answering the front end, so the two may come either way.
  std::optional<std::string> request =
      call("appcomm.messaging.message", R"({"payload":"aGk="})", 3);
  std::optional<std::string> answer = m_client.read_text(s_watchdog);
  // If the plain answer came first, the two are exchanged, so that the checks below hold for
  // either order.
  if (request == null_answer(3)) std::swap(request, answer);
  EXPECT_EQ(answer, null_answer(3));
  ASSERT_TRUE(request.has_value());
  EXPECT_NE(request->find(R"("method":"appcomm.messaging.message")"), std::string::npos)
      << *request;
  // "aWgh" is the base64 form of "ih!".
  EXPECT_NE(request->find(R"("params":{"payload":"aWgh"})"), std::string::npos) << *request;
  EXPECT_TRUE(zv::test::eventually([this] { return m_timer.armed_ms.load() == 10000; }));
  // The app took the incoming payload and the reply was sent, so neither may still occupy the
  // store.
  EXPECT_EQ(m_app_data.in_use(), 0u);

  // A second message waits for the throttle; when it fires the app hears it may send again.
  EXPECT_EQ(m_loopback.send(1, "x"), kzv_busy);
  // Stands in for the 10'000 ms expiry, as ManualTimer does not fire.
  m_loopback.throttle_expired();
  EXPECT_TRUE(zv::test::eventually([&echo] { return echo.send_again.load() == 1; }));
}

TEST_F(AppCommFrontEndTest, SessionStateReachesTheApp) {
  EchoApp echo(m_loopback, m_app_data);
  struct Case {
    std::string params;
    uint32_t state;
    uint32_t error;
  } const cases[] = {
      {R"({"status":"closed","error":"peerInitiated"})", 0, 1},
      {R"({"status":"open"})", 2, 0},
      {R"({"status":"closed","error":"connectionLost"})", 3, 1},
  };
  int id = 1;
  // The order matters: each step differs from the one before in state or error, so a match cannot
  // be left over from an earlier step, and the last one leaves the connection lost for the check
  // after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(call("appcomm.messaging.status", c.params, id), null_answer(id));
    ++id;
    // The front end's answer does not wait for the app, which hears of the change on its own
    // thread.
    EXPECT_TRUE(zv::test::eventually([&] {
      return echo.last_state.load() == c.state && echo.last_error.load() == c.error;
    }));
  }
  // Closed: messages are refused with the state's own code.
  EXPECT_EQ(call("appcomm.messaging.message", R"({"payload":"aGk="})", id),
            error(1, "Request to send message when transport not open", id));
  // The refused message did not get as far as the app.
  EXPECT_EQ(echo.echoed.load(), 0);
}

}  // namespace
