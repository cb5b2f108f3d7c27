#pragma once
// Websocket client connections and websocket servers over libwebsockets. One libwebsockets
// context and one service thread ("SimWebSocket", entry Zv_WebSocket_RunThread) serve every
// socket. Owners never touch libwebsockets: they queue whole messages to send, take received
// messages one at a time, and learn of connection, data and close through queue messages of
// type kzv_msg_websocket (84), value 0, on their own queue:
//
//   subtype 0 (kzv_websocket_received): a complete message waits in the socket's received
//             list; payload: the socket (sizeof(sZvWebSocket*) bytes)
//   subtype 3 (kzv_websocket_closed): the connection is closed or could not be made; payload:
//             ZvWebSocketCloseInfo. The owner is not told of closes it asked for itself.
//   subtype 4 (kzv_websocket_connected): connected; for a server, payload: the new
//             connection's socket (sizeof(sZvWebSocket*) bytes); none for a client. A server
//             connection whose notice cannot be posted (the queue is full) is closed at once.
//
// Every incoming message is capped at the owner's maximum message size (a peer above it is
// closed with code 1009). A fast peer is slowed, not cut: while kzv_websocket_max_received
// messages (or four times the maximum size in bytes) wait unread, or
// kzv_websocket_max_queued_sends wait to be written, the socket reads nothing more from its
// peer, and it reads on once its owner has taken them or the peer has read. Messages that
// must not be lost (answers) are never refused for room: they wait their turn; a peer that
// then reads nothing for kzv_websocket_stall_timeout_ms is closed with code 1008. Text frames
// that are not UTF-8 close their connection with 1007; a server answers a bad
// Sec-WebSocket-Key with 400 and a version other than 13 with 426.

#include <cstdint>

#include "base/status.h"

struct sZvWebSocket;

inline constexpr uint16_t kzv_websocket_received = 0;
inline constexpr uint16_t kzv_websocket_closed = 3;
inline constexpr uint16_t kzv_websocket_connected = 4;

inline constexpr uint32_t kzv_websocket_reason_closed = 1;
inline constexpr uint32_t kzv_websocket_reason_unauthorized = 5;

inline constexpr uint16_t kzv_websocket_close_protocol_error = 1002;
inline constexpr uint16_t kzv_websocket_close_invalid_text = 1007;
inline constexpr uint16_t kzv_websocket_close_policy_violation = 1008;
inline constexpr uint16_t kzv_websocket_close_message_too_big = 1009;

inline constexpr uint32_t kzv_websocket_default_max_message = 524288;
// Messages waiting to be written beyond which the socket stops reading its peer.
inline constexpr uint32_t kzv_websocket_max_queued_sends = 100;
// How long a peer may read nothing while messages wait beyond kzv_websocket_max_queued_sends.
inline constexpr uint32_t kzv_websocket_stall_timeout_ms = 10000;
// Messages that may be lost (display frames) take at most this many places, so the last ones
// stay free for messages that must not be (answers to requests).
inline constexpr uint32_t kzv_websocket_max_queued_droppable = 90;
// Unread messages per socket at which the socket stops reading its peer: below the 64-message
// queues of the owners, so that their close notice still fits.
inline constexpr uint32_t kzv_websocket_max_received = 32;
// A client message goes out in writes of at most this many bytes.
inline constexpr uint32_t kzv_websocket_client_write_chunk = 64000;

// Payload of a close notice (subtype 3).
struct ZvWebSocketCloseInfo {
  uint32_t reason;      // kzv_websocket_reason_closed or kzv_websocket_reason_unauthorized
  uint16_t close_code;  // the peer's close code (1009 when we closed for size), else 0
  uint16_t unused;
  uint32_t retry_time;  // from a refused handshake's Retry-After, UTC seconds; 0 when none
  uint32_t http_status; // status of a refused handshake, 0 when there was no answer
  sZvWebSocket* socket; // the socket that closed
};
static_assert(sizeof(ZvWebSocketCloseInfo) <= 24, "must fit a 24-byte queue payload");

struct ZvWebSocketConnectInfo {
  const char* url;  // ws:// or wss://
  int32_t owner_queue;
  uint32_t user_value;
  uint8_t* rx_buffer;  // the owner's buffers, not used by the layer
  uint32_t rx_buffer_size;
  uint8_t* tx_buffer;
  uint32_t tx_buffer_size;
  // Largest message accepted from the peer; 0 takes rx_buffer_size, or when that is 0 too,
  // kzv_websocket_default_max_message.
  uint32_t max_message_size;
};

struct ZvWebSocketServerInfo {
  const char* host;  // address or host name to listen on; loopback unless told otherwise
  uint16_t port;     // 0 picks a free port (see Zv_WebSocket_GetServerPort)
  int32_t owner_queue;
  uint32_t max_message_size;  // 0: kzv_websocket_default_max_message
};

// Creates a client socket and starts connecting. Returns the socket, or null when the URL is
// malformed or memory is short. The result arrives as subtype 4 or 3 on the owner's queue.
sZvWebSocket* Zv_WebSocket_Connect(const ZvWebSocketConnectInfo* info);

// Creates a listening server. Returns kzv_ok, kzv_no_mem, or kzv_error when the listener
// cannot be created (address in use, unknown host, no service thread).
ZvStatus Zv_WebSocket_CreateServer(const ZvWebSocketServerInfo* info);

// The port the server created last for `owner_queue` listens on; 0 when it has none.
uint16_t Zv_WebSocket_GetServerPort(int32_t owner_queue);

// Queue a copy of a message. Return `length`, or 0 when refused (not connected, closing).
// Never refused for room: beyond kzv_websocket_max_queued_sends the message waits its turn
// and the socket stops reading its peer until the queue is below that again.
uint32_t Zv_WebSocket_SendText(sZvWebSocket* socket, const void* data, uint32_t length);
uint32_t Zv_WebSocket_SendBinary(sZvWebSocket* socket, const void* data, uint32_t length);
// A binary message that may be lost: refused already when kzv_websocket_max_queued_droppable
// messages wait.
uint32_t Zv_WebSocket_SendDroppable(sZvWebSocket* socket, const void* data, uint32_t length);

// Takes the oldest received message: copies at most `size` bytes (the rest of a longer
// message is lost) and returns the count; 0 when none waits (or the message was empty).
uint32_t Zv_WebSocket_Receive(sZvWebSocket* socket, void* buffer, uint32_t size);
// The same, but an empty message (0) is told from none (-1).
int32_t Zv_WebSocket_ReceiveMessage(sZvWebSocket* socket, void* buffer, uint32_t size);

// Shuts the connection (close code 1000) and frees the socket on the service thread. The
// owner must not use the socket afterwards.
void Zv_WebSocket_Close(sZvWebSocket* socket);

// The Authorization header of later client handshakes; null or "" clears it. A text with a
// control character (CR, LF, ...) is refused with kzv_invalid_param and changes nothing.
ZvStatus Zv_WebSocket_SetAuthorization(const char* text);

// Entry of the system thread "SimWebSocket"; never returns.
void Zv_WebSocket_RunThread(void* argument);
