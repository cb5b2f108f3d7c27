// The websocket service's owner side: the libwebsockets context, and the calls owners make
// from their own threads (connect, listen, send, receive, close). Each leaves its work for the
// service thread (websocket_loop.cpp) and wakes it.
#include "host/ws/websocket_service.h"

#include <libwebsockets.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/text_util.h"
#include "base/util/http_helpers.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "host/ws/websocket_service_internal.h"

namespace zv::ws {

namespace {

int service_callback(lws* wsi, lws_callback_reasons reason, void* /*user*/, void* in,
                     size_t length) {
  lws_context* context = wsi != nullptr ? lws_get_context(wsi) : nullptr;
  auto* service =
      context != nullptr ? static_cast<WebSocketService*>(lws_context_user(context)) : nullptr;
  if (service == nullptr) return 0;
  return service->handle_callback(wsi, reason, in, length);
}

const lws_protocols s_protocols[] = {
    {"generic", service_callback, 0, protocol_rx_buffer, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// libwebsockets' own lines: errors and warnings only, so no header (Authorization above all)
// ever reaches the log. They may quote what a peer sent, so they are escaped as peer text is.
void emit_library_line(int level, const char* line) {
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  Zv_DebugLog_Print(level == LLL_ERR ? kzv_log_error : kzv_log_warning, "lws: %s",
                    util::loggable_text(std::string_view(line, length)).c_str());
}

std::string optional_variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

const lws_protocols* service_protocols() { return s_protocols; }

namespace {

// What the context and each of its hosts share.
lws_context_creation_info host_info(void* service) {
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.gid = -1;
  info.uid = -1;
  // Text frames that are not UTF-8 close their connection with 1007; libwebsockets reads
  // this from the context's options.
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS |
                 LWS_SERVER_OPTION_VALIDATE_UTF8;
  // Each read takes at most this much: the default 4 KiB splits a developer bridge message
  // of up to 8 KiB over three reads and returns to poll between them.
  info.pt_serv_buf_size = service_read_buffer;
  info.protocols = service_protocols();
  info.user = service;
  return info;
}

}  // namespace

// A full owner queue must not take the process down: the peer drives these notices.
bool post(const Notice& notice) {
  if (!notice.valid) return true;
  const ZvStatus status = Zv_Vos_MsgQueueSend(notice.queue, kzv_msg_websocket, notice.subtype, 0,
                                              notice.length > 0 ? notice.payload : nullptr,
                                              notice.length);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "ws: Could not post websocket notice %u to queue %d: %d",
                      notice.subtype, notice.queue, static_cast<int>(status));
    return false;
  }
  return true;
}

ServiceConfig ServiceConfig::from_environment() {
  ServiceConfig config;
  if (const char* uri = std::getenv("ZV_SIMCONTROL_URI")) config.control_uri = uri;
  config.authorization_fallback = optional_variable("ZV_DEVBRIDGE_AUTHORIZATION");
  // The value becomes a header line of the handshake: CR LF would add headers of its own.
  if (util::has_control_characters(config.authorization_fallback)) {
    Zv_DebugLog_Print(kzv_log_error,
                      "ZV_DEVBRIDGE_AUTHORIZATION ignored: it holds control characters");
    config.authorization_fallback.clear();
  }
  config.system_ca_file = optional_variable(X509_get_default_cert_file_env());
  return config;
}

WebSocketService::WebSocketService(ServiceConfig config)
    : m_config(std::move(config)), m_stall_timer(std::make_unique<StallTimer>()) {
  m_stall_timer->service = this;
  ZV_VERIFY(Zv_Vos_SemaphoreCreate(&m_context_made, "WSCtx", 0) == kzv_ok);
  ZV_VERIFY(Zv_Vos_SemaphoreCreate(&m_run_ended, "WSEnd", 0) == kzv_ok);
}

WebSocketService::~WebSocketService() {
  release_context();
  (void)Zv_Vos_SemaphoreDelete(&m_run_ended);
  (void)Zv_Vos_SemaphoreDelete(&m_context_made);
}

void WebSocketService::stop() {
  bool running = false;
  {
    vos::LockGuard guard(m_lock);
    m_stopping.store(true);
    running = m_running;
  }
  (void)Zv_Vos_SemaphorePut(&m_context_made);
  wake();
  if (running) ZV_VERIFY(Zv_Vos_SemaphoreGet(&m_run_ended, kzv_wait_forever) == kzv_ok);
  release_context();
}

void WebSocketService::release_context() {
  // Closing the connections calls back into this service, which still has its records. The
  // records stay until the service goes: owners may still hold and close theirs.
  lws_context* context = m_context.exchange(nullptr);
  if (context != nullptr) lws_context_destroy(context);
  m_client_vhost = nullptr;
  m_tls_client_vhost = nullptr;
  m_write_now.clear();
  std::deque<std::shared_ptr<ServerRequest>> requests;
  {
    vos::LockGuard guard(m_lock);
    for (sZvWebSocket* socket : m_pending) socket->pending = false;
    m_pending.clear();
    m_has_pending.store(false);
    requests.swap(m_server_requests);
  }
  // A listener nobody will create any more: its caller stops waiting at once.
  for (const auto& request : requests) {
    request->result = kzv_error;
    (void)Zv_Vos_SemaphorePut(&request->done);
  }
}

bool WebSocketService::ensure_context() {
  if (m_context.load() != nullptr) return true;
  // A stopped service makes no new context: nothing would service it.
  if (m_stopping.load()) return false;
  const char* failure = nullptr;
  std::string ca_file = m_config.ca_file;
  const bool own_ca_file = access(ca_file.c_str(), R_OK) == 0;
  if (!own_ca_file) {
    ca_file = !m_config.system_ca_file.empty() ? m_config.system_ca_file
                                               : X509_get_default_cert_file();
  }
  {
    vos::LockGuard guard(m_lock);
    if (m_context.load() != nullptr) return true;
    lws_set_log_level(LLL_ERR | LLL_WARN, emit_library_line);
    lws_context_creation_info info = host_info(this);
    // Reading the CA bundle takes tens of milliseconds, and only a wss:// connection needs it:
    // it is loaded with the TLS client host at the first such connection (tls_client_vhost).
    m_ca_file = ca_file;
    lws_context* context = lws_create_context(&info);
    if (context == nullptr) {
      failure = "Could not create the websocket context";
    } else {
      info.vhost_name = "default";
      // Without TLS: libwebsockets would otherwise make this host's client TLS context now,
      // reading the system's CA bundle.
      info.options &= ~static_cast<uint64_t>(LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT);
      m_client_vhost = lws_create_vhost(context, &info);
      if (m_client_vhost == nullptr) {
        failure = "Could not create the websocket client host";
        lws_context_destroy(context);
      } else {
        m_context.store(context);
      }
    }
  }
  // Logged once the lock is released.
  if (failure != nullptr) {
    Zv_DebugLog_Print(kzv_log_error, "ws: %s", failure);
    return false;
  }
  (void)Zv_Vos_SemaphorePut(&m_context_made);
  if (!own_ca_file) {
    Zv_DebugLog_Print(kzv_log_info, "ws: No %s; using the system CA bundle %s",
                      m_config.ca_file.c_str(), ca_file.c_str());
  }
  return true;
}

lws_vhost* WebSocketService::tls_client_vhost() {
  if (m_tls_client_vhost != nullptr) return m_tls_client_vhost;
  lws_context* context = m_context.load();
  if (context == nullptr) return nullptr;
  lws_context_creation_info info = host_info(this);
  info.client_ssl_ca_filepath = m_ca_file.c_str();
  info.vhost_name = "tls-client";
  m_tls_client_vhost = lws_create_vhost(context, &info);
  if (m_tls_client_vhost == nullptr) {
    Zv_DebugLog_Print(kzv_log_error, "ws: Could not create the websocket TLS client host");
  }
  return m_tls_client_vhost;
}

void WebSocketService::wake() {
  // The loop takes the work of its own thread's callbacks after the current pass, and does
  // not sleep while any is left.
  if (on_service_thread()) return;
  lws_context* context = m_context.load();
  if (context != nullptr) lws_cancel_service(context);
}

sZvWebSocket* WebSocketService::connect(const ZvWebSocketConnectInfo& info) {
  if (info.url == nullptr || !ensure_context()) return nullptr;
  char scheme[kzv_http_scheme_size] = {};
  char host[kzv_http_host_size] = {};
  char path[kzv_http_host_size] = {};
  uint16_t port = 0;
  if (Zv_Http_SplitUrl(info.url, scheme, host, &port, path, sizeof path) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "ws: Malformed websocket URL");
    return nullptr;
  }
  auto socket = std::make_unique<sZvWebSocket>();
  socket->kind = SocketKind::Client;
  socket->owner_queue = info.owner_queue;
  socket->user_value = info.user_value;
  socket->max_message = info.max_message_size != 0   ? info.max_message_size
                        : info.rx_buffer_size != 0   ? info.rx_buffer_size
                                                     : kzv_websocket_default_max_message;
  socket->url = info.url;
  socket->host = host;
  socket->path = path;
  socket->port = port;
  socket->secure = std::strcmp(scheme, "wss") == 0;
  {
    vos::LockGuard socket_guard(socket->lock);
    socket->state = kConnecting;
    socket->needs_connect = true;
  }
  sZvWebSocket* result = socket.get();
  bool wake_needed = false;
  {
    vos::LockGuard guard(m_lock);
    m_active.push_back(std::move(socket));
    wake_needed = add_pending(*result);
  }
  if (wake_needed) wake();
  return result;
}

ZvStatus WebSocketService::create_server(const ZvWebSocketServerInfo& info) {
  if (!ensure_context()) return kzv_error;
  auto request = std::make_shared<ServerRequest>();
  request->host = info.host != nullptr ? info.host : "";
  request->port = info.port;
  request->owner_queue = info.owner_queue;
  request->max_message =
      info.max_message_size != 0 ? info.max_message_size : kzv_websocket_default_max_message;
  if (Zv_Vos_SemaphoreCreate(&request->done, "WSSrvReq", 0) != kzv_ok) return kzv_no_mem;
  {
    vos::LockGuard guard(m_lock);
    m_server_requests.push_back(request);
  }
  wake();
  ZvStatus wait = Zv_Vos_SemaphoreGet(&request->done, server_request_timeout_ms);
  if (wait != kzv_ok) {
    bool withdrawn = false;
    {
      vos::LockGuard guard(m_lock);
      auto found = std::find(m_server_requests.begin(), m_server_requests.end(), request);
      if (found != m_server_requests.end()) {
        m_server_requests.erase(found);
        withdrawn = true;
      }
    }
    if (withdrawn) {
      Zv_DebugLog_Print(kzv_log_error, "ws: No websocket service thread to create the server");
      (void)Zv_Vos_SemaphoreDelete(&request->done);
      return kzv_error;
    }
    // The service thread has taken the request; it finishes it promptly.
    wait = Zv_Vos_SemaphoreGet(&request->done, kzv_wait_forever);
    ZV_VERIFY(wait == kzv_ok);
  }
  (void)Zv_Vos_SemaphoreDelete(&request->done);
  return request->result;
}

uint16_t WebSocketService::server_port(int32_t owner_queue) {
  vos::LockGuard guard(m_lock);
  uint16_t port = 0;
  for (const auto& socket : m_active) {
    if (socket->kind == SocketKind::Listener && socket->owner_queue == owner_queue) {
      port = socket->listen_port;
    }
  }
  return port;
}

uint32_t WebSocketService::send(sZvWebSocket& socket, MessageKind kind, const void* data,
                                uint32_t length, SendClass send_class) {
  if (data == nullptr && length > 0) return 0;
  // The copy is made outside the socket's lock, which the service thread's callbacks take, and
  // in one pass: a display frame is 348,000 bytes, sent at every flip.
  SendMessage message{{}, kind, length, 0};
  message.bytes.reserve(LWS_PRE + size_t{length});
  message.bytes.resize(LWS_PRE);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length > 0) message.bytes.insert(message.bytes.end(), bytes, bytes + length);
  bool wake_needed = false;
  {
    vos::LockGuard guard(socket.lock);
    if (socket.state != kConnected || socket.connection == nullptr || socket.closing) return 0;
    if (send_class == SendClass::Droppable &&
        socket.sends.size() >= kzv_websocket_max_queued_droppable) {
      return 0;
    }
    socket.sends.push_back(std::move(message));
    socket.needs_write = true;
    if (socket.sends.size() >= kzv_websocket_max_queued_sends) {
      // No room left: the message waits all the same, and the peer, which is not reading,
      // is not read from either until it does.
      if (socket.stalled_since == std::chrono::steady_clock::time_point{}) {
        socket.stalled_since = std::chrono::steady_clock::now();
      }
      socket.needs_flow_update = true;
    }
    vos::LockGuard sys_guard(m_lock);
    wake_needed = add_pending(socket);
  }
  if (wake_needed) wake();
  return length;
}

std::optional<uint32_t> WebSocketService::receive(sZvWebSocket& socket, void* buffer,
                                                  uint32_t size) {
  if (buffer == nullptr || size == 0) return std::nullopt;
  std::vector<uint8_t> message;
  bool wake_needed = false;
  {
    vos::LockGuard guard(socket.lock);
    // Messages that arrived before a close stay readable.
    if (socket.received.empty()) return std::nullopt;
    message = std::move(socket.received.front());
    socket.received.pop_front();
    socket.received_bytes -= message.size();
    if (socket.rx_paused && !socket.needs_flow_update && socket.connection != nullptr) {
      // There may be room to read the peer again.
      socket.needs_flow_update = true;
      vos::LockGuard sys_guard(m_lock);
      wake_needed = add_pending(socket);
    }
  }
  if (wake_needed) wake();
  const uint32_t count = std::min<uint32_t>(size, static_cast<uint32_t>(message.size()));
  // An empty message has no bytes to copy (and no storage to copy them from).
  if (count > 0) std::memcpy(buffer, message.data(), count);
  return count;
}

void WebSocketService::close(sZvWebSocket& socket) {
  {
    vos::LockGuard guard(socket.lock);
    socket.owner_closed = true;
    if (socket.connection != nullptr && !socket.closing) {
      socket.closing = true;
      vos::LockGuard sys_guard(m_lock);
      (void)add_pending(socket);
    }
  }
  {
    vos::LockGuard guard(m_lock);
    auto found = std::find_if(m_active.begin(), m_active.end(),
                              [&](const auto& entry) { return entry.get() == &socket; });
    if (found != m_active.end()) m_to_delete.splice(m_to_delete.end(), m_active, found);
  }
  wake();
}

bool WebSocketService::add_pending(sZvWebSocket& socket) {
  // A socket already pending has its wake-up on the way: the service thread takes the new
  // work with the old.
  if (socket.pending) return false;
  socket.pending = true;
  m_pending.push_back(&socket);
  m_has_pending.store(true, std::memory_order_release);
  return !m_watching;
}

void WebSocketService::set_authorization(const char* text) {
  vos::LockGuard guard(m_lock);
  m_authorization = text != nullptr ? text : "";
}

void WebSocketService::set_direct_receiver(int32_t owner_queue, DirectReceiver* receiver) {
  vos::LockGuard guard(m_receiver_lock);
  std::erase_if(m_receivers, [&](const auto& entry) { return entry.first == owner_queue; });
  if (receiver != nullptr) m_receivers.emplace_back(owner_queue, receiver);
}

size_t WebSocketService::record_count() {
  vos::LockGuard guard(m_lock);
  return m_active.size() + m_to_delete.size();
}

}  // namespace zv::ws
