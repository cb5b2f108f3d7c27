/*
 * Forms the C-style entry to the one shared WebSocketService. Each call that takes a socket or an
 * info record turns null away here, because the service takes them by reference; the rest of the
 * work and its results are the service's. The three send calls share one service method and differ
 * only in message kind and send class.
 */
#include "host/ws/websocket.h"

#include <optional>

#include "base/util/text_util.h"
#include "host/ws/websocket_service.h"

using zv::ws::MessageKind;
using zv::ws::WebSocketService;

sZvWebSocket* Zv_WebSocket_Connect(const ZvWebSocketConnectInfo* info) {
  if (info == nullptr) return nullptr;
  return WebSocketService::the().connect(*info);
}

ZvStatus Zv_WebSocket_CreateServer(const ZvWebSocketServerInfo* info) {
  if (info == nullptr) return kzv_invalid_param;
  return WebSocketService::the().create_server(*info);
}

uint16_t Zv_WebSocket_GetServerPort(int32_t owner_queue) {
  return WebSocketService::the().server_port(owner_queue);
}

uint32_t Zv_WebSocket_SendText(sZvWebSocket* socket, const void* data, uint32_t length) {
  if (socket == nullptr) return 0;
  return WebSocketService::the().send(*socket, MessageKind::Text, data, length);
}

uint32_t Zv_WebSocket_SendBinary(sZvWebSocket* socket, const void* data, uint32_t length) {
  if (socket == nullptr) return 0;
  return WebSocketService::the().send(*socket, MessageKind::Binary, data, length);
}

// Goes out as a binary message; only the send class sets it apart from Zv_WebSocket_SendBinary.
uint32_t Zv_WebSocket_SendDroppable(sZvWebSocket* socket, const void* data, uint32_t length) {
  if (socket == nullptr) return 0;
  return WebSocketService::the().send(*socket, MessageKind::Binary, data, length,
                                      zv::ws::SendClass::Droppable);
}

uint32_t Zv_WebSocket_Receive(sZvWebSocket* socket, void* buffer, uint32_t size) {
  if (socket == nullptr) return 0;
  // An absent result and a count of 0 both become 0 here; a caller that must tell them apart needs
  // Zv_WebSocket_ReceiveMessage, which gives -1 for the first.
  return WebSocketService::the().receive(*socket, buffer, size).value_or(0);
}

int32_t Zv_WebSocket_ReceiveMessage(sZvWebSocket* socket, void* buffer, uint32_t size) {
  if (socket == nullptr) return -1;
  const std::optional<uint32_t> count = WebSocketService::the().receive(*socket, buffer, size);
  return count ? static_cast<int32_t>(*count) : -1;
}

void Zv_WebSocket_Close(sZvWebSocket* socket) {
  if (socket == nullptr) return;
  WebSocketService::the().close(*socket);
}

ZvStatus Zv_WebSocket_SetAuthorization(const char* text) {
  // The value becomes a header line of the handshake: CR LF would add headers of its own.
  if (text != nullptr && zv::util::has_control_characters(text)) return kzv_invalid_param;
  // Reached only after the check, so a refused text leaves the earlier value in place; null skips
  // the check and is passed on.
  WebSocketService::the().set_authorization(text);
  return kzv_ok;
}

// Runs the service's loop on the calling thread, so it belongs on a thread of its own.
void Zv_WebSocket_RunThread(void* /*argument*/) { WebSocketService::the().run(); }
