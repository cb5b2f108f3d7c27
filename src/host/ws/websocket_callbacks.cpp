// libwebsockets' callbacks for the service's connections: they run on the service thread,
// update the socket records and tell the owners.
#include <libwebsockets.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/text_util.h"
#include "base/util/version.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "host/ws/websocket_frame_check.h"
#include "host/ws/websocket_handshake.h"
#include "host/ws/websocket_service.h"
#include "host/ws/websocket_service_internal.h"

namespace zv::ws {

// Dispatch in two steps. The first switch takes the events that need no socket record; the second
// takes those of a connection whose record hangs on it as opaque user data. A non-zero result
// makes libwebsockets drop the connection.
int WebSocketService::handle_callback(lws* wsi, int reason, void* in, size_t length) {
  switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
      // A server connection, just accepted: what its client sends is checked from the first
      // byte on.
      watch_client_frames(static_cast<int>(reinterpret_cast<intptr_t>(in)));
      return 0;
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLOSED_HTTP:
    case LWS_CALLBACK_WSI_DESTROY:
      // The switch is left with break, not return: the same event must still reach on_closed in
      // the second switch, so that the record is marked closed too.
      if (wsi != nullptr) forget_client_frames(lws_get_socket_fd(wsi));
      break;
    case LWS_CALLBACK_GET_THREAD_ID:
      // libwebsockets compares this id with that of its service thread to tell calls made from
      // other threads.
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
  // Server connections get their record in on_established, so earlier events of theirs find null
  // here and take libwebsockets' default handling.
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
        // on_writeable runs only when asked for, so a close or a message that came in before this
        // point would wait without this request.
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

// Gives a fresh server connection its own record. The listener is found by the virtual host the
// connection came in on, and the record takes over its owner queue and message limit.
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
  // The move below empties the unique_ptr, so the plain pointer is kept for the close after a
  // failed post.
  sZvWebSocket* const record = socket.get();
  {
    vos::LockGuard guard(m_lock);
    // The record is in the list before the notice is posted, because the owner may use the socket
    // from its own thread as soon as it has the notice.
    m_active.push_back(std::move(socket));
  }
  // An owner that never learnt of the connection would never close it: it is closed for them.
  if (!post(notice)) close(*record);
  return 0;
}

// Runs before the upgrade is answered; 0 lets it go on, 1 drops the connection. The key and
// version are judged first and get an HTTP answer when refused, while a wrong URI is only logged
// and dropped.
int WebSocketService::on_filter_connection(lws* wsi) {
  // libwebsockets upgrades a short or malformed key and versions other than 13 as well.
  char key[max_header_text] = {};
  char version[16] = {};
  // A negative result means the header did not fit the buffer. It is then judged as if it were
  // empty, never by a truncated text.
  if (lws_hdr_copy(wsi, key, sizeof key, WSI_TOKEN_KEY) < 0) key[0] = '\0';
  if (lws_hdr_copy(wsi, version, sizeof version, WSI_TOKEN_VERSION) < 0) version[0] = '\0';
  const int status = upgrade_status(key, version);
  if (status != 101) {
    refuse_upgrade(wsi, status);
    return 1;
  }
  // With no control URI configured, every path is accepted.
  if (!m_config.control_uri.has_value()) return 0;
  char uri[max_header_text] = {};
  if (lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI) < 0) uri[0] = '\0';
  if (uri_accepted(m_config.control_uri, uri)) return 0;
  Zv_DebugLog_Print(kzv_log_warning, "WS connection with incorrect URI: %s (expected %s)",
                    util::loggable_text(uri).c_str(), m_config.control_uri->c_str());
  return 1;
}

void WebSocketService::refuse_upgrade(lws* wsi, int status) {
  // Written whole before the connection is dropped: the answer is a few dozen bytes, which a
  // fresh connection's socket always takes.
  unsigned char buffer[LWS_PRE + 256];
  // libwebsockets may write in front of the pointer it is given, so LWS_PRE bytes stay free before
  // the answer. The helpers below move position on and fail rather than pass end.
  unsigned char* start = buffer + LWS_PRE;
  unsigned char* position = start;
  unsigned char* end = buffer + sizeof buffer;
  static constexpr unsigned char version_name[] = "Sec-WebSocket-Version:";
  static constexpr unsigned char version_value[] = "13";
  // The chain stops at the first helper that fails, and then nothing is sent; the caller drops the
  // connection either way. Only 426 adds the version header, so a 400 consists of the status line
  // and a zero content length.
  if (lws_add_http_header_status(wsi, static_cast<unsigned int>(status), &position, end) != 0 ||
      (status == 426 &&
       lws_add_http_header_by_name(wsi, version_name, version_value, 2, &position, end) != 0) ||
      lws_add_http_header_content_length(wsi, 0, &position, end) != 0 ||
      lws_finalize_http_header(wsi, &position, end) != 0) {
    return;
  }
  (void)lws_write(wsi, start, static_cast<size_t>(position - start), LWS_WRITE_HTTP_HEADERS);
}

// Ends a client connection that was never established. A 401 answer gives the owner reason 5 with
// status 401; a failure without any answer gives reason 1 with status 0.
int WebSocketService::on_connection_error(sZvWebSocket& socket, lws* wsi, const char* text) {
  Zv_DebugLog_Print(kzv_log_error, "Websocket client connection error: %s\n",
                    text != nullptr ? text : "(none)");
  // The refused handshake's answer is still attached to the connection here.
  const uint32_t status = wsi != nullptr ? lws_http_client_http_response(wsi) : 0;
  uint32_t retry = 0;
  char header[max_header_text] = {};
  // A missing header gives 0 and one too long for the buffer a negative value; in both cases retry
  // stays 0, which tells the owner that no time was named.
  if (wsi != nullptr && lws_hdr_copy(wsi, header, sizeof header, WSI_TOKEN_HTTP_RETRY_AFTER) > 0) {
    retry = retry_time_from(header, Zv_Vos_TimeGetUtcSec(nullptr));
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

// Collects the pieces of a message in socket.partial until it is complete, then offers it to the
// direct receiver and, if that declines, to the received list. A message over the limit and one
// that finds no place both end in the close at the bottom.
int WebSocketService::on_receive(sZvWebSocket& socket, lws* wsi, const void* in, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  std::vector<uint8_t> message;
  bool complete = false;
  // A message that came whole in this read is offered to a direct receiver where it lies; it
  // is copied only when it has to wait in the queue.
  bool whole = false;
  bool too_big = false;
  bool owner_listens = false;
  {
    vos::LockGuard guard(socket.lock);
    // Checked before anything is stored, and over all pieces of the message: with a limit of
    // 524288 and 500000 bytes collected, a read of 30000 makes 530000 and is refused. A message of
    // exactly the limit passes.
    if (socket.partial.size() + length > socket.max_message) {
      too_big = true;
    } else {
      // Both tests are needed: a message may span several frames, and one frame may arrive in
      // several reads. Only the last read of the final frame completes it.
      const bool last = lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0;
      whole = last && socket.partial.empty();
      if (!whole && length > 0) socket.partial.insert(socket.partial.end(), bytes, bytes + length);
      if (last) {
        complete = true;
        if (!whole) {
          message = std::move(socket.partial);
          // A moved-from vector has no promised content, so it is set to empty before the next
          // message is collected in it.
          socket.partial = {};
        }
        owner_listens = !socket.owner_closed;
      }
    }
  }
  if (complete) {
    // Held from the lookup to the last use of the receiver. The socket's lock has been released by
    // now, and queue_received takes it again under this one; taking the two in the opposite order
    // elsewhere could deadlock.
    vos::LockGuard receivers(m_receiver_lock);
    DirectReceiver* receiver = owner_listens ? direct_receiver_of(socket) : nullptr;
    const uint8_t* data = whole ? bytes : message.data();
    const size_t size = whole ? length : message.size();
    // A receiver that takes the message has dealt with it: it is not queued and no notice is
    // posted.
    if (receiver != nullptr && receiver->take(socket, data, size)) return 0;
    if (whole && length > 0) message.assign(bytes, bytes + length);
    if (queue_received(socket, wsi, std::move(message))) return 0;
    if (receiver != nullptr) receiver->not_queued();
    // A message that cannot be queued shares the path and the close code 1009 of one that is too
    // long.
    too_big = true;
  }
  if (!too_big) return 0;

  Zv_DebugLog_Print(kzv_log_warning,
                    "ws: Closing websocket peer: message above %u bytes or more than %zu "
                    "messages waiting",
                    socket.max_message, received_hard_count);
  static constexpr char text[] = "Message too big";
  // This only stores the code and text; libwebsockets sends them in the close frame once the
  // callback returns non-zero. The length leaves out the terminating zero.
  lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                   reinterpret_cast<unsigned char*>(const_cast<char*>(text)), sizeof text - 1);
  Notice closed;
  {
    vos::LockGuard guard(socket.lock);
    socket.partial = {};
    detach(socket, wsi);
    // Marked here because only this path knows the code; on_closed passes none.
    closed = mark_closed(socket, kzv_websocket_reason_closed, kzv_websocket_close_message_too_big);
  }
  (void)post(closed);
  return -1;
}

// Only server connections can have a direct receiver, and it is matched by the owner's queue. The
// caller holds m_receiver_lock for as long as it uses the result.
DirectReceiver* WebSocketService::direct_receiver_of(const sZvWebSocket& socket) {
  if (socket.kind != SocketKind::Connection) return nullptr;
  for (const auto& [queue, receiver] : m_receivers) {
    if (queue == socket.owner_queue) return receiver;
  }
  return nullptr;
}

// Returns false when a hard limit is reached or the notice cannot be posted, and on_receive then
// closes the peer. When there is no valid notice to post, the message simply stays in the list and
// this counts as success.
bool WebSocketService::queue_received(sZvWebSocket& socket, lws* wsi,
                                      std::vector<uint8_t> message) {
  Notice notice;
  {
    vos::LockGuard guard(socket.lock);
    // The cast comes before the multiplication so that a large max_message does not wrap in 32
    // bits.
    const size_t limit = static_cast<size_t>(socket.max_message) * received_hard_bytes_factor;
    if (socket.received.size() >= received_hard_count ||
        socket.received_bytes + message.size() > limit) {
      return false;
    }
    socket.received_bytes += message.size();
    socket.received.push_back(std::move(message));
    notice = socket_notice(socket, kzv_websocket_received);
    m_delivered = notice.valid;
    // A fast sender is slowed, not cut: with enough unread, its socket is not read.
    update_flow(socket, wsi);
  }
  // An owner whose queue is full cannot keep up with the peer either.
  return !notice.valid || post(notice);
}

int WebSocketService::on_writeable(sZvWebSocket& socket, lws* wsi) {
  vos::LockGuard guard(socket.lock);
  // A requested close goes ahead of the messages still in sends, which are not written any more.
  // No notice is made here, since the owner asked for the close itself.
  if (socket.closing) {
    lws_close_reason(wsi,
                     socket.close_code != 0 ? static_cast<lws_close_status>(socket.close_code)
                                            : LWS_CLOSE_STATUS_NORMAL,
                     nullptr, 0);
    detach(socket, wsi);
    socket.state = kNotConnected;
    return -1;
  }
  // A writeable callback may always write once. After that it writes on while libwebsockets
  // took each write whole; asking whether the socket is choked would cost a poll per message.
  bool wrote = false;
  while (!socket.sends.empty() && !(wrote && lws_partial_buffered(wsi))) {
    SendMessage& message = socket.sends.front();
    // An empty message has nothing remaining but still passes through the loop once: it goes out
    // as an empty frame and is then removed.
    const uint32_t remaining = message.length - message.written;
    uint32_t count = remaining;
    int flags = message.kind == MessageKind::Text ? LWS_WRITE_TEXT : LWS_WRITE_BINARY;
    // A client text of 150000 bytes goes out as 64000 (text, not final), 64000 (continuation, not
    // final) and 22000 (continuation, final). Server messages are written in one call.
    if (socket.kind == SocketKind::Client) {
      // Large client messages go in pieces so one message does not hold the connection.
      count = std::min(remaining, kzv_websocket_client_write_chunk);
      if (message.written > 0) flags = LWS_WRITE_CONTINUATION;
      if (count < remaining) flags |= LWS_WRITE_NO_FIN;
    }
    // The buffer begins with LWS_PRE spare bytes for the frame header. For a later piece, the
    // header overwrites the end of the piece before it, which has already been handed over.
    uint8_t* start = message.bytes.data() + LWS_PRE + message.written;
    const int written = lws_write(wsi, start, count, static_cast<lws_write_protocol>(flags));
    if (written < 0) {
      Zv_DebugLog_Print(kzv_log_error, "ws: Websocket write failed");
      return -1;
    }
    wrote = true;
    // Advances by count, not by the result: libwebsockets buffers what the kernel did not take, so
    // a piece that did not fail must not be passed again.
    message.written += count;
    if (message.written == message.length) socket.sends.pop_front();
  }
  if (wrote && socket.stalled_since != std::chrono::steady_clock::time_point{}) {
    // The peer reads: the wait for it starts again, or is over once there is room.
    socket.stalled_since = socket.sends.size() >= kzv_websocket_max_queued_sends
                               ? std::chrono::steady_clock::now()
                               : std::chrono::steady_clock::time_point{};
  }
  // The writes above may have made enough room for the socket to read its peer again.
  if (socket.rx_paused) update_flow(socket, wsi);
  // A request brings just one writeable callback, so it is renewed while messages remain.
  if (!socket.sends.empty()) lws_callback_on_writable(wsi);
  return 0;
}

// The argument points to libwebsockets' own write position and length is the room left there. Each
// header added moves that position on; when one does not fit, -1 gives up the handshake.
int WebSocketService::on_append_headers(lws* wsi, void* in, size_t length) {
  auto** position = static_cast<unsigned char**>(in);
  unsigned char* end = *position + length;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
  uint16_t build = 0;
  ZV_VERIFY(Zvpub_SysInfo_GetFirmwareVersion(&major, &minor, &patch, &build) == kzv_ok);
  const auto add = [&](const char* name, std::string_view value) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), position, end) == 0;
  };
  for (const HandshakeHeader& header : client_headers(major, minor, patch, build)) {
    if (!add(header.name, header.value)) return -1;
  }
  std::string authorization;
  {
    vos::LockGuard guard(m_lock);
    // Copied under the lock, because the text may be replaced from another thread while this
    // handshake is still using it.
    authorization = m_authorization;
  }
  // Judged by where this handshake really goes: a redirect may have taken it to another
  // machine, or off TLS.
  char peer[64] = {};
  (void)lws_get_peer_simple(wsi, peer, sizeof peer);
  const AuthorizationDecision decision = decide_authorization(
      authorization, m_config.authorization_fallback, lws_is_ssl(wsi) != 0, peer);
  // Without a header to send, the handshake still goes on, and it is left to the server to accept
  // or refuse it.
  switch (decision.choice) {
    case AuthorizationChoice::Send:
      return add("Authorization:", decision.value) ? 0 : -1;
    case AuthorizationChoice::Missing:
      Zv_DebugLog_Print(kzv_log_error,
                        "ZV_DEVBRIDGE_AUTHORIZATION not set - developer bridge connection will "
                        "fail!");
      return 0;
    case AuthorizationChoice::RefusedInClear:
      Zv_DebugLog_Print(kzv_log_warning,
                        "ws: Not sending the Authorization header over unencrypted ws:// to %s",
                        peer);
      return 0;
  }
  return 0;
}

// Takes the code and reason from the peer's close frame. A frame without a code makes no notice
// here; that is left to on_closed.
void WebSocketService::on_peer_close(sZvWebSocket& socket, const void* in, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  if (bytes == nullptr || length < 2) {
    Zv_DebugLog_Print(kzv_log_error, "Websocket peer initiated close - no close code given!");
    return;
  }
  // The code comes in network byte order: the bytes 0x03 0xE8 give 3 * 256 + 232 = 1000.
  const uint16_t code = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  const std::string reason = util::loggable_text(
      std::string_view(reinterpret_cast<const char*>(bytes + 2), length - 2));
  Zv_DebugLog_Print(kzv_log_error, "Websocket peer initiated close - reason: %s\n",
                    reason.c_str());
  Notice notice;
  {
    vos::LockGuard guard(socket.lock);
    // Marked while the code is at hand, before the connection is torn down, so that the notice can
    // carry it.
    notice = mark_closed(socket, kzv_websocket_reason_closed, code);
  }
  (void)post(notice);
}

// Reached when a connection is closed or destroyed. It adds no close code or HTTP status, so a
// path that knows one has to mark the socket before this runs.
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

}  // namespace zv::ws
