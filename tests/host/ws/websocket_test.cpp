// The websocket layer against a raw websocket peer on loopback: what goes on the wire and
// what the owner's queue is told.
#include "host/ws/websocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_types.h"
#include "base/util/version.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "base/vos/vos_context.h"
#include "host/startup/host_context.h"
#include "host/support/device_support.h"
#include "host/ws/websocket_handshake.h"
#include "host/ws/websocket_service.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using zv::test::RawWsPeer;

// Bounds each wait for something that should happen. The peer helper takes a duration and the
// queue call takes milliseconds, so the two constants must be kept equal.
constexpr auto s_watchdog = 10s;
constexpr uint32_t s_watchdog_ms = 10000;

// The Zv_WebSocket_* calls reach the service of the test's own host context, run on a thread
// of the test and stopped with it: no listener, connection or authorization outlives a test.
class WebSocketTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the service loop may already be running while the queue
  // is made.
  void SetUp() override {
    m_queue = Zv_Vos_MsgQueueCreate("wstest", 64, 24);
    ASSERT_GT(m_queue, 0);
  }
  // The order matters: stop() lets run() return, the join waits for that, and only then may the
  // queue go, because stopping can still post closed notices to it. A thread left unjoined would
  // end the process when the fixture is destroyed.
  void TearDown() override {
    m_context.websockets().stop();
    m_loop.join();
    (void)Zv_Vos_MsgQueueDelete(m_queue);
  }

  // The next websocket notice on the owner queue.
  ZvVosQueueMsg next_notice() {
    // Takes one message off the queue, so successive calls see the notices in the order they were
    // posted. A time-out is recorded as a failure but does not stop the test.
    ZvVosQueueMsg message{};
    EXPECT_EQ(zv::vos::receive(m_queue, s_watchdog_ms, message), kzv_ok) << "no notice";
    EXPECT_EQ(message.type, kzv_msg_websocket);
    return message;
  }

  // The socket a "connected" notice announces.
  static sZvWebSocket* socket_of(const ZvVosQueueMsg& notice) {
    // The payload holds the pointer itself, not the record, and is copied out bytewise so that its
    // alignment does not matter.
    sZvWebSocket* socket = nullptr;
    EXPECT_EQ(notice.payload_length, sizeof socket);
    std::memcpy(&socket, notice.payload, sizeof socket);
    return socket;
  }

  // A client's upgrade request for "/", with the key header when `key` is not null.
  static std::string upgrade_request(const char* key = "dGhlIHNhbXBsZSBub25jZQ==",
                                     const char* version = "13") {
    std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // Leaving the header out altogether is a different case from sending a malformed key; both
    // must be refused.
    if (key != nullptr) request += std::string("Sec-WebSocket-Key: ") + key + "\r\n";
    return request + "Sec-WebSocket-Version: " + version + "\r\n\r\n";
  }

  // Reads a closed notice, whose payload is a whole ZvWebSocketCloseInfo. The size check reports a
  // sender that posts anything else.
  static ZvWebSocketCloseInfo close_info(const ZvVosQueueMsg& message) {
    ZvWebSocketCloseInfo info{};
    EXPECT_EQ(message.payload_length, sizeof info);
    std::memcpy(&info, message.payload, sizeof info);
    return info;
  }

  // Starts a client connection to the peer's port. The outcome arrives later as a notice on
  // m_queue, so a non-null result does not mean connected. `info` points into `url`, which ends
  // with this function; the service must not need that pointer afterwards.
  sZvWebSocket* connect_to(const RawWsPeer& peer, const std::string& path = "/bridge",
                           uint32_t max_message = 0) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port()) + path;
    ZvWebSocketConnectInfo info{};
    info.url = url.c_str();
    info.owner_queue = m_queue;
    info.max_message_size = max_message;
    return Zv_WebSocket_Connect(&info);
  }

  // A client socket upgraded by `peer` and announced as connected.
  sZvWebSocket* connected_client(RawWsPeer& peer, uint32_t max_message = 0) {
    // The peer must listen first, because its port goes into the URL. The connected notice is
    // consumed here, so the next notice a test reads is one it caused itself.
    EXPECT_TRUE(peer.listen());
    sZvWebSocket* socket = connect_to(peer, "/bridge", max_message);
    EXPECT_NE(socket, nullptr);
    EXPECT_TRUE(peer.accept(s_watchdog));
    EXPECT_TRUE(peer.read_request(s_watchdog));
    EXPECT_TRUE(peer.accept_upgrade());
    EXPECT_EQ(next_notice().subtype, kzv_websocket_connected);
    return socket;
  }

  // The declaration order is needed: the install and the loop thread both use m_context, so it
  // must be built before them. The thread starts as soon as it is constructed, before SetUp runs.
  zv::host::Context m_context{zv::base::Context::the()};
  zv::host::Context::Install m_installed{m_context};
  std::thread m_loop{[this] { m_context.websockets().run(); }};
  int32_t m_queue = 0;
};

TEST_F(WebSocketTest, ClientHandshakeCarriesTheRelayHeaders) {
  ASSERT_EQ(Zv_WebSocket_SetAuthorization("Bearer token-1"), kzv_ok);
  // A value that could end the header line and start another is refused and changes nothing.
  EXPECT_EQ(Zv_WebSocket_SetAuthorization("Bearer x\r\nX-Injected: 1"), kzv_invalid_param);
  RawWsPeer peer;
  ASSERT_TRUE(peer.listen());
  sZvWebSocket* socket = connect_to(peer, "/relay/v1?x=1");
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(peer.accept(s_watchdog));
  ASSERT_TRUE(peer.read_request(s_watchdog));
  // The query string must survive into the request line along with the path.
  EXPECT_EQ(peer.request_line(), "GET /relay/v1?x=1 HTTP/1.1");
  // The peer stores header names in lower case, so the lookups use that form whatever case went
  // over the wire.
  const auto& headers = peer.headers();
  EXPECT_EQ(headers.at("x-relay-host-roles"), "APP_HOST");
  EXPECT_EQ(headers.at("x-relay-host-id"), "Ostiv Simulator");
  EXPECT_EQ(headers.at("x-relay-host-display-name"), "Ostiv Simulator");
  EXPECT_EQ(headers.at("user-agent"), "Velqor Rumel/27.255.1.1207-sim-d2b0f0bc9f");
  // Still the first token, which shows that the refused value did not replace it.
  EXPECT_EQ(headers.at("authorization"), "Bearer token-1");
  EXPECT_EQ(headers.count("x-injected"), 0u);
  ASSERT_TRUE(peer.accept_upgrade());
  EXPECT_EQ(next_notice().subtype, kzv_websocket_connected);
  Zv_WebSocket_Close(socket);
  ASSERT_EQ(Zv_WebSocket_SetAuthorization(nullptr), kzv_ok);
}

// An IPv4 address of this machine other than loopback; empty when it has none.
std::string non_loopback_address() {
  // Walks the interface list up to the first IPv4 address that is_loopback_host rejects, so the
  // helper and the code under test agree on what loopback means. A failed query gives an empty
  // string, and the caller then skips its test.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (const ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, so that check must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
              sizeof text);
    if (!zv::ws::is_loopback_host(text)) found = text;
  }
  // `found` is a copy of the text, so the list can be released before it is returned.
  freeifaddrs(list);
  return found;
}

// The decision is taken again for each peer the client reaches. In the redirected round the
// loopback server receives the token, but the request that follows the redirect must arrive at the
// other machine without it.
TEST_F(WebSocketTest, AuthorizationNeverGoesInClearTextToAnotherMachine) {
  const std::string address = non_loopback_address();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  ASSERT_EQ(Zv_WebSocket_SetAuthorization("Bearer token-2"), kzv_ok);
  // Straight to the other machine, and through a loopback server that redirects there.
  for (const bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "redirected" : "direct");
    RawWsPeer remote;
    ASSERT_TRUE(remote.listen(address.c_str()));
    const std::string remote_url =
        "ws://" + address + ":" + std::to_string(remote.port()) + "/bridge";
    RawWsPeer local;
    ASSERT_TRUE(local.listen());
    const std::string url =
        redirected ? "ws://127.0.0.1:" + std::to_string(local.port()) + "/bridge" : remote_url;
    ZvWebSocketConnectInfo info{};
    info.url = url.c_str();
    info.owner_queue = m_queue;
    sZvWebSocket* socket = Zv_WebSocket_Connect(&info);
    ASSERT_NE(socket, nullptr);
    if (redirected) {
      ASSERT_TRUE(local.accept(s_watchdog));
      ASSERT_TRUE(local.read_request(s_watchdog));
      EXPECT_EQ(local.headers().at("authorization"), "Bearer token-2");
      // Answering the handshake with a redirect makes the same client socket go on to the remote
      // peer.
      ASSERT_TRUE(local.refuse("302 Found", "Location: " + remote_url + "\r\n"));
    }
    ASSERT_TRUE(remote.accept(s_watchdog));
    ASSERT_TRUE(remote.read_request(s_watchdog));
    // Just the authorization is held back: the request still goes out, with its relay headers.
    EXPECT_EQ(remote.headers().count("authorization"), 0u);
    EXPECT_EQ(remote.headers().at("x-relay-host-roles"), "APP_HOST");
    Zv_WebSocket_Close(socket);
  }
  ASSERT_EQ(Zv_WebSocket_SetAuthorization(nullptr), kzv_ok);
}

// The version is read when the handshake is written, so an override set before the connect appears
// in the User-Agent as 3.14.65535 after the leading 27.
TEST_F(WebSocketTest, UserAgentCarriesTheFirmwareVersionInForce) {
  const ZvVersion override{3, 14, 65535};
  Zvutil_Version_Set(&override);
  RawWsPeer peer;
  ASSERT_TRUE(peer.listen());
  sZvWebSocket* socket = connect_to(peer);
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(peer.accept(s_watchdog));
  ASSERT_TRUE(peer.read_request(s_watchdog));
  // The override is process-wide, and the header test above expects 27.255.1.1207, so it is lifted
  // once the request has been read.
  Zvutil_Version_Set(nullptr);
  EXPECT_EQ(peer.headers().at("user-agent"), "Velqor Rumel/27.3.14.65535-sim-d2b0f0bc9f");
  Zv_WebSocket_Close(socket);
}

// A refused handshake reaches the owner as a closed notice. Status 401 has a reason of its own,
// while 503 and 403 share the general one and differ in http_status. The close code is 0 because
// no websocket close frame was exchanged.
TEST_F(WebSocketTest, RefusedHandshakeTellsTheOwnerStatusReasonAndRetryTime) {
  struct Case {
    const char* status_line;
    std::string extra;
    uint32_t reason;
    uint32_t http_status;
    int64_t retry_from_now;  // -1: an absolute time, checked below; -2: none
  };
  const Case cases[] = {
      {"401 Unauthorized", "Retry-After: 30\r\n", kzv_websocket_reason_unauthorized, 401, 30},
      {"503 Service Unavailable", "Retry-After: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
       kzv_websocket_reason_closed, 503, -1},
      {"403 Forbidden", "", kzv_websocket_reason_closed, 403, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    RawWsPeer peer;
    ASSERT_TRUE(peer.listen());
    sZvWebSocket* socket = connect_to(peer);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(peer.accept(s_watchdog));
    ASSERT_TRUE(peer.read_request(s_watchdog));
    // Read before the refusal goes out, so the service's own clock reading falls between this one
    // and the one taken after the notice. With "Retry-After: 30" the retry time must lie within
    // both readings plus 30.
    const uint32_t before = Zv_Vos_TimeGetUtcSec(nullptr);
    ASSERT_TRUE(peer.refuse(c.status_line, c.extra));
    const ZvVosQueueMsg notice = next_notice();
    ASSERT_EQ(notice.subtype, kzv_websocket_closed);
    const ZvWebSocketCloseInfo info = close_info(notice);
    EXPECT_EQ(info.reason, c.reason);
    EXPECT_EQ(info.http_status, c.http_status);
    EXPECT_EQ(info.close_code, 0);
    EXPECT_EQ(info.socket, socket);
    if (c.retry_from_now >= 0) {
      EXPECT_GE(info.retry_time, before + c.retry_from_now);
      EXPECT_LE(info.retry_time, Zv_Vos_TimeGetUtcSec(nullptr) + c.retry_from_now);
    } else if (c.retry_from_now == -1) {
      // An HTTP date is passed on as its own count of UTC seconds, even though it lies in the
      // past.
      EXPECT_EQ(info.retry_time, 784111777u);
    } else {
      EXPECT_EQ(info.retry_time, 0u);
    }
    // The closed notice does not release the socket; the owner still has to close it.
    Zv_WebSocket_Close(socket);
  }
}

// A failed connect is not reported by Zv_WebSocket_Connect itself: the call returns a socket, and
// the failure follows as a closed notice.
TEST_F(WebSocketTest, ConnectToAClosedPortReportsAClose) {
  uint16_t port = 0;
  {
    RawWsPeer peer;  // a port that was free a moment ago and is closed again
    ASSERT_TRUE(peer.listen());
    port = peer.port();
  }
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
  ZvWebSocketConnectInfo info{};
  info.url = url.c_str();
  info.owner_queue = m_queue;
  sZvWebSocket* socket = Zv_WebSocket_Connect(&info);
  ASSERT_NE(socket, nullptr);
  const ZvVosQueueMsg notice = next_notice();
  EXPECT_EQ(notice.subtype, kzv_websocket_closed);
  EXPECT_EQ(close_info(notice).reason, kzv_websocket_reason_closed);
  // A send on a closed connection takes no bytes and reports 0.
  EXPECT_EQ(Zv_WebSocket_SendText(socket, "x", 1), 0u);
  Zv_WebSocket_Close(socket);
}

// Port 99999 is beyond 65535, so the URL fails before any connection is tried. The caller gets
// null, with no socket to close.
TEST_F(WebSocketTest, MalformedUrlIsRefusedAtOnce) {
  ZvWebSocketConnectInfo info{};
  info.url = "ws://host:99999/";
  info.owner_queue = m_queue;
  EXPECT_EQ(Zv_WebSocket_Connect(&info), nullptr);
  info.url = nullptr;
  EXPECT_EQ(Zv_WebSocket_Connect(&info), nullptr);
}

TEST_F(WebSocketTest, LargeClientMessageGoesOutIn64000BytePieces) {
  RawWsPeer peer;
  sZvWebSocket* socket = connected_client(peer);
  std::string message(150000, 'm');
  // Different first and last bytes let the comparison of the joined text notice pieces that arrive
  // swapped or cut.
  message[0] = 'a';
  message.back() = 'z';
  ASSERT_EQ(Zv_WebSocket_SendText(socket, message.data(), message.size()), message.size());
  struct Expected {
    uint8_t opcode;
    bool fin;
    size_t length;
  };
  // 150000 bytes split into 64000 + 64000 + 22000. The first frame carries the text opcode 1, the
  // following ones the continuation opcode 0, and just the last sets fin.
  const Expected expected[] = {{1, false, 64000}, {0, false, 64000}, {0, true, 22000}};
  std::string joined;
  for (const Expected& e : expected) {
    const auto frame = peer.read_frame(s_watchdog);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->opcode, e.opcode);
    EXPECT_EQ(frame->fin, e.fin);
    EXPECT_EQ(frame->payload.size(), e.length);
    joined += frame->payload;
  }
  EXPECT_EQ(joined, message);
  // Two bytes fit in one piece, so a single frame with fin set goes out, with the binary opcode 2.
  // It also shows that the fragmented message before it was properly ended.
  ASSERT_EQ(Zv_WebSocket_SendBinary(socket, "\x01\x02", 2), 2u);
  const auto binary = peer.read_frame(s_watchdog);
  ASSERT_TRUE(binary.has_value());
  EXPECT_EQ(binary->opcode, 2);
  EXPECT_TRUE(binary->fin);
  EXPECT_EQ(binary->payload, std::string("\x01\x02", 2));
  Zv_WebSocket_Close(socket);
}

TEST_F(WebSocketTest, FragmentedMessageIsAnnouncedOnceWhenComplete) {
  RawWsPeer peer;
  sZvWebSocket* socket = connected_client(peer);
  ASSERT_TRUE(peer.send_frame(1, false, "one "));
  ASSERT_TRUE(peer.send_frame(0, false, "two "));
  ASSERT_TRUE(peer.send_frame(0, true, "three"));
  const ZvVosQueueMsg notice = next_notice();
  EXPECT_EQ(notice.subtype, kzv_websocket_received);
  char buffer[64] = {};
  // The three fragments are 4, 4 and 5 bytes long and come out as one message of 13.
  ASSERT_EQ(Zv_WebSocket_Receive(socket, buffer, sizeof buffer), 13u);
  EXPECT_EQ(std::string(buffer, 13), "one two three");
  // Nothing is left: the fragments did not count as messages of their own.
  EXPECT_EQ(Zv_WebSocket_Receive(socket, buffer, sizeof buffer), 0u);
  // A message longer than the buffer is cut to it.
  ASSERT_TRUE(peer.send_text("abcdefgh"));
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  ASSERT_EQ(Zv_WebSocket_Receive(socket, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  Zv_WebSocket_Close(socket);
}

// The code the peer sent, here 1000, is passed through to the owner. A close frame carries no
// Retry-After, so the retry time stays 0.
TEST_F(WebSocketTest, PeerCloseGivesTheOwnerThePeersCloseCode) {
  RawWsPeer peer;
  sZvWebSocket* socket = connected_client(peer);
  ASSERT_TRUE(peer.send_close(1000, "bye"));
  const ZvVosQueueMsg notice = next_notice();
  ASSERT_EQ(notice.subtype, kzv_websocket_closed);
  const ZvWebSocketCloseInfo info = close_info(notice);
  EXPECT_EQ(info.reason, kzv_websocket_reason_closed);
  EXPECT_EQ(info.close_code, 1000);
  EXPECT_EQ(info.retry_time, 0u);
  Zv_WebSocket_Close(socket);
}

// The maximum is inclusive: 8192 bytes are delivered, and 8193 close the connection. The peer sees
// the code in a close frame, and the owner finds the same code in its notice.
TEST_F(WebSocketTest, MessageAboveTheOwnersMaximumClosesThePeerWith1009) {
  RawWsPeer peer;
  sZvWebSocket* socket = connected_client(peer, 8192);
  ASSERT_TRUE(peer.send_text(std::string(8192, 'k')));
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  ASSERT_TRUE(peer.send_text(std::string(8193, 'k')));
  const auto frame = peer.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->opcode, 8);
  // A close code takes two bytes, so the length is checked before close_code() reads them.
  ASSERT_GE(frame->payload.size(), 2u);
  EXPECT_EQ(frame->close_code(), 1009);
  const ZvVosQueueMsg notice = next_notice();
  ASSERT_EQ(notice.subtype, kzv_websocket_closed);
  EXPECT_EQ(close_info(notice).close_code, kzv_websocket_close_message_too_big);
  // The message that did fit is still there to read.
  char buffer[8192];
  EXPECT_EQ(Zv_WebSocket_Receive(socket, buffer, sizeof buffer), 8192u);
  Zv_WebSocket_Close(socket);
}

// Checks that unread messages hold the peer back instead of costing it the connection. The owner's
// queue has 64 places, so the notices for 200 messages cannot all wait there at once; the service
// has to pause and go on as the owner reads.
TEST_F(WebSocketTest, FastSenderIsSlowedNotCut) {
  RawWsPeer peer;
  sZvWebSocket* socket = connected_client(peer);
  // Far more messages than may wait unread, in one write.
  constexpr int count = 200;
  std::string burst;
  for (int i = 0; i < count; ++i) burst += peer.encode_frame(1, true, "m" + std::to_string(i));
  ASSERT_TRUE(peer.send_raw(burst));
  // The owner reads slowly, one message per notice: every one arrives, in order, and the peer
  // is never closed.
  char buffer[16];
  for (int i = 0; i < count; ++i) {
    const ZvVosQueueMsg notice = next_notice();
    ASSERT_EQ(notice.subtype, kzv_websocket_received) << "message " << i;
    // Each notice is matched by one read. If the service posted notices without messages behind
    // them, or merged two messages, the length or the text would no longer fit `i`.
    const int32_t length = Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "m" + std::to_string(i));
  }
  // Shows that the connection takes messages normally again after the backlog is gone.
  ASSERT_TRUE(peer.send_text("after"));
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  EXPECT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), 5);
  Zv_WebSocket_Close(socket);
}

TEST_F(WebSocketTest, OwnerCloseSendsCloseFrameAndEndsTheConnection) {
  RawWsPeer peer;
  sZvWebSocket* socket = connected_client(peer);
  // The owner closes first, which sends code 1000; the peer's answering close then completes the
  // handshake and the connection ends.
  Zv_WebSocket_Close(socket);
  const auto frame = peer.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->opcode, 8);
  EXPECT_EQ(frame->close_code(), 1000);
  ASSERT_TRUE(peer.send_close(1000, ""));
  EXPECT_TRUE(peer.wait_eof(s_watchdog));
  // The owner asked for the close: no close notice follows.
  ZvVosQueueMsg message{};
  // Proving that nothing arrives takes some waiting, but the full ten seconds would slow each run,
  // so 200 ms is used.
  EXPECT_EQ(zv::vos::receive(m_queue, 200, message), kzv_timeout);
}

TEST_F(WebSocketTest, ClientClosedBeforeItsConnectionStartsNeverConnects) {
  // A service of the test's own whose loop starts only after the owner's close, so the close
  // surely comes first; a second client, started after it, shows when the loop has done both.
  RawWsPeer closed_peer;
  RawWsPeer live_peer;
  ASSERT_TRUE(closed_peer.listen());
  ASSERT_TRUE(live_peer.listen());
  zv::ws::WebSocketService service;
  // Each client gets a URL that lives just for this call, which is enough because connect() does
  // not keep the pointer.
  const auto start = [&](const RawWsPeer& peer) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/";
    ZvWebSocketConnectInfo info{};
    info.url = url.c_str();
    info.owner_queue = m_queue;
    return service.connect(info);
  };
  sZvWebSocket* closed = start(closed_peer);
  ASSERT_NE(closed, nullptr);
  // The loop is not running yet, so this close is handled before any connection can be opened.
  service.close(*closed);
  sZvWebSocket* live = start(live_peer);
  ASSERT_NE(live, nullptr);
  // From here the loop works through the close and the second connect.
  std::thread loop([&] { service.run(); });
  EXPECT_TRUE(live_peer.accept(s_watchdog));
  EXPECT_TRUE(live_peer.read_request(s_watchdog));
  // The closed client's connect would have gone out before the live one's.
  EXPECT_FALSE(closed_peer.accept(500ms)) << "a closed socket reached its peer";
  service.close(*live);
  // The loop must end before `service` goes out of scope, since the thread holds a reference to
  // it.
  service.stop();
  loop.join();
  ZvVosQueueMsg message{};
  // No wait is needed: the loop has been joined, so nothing can post any more. The live client was
  // never upgraded and was closed by its owner, so it leaves no notice either.
  EXPECT_EQ(zv::vos::receive(m_queue, 0, message), kzv_queue_empty) << "the owner was told of a close";
}

TEST_F(WebSocketTest, ConnectionLostWhileItsCloseWaitsBehindAStuckWriteIsFreed) {
  // A service of the test's own, so its records are the test's alone.
  zv::ws::WebSocketService service;
  std::thread loop([&] { service.run(); });
  // Port 0 asks for a free port, which server_port() then reports for the owner's queue.
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, m_queue, 0};
  ASSERT_EQ(service.create_server(info), kzv_ok);
  // Held in an optional so that the peer can be destroyed in the middle of the test, which drops
  // its connection.
  std::optional<RawWsPeer> reader(std::in_place);
  ASSERT_TRUE(reader->connect(service.server_port(m_queue), "/", s_watchdog));
  const ZvVosQueueMsg notice = next_notice();
  ASSERT_EQ(notice.subtype, kzv_websocket_connected);
  sZvWebSocket* socket = socket_of(notice);
  // The peer reads nothing, so most of this message stays unwritten and the close the owner
  // asks for next waits behind it.
  const std::string big(32u << 20, 'f');
  // 32u << 20 is 33,554,432 bytes. The send still reports the full size, because it counts what
  // was taken for sending, not what has been written.
  ASSERT_EQ(service.send(*socket, zv::ws::MessageKind::Binary, big.data(), big.size()),
            big.size());
  service.close(*socket);
  // The service takes its owners' work in order: once a client started after the close reaches
  // its peer, the close has been taken up.
  RawWsPeer marker;
  ASSERT_TRUE(marker.listen());
  const std::string url = "ws://127.0.0.1:" + std::to_string(marker.port()) + "/";
  ZvWebSocketConnectInfo connect_info{};
  connect_info.url = url.c_str();
  connect_info.owner_queue = m_queue;
  sZvWebSocket* client = service.connect(connect_info);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(marker.accept(s_watchdog));
  // Then the peer goes away: the connection ends without its close ever being written.
  reader.reset();
  const auto deadline = std::chrono::steady_clock::now() + s_watchdog;
  // No notice tells the owner of an end it asked for itself, so the count is polled. It starts at
  // three: the listener, the reader's connection and the client. The lost connection must be the
  // one that goes.
  while (service.record_count() > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(service.record_count(), 2u) << "the listener and the client are all that is left";
  service.close(*client);
  service.stop();
  loop.join();
}

// Adds the server side: a listener in the fixture's own service, with m_queue as its owner. The
// queue also serves as the key by which the server's port is looked up.
class WebSocketServerTest : public WebSocketTest {
 protected:
  // Binds to port 0 and asks for the port given, so tests running side by side do not collide.
  uint16_t start_server(uint32_t max_message = 0) {
    const ZvWebSocketServerInfo info{"127.0.0.1", 0, m_queue, max_message};
    EXPECT_EQ(Zv_WebSocket_CreateServer(&info), kzv_ok);
    const uint16_t port = Zv_WebSocket_GetServerPort(m_queue);
    EXPECT_NE(port, 0);
    return port;
  }

  // Connects a peer and returns the server's socket for it, taken from the connected notice. The
  // notice is used up here. Connections must be made one at a time, because the next notice is
  // assumed to belong to this peer.
  sZvWebSocket* accepted(RawWsPeer& client, uint16_t port, const std::string& path = "/") {
    EXPECT_TRUE(client.connect(port, path, s_watchdog));
    const ZvVosQueueMsg notice = next_notice();
    EXPECT_EQ(notice.subtype, kzv_websocket_connected);
    return socket_of(notice);
  }
};

TEST_F(WebSocketServerTest, ServerConnectionsExchangeMessagesWithTheirPeer) {
  const uint16_t port = start_server();
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(client.send_text("hello"));
  const ZvVosQueueMsg notice = next_notice();
  EXPECT_EQ(notice.subtype, kzv_websocket_received);
  char buffer[16] = {};
  ASSERT_EQ(Zv_WebSocket_Receive(socket, buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  ASSERT_EQ(Zv_WebSocket_SendText(socket, "world", 5), 5u);
  EXPECT_EQ(client.read_text(s_watchdog), "world");
  // A server writes a large message whole, as one frame.
  const std::string big(200000, 'b');
  // 200000 bytes is more than three times the 64000 at which a client splits its messages, so a
  // server that split them the same way would fail the fin check.
  ASSERT_EQ(Zv_WebSocket_SendBinary(socket, big.data(), big.size()), big.size());
  const auto frame = client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->opcode, 2);
  EXPECT_TRUE(frame->fin);
  EXPECT_EQ(frame->payload.size(), big.size());
  // The server's close frame comes first; the peer then answers it, and after that the server ends
  // the connection.
  Zv_WebSocket_Close(socket);
  const auto close = client.read_frame(s_watchdog);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->opcode, 8);
  ASSERT_TRUE(client.send_close(1000, ""));
  EXPECT_TRUE(client.wait_eof(s_watchdog));
}

// Takes the messages that start with "direct:" and answers them at once on the service
// thread; the rest go to the owner.
class DirectEcho final : public zv::ws::DirectReceiver {
 public:
  explicit DirectEcho(zv::ws::WebSocketService& service) : m_service(service) {}
  // Runs on the service thread. True means the message is dealt with and the owner hears nothing
  // of it; false leaves it to the owner's queue. A prefixed message is reported as taken if its
  // whole answer was accepted for sending.
  bool take(sZvWebSocket& socket, const uint8_t* data, size_t length) override {
    const std::string text(reinterpret_cast<const char*>(data), length);
    // Searching backwards from position 0 can match just at the start, so this tests for the
    // prefix without scanning the rest.
    if (text.rfind("direct:", 0) != 0) {
      ++declined;
      return false;
    }
    ++taken;
    const std::string answer = "answered " + text;
    return m_service.send(socket, zv::ws::MessageKind::Text, answer.data(),
                          static_cast<uint32_t>(answer.size())) == answer.size();
  }
  // Told when a declined message could not be announced to the owner, so the receiver learns that
  // nobody will handle it.
  void not_queued() override { ++lost; }

  // Atomic because the service thread counts while the test thread reads.
  std::atomic<int> taken{0};
  std::atomic<int> declined{0};
  std::atomic<int> lost{0};

 private:
  zv::ws::WebSocketService& m_service;
};

TEST_F(WebSocketServerTest, DirectReceiverAnswersOnTheServiceThreadAndLeavesTheRestInOrder) {
  const uint16_t port = start_server();
  DirectEcho receiver(m_context.websockets());
  // Set before any client connects, so that the very first message is already offered to the
  // receiver.
  m_context.websockets().set_direct_receiver(m_queue, &receiver);
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(client.send_raw(client.encode_frame(1, true, "first") +
                              client.encode_frame(1, true, "direct:one") +
                              client.encode_frame(1, true, "second")));
  // The answer can be read although the owner has not yet taken "first" off its queue, so a direct
  // answer does not wait for the owner.
  EXPECT_EQ(client.read_text(s_watchdog), "answered direct:one");
  for (const char* expected : {"first", "second"}) {
    EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
    char buffer[16] = {};
    const uint32_t length = Zv_WebSocket_Receive(socket, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), expected);
  }
  // The notice for "second" has been received, so all three messages have been offered and the
  // counts are final: one taken, two declined.
  EXPECT_EQ(receiver.taken.load(), 1);
  EXPECT_EQ(receiver.declined.load(), 2);
  // Once removed, the receiver is not asked again: everything goes to the owner.
  m_context.websockets().set_direct_receiver(m_queue, nullptr);
  ASSERT_TRUE(client.send_text("direct:two"));
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  EXPECT_EQ(receiver.taken.load(), 1);
  EXPECT_EQ(receiver.lost.load(), 0);
}

// The connected notice and the one for "kept" fill both places of the queue, so "lost" finds no
// room. The service then tells the receiver and closes the connection instead of dropping the
// message silently.
TEST_F(WebSocketServerTest, DeclinedMessageTheOwnerCannotBeToldOfIsReportedToTheReceiver) {
  // Room for the connection's notice and one message's.
  const int32_t small = Zv_Vos_MsgQueueCreate("wssmall", 2, 24);
  ASSERT_GT(small, 0);
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, small, 0};
  ASSERT_EQ(Zv_WebSocket_CreateServer(&info), kzv_ok);
  DirectEcho receiver(m_context.websockets());
  m_context.websockets().set_direct_receiver(small, &receiver);
  RawWsPeer client;
  ASSERT_TRUE(client.connect(Zv_WebSocket_GetServerPort(small), "/", s_watchdog));
  ASSERT_TRUE(client.send_text("kept"));
  ASSERT_TRUE(client.send_text("lost"));
  const auto frame = client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->opcode, 8);
  // Both messages were declined, but just the second could not be queued.
  EXPECT_EQ(receiver.declined.load(), 2);
  EXPECT_EQ(receiver.lost.load(), 1);
  // The service holds a plain pointer to `receiver`, a local, so it must be taken back before the
  // test returns.
  m_context.websockets().set_direct_receiver(small, nullptr);
  (void)Zv_Vos_MsgQueueDelete(small);
}

TEST_F(WebSocketServerTest, ClosingAServerConnectionShutsItsSocket) {
  const uint16_t port = start_server();
  // Several rounds against one listener show that closing a connection leaves the listener able to
  // take the next.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RawWsPeer client;
    sZvWebSocket* socket = accepted(client, port);
    ASSERT_NE(socket, nullptr);
    Zv_WebSocket_Close(socket);
    const auto frame = client.read_frame(s_watchdog);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->opcode, 8);
    ASSERT_TRUE(client.send_close(1000, ""));
    EXPECT_TRUE(client.wait_eof(s_watchdog));
  }
}

TEST_F(WebSocketServerTest, OversizedIncomingMessageClosesTheClientWith1009) {
  const uint16_t port = start_server(1024);
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  // One byte above the maximum of 1024. No received notice may come before the closed one, so the
  // message is dropped whole, not cut to fit.
  ASSERT_TRUE(client.send_text(std::string(1025, 'x')));
  const auto frame = client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->opcode, 8);
  EXPECT_EQ(frame->close_code(), 1009);
  const ZvVosQueueMsg notice = next_notice();
  ASSERT_EQ(notice.subtype, kzv_websocket_closed);
  EXPECT_EQ(close_info(notice).socket, socket);
  EXPECT_EQ(close_info(notice).close_code, 1009);
  Zv_WebSocket_Close(socket);
}

// The configuration is given to the service when it is constructed, so the test runs its own
// service in place of the fixture's.
TEST_F(WebSocketServerTest, WithAControlUriSetOnlyThatPathIsAccepted) {
  zv::ws::ServiceConfig config;
  config.control_uri = "/simulator";
  zv::ws::WebSocketService service(config);
  std::thread loop([&] { service.run(); });
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, m_queue, 0};
  ASSERT_EQ(service.create_server(info), kzv_ok);
  const uint16_t port = service.server_port(m_queue);
  RawWsPeer wrong;
  // The refused client must leave no trace on m_queue: accepted() below takes the next notice for
  // the right client's connected notice.
  EXPECT_FALSE(wrong.connect(port, "/other", s_watchdog));
  EXPECT_NE(wrong.handshake_status(), 101);
  RawWsPeer right;
  sZvWebSocket* socket = accepted(right, port, "/simulator");
  ASSERT_NE(socket, nullptr);
  service.close(*socket);
  service.stop();
  loop.join();
}

TEST(WebSocketConfig, EnvironmentIsReadIntoTheConfiguration) {
  ASSERT_EQ(setenv("ZV_SIMCONTROL_URI", "/simulator", 1), 0);
  ASSERT_EQ(setenv("ZV_DEVBRIDGE_AUTHORIZATION", "Bearer env", 1), 0);
  const zv::ws::ServiceConfig set = zv::ws::ServiceConfig::from_environment();
  // Unset straight after the read, before the checks, so the values do not reach later tests in
  // this process.
  ASSERT_EQ(unsetenv("ZV_SIMCONTROL_URI"), 0);
  ASSERT_EQ(unsetenv("ZV_DEVBRIDGE_AUTHORIZATION"), 0);
  EXPECT_EQ(set.control_uri, std::optional<std::string>("/simulator"));
  EXPECT_EQ(set.authorization_fallback, "Bearer env");
  // The variables are read again on each call, so a second configuration no longer sees them.
  const zv::ws::ServiceConfig unset = zv::ws::ServiceConfig::from_environment();
  EXPECT_FALSE(unset.control_uri.has_value());
  EXPECT_EQ(unset.authorization_fallback, "");
}

// An authorization becomes a header line of the relay handshake: one that could end the line
// and start another is never taken.
TEST(WebSocketConfig, AuthorizationWithControlCharactersIsNotTaken) {
  // Carriage return, line feed, DEL and tab are covered. A value holding one is dropped whole; it
  // is not shortened to the part before it.
  for (const char* value : {"Bearer x\r\nX-Injected: 1", "Bearer x\n", "Bearer\x7f", "a\tb"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(setenv("ZV_DEVBRIDGE_AUTHORIZATION", value, 1), 0);
    testing::internal::CaptureStdout();
    const zv::ws::ServiceConfig config = zv::ws::ServiceConfig::from_environment();
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(unsetenv("ZV_DEVBRIDGE_AUTHORIZATION"), 0);
    EXPECT_EQ(config.authorization_fallback, "");
    EXPECT_NE(log.find("ZV_DEVBRIDGE_AUTHORIZATION ignored: it holds control characters"),
              std::string::npos);
    // The log names the variable but must not repeat its value, which is a credential and would
    // bring its line break into the log.
    EXPECT_EQ(log.find("X-Injected"), std::string::npos);
  }
}

TEST_F(WebSocketServerTest, ConnectionItsOwnerCannotBeToldOfIsShut) {
  // The owner's queue is full, so nobody would ever know of (or close) the connection.
  const int32_t full = Zv_Vos_MsgQueueCreate("wsfull", 1, 24);
  ASSERT_GT(full, 0);
  // Takes the queue's single place, so the connected notice cannot be posted.
  ASSERT_EQ(Zv_Vos_MsgQueueSend(full, 1, 0, 0, nullptr, 0), kzv_ok);
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, full, 0};
  ASSERT_EQ(Zv_WebSocket_CreateServer(&info), kzv_ok);
  RawWsPeer client;
  // The handshake itself succeeds; the connection is closed afterwards with a close frame, once
  // the notice has failed.
  ASSERT_TRUE(client.connect(Zv_WebSocket_GetServerPort(full), "/", s_watchdog));
  const auto frame = client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->opcode, 8);
  ASSERT_TRUE(client.send_close(1000, ""));
  EXPECT_TRUE(client.wait_eof(s_watchdog));
  ZvVosQueueMsg message{};
  // The filler is still there and nothing stands behind it, so the failed notice neither replaced
  // it nor was posted later.
  ASSERT_EQ(zv::vos::receive(full, 0, message), kzv_ok);
  EXPECT_EQ(message.type, 1);
  EXPECT_EQ(zv::vos::receive(full, 0, message), kzv_queue_empty);
  (void)Zv_Vos_MsgQueueDelete(full);
}

TEST_F(WebSocketServerTest, BadUpgradeRequestsAreRefusedWithTheirStatus) {
  const uint16_t port = start_server();
  struct Case {
    const char* key;  // null: no key header
    const char* version;
    int status;
  };
  const Case cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", "13", 101},
      {"abc", "13", 400},
      {"dGhlIHNhbXBsZSBub25jZQ", "13", 400},
      {"!!!!!!!!!!!!!!!!!!!!!!==", "13", 400},
      {nullptr, "13", 400},
      {"dGhlIHNhbXBsZSBub25jZQ==", "8", 426},
      {"dGhlIHNhbXBsZSBub25jZQ==", "7", 426},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key != nullptr ? c.key : "(none)") + " v" + c.version);
    RawWsPeer client;
    EXPECT_EQ(client.handshake(port, upgrade_request(c.key, c.version), s_watchdog), c.status);
    if (c.status != 101) {
      // After the error status the server also closes the connection, so the client is not left
      // waiting.
      EXPECT_TRUE(client.wait_eof(s_watchdog));
      continue;
    }
    // The good request does produce a notice. It has to be consumed here, or the check after the
    // loop would find it.
    const ZvVosQueueMsg notice = next_notice();
    ASSERT_EQ(notice.subtype, kzv_websocket_connected);
    Zv_WebSocket_Close(socket_of(notice));
  }
  // Refused upgrades never reached the owner.
  ZvVosQueueMsg message{};
  EXPECT_EQ(zv::vos::receive(m_queue, 200, message), kzv_timeout);
}

TEST_F(WebSocketServerTest, TextThatIsNotUtf8ClosesThePeerWith1007) {
  const uint16_t port = start_server();
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  ASSERT_NE(socket, nullptr);
  // The first text is valid and delivered; the second (a lone surrogate in UTF-8) is not.
  ASSERT_TRUE(client.send_text("caf\xc3\xa9"));
  // These bytes would decode to U+DC00, in the surrogate range that UTF-8 excludes.
  ASSERT_TRUE(client.send_text("\xed\xb0\x80"));
  const auto frame = client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->opcode, 8);
  EXPECT_EQ(frame->close_code(), kzv_websocket_close_invalid_text);
  ASSERT_TRUE(client.send_close(kzv_websocket_close_invalid_text, ""));
  // The order counts: the valid text is announced before the close that the second one causes.
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  EXPECT_EQ(next_notice().subtype, kzv_websocket_closed);
  char buffer[16];
  // The accented letter takes two bytes in UTF-8, so the four characters have length 5. The -1
  // after it shows that the invalid text was not stored.
  EXPECT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), 5);
  EXPECT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), -1);
  Zv_WebSocket_Close(socket);
}

TEST_F(WebSocketServerTest, UnmaskedClientFrameClosesThePeerWith1002) {
  struct Case {
    const char* name;
    uint8_t opcode;
    std::string payload;
  };
  const Case cases[] = {
      {"text", 1, "unmasked"},
      {"binary with a 16-bit length", 2, std::string(300, 'b')},
      {"ping", 9, ""},
  };
  // One listener serves all the cases, so the check after the loop shows that earlier violations
  // did not harm it.
  const uint16_t port = start_server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawWsPeer client;
    sZvWebSocket* socket = accepted(client, port);
    ASSERT_NE(socket, nullptr);
    // A masked message and then an unmasked frame in one write: the first is delivered, the
    // second never is.
    std::string bytes = client.encode_frame(1, true, "masked");
    // Masking is off just while the offending frame is encoded. It must be on again before
    // send_close below, because the closing frame has to be a valid client frame.
    client.set_masking(false);
    bytes += client.encode_frame(c.opcode, true, c.payload);
    client.set_masking(true);
    ASSERT_TRUE(client.send_raw(bytes));
    const auto frame = client.read_frame(s_watchdog);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->opcode, 8);
    EXPECT_EQ(frame->close_code(), kzv_websocket_close_protocol_error);
    EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
    const ZvVosQueueMsg closed = next_notice();
    // The owner gets the same protocol error code as the peer, and no received notice for the
    // unmasked frame in between.
    ASSERT_EQ(closed.subtype, kzv_websocket_closed);
    EXPECT_EQ(close_info(closed).close_code, kzv_websocket_close_protocol_error);
    char buffer[16];
    // The message that came before the violation can still be read after the connection has
    // closed.
    ASSERT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "masked");
    EXPECT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), -1);
    // The client's closing handshake is still heard: the connection ends at once.
    ASSERT_TRUE(client.send_close(kzv_websocket_close_protocol_error, ""));
    EXPECT_TRUE(client.wait_eof(s_watchdog));
    Zv_WebSocket_Close(socket);
  }
  // The server goes on taking masked clients.
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(client.send_text("still served"));
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  Zv_WebSocket_Close(socket);
}

// Zv_WebSocket_Receive returns 0 when nothing is waiting, which would look the same as an empty
// message. Zv_WebSocket_ReceiveMessage has a signed result: 0 for a message without bytes, -1 for
// none.
TEST_F(WebSocketServerTest, EmptyMessageIsToldFromNone) {
  const uint16_t port = start_server();
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(client.send_text(""));
  EXPECT_EQ(next_notice().subtype, kzv_websocket_received);
  char buffer[4];
  EXPECT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), 0);
  EXPECT_EQ(Zv_WebSocket_ReceiveMessage(socket, buffer, sizeof buffer), -1);
  Zv_WebSocket_Close(socket);
}

TEST_F(WebSocketServerTest, CloseReasonIsLoggedEscaped) {
  const uint16_t port = start_server();
  RawWsPeer client;
  sZvWebSocket* socket = accepted(client, port);
  ASSERT_NE(socket, nullptr);
  // Must begin before the close is sent, because the service thread logs the reason as soon as it
  // arrives.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(client.send_close(1000, "bye\r\n[E][00:00:00.000][] forged\x1b[2J"));
  // Waiting for the notice before ending the capture gives the service thread time to write its
  // line.
  const ZvVosQueueMsg notice = next_notice();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(notice.subtype, kzv_websocket_closed);
  // The line break and the escape character appear as visible text, so the reason stays on one
  // line and cannot steer a terminal.
  EXPECT_NE(output.find("reason: bye\\r\\n[E][00:00:00.000][] forged\\x1b[2J"),
            std::string::npos)
      << output;
  // With a raw line break the peer's text would begin a line of its own and pass for a log entry.
  EXPECT_EQ(output.find("\n[E][00:00:00.000][] forged"), std::string::npos) << output;
  Zv_WebSocket_Close(socket);
}

TEST_F(WebSocketServerTest, AnswersAreNeverRefusedAndAPeerThatReadsNothingIsClosedWith1008) {
  // A service of the test's own, with a short wait for the peer: short enough for the test,
  // long enough that queueing the answers below finishes first on a loaded machine.
  zv::ws::ServiceConfig config;
  config.stall_timeout = 2s;
  zv::ws::WebSocketService service(config);
  std::thread loop([&] { service.run(); });
  // A failed assertion returns early: the loop must still be stopped and joined.
  struct Joiner {
    zv::ws::WebSocketService& service;
    std::thread& loop;
    // Runs on each way out of the test. stop() must come before the join, since the loop does not
    // return without it.
    ~Joiner() {
      service.stop();
      loop.join();
    }
  } joiner{service, loop};
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, m_queue, 0};
  ASSERT_EQ(service.create_server(info), kzv_ok);
  RawWsPeer reader;
  ASSERT_EQ(reader.handshake(service.server_port(m_queue), upgrade_request(), s_watchdog, 16384),
            101);
  const ZvVosQueueMsg connected = next_notice();
  ASSERT_EQ(connected.subtype, kzv_websocket_connected);
  sZvWebSocket* socket = socket_of(connected);
  // Captured from here, so the time-out's log line cannot come before the capture; the
  // checks come after it, so a failure's message is not captured away.
  testing::internal::CaptureStdout();
  // Far beyond the send queue's room: every one is taken, none refused.
  const std::string answer(100000, 'a');
  std::vector<uint32_t> refused;
  // Twice the number of queued sends the service allows. A refused answer is noted, not asserted
  // on the spot, because the output is being captured.
  for (uint32_t i = 0; i < 2 * kzv_websocket_max_queued_sends; ++i) {
    if (service.send(*socket, zv::ws::MessageKind::Text, answer.data(), answer.size()) !=
        answer.size()) {
      refused.push_back(i);
    }
  }
  // Frames give way as before.
  const uint32_t frame_taken =
      service.send(*socket, zv::ws::MessageKind::Binary, "f", 1, zv::ws::SendClass::Droppable);
  // The close comes when the peer has read nothing for the two seconds set above, well within the
  // ten that next_notice() waits.
  const ZvVosQueueMsg closed = next_notice();
  const std::string output = testing::internal::GetCapturedStdout();
  // front() is evaluated just when the check fails, and then the list has at least one entry.
  EXPECT_TRUE(refused.empty()) << "first refused answer: " << refused.front();
  // Text answers are accepted beyond the limit, but a droppable send is refused when the queue is
  // over it, so frames yield to answers.
  EXPECT_EQ(frame_taken, 0u);
  ASSERT_EQ(closed.subtype, kzv_websocket_closed);
  EXPECT_EQ(close_info(closed).close_code, kzv_websocket_close_policy_violation);
  EXPECT_NE(output.find("Closing websocket peer with code 1008"), std::string::npos) << output;
  EXPECT_TRUE(reader.wait_eof(s_watchdog));
  service.close(*socket);
}

TEST_F(WebSocketServerTest, StopClosesEveryConnectionTellsTheOwnerAndMakesNoNewContext) {
  const uint16_t port = start_server();
  RawWsPeer peer;
  sZvWebSocket* socket = accepted(peer, port);
  ASSERT_NE(socket, nullptr);
  // TearDown calls stop() again, so a second stop has to be harmless.
  m_context.websockets().stop();
  EXPECT_TRUE(peer.wait_eof(s_watchdog));
  const ZvVosQueueMsg notice = next_notice();
  EXPECT_EQ(notice.subtype, kzv_websocket_closed);
  EXPECT_EQ(close_info(notice).socket, socket);
  RawWsPeer late;
  // Uses a short wait, because this connection is expected to fail.
  EXPECT_FALSE(late.connect(port, "/", 500ms)) << "the listener outlived the stop";
  // The owner's record stays valid for its close; nothing new is made.
  Zv_WebSocket_Close(socket);
  const ZvWebSocketServerInfo info{"127.0.0.1", 0, m_queue, 0};
  EXPECT_EQ(Zv_WebSocket_CreateServer(&info), kzv_error);
}

TEST_F(WebSocketServerTest, ServerOnAPortInUseIsRefused) {
  RawWsPeer holder;
  ASSERT_TRUE(holder.listen());
  // Asks for the very port the holder listens on, not port 0. The failure is returned at once,
  // with no notice to wait for.
  const ZvWebSocketServerInfo info{"127.0.0.1", holder.port(), m_queue, 0};
  EXPECT_EQ(Zv_WebSocket_CreateServer(&info), kzv_error);
}

}  // namespace

