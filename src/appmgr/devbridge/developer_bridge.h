#pragma once
// The developer bridge: a websocket client to the developer tools' relay, over which the
// tools speak JSON-RPC 2.0 with the system. One thread ("DeveloperBridge") runs the service
// loop of the queue "DBridge" and alone touches the session, the socket, the timers, the
// staging streams and the protocol state; other threads read the state word, copy what they
// hand over to the heap and post it. The connection lives in developer_bridge.cpp, the
// tools' requests in bridge_requests.cpp and what the system sends on its own (notifications,
// evaluation results, outgoing streams) in bridge_senders.cpp.
//
// Lock order: m_url_lock, m_client_lock and m_snapshot_lock are leaves, never held together;
// nothing is logged, posted or sent while one is held.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "appmgr/devbridge/devbridge_seams.h"
#include "appmgr/devbridge/devbridge_types.h"
#include "appmgr/devbridge/js_repl.h"
#include "base/codec/json_rpc_session.h"
#include "base/vos/lock.h"
#include "base/vos/service_loop.h"

struct sZvWebSocket;

namespace zv::appmgr {

struct EvalResultRecord;
struct InstallJob;
struct QueuedConsole;
struct QueuedTrace;

// One upload of a bundle into its staging file.
struct StagingStream {
  // The file's stdio buffer: large enough that the pieces of a bundle reach the disk in a few
  // writes rather than one or two per "io.write". Outlives the file.
  static constexpr size_t file_buffer_size = 64 * 1024;
  int32_t id = 0;
  std::string path;
  std::unique_ptr<char[]> file_buffer;
  FILE* file = nullptr;
  bool finalized = false;
  uint64_t written = 0;          // bytes taken so far
  uint32_t last_active_ms = 0;   // the bridge clock at the begin or the last "io.write"
};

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
  void set_launcher(BridgeLauncher* launcher) { m_launcher.store(launcher); }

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
                     uint32_t params_length);
  int32_t on_notification(std::string_view method, const char* params, uint32_t params_length);
  void send_text(const char* text, uint32_t length);

 private:
  // Connection (developer_bridge.cpp).
  void do_connect();
  void set_state(int32_t state);
  void enter_state(int32_t state);
  void notify_client();
  void schedule_retry(uint32_t reason, uint32_t retry_time);
  void create_session_timers();
  void delete_timer(ZvTimerId& id);
  void take_message();
  void release_connection();

  // Requests (bridge_requests.cpp).
  enum class MemberKind { Absent, Text, Bytes, Array, Object, Other };
  // The type of a member's value, whichever reader is in force.
  MemberKind member_kind(const char* params, uint32_t length, const char* key);
  bool read_member(const char* params, uint32_t length, const char* key, char* buffer,
                   uint32_t size, uint32_t* out_length = nullptr, int32_t index = 0);
  std::optional<int32_t> read_stream(const char* params, uint32_t length, uint32_t size);
  int32_t handle_initialize(const char* id, const char* params, uint32_t length);
  int32_t handle_io_write(const char* id, const char* params, uint32_t length);
  int32_t handle_install_begin(const char* id, const char* params, uint32_t length);
  int32_t handle_install_finalize(const char* id, const char* params, uint32_t length);
  int32_t handle_install_abort(const char* id, const char* params, uint32_t length);
  int32_t handle_launch(const char* id, const char* params, uint32_t length);
  int32_t handle_screenshot(const char* id, const char* params, uint32_t length);
  int32_t handle_eval(const char* id, const char* params, uint32_t length);
  int32_t handle_contents(const char* id, const char* params, uint32_t length);
  int32_t handle_heap_snapshot(const char* id, const char* params, uint32_t length);
  int32_t refuse(const char* id, const char* log_format, const char* message);
  // A stream still taking data.
  StagingStream* find_stream(int32_t id);
  void destroy_stream(StagingStream* stream);
  void destroy_finalized_stream(int32_t id);
  bool find_stream_open();
  void drop_streams();
  void send_install_result(InstallJob& job);
  uint32_t running_js_app();

  // What the system sends (bridge_senders.cpp).
  bool write_emitted_by(char* buffer, uint32_t size, bool from_host);
  void send_console(const QueuedConsole& message);
  void send_trace(const QueuedTrace& message);
  void send_lifecycle(uint32_t app_id, uint32_t kind);
  void send_eval_result(EvalResultRecord& record);
  void send_heap_snapshot(bool success, uint32_t handle);
  void send_ping();
  void send_stream_end(const char* method, int32_t stream);
  bool stream_file_base64(FILE* file, int64_t expected, const char* prefix,
                          uint32_t prefix_length, int32_t stream);
  bool send_io_write(const char* params);
  // The text streamer of the contents list.
  void text_stream_begin(int32_t stream);
  bool text_stream_append(const char* piece, uint32_t length, bool final_piece);

  vos::ServiceLoop m_loop;
  BridgeNeighbours m_neighbours;
  std::atomic<BridgeLauncher*> m_launcher{nullptr};
  JsRepl& m_repl;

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

  uint32_t m_generation = 0;
  ZvJsonRpcReader m_reader{Zvutil_Json_GetMember};
  uint32_t m_encodings = 0;  // bit 0 base64, bit 1 none
  codec::JsonRpcSessionPtr m_session;
  sZvWebSocket* m_socket = nullptr;
  bool m_send_ok = true;  // whether the last send was queued

  std::unique_ptr<char[]> m_receive;  // one message and its terminating zero
  std::unique_ptr<char[]> m_session_buffers;
  std::unique_ptr<char[]> m_data;  // incoming io.write data, outgoing text streams

  std::list<StagingStream> m_streams;  // newest first
  int32_t m_next_stream = 0;
  bool m_eval_pending = false;
  char* m_eval_id = nullptr;  // the id copy travelling with message 93
  uint32_t m_eval_app = 0;    // the app it was sent to

  // Text streamer state.
  int32_t m_text_stream = -1;
  uint32_t m_text_length = 0;      // the open message's length in m_data
  uint32_t m_text_data_start = 0;  // where its data member's characters begin
  bool m_text_failed = false;

  // The one pending heap snapshot.
  vos::Lock m_snapshot_lock;
  uint32_t m_snapshot_handle GUARDED_BY(m_snapshot_lock) = 0;
  std::string m_snapshot_stream GUARDED_BY(m_snapshot_lock);
  uint32_t m_snapshot_app GUARDED_BY(m_snapshot_lock) = 0;
  uint32_t m_last_snapshot_handle GUARDED_BY(m_snapshot_lock) = 0;
};

// "devbridge.status" parameters for a state: {"status":name} and, in state -1, the close
// code. kzv_ok, or kzv_buffer_too_small.
ZvStatus build_devbridge_status(char* buffer, uint32_t size, int32_t state, uint16_t close_code);

}  // namespace zv::appmgr
