#include "host/ws/websocket_service.h"

#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netdb.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/http_helpers.h"
#include "base/util/no_destructor.h"
#include "base/util/version.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"

namespace zv::ws {

namespace {

constexpr const char* log_tag = "ws";
constexpr size_t protocol_rx_buffer = 16384;
constexpr uint32_t service_timeout_ms = 10;
// How long the service thread stays awake for an owner's answer to a message it handed over.
constexpr std::chrono::microseconds answer_watch{50};
constexpr uint32_t server_request_timeout_ms = 10000;
constexpr int max_header_text = 128;
// Received messages kept per socket, in bytes, as a multiple of the largest message.
constexpr size_t received_bytes_factor = 4;

int service_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length);

const lws_protocols s_protocols[] = {
    {"generic", service_callback, 0, protocol_rx_buffer, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// libwebsockets' own lines: errors and warnings only, so no header (Authorization above all)
// ever reaches the log.
void emit_library_line(int level, const char* line) {
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  sys::log(level == LLL_ERR ? kzv_log_error : kzv_log_warning, "lws", "%.*s",
           static_cast<int>(length), line);
}

// A queued notice to an owner, posted once every lock is released.
struct Notice {
  int32_t queue = 0;
  uint16_t subtype = 0;
  uint8_t payload[24] = {};
  uint32_t length = 0;
  bool valid = false;
};

// A socket its owner has closed announces nothing more: the owner may be gone.
Notice owner_notice(const sZvWebSocket& socket, uint16_t subtype, const void* payload,
                    uint32_t length) REQUIRES(socket.lock) {
  Notice notice;
  if (socket.owner_closed) return notice;
  ZV_VERIFY(length <= sizeof notice.payload);
  notice.queue = socket.owner_queue;
  notice.subtype = subtype;
  if (length > 0) std::memcpy(notice.payload, payload, length);
  notice.length = length;
  notice.valid = true;
  return notice;
}

// A notice whose payload is the socket itself.
Notice socket_notice(const sZvWebSocket& socket, uint16_t subtype) REQUIRES(socket.lock) {
  const sZvWebSocket* pointer = &socket;
  return owner_notice(socket, subtype, &pointer, sizeof pointer);
}

// The connection is gone or could not be made: the socket is no longer connected, which its
// owner is told once.
Notice mark_closed(sZvWebSocket& socket, uint32_t reason, uint16_t code = 0, uint32_t retry = 0,
                   uint32_t http_status = 0) REQUIRES(socket.lock) {
  if (socket.state == kNotConnected) return {};
  socket.state = kNotConnected;
  const ZvWebSocketCloseInfo info{reason, code, 0, retry, http_status, &socket};
  return owner_notice(socket, kzv_websocket_closed, &info, sizeof info);
}

// A full owner queue must not take the process down: the peer drives these notices.
bool post(const Notice& notice) {
  if (!notice.valid) return true;
  const ZvStatus status = Zv_Vos_MsgQueueSend(notice.queue, kzv_msg_websocket, notice.subtype, 0,
                                              notice.length > 0 ? notice.payload : nullptr,
                                              notice.length);
  if (status != kzv_ok) {
    sys::log(kzv_log_error, log_tag, "Could not post websocket notice %u to queue %d: %d",
             notice.subtype, notice.queue, static_cast<int>(status));
    return false;
  }
  return true;
}

// Retry-After: seconds from now, or an HTTP date.
uint32_t retry_time_from(const char* text) {
  std::string_view value(text);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return 0;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t seconds = 0;
    for (char c : value) {
      seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
      if (seconds > UINT32_MAX) return UINT32_MAX;
    }
    const uint64_t when = Zv_Vos_TimeGetUtcSec(nullptr) + seconds;
    return when > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(when);
  }
  return Zv_Http_ParseDate(std::string(value).c_str());
}

std::string system_ca_bundle() {
  const char* from_environment = std::getenv(X509_get_default_cert_file_env());
  if (from_environment != nullptr && from_environment[0] != '\0') return from_environment;
  return X509_get_default_cert_file();
}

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
// writeable callback would otherwise keep the record from ever being freed.
void detach(sZvWebSocket& socket, lws* wsi) REQUIRES(socket.lock) {
  if (wsi != nullptr) lws_set_opaque_user_data(wsi, nullptr);
  socket.connection = nullptr;
  socket.closing = false;
}

}  // namespace

struct ServerRequest {
  std::string host;
  uint16_t port = 0;
  int32_t owner_queue = 0;
  uint32_t max_message = 0;
  ZvStatus result = kzv_error;
  ZvVosSemaphore done{};
};

bool is_loopback_host(const std::string& host) {
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "localhost" || name == "::1") return true;
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

WebSocketService::WebSocketService(ServiceConfig config) : m_config(std::move(config)) {}

WebSocketService::~WebSocketService() {
  lws_context* context = m_context.exchange(nullptr);
  if (context != nullptr) lws_context_destroy(context);
}

WebSocketService& WebSocketService::the() {
  // Never destroyed: the service thread outlives main.
  static NoDestructor<WebSocketService> s_instance;
  return *s_instance;
}

bool WebSocketService::ensure_context() {
  if (m_context.load() != nullptr) return true;
  const char* failure = nullptr;
  std::string ca_file = m_config.ca_file;
  const bool own_ca_file = access(ca_file.c_str(), R_OK) == 0;
  if (!own_ca_file) ca_file = system_ca_bundle();
  {
    vos::LockGuard guard(m_lock);
    if (m_context.load() != nullptr) return true;
    lws_set_log_level(LLL_ERR | LLL_WARN, emit_library_line);
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.client_ssl_ca_filepath = ca_file.c_str();
    info.protocols = s_protocols;
    info.user = this;
    lws_context* context = lws_create_context(&info);
    if (context == nullptr) {
      failure = "Could not create the websocket context";
    } else {
      info.vhost_name = "default";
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
    sys::log(kzv_log_error, log_tag, "%s", failure);
    return false;
  }
  if (!own_ca_file) {
    sys::log(kzv_log_info, log_tag, "No %s; using the system CA bundle %s",
             m_config.ca_file.c_str(), ca_file.c_str());
  }
  return true;
}

void WebSocketService::wake() {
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
    sys::log(kzv_log_error, log_tag, "Malformed websocket URL");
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
      sys::log(kzv_log_error, log_tag, "No websocket service thread to create the server");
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
                                uint32_t length, uint32_t max_queued) {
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
    if (socket.sends.size() >= max_queued) return 0;
    socket.sends.push_back(std::move(message));
    socket.needs_write = true;
    vos::LockGuard sys_guard(m_lock);
    wake_needed = add_pending(socket);
  }
  if (wake_needed) wake();
  return length;
}

uint32_t WebSocketService::receive(sZvWebSocket& socket, void* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  vos::LockGuard guard(socket.lock);
  // Messages that arrived before a close stay readable.
  if (socket.received.empty()) return 0;
  std::vector<uint8_t> message = std::move(socket.received.front());
  socket.received.pop_front();
  socket.received_bytes -= message.size();
  const uint32_t count = std::min<uint32_t>(size, static_cast<uint32_t>(message.size()));
  std::memcpy(buffer, message.data(), count);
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

size_t WebSocketService::record_count() {
  vos::LockGuard guard(m_lock);
  return m_active.size() + m_to_delete.size();
}

void WebSocketService::run(const std::atomic<bool>& stop) {
  while (m_context.load() == nullptr && !stop.load()) (void)Zv_Vos_ThreadSleep(1);
  while (!stop.load()) {
    lws_context* context = m_context.load();
    if (context == nullptr) break;
    (void)lws_service(context, static_cast<int>(service_timeout_ms));
    if (m_delivered) {
      m_delivered = false;
      watch_for_answers();
    }
    do_server_requests();
    do_pending_work();
    write_now(*context);
    free_closed_sockets();
  }
}

void WebSocketService::watch_for_answers() {
  // An owner that has just been handed a message usually answers within microseconds.
  // Waiting for that answer awake spares the owner the wake-up call and this thread the return
  // to poll and the wake-up (together about a third of a request's round trip); the wait is
  // bounded, so an owner that answers later or not at all costs at most that much spinning.
  {
    vos::LockGuard guard(m_lock);
    if (!m_pending.empty()) return;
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
    sys::log(kzv_log_error, log_tag, "Cannot resolve websocket server host %s",
             request.host.c_str());
    request.result = kzv_error;
    return;
  }
  if (address.empty() || !is_loopback_host(address)) {
    sys::log(kzv_log_warning, log_tag,
             "Websocket server on %s:%u is reachable from other machines and has no "
             "authentication",
             request.host.empty() ? "*" : request.host.c_str(), request.port);
  }
  char name[32];
  std::snprintf(name, sizeof name, "server%u", ++m_vhost_count);
  lws_context_creation_info info{};
  info.port = request.port;
  info.iface = address.empty() ? nullptr : address.c_str();
  info.protocols = s_protocols;
  info.gid = -1;
  info.uid = -1;
  info.vhost_name = name;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  lws_vhost* vhost = lws_create_vhost(m_context.load(), &info);
  if (vhost == nullptr) {
    sys::log(kzv_log_error, log_tag, "Could not listen on %s:%u", request.host.c_str(),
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
    if (socket->closing || socket->needs_write) {
      socket->needs_write = false;
      lws_callback_on_writable(wsi);
      m_write_now.push_back(socket);
    }
  }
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
  info.vhost = m_client_vhost;
  info.address = socket.host.c_str();
  info.host = socket.host.c_str();
  info.origin = socket.host.c_str();
  info.port = socket.port;
  info.path = socket.path.c_str();
  info.ssl_connection = socket.secure ? LCCSCF_USE_SSL : 0;
  info.local_protocol_name = s_protocols[0].name;
  info.alpn = "http/1.1";
  info.opaque_user_data = &socket;
  lws* wsi = lws_client_connect_via_info(&info);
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
    sys::log(kzv_log_error, log_tag, "Could not start the websocket connection to %s:%u",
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

int WebSocketService::handle_callback(lws* wsi, int reason, void* in, size_t length) {
  switch (reason) {
    case LWS_CALLBACK_GET_THREAD_ID:
      return static_cast<int>(Zv_Vos_ThreadGetCurrent());
    case LWS_CALLBACK_ESTABLISHED:
      return on_established(wsi);
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return on_filter_connection(wsi);
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      // An owner woke the loop: take its work in this pass, so writes go out in it.
      do_pending_work();
      return 0;
    default:
      break;
  }
  auto* socket = wsi != nullptr ? static_cast<sZvWebSocket*>(lws_get_opaque_user_data(wsi))
                                : nullptr;
  if (socket == nullptr) {
    return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), nullptr, in,
                                   length);
  }
  switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      return on_connection_error(*socket, wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
      Notice notice;
      {
        vos::LockGuard guard(socket->lock);
        socket->state = kConnected;
        notice = owner_notice(*socket, kzv_websocket_connected, nullptr, 0);
        if (!socket->sends.empty() || socket->closing) lws_callback_on_writable(wsi);
      }
      (void)post(notice);
      return 0;
    }
    case LWS_CALLBACK_RECEIVE:
    case LWS_CALLBACK_CLIENT_RECEIVE:
      return on_receive(*socket, wsi, in, length);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
    case LWS_CALLBACK_SERVER_WRITEABLE:
      return on_writeable(*socket, wsi);
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
      return on_append_headers(wsi, in, length);
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
      on_peer_close(*socket, in, length);
      return 0;
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_WSI_DESTROY:
      on_closed(*socket);
      return 0;
    default:
      return 0;
  }
}

int WebSocketService::on_established(lws* wsi) {
  sZvWebSocket* listener = nullptr;
  {
    vos::LockGuard guard(m_lock);
    for (const auto& socket : m_active) {
      if (socket->kind == SocketKind::Listener && socket->vhost == lws_get_vhost(wsi)) {
        listener = socket.get();
      }
    }
  }
  ZV_VERIFY(listener != nullptr);
  auto socket = std::make_unique<sZvWebSocket>();
  socket->kind = SocketKind::Connection;
  socket->owner_queue = listener->owner_queue;
  socket->max_message = listener->max_message;
  Notice notice;
  {
    vos::LockGuard guard(socket->lock);
    socket->state = kConnected;
    socket->connection = wsi;
    notice = socket_notice(*socket, kzv_websocket_connected);
  }
  lws_set_opaque_user_data(wsi, socket.get());
  sZvWebSocket* const record = socket.get();
  {
    vos::LockGuard guard(m_lock);
    m_active.push_back(std::move(socket));
  }
  // An owner that never learnt of the connection would never close it: it is closed for them.
  if (!post(notice)) close(*record);
  return 0;
}

int WebSocketService::on_filter_connection(lws* wsi) {
  const char* expected = std::getenv("ZV_SIMCONTROL_URI");
  if (expected == nullptr) return 0;
  char uri[max_header_text] = {};
  if (lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI) < 0) uri[0] = '\0';
  if (std::strcmp(uri, expected) == 0) return 0;
  Zv_DebugLog_Print(kzv_log_warning, "WS connection with incorrect URI: %s (expected %s)", uri,
                    expected);
  return 1;
}

int WebSocketService::on_connection_error(sZvWebSocket& socket, lws* wsi, const char* text) {
  Zv_DebugLog_Print(kzv_log_error, "Websocket client connection error: %s\n",
                    text != nullptr ? text : "(none)");
  // The refused handshake's answer is still attached to the connection here.
  const uint32_t status = wsi != nullptr ? lws_http_client_http_response(wsi) : 0;
  uint32_t retry = 0;
  char header[max_header_text] = {};
  if (wsi != nullptr && lws_hdr_copy(wsi, header, sizeof header, WSI_TOKEN_HTTP_RETRY_AFTER) > 0) {
    retry = retry_time_from(header);
  }
  const uint32_t reason =
      status == 401 ? kzv_websocket_reason_unauthorized : kzv_websocket_reason_closed;
  Notice notice;
  {
    vos::LockGuard guard(socket.lock);
    detach(socket, wsi);
    notice = mark_closed(socket, reason, 0, retry, status);
  }
  (void)post(notice);
  return 0;
}

int WebSocketService::on_receive(sZvWebSocket& socket, lws* wsi, const void* in, size_t length) {
  Notice notice;
  bool too_big = false;
  {
    vos::LockGuard guard(socket.lock);
    if (socket.partial.size() + length > socket.max_message) {
      too_big = true;
    } else {
      const auto* bytes = static_cast<const uint8_t*>(in);
      socket.partial.insert(socket.partial.end(), bytes, bytes + length);
      if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
        const size_t limit = static_cast<size_t>(socket.max_message) * received_bytes_factor;
        if (socket.received.size() >= kzv_websocket_max_received ||
            socket.received_bytes + socket.partial.size() > limit) {
          too_big = true;
        } else {
          socket.received_bytes += socket.partial.size();
          socket.received.push_back(std::move(socket.partial));
          socket.partial = {};
          notice = socket_notice(socket, kzv_websocket_received);
          m_delivered = notice.valid;
        }
      }
    }
  }
  // An owner whose queue is full cannot keep up with the peer either.
  if (!too_big && notice.valid && !post(notice)) too_big = true;
  if (!too_big) return 0;

  sys::log(kzv_log_warning, log_tag,
           "Closing websocket peer: message above %u bytes or more than %u messages waiting",
           socket.max_message, kzv_websocket_max_received);
  static constexpr char text[] = "Message too big";
  lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                   reinterpret_cast<unsigned char*>(const_cast<char*>(text)), sizeof text - 1);
  Notice closed;
  {
    vos::LockGuard guard(socket.lock);
    socket.partial = {};
    detach(socket, wsi);
    closed = mark_closed(socket, kzv_websocket_reason_closed, kzv_websocket_close_message_too_big);
  }
  (void)post(closed);
  return -1;
}

int WebSocketService::on_writeable(sZvWebSocket& socket, lws* wsi) {
  vos::LockGuard guard(socket.lock);
  if (socket.closing) {
    lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
    detach(socket, wsi);
    socket.state = kNotConnected;
    return -1;
  }
  // A writeable callback may always write once. After that it writes on while libwebsockets
  // took each write whole; asking whether the socket is choked would cost a poll per message.
  bool wrote = false;
  while (!socket.sends.empty() && !(wrote && lws_partial_buffered(wsi))) {
    SendMessage& message = socket.sends.front();
    const uint32_t remaining = message.length - message.written;
    uint32_t count = remaining;
    int flags = message.kind == MessageKind::Text ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
    if (socket.kind == SocketKind::Client) {
      // Large client messages go in pieces so one message does not hold the connection.
      count = std::min(remaining, kzv_websocket_client_write_chunk);
      if (message.written > 0) flags = LWS_WRITE_CONTINUATION;
      if (count < remaining) flags |= LWS_WRITE_NO_FIN;
    }
    uint8_t* start = message.bytes.data() + LWS_PRE + message.written;
    const int written = lws_write(wsi, start, count, static_cast<lws_write_protocol>(flags));
    if (written < 0) {
      sys::log(kzv_log_error, log_tag, "Websocket write failed");
      return -1;
    }
    wrote = true;
    message.written += count;
    if (message.written == message.length) socket.sends.pop_front();
  }
  if (!socket.sends.empty()) lws_callback_on_writable(wsi);
  return 0;
}

int WebSocketService::on_append_headers(lws* wsi, void* in, size_t length) {
  auto** position = static_cast<unsigned char**>(in);
  unsigned char* end = *position + length;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
  uint16_t build = 0;
  ZV_VERIFY(Zvpub_SysInfo_GetFirmwareVersion(&major, &minor, &patch, &build) == kzv_ok);
  char user_agent[128];
  std::snprintf(user_agent, sizeof user_agent, "Velqor Rumel/%u.%u.%u.%u-sim-d2b0f0bc9f",
                unsigned{major}, unsigned{minor}, unsigned{patch}, unsigned{build});
  const auto add = [&](const char* name, const char* value) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value),
                                       static_cast<int>(std::strlen(value)), position, end) == 0;
  };
  if (!add("X-Relay-Host-Roles:", "APP_HOST") || !add("X-Relay-Host-ID:", "Ostiv Simulator") ||
      !add("X-Relay-Host-Display-Name:", "Ostiv Simulator") || !add("User-Agent:", user_agent)) {
    return -1;
  }
  std::string authorization;
  {
    vos::LockGuard guard(m_lock);
    authorization = m_authorization;
  }
  if (authorization.empty()) {
    const char* from_environment = std::getenv("ZV_DEVBRIDGE_AUTHORIZATION");
    if (from_environment != nullptr) authorization = from_environment;
  }
  if (authorization.empty()) {
    Zv_DebugLog_Print(kzv_log_error,
                      "ZV_DEVBRIDGE_AUTHORIZATION not set - developer bridge connection will "
                      "fail!");
    return 0;
  }
  // Credentials never cross the network in clear text. Judged by where this handshake really
  // goes: a redirect may have taken it to another machine, or off TLS.
  char peer[64] = {};
  (void)lws_get_peer_simple(wsi, peer, sizeof peer);
  if (!lws_is_ssl(wsi) && !is_loopback_host(peer)) {
    sys::log(kzv_log_warning, log_tag,
             "Not sending the Authorization header over unencrypted ws:// to %s", peer);
    return 0;
  }
  return add("Authorization:", authorization.c_str()) ? 0 : -1;
}

void WebSocketService::on_peer_close(sZvWebSocket& socket, const void* in, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  if (bytes == nullptr || length < 2) {
    Zv_DebugLog_Print(kzv_log_error, "Websocket peer initiated close - no close code given!");
    return;
  }
  const uint16_t code = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  Zv_DebugLog_Print(kzv_log_error, "Websocket peer initiated close - reason: %.*s\n",
                    static_cast<int>(length - 2), reinterpret_cast<const char*>(bytes + 2));
  Notice notice;
  {
    vos::LockGuard guard(socket.lock);
    notice = mark_closed(socket, kzv_websocket_reason_closed, code);
  }
  (void)post(notice);
}

void WebSocketService::on_closed(sZvWebSocket& socket) {
  Notice notice;
  {
    vos::LockGuard guard(socket.lock);
    detach(socket, socket.connection);
    notice = mark_closed(socket, kzv_websocket_reason_closed);
  }
  Zv_DebugLog_Print(kzv_log_error, "Websocket client destroyed: %s\n",
                    socket.url.empty() ? "(server connection)" : socket.url.c_str());
  (void)post(notice);
}

namespace {

int service_callback(lws* wsi, lws_callback_reasons reason, void* /*user*/, void* in,
                     size_t length) {
  lws_context* context = wsi != nullptr ? lws_get_context(wsi) : nullptr;
  auto* service =
      context != nullptr ? static_cast<WebSocketService*>(lws_context_user(context)) : nullptr;
  if (service == nullptr) return 0;
  return service->handle_callback(wsi, reason, in, length);
}

}  // namespace

}  // namespace zv::ws
