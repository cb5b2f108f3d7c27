#pragma once
// What the developer bridge shares with its callers: its connection states, the requests its
// thread takes on "DBridge" (type 85), and the records that other threads queue for the tools.

#include <cstdint>

#include "base/status.h"

// The bridge's connection state.
enum ZvDeveloperBridgeState : int32_t {
  kzv_devbridge_disconnected = 0,
  kzv_devbridge_connecting = 1,
  kzv_devbridge_ws_connecting = 2,
  kzv_devbridge_connected = 3,
  kzv_devbridge_initialized = 4,
  kzv_devbridge_ws_error = -1,
  kzv_devbridge_reconnect_backoff = -6,
  kzv_devbridge_unauthorized = -7,
};

// Subtypes of type 85 on "DBridge" (subtype 0 is also the state notice to the client).
enum ZvDevBridgeRequest : uint16_t {
  kzv_devbridge_req_connect = 0,
  kzv_devbridge_req_initialize_completed = 1,
  kzv_devbridge_req_disconnect = 2,
  kzv_devbridge_req_console = 3,
  kzv_devbridge_req_trace = 4,
  kzv_devbridge_req_eval_result = 5,
  kzv_devbridge_req_lifecycle = 6,
  kzv_devbridge_req_install_result = 7,
  kzv_devbridge_req_heap_snapshot = 8,
};

// Timer subtypes on "DBridge".
enum ZvDevBridgeTimer : uint16_t {
  kzv_devbridge_timer_initialize = 0,
  kzv_devbridge_timer_inactivity = 1,
  kzv_devbridge_timer_keep_alive = 2,
  kzv_devbridge_timer_retry = 3,
};

enum ZvDevBridgeLifecycle : uint32_t {
  kzv_devbridge_app_running = 1,
  kzv_devbridge_app_closed = 2,
};

struct ZvDevBridgeConsoleMessage {
  uint8_t from_host;    // 1 when the system itself emits the line
  const char* source;   // or null
  int32_t line;
  int32_t column;
  int32_t kind;         // 0 log, 1 info, 2 warn, 3 error
  const char* message;
};

struct ZvDevBridgeTraceMessage {
  int32_t kind;  // 0 trace, 1 assert, 2 exception
  const char* message;  // or null
  uint32_t frame_count;
  const char* const* sources;
  const int32_t* lines;
  const int32_t* columns;
};

// Longest texts the queueing calls keep.
inline constexpr uint32_t kzv_devbridge_max_text = 255;
inline constexpr uint32_t kzv_devbridge_max_eval_value = 127;
inline constexpr uint32_t kzv_devbridge_max_message = 8192;
