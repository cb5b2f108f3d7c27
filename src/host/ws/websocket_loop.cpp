// The websocket service's loop: between two libwebsockets service passes it takes the
// owners' work (connects, writes, closes, new listeners) and frees closed records.
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>

#include "base/sys/debug_log.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "host/ws/websocket_frame_check.h"
#include "host/ws/websocket_handshake.h"
#include "host/ws/websocket_service.h"
#include "host/ws/websocket_service_internal.h"

namespace zv::ws {

namespace {

// The service whose loop runs on this thread: its own work needs no wake-up call.
thread_local const WebSocketService* t_serviced = nullptr;

// Resolves a host to the numeric address libwebsockets binds to.
std::string numeric_address(const std::string& host) {
  if (host.empty()) return host;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  return text;
}

// With its connection gone, a socket has nothing left to shut: a close still waiting for its

}  // namespace

void WebSocketService::run() {
  {
    // A stop that came first has nobody to wait for: the loop does not start.
    vos::LockGuard guard(m_lock);
    if (m_stopping.load()) return;
    m_running = true;
  }
  // Most runs never make a context (no control server, no developer bridge): the thread
  // sleeps until one exists.
  while (m_context.load() == nullptr && !m_stopping.load()) {
    (void)Zv_Vos_SemaphoreGet(&m_context_made, kzv_wait_forever);
  }
  service_until_stopped();
  {
    vos::LockGuard guard(m_lock);
    m_running = false;
  }
  (void)Zv_Vos_SemaphorePut(&m_run_ended);
}

bool WebSocketService::on_service_thread() const { return t_serviced == this; }

void WebSocketService::service_until_stopped() {
  t_serviced = this;
  while (!m_stopping.load()) {
    lws_context* context = m_context.load();
    if (context == nullptr) break;
    // A negative time-out makes the pass look at the sockets without sleeping; so does work
    // this thread left itself (it does not wake itself up).
    const bool awake = std::chrono::steady_clock::now() < m_awake_until ||
                       m_has_pending.load(std::memory_order_acquire);
    (void)lws_service(context, awake ? -1 : static_cast<int>(service_timeout_ms));
    close_unmasked_peers();
    if (m_delivered) {
      m_delivered = false;
      // Only a peer whose message followed the last answer closely is likely to send the
      // next one as closely: for any other the awake passes would be spent spinning.
      const bool asks_in_a_loop =
          std::chrono::steady_clock::now() - m_answered_at <= next_request_watch;
      if (watch_for_answers()) {
        m_answered_at = std::chrono::steady_clock::now();
        if (asks_in_a_loop) m_awake_until = m_answered_at + next_request_watch;
      }
    }
    do_server_requests();
    do_pending_work();
    write_now(*context);
    free_closed_sockets();
  }
  t_serviced = nullptr;
}

void WebSocketService::arm_stall_timer() {
  // libwebsockets' loop sleeps until something happens: the check is one of its timers.
  if (m_stall_timer->armed) return;
  m_stall_timer->armed = true;
  lws_sul_schedule(m_context.load(), 0, &m_stall_timer->sul, on_stall_timer,
                   std::chrono::duration_cast<std::chrono::microseconds>(stall_check_interval)
                       .count());
}

void WebSocketService::on_stall_timer(lws_sorted_usec_list_t* sul) {
  // The list entry is the timer's first member.
  auto* timer = reinterpret_cast<StallTimer*>(sul);
  timer->armed = false;
  if (timer->service->close_stalled_peers()) timer->service->arm_stall_timer();
}

bool WebSocketService::close_stalled_peers() {
  // Records are freed on this thread only, so they outlive the list's lock.
  std::vector<sZvWebSocket*> sockets;
  {
    vos::LockGuard guard(m_lock);
    for (const auto& socket : m_active) {
      if (socket->kind != SocketKind::Listener) sockets.push_back(socket.get());
    }
  }
  const auto now = std::chrono::steady_clock::now();
  bool still_waiting = false;
  for (sZvWebSocket* socket : sockets) {
    Notice notice;
    size_t waiting = 0;
    {
      vos::LockGuard guard(socket->lock);
      lws* wsi = socket->connection;
      if (wsi == nullptr || socket->stalled_since == std::chrono::steady_clock::time_point{}) {
        continue;
      }
      if (now - socket->stalled_since < m_config.stall_timeout) {
        still_waiting = true;
        continue;
      }
      waiting = socket->sends.size();
      // Its socket takes nothing, so the close frame may never reach it: the connection is
      // dropped, and what waited for it goes with it.
      static constexpr char text[] = "Peer reads nothing";
      lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION,
                       reinterpret_cast<unsigned char*>(const_cast<char*>(text)), sizeof text - 1);
      socket->sends.clear();
      socket->stalled_since = {};
      detach(*socket, wsi);
      notice = mark_closed(*socket, kzv_websocket_reason_closed,
                           kzv_websocket_close_policy_violation);
      lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    }
    Zv_DebugLog_Print(kzv_log_warning,
                      "ws: Closing websocket peer with code 1008: it read nothing for %lld ms "
                      "while %zu messages waited for it",
                      static_cast<long long>(m_config.stall_timeout.count()), waiting);
    (void)post(notice);
  }
  return still_waiting;
}

void WebSocketService::close_unmasked_peers() {
  if (!any_client_frames_violated()) return;
  std::vector<sZvWebSocket*> sockets;
  {
    vos::LockGuard guard(m_lock);
    for (const auto& socket : m_active) {
      if (socket->kind == SocketKind::Connection) sockets.push_back(socket.get());
    }
  }
  for (sZvWebSocket* socket : sockets) {
    Notice notice;
    {
      vos::LockGuard guard(socket->lock);
      lws* wsi = socket->connection;
      if (wsi == nullptr || socket->closing) continue;
      if (!client_frames_violated(lws_get_socket_fd(wsi))) continue;
      // The close frame goes out from the writeable callback, ahead of anything still queued.
      socket->sends.clear();
      socket->stalled_since = {};
      socket->closing = true;
      socket->close_code = kzv_websocket_close_protocol_error;
      notice = mark_closed(*socket, kzv_websocket_reason_closed, kzv_websocket_close_protocol_error);
      lws_callback_on_writable(wsi);
    }
    Zv_DebugLog_Print(kzv_log_warning, "ws: Closing websocket peer with code 1002: unmasked frame");
    (void)post(notice);
  }
}

bool WebSocketService::watch_for_answers() {
  // An owner that has just been handed a message usually answers within microseconds.
  // Waiting for that answer awake spares the owner the wake-up call and this thread the return
  // to poll and the wake-up (together about a third of a request's round trip); the wait is
  // bounded, so an owner that answers later or not at all costs at most that much spinning.
  {
    vos::LockGuard guard(m_lock);
    if (!m_pending.empty()) return true;
    m_watching = true;
  }
  const auto until = std::chrono::steady_clock::now() + answer_watch;
  while (!m_has_pending.load(std::memory_order_acquire) &&
         std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  vos::LockGuard guard(m_lock);
  m_watching = false;
  return !m_pending.empty();
}

void WebSocketService::do_server_requests() {
  for (;;) {
    std::shared_ptr<ServerRequest> request;
    {
      vos::LockGuard guard(m_lock);
      if (m_server_requests.empty()) return;
      request = m_server_requests.front();
      m_server_requests.pop_front();
    }
    create_listener(*request);
    (void)Zv_Vos_SemaphorePut(&request->done);
  }
}

void WebSocketService::create_listener(ServerRequest& request) {
  const std::string address = numeric_address(request.host);
  if (!request.host.empty() && address.empty()) {
    Zv_DebugLog_Print(kzv_log_error, "ws: Cannot resolve websocket server host %s",
                      request.host.c_str());
    request.result = kzv_error;
    return;
  }
  if (address.empty() || !is_loopback_host(address)) {
    Zv_DebugLog_Print(kzv_log_warning,
                      "ws: Websocket server on %s:%u is reachable from other machines and has no "
                      "authentication",
                      request.host.empty() ? "*" : request.host.c_str(), request.port);
  }
  char name[32];
  std::snprintf(name, sizeof name, "server%u", ++m_vhost_count);
  lws_context_creation_info info{};
  info.port = request.port;
  info.iface = address.empty() ? nullptr : address.c_str();
  info.protocols = service_protocols();
  info.gid = -1;
  info.uid = -1;
  info.vhost_name = name;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  lws_vhost* vhost = lws_create_vhost(m_context.load(), &info);
  if (vhost == nullptr) {
    Zv_DebugLog_Print(kzv_log_error, "ws: Could not listen on %s:%u", request.host.c_str(),
                      request.port);
    request.result = kzv_error;
    return;
  }
  auto listener = std::make_unique<sZvWebSocket>();
  listener->kind = SocketKind::Listener;
  listener->owner_queue = request.owner_queue;
  listener->max_message = request.max_message;
  listener->host = request.host;
  listener->vhost = vhost;
  listener->listen_port = static_cast<uint16_t>(lws_get_vhost_listen_port(vhost));
  listener->port = listener->listen_port;
  vos::LockGuard guard(m_lock);
  m_active.push_back(std::move(listener));
  request.result = kzv_ok;
}

void WebSocketService::do_pending_work() {
  std::vector<sZvWebSocket*> pending;
  {
    vos::LockGuard guard(m_lock);
    pending.swap(m_pending);
    m_has_pending.store(false, std::memory_order_relaxed);
    for (sZvWebSocket* socket : pending) socket->pending = false;
  }
  for (sZvWebSocket* socket : pending) {
    bool connect_now = false;
    {
      vos::LockGuard guard(socket->lock);
      if (socket->needs_connect) {
        socket->needs_connect = false;
        // A client its owner closed before it was started never connects.
        connect_now = !socket->owner_closed;
        if (!connect_now) socket->state = kNotConnected;
      }
    }
    if (connect_now) start_client(*socket);

    vos::LockGuard guard(socket->lock);
    lws* wsi = socket->connection;
    if (wsi == nullptr) {
      // The connection went away meanwhile: nothing left to write or shut.
      socket->needs_write = false;
      continue;
    }
    if (socket->closing && socket->state != kConnected) {
      // Still handshaking: drop the connection without a close frame.
      detach(*socket, wsi);
      socket->state = kNotConnected;
      lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
      continue;
    }
    if (socket->needs_flow_update) {
      socket->needs_flow_update = false;
      update_flow(*socket, wsi);
      if (socket->stalled_since != std::chrono::steady_clock::time_point{}) arm_stall_timer();
    }
    if (socket->closing || socket->needs_write) {
      socket->needs_write = false;
      lws_callback_on_writable(wsi);
      m_write_now.push_back(socket);
    }
  }
}

void WebSocketService::update_flow(sZvWebSocket& socket, lws* wsi) {
  if (socket.kind == SocketKind::Listener) return;
  const size_t unread_limit = static_cast<size_t>(socket.max_message) * received_bytes_factor;
  const bool pause = socket.received.size() >= kzv_websocket_max_received ||
                     socket.received_bytes >= unread_limit ||
                     socket.sends.size() >= kzv_websocket_max_queued_sends;
  if (pause == socket.rx_paused) return;
  socket.rx_paused = pause;
  (void)lws_rx_flow_control(wsi, pause ? 0 : 1);
}

void WebSocketService::write_now(lws_context& context) {
  // The owners' writes go out in this pass rather than after one more wait for the sockets
  // to be reported writeable: libwebsockets serves each as if it had been, and keeps what a
  // full socket does not take until it really is.
  std::vector<sZvWebSocket*> sockets;
  sockets.swap(m_write_now);
  for (sZvWebSocket* socket : sockets) {
    lws_sockfd_type fd = LWS_SOCK_INVALID;
    {
      vos::LockGuard guard(socket->lock);
      if (socket->connection != nullptr) fd = lws_get_socket_fd(socket->connection);
    }
    if (fd == LWS_SOCK_INVALID) continue;
    lws_pollfd writeable{fd, POLLOUT, POLLOUT};
    (void)lws_service_fd(&context, &writeable);
  }
}

void WebSocketService::start_client(sZvWebSocket& socket) {
  lws_client_connect_info info{};
  info.context = m_context.load();
  info.vhost = socket.secure ? tls_client_vhost() : m_client_vhost;
  info.address = socket.host.c_str();
  info.host = socket.host.c_str();
  info.origin = socket.host.c_str();
  info.port = socket.port;
  info.path = socket.path.c_str();
  info.ssl_connection = socket.secure ? LCCSCF_USE_SSL : 0;
  info.local_protocol_name = service_protocols()[0].name;
  info.alpn = "http/1.1";
  info.opaque_user_data = &socket;
  lws* wsi = info.vhost != nullptr ? lws_client_connect_via_info(&info) : nullptr;
  Notice notice;
  {
    vos::LockGuard guard(socket.lock);
    if (wsi != nullptr && socket.owner_closed) {
      // Closed while the connect was being made: the close found no connection to shut.
      detach(socket, wsi);
      socket.state = kNotConnected;
      lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    } else if (wsi != nullptr && socket.state == kConnecting) {
      socket.connection = wsi;
    } else if (wsi == nullptr) {
      notice = mark_closed(socket, kzv_websocket_reason_closed);
    }
  }
  if (notice.valid) {
    Zv_DebugLog_Print(kzv_log_error, "ws: Could not start the websocket connection to %s:%u",
                      socket.host.c_str(), socket.port);
  }
  (void)post(notice);
}

void WebSocketService::free_closed_sockets() {
  // Records stay listed until they are freed, so they are counted all along.
  std::vector<sZvWebSocket*> candidates;
  {
    vos::LockGuard guard(m_lock);
    for (const auto& socket : m_to_delete) candidates.push_back(socket.get());
  }
  if (candidates.empty()) return;
  std::vector<sZvWebSocket*> freeable;
  for (sZvWebSocket* socket : candidates) {
    vos::LockGuard guard(socket->lock);
    vos::LockGuard sys_guard(m_lock);
    if (socket->connection == nullptr && !socket->closing && !socket->pending) {
      freeable.push_back(socket);
    }
  }
  // Freed once the lock is released. A freeable record stays so: with no connection nothing
  // can make it closing or pending again.
  std::list<std::unique_ptr<sZvWebSocket>> freed;
  vos::LockGuard guard(m_lock);
  for (auto it = m_to_delete.begin(); it != m_to_delete.end();) {
    const auto next = std::next(it);
    if (std::find(freeable.begin(), freeable.end(), it->get()) != freeable.end()) {
      freed.splice(freed.end(), m_to_delete, it);
    }
    it = next;
  }
}

}  // namespace zv::ws
