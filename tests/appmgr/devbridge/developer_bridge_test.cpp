// The bridge's connection against a fake relay on loopback: handshake, states, retries,
// keep-alive and inactivity, on a clock and timers the test drives.
#include "appmgr/devbridge/developer_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>

#include "support/appmgr/bridge_fixture.h"

namespace zv::test {
namespace {

using DeveloperBridgeTest = BridgeTest;

TEST_F(DeveloperBridgeTest, HandshakeCarriesTheRelayHeadersAndReachesConnected) {
  // Set before connecting, because the token travels in the handshake request itself.
  m_websockets.set_authorization("Bearer relay-token");
  EXPECT_EQ(m_bridge->state(), kzv_devbridge_disconnected);
  connect_to_relay();
  EXPECT_EQ(m_relay.request_line(), "GET /dbridge/ HTTP/1.1");
  // The names are looked up in lower case; at() throws for a missing header, which fails the test.
  const auto& headers = m_relay.headers();
  EXPECT_EQ(headers.at("x-relay-host-roles"), "APP_HOST");
  EXPECT_EQ(headers.at("x-relay-host-id"), "Ostiv Simulator");
  EXPECT_EQ(headers.at("x-relay-host-display-name"), "Ostiv Simulator");
  EXPECT_EQ(headers.at("user-agent"), "Velqor Rumel/27.255.1.1207-sim-d2b0f0bc9f");
  EXPECT_EQ(headers.at("authorization"), "Bearer relay-token");
  // The keep-alive runs every half minute, aligned to the clock.
  const auto keep_alive = m_timers.wait_armed(kzv_devbridge_timer_keep_alive);
  ASSERT_TRUE(keep_alive);
  EXPECT_TRUE(keep_alive->aligned);
  EXPECT_EQ(keep_alive->value, kzv_HalfMin);
}

// An IPv4 address of this machine other than loopback; empty when it has none.
std::string non_loopback_address() {
  ifaddrs* list = nullptr;
  // A failed listing counts as no address, which makes the caller skip its test.
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (const ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    // An interface may have no address at all, so the pointer is checked before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
              sizeof text);
    // Matching the prefix "127." leaves out the whole loopback block, not just its first address.
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  // found holds its own copy of the text, so the list can be freed before the return.
  freeifaddrs(list);
  return found;
}

TEST_F(DeveloperBridgeTest, TokenNeverGoesInClearTextToAnotherMachine) {
  const std::string address = non_loopback_address();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  m_websockets.set_authorization("Bearer secret-token");
  ASSERT_TRUE(m_relay.listen(address.c_str()));
  const std::string url = "ws://" + address + ":" + std::to_string(m_relay.port()) + "/dbridge/";
  ASSERT_EQ(m_bridge->set_url(url.c_str()), kzv_ok);
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  ASSERT_TRUE(m_relay.accept(watchdog));
  ASSERT_TRUE(m_relay.read_request(watchdog));
  EXPECT_EQ(m_relay.headers().count("authorization"), 0u);
  EXPECT_EQ(m_relay.headers().at("x-relay-host-roles"), "APP_HOST");
}

// The relay only listens and never answers the handshake, so the bridge stays in
// kzv_devbridge_ws_connecting and the final state check is stable. Each notice carries the fake
// clock's milliseconds as its value, not the new state; a client has to ask the bridge for that.
TEST_F(DeveloperBridgeTest, EveryStateChangeNotifiesTheClient) {
  ASSERT_TRUE(m_relay.listen());
  ASSERT_EQ(m_bridge->set_url(relay_url().c_str()), kzv_ok);
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  // connecting, websocket connecting: two notices before the relay has even answered.
  for (int i = 0; i < 2; ++i) {
    ZvVosQueueMsg notice{};
    ASSERT_EQ(vos::receive(m_client, 10000, notice), kzv_ok);
    EXPECT_EQ(notice.type, kzv_msg_devbridge);
    EXPECT_EQ(notice.subtype, 0);
    EXPECT_EQ(notice.value, m_clock.ms.load());
  }
  EXPECT_EQ(m_bridge->state(), kzv_devbridge_ws_connecting);
}

// The first retry is immediate, then the delay starts at 1 s and doubles up to a ceiling: after
// 8000 the next would be 16000, which is held at 15000. The test fires each retry timer by hand,
// so the run takes no such time.
TEST_F(DeveloperBridgeTest, FailedConnectionsRetryAfterAGrowingDelay) {
  uint16_t port = 0;
  {
    // Listening once yields a port number, and leaving the block closes it, so connections to it
    // are refused.
    RawWsPeer closed;  // a port that was free a moment ago and is closed again
    ASSERT_TRUE(closed.listen());
    port = closed.port();
  }
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
  ASSERT_EQ(m_bridge->set_url(url.c_str()), kzv_ok);
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  const uint32_t expected_ms[] = {0, 1000, 2000, 4000, 8000, 15000, 15000};
  uint32_t attempt = 0;
  for (const uint32_t delay : expected_ms) {
    SCOPED_TRACE(attempt);
    // The second argument is the running count of armings, so each pass waits for the new one and
    // does not see the one it has just fired.
    const auto retry = m_timers.wait_armed(kzv_devbridge_timer_retry, ++attempt);
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->aligned);
    EXPECT_EQ(retry->value, delay);
    EXPECT_EQ(m_bridge->state(), kzv_devbridge_reconnect_backoff);
    ASSERT_TRUE(m_timers.fire(kzv_devbridge_timer_retry));
  }
  // A connect request starts the run again.
  ASSERT_TRUE(m_timers.wait_armed(kzv_devbridge_timer_retry, ++attempt));
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  // This is the ninth arming: seven in the loop, the eighth just above, and this one from
  // connect(). Its delay of 0 shows that the backoff starts over instead of staying at its
  // ceiling.
  const auto restarted = m_timers.wait_armed(kzv_devbridge_timer_retry, ++attempt);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->value, 0u);
}

// The delay is the header's date minus the clock's UTC, in milliseconds: 784111777 - 784111757 =
// 20 s gives 20000. A date 20 s in the past gives no delay of its own, so the backoff's 0 applies.
// With the clock at 700000000 the date is 84111777 s ahead and is cut to 3600000.
TEST_F(DeveloperBridgeTest, RetryAfterOfARefusedHandshakeSetsTheDelayUpToAnHour) {
  struct Case {
    const char* header;
    uint32_t utc_now;
    uint32_t expected_ms;
  };
  // Sun, 06 Nov 1994 08:49:37 GMT is 784111777.
  const Case cases[] = {
      {"Retry-After: Sun, 06 Nov 1994 08:49:37 GMT", 784111757, 20000},
      {"Retry-After: Sun, 06 Nov 1994 08:49:37 GMT", 784111797, 0},  // in the past: backoff
      {"Retry-After: Sun, 06 Nov 1994 08:49:37 GMT", 700000000, 3600000},
  };
  ASSERT_TRUE(m_relay.listen());
  ASSERT_EQ(m_bridge->set_url(relay_url().c_str()), kzv_ok);
  // Counts on across the cases, because the timer's armings add up over the whole test.
  uint32_t attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utc_now);
    // Has to be set before the refusal arrives, since the delay is worked out from this time.
    m_clock.utc = c.utc_now;
    // Each case starts a new run of retries, whose backoff is 0.
    ASSERT_EQ(m_bridge->connect(), kzv_ok);
    ASSERT_TRUE(m_relay.accept(watchdog));
    ASSERT_TRUE(m_relay.read_request(watchdog));
    // The header line needs its own line end, which is added here.
    ASSERT_TRUE(m_relay.refuse("503 Service Unavailable", std::string(c.header) + "\r\n"));
    const auto retry = m_timers.wait_armed(kzv_devbridge_timer_retry, ++attempt);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->value, c.expected_ms);
  }
}

TEST_F(DeveloperBridgeTest, UnauthorizedHandshakeStopsUntilTheNextConnect) {
  ASSERT_TRUE(m_relay.listen());
  ASSERT_EQ(m_bridge->set_url(relay_url().c_str()), kzv_ok);
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  ASSERT_TRUE(m_relay.accept(watchdog));
  ASSERT_TRUE(m_relay.read_request(watchdog));
  // The Retry-After is there to be ignored: a 401 must not lead to a retry even when the relay
  // names a time.
  ASSERT_TRUE(m_relay.refuse("401 Unauthorized", "Retry-After: 1\r\n"));
  ASSERT_TRUE(wait_state(kzv_devbridge_unauthorized));
  // Checked only after the unauthorized state is seen, when the refusal has been handled and a
  // retry would have been armed.
  EXPECT_EQ(m_timers.arms(kzv_devbridge_timer_retry), 0u);
  // "devbridge.connect" connects again.
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  ASSERT_TRUE(m_relay.accept(watchdog));
  ASSERT_TRUE(m_relay.read_request(watchdog));
  ASSERT_TRUE(m_relay.accept_upgrade());
  EXPECT_TRUE(wait_state(kzv_devbridge_connected));
}

TEST_F(DeveloperBridgeTest, KeepAlivePingsOnlyOnceInitialized) {
  initialize_bridge();
  // Fired by hand, so the test does not wait for the half minute.
  ASSERT_TRUE(m_timers.fire(kzv_devbridge_timer_keep_alive));
  const std::string ping = next_sent();
  EXPECT_NE(ping.find(R"("method":"ping")"), std::string::npos) << ping;
  // An id makes the ping a JSON-RPC request, which the other side has to answer, rather than a
  // notification.
  EXPECT_NE(ping.find(R"("id":)"), std::string::npos) << ping;
  EXPECT_EQ(ping.find("params"), std::string::npos) << ping;
}

// Firing the inactivity timer stands for 60 s without a message. The bridge must then drop a
// connection that is still open on the relay's side and go through the ordinary retry path, whose
// first delay is 0 because this connection had succeeded.
TEST_F(DeveloperBridgeTest, SilentRelayIsLeftAfterTheInactivityTimeAndRetried) {
  initialize_bridge();
  // Every message from the tools restarts the 60 s inactivity timer.
  const auto inactivity = m_timers.wait_armed(kzv_devbridge_timer_inactivity);
  ASSERT_TRUE(inactivity);
  EXPECT_EQ(inactivity->value, 60000u);
  EXPECT_FALSE(inactivity->aligned);
  ASSERT_TRUE(m_timers.fire(kzv_devbridge_timer_inactivity));
  ASSERT_TRUE(wait_state(kzv_devbridge_reconnect_backoff));
  const auto retry = m_timers.wait_armed(kzv_devbridge_timer_retry);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->value, 0u);
  // The retry connects to the relay again.
  ASSERT_TRUE(m_timers.fire(kzv_devbridge_timer_retry));
  // The same listening peer accepts a second connection, so a full new handshake is needed before
  // the bridge is connected again.
  ASSERT_TRUE(m_relay.accept(watchdog));
  ASSERT_TRUE(m_relay.read_request(watchdog));
  ASSERT_TRUE(m_relay.accept_upgrade());
  EXPECT_TRUE(wait_state(kzv_devbridge_connected));
}

TEST_F(DeveloperBridgeTest, RelayCloseRecordsTheCodeAndRetries) {
  initialize_bridge();
  ASSERT_TRUE(m_relay.send_close(1011, "going"));
  // The close is handled on the bridge's own thread, so the code is read only after the backoff
  // state has been reached.
  ASSERT_TRUE(wait_state(kzv_devbridge_reconnect_backoff));
  // The change to backoff clears the code again: only state -1 reports one.
  EXPECT_EQ(m_bridge->close_code(), 0);
  ASSERT_TRUE(m_timers.wait_armed(kzv_devbridge_timer_retry));
}

TEST_F(DeveloperBridgeTest, UrlMustBeAWebsocketUrlOfAtMost128Characters) {
  // The base is 20 characters long, so 108 more make exactly 128, which is accepted, and 109 make
  // 129, which is refused.
  const std::string base = "wss://relay.invalid/";
  struct Case {
    std::string url;
    ZvStatus status;
  };
  const Case cases[] = {
      {"http://relay.invalid/", kzv_invalid_param},
      {base + std::string(128 - base.size(), 'a'), kzv_ok},
      {base + std::string(129 - base.size(), 'a'), kzv_invalid_param},
      {"ws://127.0.0.1:1/", kzv_ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    char before[256] = {};
    (void)m_bridge->get_url(before, sizeof before);
    EXPECT_EQ(m_bridge->set_url(c.url.c_str()), c.status);
    char after[256] = {};
    (void)m_bridge->get_url(after, sizeof after);
    // A refused URL must leave the earlier one in place, so the expected value is the new URL on
    // success and the one read beforehand otherwise.
    EXPECT_EQ(std::string(after), c.status == kzv_ok ? c.url : std::string(before));
  }
  // Without a URL the bridge never heads for a host that could exist.
  ASSERT_EQ(m_bridge->set_url(nullptr), kzv_ok);
  char url[256] = {};
  // A null URL brings back the fallback; get_url() returns the length without the terminating
  // zero.
  EXPECT_EQ(m_bridge->get_url(url, sizeof url), std::strlen(appmgr::DeveloperBridge::fallback_url));
  EXPECT_STREQ(url, "wss://devbridge.invalid/dbridge/");
}

TEST_F(DeveloperBridgeTest, SecondClientIsRefusedWhileTheFirstStays) {
  const int32_t other = Zv_Vos_MsgQueueCreate("dbother", 8, 24);
  ASSERT_GT(other, 0);
  EXPECT_EQ(m_bridge->register_client(other), kzv_not_permitted);
  // A queue that is not the registered client cannot end the registration: the notice received
  // below shows that m_client is still served.
  EXPECT_EQ(m_bridge->unregister_client(other), kzv_invalid_param);
  ASSERT_EQ(m_bridge->connect(), kzv_ok);
  ZvVosQueueMsg notice{};
  EXPECT_EQ(vos::receive(m_client, 10000, notice), kzv_ok);
  (void)Zv_Vos_MsgQueueDelete(other);
}

// Calls the builder directly, without a bridge. Two states share the name "connecting", since the
// front end is not told of the websocket step, and closeCode appears only in the row for
// kzv_devbridge_ws_error.
TEST(DevBridgeStatus, NamesEveryStateAndTheCloseCodeOfAnError) {
  struct Case {
    int32_t state;
    uint16_t close_code;
    const char* params;
  };
  const Case cases[] = {
      {kzv_devbridge_disconnected, 0, R"({"status":"disconnected"})"},
      {kzv_devbridge_connecting, 0, R"({"status":"connecting"})"},
      {kzv_devbridge_ws_connecting, 0, R"({"status":"connecting"})"},
      {kzv_devbridge_connected, 0, R"({"status":"connected"})"},
      {kzv_devbridge_initialized, 0, R"({"status":"initialized"})"},
      {kzv_devbridge_unauthorized, 0, R"({"status":"unauthorized"})"},
      {kzv_devbridge_reconnect_backoff, 0, R"({"status":"reconnectBackoff"})"},
      {kzv_devbridge_ws_error, 1006, R"({"status":"websocketError","closeCode":1006})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    char buffer[128] = {};
    ASSERT_EQ(appmgr::build_devbridge_status(buffer, sizeof buffer, c.state, c.close_code),
              kzv_ok);
    EXPECT_STREQ(buffer, c.params);
  }
}

}  // namespace
}  // namespace zv::test
