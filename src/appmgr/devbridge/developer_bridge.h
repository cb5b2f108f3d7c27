#pragma once
// The developer bridge: a websocket client to the developer tools' relay, over which the
// tools speak JSON-RPC 2.0 with the system. One thread ("DeveloperBridge") runs the service
// loop of the queue "DBridge" and alone touches the session, the socket, the timers, the
// staging streams and the protocol state; other threads read the state word, copy what they
// hand over to the heap and post it. This class is the connection and the public calls; the
// tools' requests are BridgeRequests (bridge_requests.h), what the system sends on its own
// (notifications, evaluation results, outgoing streams) BridgeSenders (bridge_senders.h),
// and what the three share on the link to the tools BridgeLink (bridge_internal.h).
//
// Lock order: m_url_lock, m_client_lock and the link's snapshot lock are leaves, never held
// together; nothing is logged, posted or sent while one is held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "appmgr/devbridge/bridge_internal.h"
#include "appmgr/devbridge/bridge_requests.h"
#include "appmgr/devbridge/bridge_senders.h"
#include "appmgr/devbridge/devbridge_seams.h"
#include "appmgr/devbridge/devbridge_types.h"
#include "appmgr/devbridge/js_repl.h"
#include "base/vos/lock.h"
#include "base/vos/service_loop.h"

struct sZvWebSocket;

namespace zv::appmgr {

class DeveloperBridge {
 public:
  // The relay endpoint when none was set: a reserved name that never resolves, so the
  // Authorization token never reaches a host of somebody else's.
  static constexpr const char* fallback_url = "wss://devbridge.invalid/dbridge/";
  static constexpr uint32_t max_url_length = 128;
  static constexpr uint32_t keep_alive_period = kzv_HalfMin;
  static constexpr uint32_t inactivity_ms = 60000;
  // Retry-After is believed up to an hour ahead.
  static constexpr uint32_t max_retry_after_s = 3600;
  static constexpr uint32_t max_backoff_s = 15;
  // How long an evaluation waits for the read-eval mailbox before it is refused as busy.
  static constexpr uint32_t eval_mailbox_wait_ms = 500;

  DeveloperBridge(vos::QueueTable& queues, BridgeNeighbours neighbours, JsRepl& repl);
  ~DeveloperBridge();
  DeveloperBridge(const DeveloperBridge&) = delete;
  DeveloperBridge& operator=(const DeveloperBridge&) = delete;

  // The process's bridge, with the system clock, timers and websockets.
  static DeveloperBridge& the();

  // The GUI shell's launcher, once it exists (any thread); null: no app runs.
  void set_launcher(BridgeLauncher* launcher) { m_link.launcher.store(launcher); }

  // Creates "DBridge"; its handle or a negative status. Staging files of uploads that a kill
  // interrupted are deleted first: no stream will ever finish them.
  int32_t open();
  int32_t queue() const { return m_loop.queue(); }
  // The loop, on the bridge's own thread; returns after stop() (tests).
  void run() { m_loop.run(); }
  void stop() { m_loop.stop(); }

  // Public calls (any thread).
  ZvStatus connect();
  ZvStatus initialize_completed();
  ZvStatus disconnect();
  ZvStatus set_url(const char* url);
  // The URL in use into `buffer` (always terminated); the source length.
  uint32_t get_url(char* buffer, uint32_t size);
  int32_t state() const { return m_state.load(); }
  uint16_t close_code() const { return m_close_code.load(); }
  bool is_initialized() const { return state() == kzv_devbridge_initialized; }
  ZvStatus time_since_initialize(int32_t* out_seconds, uint16_t* out_ms);
  ZvStatus register_client(int32_t queue);
  ZvStatus unregister_client(int32_t queue);
  ZvStatus console_message(const ZvDevBridgeConsoleMessage& message);
  ZvStatus trace_message(const ZvDevBridgeTraceMessage& message);
  // `request_id` is the id copy handed to the app with message 93.
  ZvStatus eval_result(bool success, const char* value, char* request_id);
  ZvStatus app_lifecycle(uint32_t app_id, uint32_t kind);
  ZvStatus heap_snapshot_ready(bool success, uint32_t handle);
  // The client's channel was released.
  void forget_client();

  // Loop handlers.
  void on_bridge_message(const ZvVosQueueMsg& message);
  void on_websocket(const ZvVosQueueMsg& message);
  void on_timer(const ZvVosQueueMsg& message);

  // Session handlers (bridge thread).
  int32_t on_request(const char* id, std::string_view method, const char* params,
                     uint32_t params_length) {
    return m_requests.on_request(id, method, params, params_length);
  }
  int32_t on_notification(std::string_view method, const char* params, uint32_t params_length) {
    return m_requests.on_notification(method, params, params_length);
  }
  void send_text(const char* text, uint32_t length);

 private:
  void do_connect();
  void set_state(int32_t state);
  void enter_state(int32_t state);
  void notify_client();
  void schedule_retry(uint32_t reason, uint32_t retry_time);
  void create_session_timers();
  void delete_timer(ZvTimerId& id);
  void take_message();
  void release_connection();

  vos::ServiceLoop m_loop;

  std::atomic<int32_t> m_state{kzv_devbridge_disconnected};
  std::atomic<uint16_t> m_close_code{0};
  std::atomic<uint32_t> m_initialized_at{0};

  vos::Lock m_url_lock;
  std::optional<std::string> m_url GUARDED_BY(m_url_lock);

  vos::Lock m_client_lock;
  int32_t m_client_channel GUARDED_BY(m_client_lock) = 0;
  int32_t m_client_queue GUARDED_BY(m_client_lock) = 0;

  // Bridge thread only from here on.
  uint32_t m_retry_mark = 0;
  bool m_retry_running = false;
  uint32_t m_backoff = 0;
  ZvTimerId m_initialize_timer = ZVPUB_TIMERS_NULL_HANDLE;
  ZvTimerId m_inactivity_timer = ZVPUB_TIMERS_NULL_HANDLE;
  ZvTimerId m_keep_alive_timer = ZVPUB_TIMERS_NULL_HANDLE;
  ZvTimerId m_retry_timer = ZVPUB_TIMERS_NULL_HANDLE;

  sZvWebSocket* m_socket = nullptr;
  std::unique_ptr<char[]> m_receive;  // one message and its terminating zero
  std::unique_ptr<char[]> m_session_buffers;

  BridgeLink m_link;
  BridgeSenders m_senders{*this, m_link};
  BridgeRequests m_requests;
};

// "devbridge.status" parameters for a state: {"status":name} and, in state -1, the close
// code. kzv_ok, or kzv_buffer_too_small.
ZvStatus build_devbridge_status(char* buffer, uint32_t size, int32_t state, uint16_t close_code);

}  // namespace zv::appmgr
