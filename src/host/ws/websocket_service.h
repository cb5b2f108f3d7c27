#pragma once
// The websocket layer's state: one libwebsockets context, the records of every socket and the
// service loop. Owner calls live in websocket_service.cpp, the loop in websocket_loop.cpp,
// libwebsockets' callbacks in websocket_callbacks.cpp and the handshake rules, which need
// none of this, in websocket_handshake.h. The Zv_WebSocket_* functions are shells over WebSocketService::the(); tests
// may build a service of their own and run its loop on a thread of their own.
//
// Threads: owners call connect, create_server, send, receive and close; everything that
// touches libwebsockets runs on the service thread (libwebsockets is built for one service
// thread, and only lws_cancel_service may be called from elsewhere). Owners leave work in
// the pending list and wake the loop; the loop does it between two service passes and starts
// the writes it asked for at once. After handing an owner a received message the loop stays
// awake for up to 50 µs, so a prompt answer needs no wake-up on either side; once that answer
// came, and when the peer sent this message within 150 µs of the answer before it (a peer
// asking in a loop, a stream's next piece), its passes do not sleep for up to 150 µs more, so
// the peer's next request finds it awake. A peer that sends at its own pace (a sensor replay
// every 5 ms) is not waited for: the wait would cost CPU and gain nothing.
//
// An owner may take some of its peers' messages on the service thread itself (a direct
// receiver): an answer then goes out in the same pass, with no hand-over to the owner's thread
// and back.
//
// Lock order: the direct receivers' lock ("WSRecv") before a socket's lock ("WSMtx"), which
// may be held while the service lock ("WSSysMtx") is taken, never the reverse. Queue posts and
// log lines happen outside the last two.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "base/vos/lock.h"
#include "base/vos/sync.h"
#include "host/ws/websocket.h"

struct lws;
struct lws_context;
struct lws_vhost;
struct lws_sorted_usec_list;
using lws_sorted_usec_list_t = lws_sorted_usec_list;

namespace zv::ws {

enum class SocketKind : uint8_t { Client, Connection, Listener };

enum SocketState : uint8_t {
  kNotConnected = 0,
  kConnecting = 1,
  kConnected = 2,
};

enum class MessageKind : uint8_t { Text = 0, Binary = 1 };

// Kept messages (answers, notices) are never refused for room; droppable ones (display
// frames) are refused once kzv_websocket_max_queued_droppable wait.
enum class SendClass : uint8_t { Kept, Droppable };

struct SendMessage {
  std::vector<uint8_t> bytes;  // room for libwebsockets' header, then the data
  MessageKind kind;
  uint32_t length;
  uint32_t written;
};

struct ServerRequest;
struct StallTimer;
class WebSocketService;

// An owner that answers some of its server's messages on the service thread.
class DirectReceiver {
 public:
  // A whole message from a connection of the owner's server, on the service thread, with the
  // receivers' lock held and no other lock of the service: true when it was taken. A message
  // not taken is queued for the owner as usual, behind those queued before it.
  virtual bool take(sZvWebSocket& socket, const uint8_t* data, size_t length) = 0;
  // A message that was not taken could not be queued after all (its peer is closed for it):
  // no notice of it will come.
  virtual void not_queued() = 0;

 protected:
  ~DirectReceiver() = default;
};

}  // namespace zv::ws

// One client connection, server-side connection or listening server.
struct sZvWebSocket {
  zv::ws::SocketKind kind{};
  int32_t owner_queue = 0;
  uint32_t user_value = 0;
  uint32_t max_message = kzv_websocket_default_max_message;
  std::string url;  // clients only
  std::string host;
  std::string path;
  uint16_t port = 0;
  bool secure = false;

  zv::vos::Lock lock;  // "WSMtx"
  uint8_t state GUARDED_BY(lock) = zv::ws::kNotConnected;
  lws* connection GUARDED_BY(lock) = nullptr;
  std::vector<uint8_t> partial GUARDED_BY(lock);
  std::deque<std::vector<uint8_t>> received GUARDED_BY(lock);
  size_t received_bytes GUARDED_BY(lock) = 0;
  std::deque<zv::ws::SendMessage> sends GUARDED_BY(lock);
  bool closing GUARDED_BY(lock) = false;
  // The code the close frame carries; 0 for a normal close.
  uint16_t close_code GUARDED_BY(lock) = 0;
  bool owner_closed GUARDED_BY(lock) = false;
  bool needs_connect GUARDED_BY(lock) = false;
  bool needs_write GUARDED_BY(lock) = false;
  // Reading from the peer is paused (libwebsockets' receive flow control), and the service
  // thread is to look again whether it still must be.
  bool rx_paused GUARDED_BY(lock) = false;
  bool needs_flow_update GUARDED_BY(lock) = false;
  // Since when messages have waited beyond kzv_websocket_max_queued_sends with nothing
  // written; the epoch when they do not.
  std::chrono::steady_clock::time_point stalled_since GUARDED_BY(lock){};

  // Service thread only.
  lws_vhost* vhost = nullptr;
  uint16_t listen_port = 0;
  bool pending = false;  // in the pending list; guarded by the service lock
};

namespace zv::ws {

// What the service takes from its environment, read once when it is built.
struct ServiceConfig {
  std::string ca_file = "cacert.pem";  // the system CA bundle serves when it is absent
  std::string system_ca_file;          // empty: OpenSSL's default bundle
  // The only path on which connections are accepted; every path when unset.
  std::optional<std::string> control_uri;
  // The Authorization header of client handshakes when the owner set none.
  std::string authorization_fallback;
  // How long a peer may read nothing while messages wait beyond the send queue's room.
  std::chrono::milliseconds stall_timeout{kzv_websocket_stall_timeout_ms};

  // ZV_SIMCONTROL_URI, ZV_DEVBRIDGE_AUTHORIZATION and OpenSSL's CA-file variable.
  static ServiceConfig from_environment();
};

class WebSocketService {
 public:
  explicit WebSocketService(ServiceConfig config = {});
  ~WebSocketService();
  WebSocketService(const WebSocketService&) = delete;
  WebSocketService& operator=(const WebSocketService&) = delete;

  // The process-wide service behind the Zv_WebSocket_* functions.
  static WebSocketService& the();

  sZvWebSocket* connect(const ZvWebSocketConnectInfo& info);
  ZvStatus create_server(const ZvWebSocketServerInfo& info);
  uint16_t server_port(int32_t owner_queue);
  // The length, or 0 when refused (not connected, closing, or a droppable message finding
  // kzv_websocket_max_queued_droppable waiting).
  uint32_t send(sZvWebSocket& socket, MessageKind kind, const void* data, uint32_t length,
                SendClass send_class = SendClass::Kept);
  // The bytes copied from the oldest received message; nothing when none waits.
  std::optional<uint32_t> receive(sZvWebSocket& socket, void* buffer, uint32_t size);
  void close(sZvWebSocket& socket);
  void set_authorization(const char* text);
  // The direct receiver of the connections of the server whose owner queue is
  // `owner_queue`; null removes it. Once this returns, a removed receiver is not called again.
  void set_direct_receiver(int32_t owner_queue, DirectReceiver* receiver)
      EXCLUDES(m_receiver_lock);
  // Records not yet freed: the active ones and those waiting to be freed.
  size_t record_count();

  // The service loop: blocks until the context exists (the first connect or server makes
  // it), then services it until stop() (never, for the process-wide service).
  void run() EXCLUDES(m_lock);
  // Ends run() after its current pass and waits until it has returned (a run() that starts
  // later returns at once), then closes every connection and listener; owners are told as
  // usual, and their records stay valid until the service is destroyed. Call from any thread
  // but the service thread; the service does not run again.
  void stop() EXCLUDES(m_lock);

  // libwebsockets' callback for this service's connections.
  int handle_callback(lws* wsi, int reason, void* in, size_t length);

 private:
  bool ensure_context();
  // With the service thread gone: destroys the libwebsockets context (closing what it still
  // holds) and fails the listener requests still waiting.
  void release_context() EXCLUDES(m_lock);
  void do_pending_work();
  void do_server_requests();
  void free_closed_sockets();
  // Closes with 1008 the peers that have read nothing for the stall time-out while messages
  // waited beyond the send queue's room; true while others still wait to be judged.
  bool close_stalled_peers();
  // Runs close_stalled_peers on the service thread a little later (once armed, until no peer
  // waits any more).
  void arm_stall_timer();
  // Closes with 1002 the connections whose client sent an unmasked frame.
  void close_unmasked_peers();
  static void on_stall_timer(lws_sorted_usec_list_t* sul);
  // Reading from the peer stops while the owner has too much unread or to write, and goes on
  // once both are below their marks.
  void update_flow(sZvWebSocket& socket, lws* wsi) REQUIRES(socket.lock);
  void write_now(lws_context& context);
  void service_until_stopped();
  // Waits awake (bounded) for an owner's answer to the message just handed over; whether one
  // came.
  bool watch_for_answers() EXCLUDES(m_lock);
  bool add_pending(sZvWebSocket& socket) REQUIRES(m_lock);
  void create_listener(ServerRequest& request);
  void start_client(sZvWebSocket& socket);
  void wake();
  bool on_service_thread() const;

  int on_established(lws* wsi);
  int on_connection_error(sZvWebSocket& socket, lws* wsi, const char* text);
  int on_receive(sZvWebSocket& socket, lws* wsi, const void* in, size_t length);
  // The owner's direct receiver for a connection's messages, or null.
  DirectReceiver* direct_receiver_of(const sZvWebSocket& socket) REQUIRES(m_receiver_lock);
  // Queues a whole message for the owner and tells it; false when the peer must be closed
  // for it (too much unread, or the owner's queue refused the notice).
  bool queue_received(sZvWebSocket& socket, lws* wsi, std::vector<uint8_t> message);
  // The client host for wss:// connections, made (and the CA bundle loaded) on first use;
  // null when it cannot be made.
  lws_vhost* tls_client_vhost();
  int on_writeable(sZvWebSocket& socket, lws* wsi);
  int on_append_headers(lws* wsi, void* in, size_t length);
  int on_filter_connection(lws* wsi);
  // Answers an upgrade request with an HTTP status (400 or 426) before it is dropped.
  void refuse_upgrade(lws* wsi, int status);
  void on_peer_close(sZvWebSocket& socket, const void* in, size_t length);
  void on_closed(sZvWebSocket& socket);

  const ServiceConfig m_config;
  std::atomic<lws_context*> m_context{nullptr};
  std::atomic<bool> m_stopping{false};
  ZvVosSemaphore m_context_made{};  // put once the context exists, and by stop()
  ZvVosSemaphore m_run_ended{};     // put when a run() that stop() waits for returns
  lws_vhost* m_client_vhost = nullptr;  // service thread, once created
  // The CA bundle that TLS clients verify with, chosen with the context; the host that loads
  // it is made at the first wss:// connection (service thread).
  std::string m_ca_file;
  lws_vhost* m_tls_client_vhost = nullptr;
  uint32_t m_vhost_count = 0;           // service thread
  std::vector<sZvWebSocket*> m_write_now;  // service thread: sockets with writes to start
  bool m_delivered = false;  // service thread: a received message went to its owner this pass
  // Service thread: until then the loop looks at the sockets without sleeping, since a peer
  // that was just answered usually sends its next request within microseconds.
  std::chrono::steady_clock::time_point m_awake_until{};
  // Service thread: when an owner's prompt answer to a delivered message was last seen.
  std::chrono::steady_clock::time_point m_answered_at{};
  std::unique_ptr<StallTimer> m_stall_timer;  // service thread

  // Held while a receiver takes a message, so that one removed is never called after.
  vos::Lock m_receiver_lock;  // "WSRecv"
  std::vector<std::pair<int32_t, DirectReceiver*>> m_receivers GUARDED_BY(m_receiver_lock);

  vos::Lock m_lock;  // "WSSysMtx"
  std::list<std::unique_ptr<sZvWebSocket>> m_active GUARDED_BY(m_lock);
  std::list<std::unique_ptr<sZvWebSocket>> m_to_delete GUARDED_BY(m_lock);
  std::vector<sZvWebSocket*> m_pending GUARDED_BY(m_lock);
  std::atomic<bool> m_has_pending{false};  // m_pending is not empty; written under m_lock
  bool m_watching GUARDED_BY(m_lock) = false;  // the service thread waits awake for work
  std::deque<std::shared_ptr<ServerRequest>> m_server_requests GUARDED_BY(m_lock);
  std::string m_authorization GUARDED_BY(m_lock);
  bool m_running GUARDED_BY(m_lock) = false;  // run() is servicing, stop() must wait for it
};

}  // namespace zv::ws
