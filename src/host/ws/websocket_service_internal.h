#pragma once
// What the websocket service's files share: its constants, the protocol table, the queued
// notices to owners and the request to create a listener. Locking as in websocket_service.h.

#include <libwebsockets.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/sys/assert.h"
#include "base/vos/sync.h"
#include "host/ws/websocket_service.h"

namespace zv::ws {

inline constexpr size_t protocol_rx_buffer = 16384;
inline constexpr unsigned int service_read_buffer = 32768;
inline constexpr uint32_t service_timeout_ms = 10;
// How long the service thread stays awake for an owner's answer to a message it handed over.
inline constexpr std::chrono::microseconds answer_watch{50};
// How long it then looks at the sockets awake for the peer's next request once the answer
// came in time.
inline constexpr std::chrono::microseconds next_request_watch{150};
inline constexpr uint32_t server_request_timeout_ms = 10000;
inline constexpr int max_header_text = 128;
// Received messages kept per socket, in bytes, as a multiple of the largest message: reading
// pauses there.
inline constexpr size_t received_bytes_factor = 4;
// A peer that goes on sending once reading has paused (libwebsockets delivers what it has
// already read) is closed with 1009 beyond these.
inline constexpr size_t received_hard_count = 2 * size_t{kzv_websocket_max_received};
inline constexpr size_t received_hard_bytes_factor = 8;
// How often the loop looks for peers that read nothing.
inline constexpr std::chrono::milliseconds stall_check_interval{100};

// The one protocol every vhost of the service speaks; its callback finds the service through
// the context's user pointer.
const lws_protocols* service_protocols();

struct ServerRequest {
  std::string host;
  uint16_t port = 0;
  int32_t owner_queue = 0;
  uint32_t max_message = 0;
  ZvStatus result = kzv_error;
  ZvVosSemaphore done{};
};

// The timer of the check for peers that read nothing; `sul` first, so the callback finds the
// rest.
struct StallTimer {
  lws_sorted_usec_list_t sul{};
  WebSocketService* service = nullptr;
  bool armed = false;
};

// A queued notice to an owner, posted once every lock is released.
struct Notice {
  int32_t queue = 0;
  uint16_t subtype = 0;
  uint8_t payload[24] = {};
  uint32_t length = 0;
  bool valid = false;
};

// A socket its owner has closed announces nothing more: the owner may be gone.
inline Notice owner_notice(const sZvWebSocket& socket, uint16_t subtype, const void* payload,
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
inline Notice socket_notice(const sZvWebSocket& socket, uint16_t subtype)
    REQUIRES(socket.lock) {
  const sZvWebSocket* pointer = &socket;
  return owner_notice(socket, subtype, &pointer, sizeof pointer);
}

// The connection is gone or could not be made: the socket is no longer connected, which its
// owner is told once.
inline Notice mark_closed(sZvWebSocket& socket, uint32_t reason, uint16_t code = 0,
                          uint32_t retry = 0, uint32_t http_status = 0) REQUIRES(socket.lock) {
  if (socket.state == kNotConnected) return {};
  socket.state = kNotConnected;
  const ZvWebSocketCloseInfo info{reason, code, 0, retry, http_status, &socket};
  return owner_notice(socket, kzv_websocket_closed, &info, sizeof info);
}

// Posts a valid notice; false when the owner's queue refused it (logged).
bool post(const Notice& notice);

// With its connection gone, a socket has nothing left to shut: a close still waiting for its
// writeable callback would otherwise keep the record from ever being freed.
inline void detach(sZvWebSocket& socket, lws* wsi) REQUIRES(socket.lock) {
  if (wsi != nullptr) lws_set_opaque_user_data(wsi, nullptr);
  socket.connection = nullptr;
  socket.closing = false;
}

}  // namespace zv::ws
