// The bridge's connection: its state machine, the retry schedule, the keep-alive and
// inactivity timers, the registered state-change client and the public calls that other
// threads make.
#include "appmgr/devbridge/developer_bridge.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/codec/json_writer.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/vos_context.h"
#include "host/ws/websocket.h"
#include "host/ws/websocket_service.h"

namespace zv::appmgr {

namespace {

constexpr uint16_t queue_capacity = 64;
// Larger records cross the queue as a pointer, so a slot has to hold no more than an address or a
// small struct such as LifecyclePayload.
constexpr uint8_t queue_payload = 24;
constexpr uint32_t buffer_size = kzv_devbridge_max_message;
constexpr const char* eval_app_closed_message = "Eval request failed - the app closed.";
// How long the bridge thread stays awake for the relay's next message after one it handled.
constexpr std::chrono::microseconds next_message_watch{200};

constexpr std::array<vos::Route, 3> routes{{
    vos::route<&DeveloperBridge::on_bridge_message>(kzv_msg_devbridge),
    vos::route<&DeveloperBridge::on_websocket>(kzv_msg_websocket),
    vos::route<&DeveloperBridge::on_timer>(kzv_msg_timer),
}};

// The pointer is the `this` that do_connect puts in the session's handlers, and that
// register_client gives to the message channel.
DeveloperBridge& bridge_of(void* user_data) { return *static_cast<DeveloperBridge*>(user_data); }

int32_t session_request(ZvJsonRpcSession* session, const char* id, const char* /*method*/,
                        const char* params, uint32_t params_length, void* user_data) {
  return bridge_of(user_data).on_request(id, codec::json_rpc_call_method(session), params,
                                         params_length);
}

int32_t session_notification(ZvJsonRpcSession* session, const char* /*method*/,
                             const char* params, uint32_t params_length, void* user_data) {
  return bridge_of(user_data).on_notification(codec::json_rpc_call_method(session), params,
                                              params_length);
}

// The system's own requests ("ping", "io.write") are never matched with their answers.
int32_t session_response(ZvJsonRpcSession*, int32_t, const char*, uint32_t, void*) { return 0; }
int32_t session_error(ZvJsonRpcSession*, const char*, int32_t, const char*, const char*,
                      uint32_t, void*) {
  return 0;
}

int32_t session_send(ZvJsonRpcSession* /*session*/, const char* text, uint32_t length,
                     void* user_data) {
  // The session is told 0 whatever happens; whether the text really left is recorded in
  // m_link.send_ok.
  bridge_of(user_data).send_text(text, length);
  return 0;
}

// Takes back the ownership that post_record put on the queue. The cast is unchecked, so T must be
// the type posted under that subtype; a payload too short for a pointer gives null.
template <typename T>
std::unique_ptr<T> take_pointer(const ZvVosQueueMsg& message) {
  T* pointer = nullptr;
  if (message.payload_length < sizeof pointer) return nullptr;
  std::memcpy(&pointer, message.payload, sizeof pointer);
  return std::unique_ptr<T>(pointer);
}

// Posts the record's address; the record is freed when the post fails.
template <typename T>
ZvStatus post_record(vos::ServiceLoop& loop, uint16_t subtype, std::unique_ptr<T> record) {
  T* pointer = record.get();
  const ZvStatus status = loop.post(kzv_msg_devbridge, subtype, 0, &pointer, sizeof pointer);
  // Whatever the loop's failure was, callers see kzv_error, and `record` still owns the object at
  // this point.
  if (status != kzv_ok) return kzv_error;
  (void)record.release();  // the bridge thread owns it now
  return kzv_ok;
}

void release_client(void* user_data);

}  // namespace

BridgeLink::BridgeLink(const BridgeNeighbours& bridge_neighbours)
    : neighbours(bridge_neighbours),
      launcher(bridge_neighbours.launcher),
      data(std::make_unique<char[]>(buffer_size + 1)) {}

// Also called on other threads, through console_message and trace_message. The launcher pointer is
// loaded once, so the null check and the call below see the same value.
uint32_t BridgeLink::running_js_app() {
  BridgeLauncher* current = launcher.load();
  if (current == nullptr || neighbours.apps == nullptr) return kzv_devbridge_no_app;
  const uint32_t app = current->current_app();
  if (!is_app(app) || !neighbours.apps->is_js_app(app)) return kzv_devbridge_no_app;
  return app;
}

// One allocation serves both session buffers: do_connect hands the session the first half and the
// second half separately. The receive buffer has one byte more than the longest message, for the
// terminator take_message writes.
DeveloperBridge::DeveloperBridge(vos::QueueTable& queues, BridgeNeighbours neighbours,
                                 JsRepl& repl)
    : m_loop(queues,
             {"DBridge", queue_capacity, queue_payload, kzv_app_id_system,
              "Developer Bridge thread error: %d"},
             routes, this),
      m_receive(std::make_unique<char[]>(buffer_size + 1)),
      m_session_buffers(std::make_unique<char[]>(2 * size_t{buffer_size})),
      m_link(neighbours),
      m_requests(*this, m_loop, m_link, m_senders, repl) {}

// The retry timer is deleted on its own because release_connection leaves it alone: it has to
// survive the end of a connection to start the next one.
DeveloperBridge::~DeveloperBridge() {
  release_connection();
  delete_timer(m_retry_timer);
}

int32_t DeveloperBridge::open() {
  // Done before the loop opens, so the clean-up is over before the bridge thread handles its first
  // request.
  BridgeRequests::remove_interrupted_uploads();
  return m_loop.open();
}

// ---- Public calls ---------------------------------------------------------------------------

ZvStatus DeveloperBridge::connect() {
  // The status tells only whether the request was queued. The outcome shows later in the state,
  // with a notice to the registered client.
  return m_loop.post(kzv_msg_devbridge, kzv_devbridge_req_connect, 0);
}

ZvStatus DeveloperBridge::initialize_completed() {
  return m_loop.post(kzv_msg_devbridge, kzv_devbridge_req_initialize_completed, 0);
}

ZvStatus DeveloperBridge::disconnect() {
  return m_loop.post(kzv_msg_devbridge, kzv_devbridge_req_disconnect, 0);
}

// Null clears the stored URL, so get_url goes back to the fallback. A connection already open is
// not touched; the new value is read by the next do_connect.
ZvStatus DeveloperBridge::set_url(const char* url) {
  if (url == nullptr) {
    vos::LockGuard guard(m_url_lock);
    m_url.reset();
    return kzv_ok;
  }
  if (std::strncmp(url, "ws://", 5) != 0 && std::strncmp(url, "wss://", 6) != 0) {
    return kzv_invalid_param;
  }
  const size_t length = std::strlen(url);
  // The limit does not count the terminator, while the log below does, hence the + 1 on both
  // numbers.
  if (length > max_url_length) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Dev bridge URL too long, got %u characters, expected max of %u.",
                      static_cast<unsigned>(length + 1), max_url_length + 1);
    return kzv_invalid_param;
  }
  // Guarded: the bridge thread copies it while it connects.
  vos::LockGuard guard(m_url_lock);
  m_url = std::string(url, length);
  return kzv_ok;
}

// Returns the full length even when the buffer is too small, so a result of `size` or more means
// the text was cut. A 20-character URL and a size of 10 give 9 characters, a terminator and the
// result 20. A null buffer just asks for the length.
uint32_t DeveloperBridge::get_url(char* buffer, uint32_t size) {
  std::string url;
  bool fallback = false;
  {
    vos::LockGuard guard(m_url_lock);
    if (m_url) {
      url = *m_url;
    } else {
      url = fallback_url;
      fallback = true;
    }
  }
  // The site-configuration service that would name an endpoint does not exist here.
  if (fallback) Zv_DebugLog_Print(kzv_log_always, "No devbridge URL found, falling back to prod!");
  if (buffer != nullptr && size > 0) {
    const size_t count = std::min<size_t>(url.size(), size - 1);
    std::memcpy(buffer, url.data(), count);
    buffer[count] = '\0';
  }
  return static_cast<uint32_t>(url.size());
}

ZvStatus DeveloperBridge::time_since_initialize(int32_t* out_seconds, uint16_t* out_ms) {
  if (!is_initialized()) return kzv_wrong_state;
  // Unsigned subtraction stays right when the millisecond clock wraps: a mark of 0xFFFFFF00 and a
  // clock of 0x100 give 512 ms. An elapsed 3725 ms is handed out as 3 seconds and 725 ms.
  const uint32_t elapsed = m_link.neighbours.clock.now_ms() - m_initialized_at.load();
  if (out_seconds != nullptr) *out_seconds = static_cast<int32_t>(elapsed / 1000);
  if (out_ms != nullptr) *out_ms = static_cast<uint16_t>(elapsed % 1000);
  return kzv_ok;
}

namespace {

void release_client(void* user_data) {
  // The channel is going away: whoever held it is no longer the client.
  static_cast<DeveloperBridge*>(user_data)->forget_client();
}

}  // namespace

// Clears the record without closing the channel, since the caller, release_client, runs because
// the channel is already ending.
void DeveloperBridge::forget_client() {
  vos::LockGuard guard(m_client_lock);
  m_client_channel = 0;
  m_client_queue = 0;
}

// Takes one client at a time. The first look refuses early, before a channel is opened, and the
// second look under the lock decides.
ZvStatus DeveloperBridge::register_client(int32_t queue) {
  {
    vos::LockGuard guard(m_client_lock);
    if (m_client_channel != 0) {
      // Logged below, once the lock is released.
      queue = -1;
    }
  }
  if (queue == -1) {
    Zv_DebugLog_Print(kzv_log_error, "%s : Already have client so rejecting registration.",
                      "Zvpub_DeveloperBridge_Register");
    return kzv_not_permitted;
  }
  const int32_t channel = Zv_Vos_MsgChannelOpen(queue, kzv_msg_devbridge, release_client, this);
  if (channel <= 0) return kzv_error;
  bool taken = false;
  {
    // The channel was opened outside the lock, so another thread may have registered since the
    // first check.
    vos::LockGuard guard(m_client_lock);
    if (m_client_channel == 0) {
      m_client_channel = channel;
      m_client_queue = queue;
      taken = true;
    }
  }
  if (!taken) {
    (void)Zv_Vos_MsgChannelClose(channel);
    Zv_DebugLog_Print(kzv_log_error, "%s : Already have client so rejecting registration.",
                      "Zvpub_DeveloperBridge_Register");
    return kzv_not_permitted;
  }
  return kzv_ok;
}

ZvStatus DeveloperBridge::unregister_client(int32_t queue) {
  int32_t channel = 0;
  {
    vos::LockGuard guard(m_client_lock);
    // The queue identifies the client: a caller naming another queue cannot remove the
    // registration.
    if (m_client_channel == 0 || m_client_queue != queue) return kzv_invalid_param;
    // Copied out so that the close happens after the lock is released; the channel's release
    // callback takes the same lock in forget_client.
    channel = m_client_channel;
    m_client_channel = 0;
    m_client_queue = 0;
  }
  (void)Zv_Vos_MsgChannelClose(channel);
  return kzv_ok;
}

namespace {

// strnlen reads no further than the limit, so a long text is cut without being scanned to its end:
// 300 characters with a limit of 255 keep the first 255. Null becomes an empty string, which is
// why the records carry has_source and has_message separately.
std::string cut(const char* text, size_t limit) {
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, limit));
}

}  // namespace

// Runs on the caller's thread and copies the texts, so the caller's pointers need to live only
// until this returns.
ZvStatus DeveloperBridge::console_message(const ZvDevBridgeConsoleMessage& message) {
  if (!is_initialized()) return kzv_wrong_state;
  auto record = std::make_unique<QueuedConsole>();
  record->from_host = message.from_host != 0;
  // Looked up now rather than on the bridge thread, because another app may be in the foreground
  // by the time the record is taken from the queue.
  if (!record->from_host) record->emitter = m_link.running_js_app();
  record->has_source = message.source != nullptr;
  record->source = cut(message.source, kzv_devbridge_max_text);
  record->line = message.line;
  record->column = message.column;
  record->kind = message.kind;
  record->message = cut(message.message, kzv_devbridge_max_text);
  return post_record(m_loop, kzv_devbridge_req_console, std::move(record));
}

ZvStatus DeveloperBridge::trace_message(const ZvDevBridgeTraceMessage& message) {
  if (!is_initialized()) return kzv_wrong_state;
  auto record = std::make_unique<QueuedTrace>();
  record->emitter = m_link.running_js_app();
  record->kind = message.kind;
  record->has_message = message.message != nullptr;
  record->message = cut(message.message, kzv_devbridge_max_text);
  // The arrays may be null only when there are no frames; otherwise the loop below would read
  // through them.
  if (message.frame_count > 0 &&
      (message.sources == nullptr || message.lines == nullptr || message.columns == nullptr)) {
    return kzv_error;
  }
  // Keeps the three lists the same length, one element per frame. A null source is stored as an
  // empty string, so the indexes still match.
  for (uint32_t i = 0; i < message.frame_count; ++i) {
    record->sources.push_back(cut(message.sources[i], kzv_devbridge_max_text));
    record->lines.push_back(message.lines[i]);
    record->columns.push_back(message.columns[i]);
  }
  return post_record(m_loop, kzv_devbridge_req_trace, std::move(record));
}

// After kzv_ok the bridge thread owns request_id and releases it with std::free, so it must come
// from malloc or its kin. On a failure status nothing here has freed it.
ZvStatus DeveloperBridge::eval_result(bool success, const char* value, char* request_id) {
  if (!is_initialized()) return kzv_wrong_state;
  // A success must bring a value and a failure must not; both mixed cases are refused.
  if (success != (value != nullptr)) return kzv_invalid_param;
  auto record = std::make_unique<EvalResultRecord>();
  record->request_id = request_id;
  record->success = success;
  if (value != nullptr) std::strncpy(record->value, value, kzv_devbridge_max_eval_value);
  if (post_record(m_loop, kzv_devbridge_req_eval_result, std::move(record)) != kzv_ok) {
    return kzv_error;
  }
  return kzv_ok;
}

// Unlike the other reports, this one is queued in any state: the bridge thread must learn that an
// app closed to clear its pending evaluation, even with no tools connected.
ZvStatus DeveloperBridge::app_lifecycle(uint32_t app_id, uint32_t kind) {
  if (kind != kzv_devbridge_app_running && kind != kzv_devbridge_app_closed) return kzv_error;
  const LifecyclePayload payload{app_id, kind};
  return m_loop.post(kzv_msg_devbridge, kzv_devbridge_req_lifecycle, 0, &payload,
                     sizeof payload);
}

ZvStatus DeveloperBridge::heap_snapshot_ready(bool success, uint32_t handle) {
  if (!is_initialized()) {
    // Refused: the pending capture is over all the same, so the next one may start.
    vos::LockGuard guard(m_link.snapshot_lock);
    if (m_link.snapshot_handle == handle) m_link.snapshot_handle = 0;
    return kzv_wrong_state;
  }
  const SnapshotPayload payload{handle, static_cast<uint8_t>(success ? 1 : 0)};
  return m_loop.post(kzv_msg_devbridge, kzv_devbridge_req_heap_snapshot, 0, &payload,
                     sizeof payload);
}

// ---- The bridge thread ----------------------------------------------------------------------

void DeveloperBridge::on_bridge_message(const ZvVosQueueMsg& message) {
  switch (message.subtype) {
    case kzv_devbridge_req_connect:
      // A connect request ends the current retry run, so a later failure starts again from the
      // shortest delay.
      m_retry_running = false;
      delete_timer(m_retry_timer);
      // Zero and below are the states without a connection: disconnected, error, backoff and
      // unauthorized. From a positive state the request leaves the current connection as it is.
      if (state() <= 0) do_connect();
      return;
    case kzv_devbridge_req_initialize_completed:
      if (m_initialize_timer != ZVPUB_TIMERS_NULL_HANDLE) {
        (void)m_link.neighbours.timers.stop(m_initialize_timer);
      }
      if (state() == kzv_devbridge_connected) {
        // The retry run ends here and not when the socket connects. A relay that accepts the
        // socket but drops it before initialization therefore keeps meeting growing delays.
        m_retry_running = false;
        // Stored before the state changes, so a thread that sees the initialized state in
        // time_since_initialize also finds the new mark.
        m_initialized_at.store(m_link.neighbours.clock.now_ms());
        enter_state(kzv_devbridge_initialized);
      } else {
        Zv_DebugLog_Print(kzv_log_error, "Initialize request while in wrong state");
      }
      return;
    case kzv_devbridge_req_disconnect:
      m_retry_running = false;
      delete_timer(m_retry_timer);
      set_state(kzv_devbridge_disconnected);
      return;
    case kzv_devbridge_req_console: {
      // Taken before the state is tested: a record queued before the connection ended is dropped,
      // but still freed.
      auto record = take_pointer<QueuedConsole>(message);
      if (record && is_initialized()) m_senders.send_console(*record);
      return;
    }
    case kzv_devbridge_req_trace: {
      auto record = take_pointer<QueuedTrace>(message);
      if (record && is_initialized()) m_senders.send_trace(*record);
      return;
    }
    case kzv_devbridge_req_eval_result: {
      auto record = take_pointer<EvalResultRecord>(message);
      if (!record) return;
      if (is_initialized()) m_senders.send_eval_result(*record);
      // Freed whether or not the answer could be sent, since eval_result handed the id over with
      // the record.
      std::free(record->request_id);
      return;
    }
    case kzv_devbridge_req_lifecycle: {
      LifecyclePayload payload{};
      if (message.payload_length < sizeof payload) return;
      // Copied out byte by byte because the payload is raw queue storage, not a LifecyclePayload
      // object.
      std::memcpy(&payload, message.payload, sizeof payload);
      // An app that closed never answers the evaluation it was sent: the tools hear so, and
      // the next evaluation may start. An answer it gave before it ended came first on this
      // queue, so the id copy is no longer the app's and is freed here.
      if (payload.kind == kzv_devbridge_app_closed && m_link.eval_pending &&
          payload.app_id == m_link.eval_app) {
        if (is_initialized() && m_link.eval_id != nullptr) {
          Zv_DebugLog_Print(kzv_log_error, "Eval request failed: %s", eval_app_closed_message);
          (void)Zvutil_JsonRpc_SendError(m_link.session.get(), m_link.eval_id, -1,
                                         eval_app_closed_message, nullptr);
        }
        // The pending evaluation is cleared even when no error could be sent; otherwise it would
        // go on blocking later evaluations.
        std::free(m_link.eval_id);
        m_link.eval_pending = false;
        m_link.eval_id = nullptr;
      }
      if (is_initialized()) m_senders.send_lifecycle(payload.app_id, payload.kind);
      return;
    }
    case kzv_devbridge_req_install_result: {
      auto job = take_pointer<InstallJob>(message);
      if (!job) return;
      // The result goes out only while initialized, but the bundle is closed and its stream
      // destroyed either way. The job itself is freed when `job` leaves scope.
      if (is_initialized()) m_requests.send_install_result(*job);
      (void)Zv_AppBundle_Close(&job->bundle);
      m_requests.destroy_finalized_stream(job->stream);
      return;
    }
    case kzv_devbridge_req_heap_snapshot: {
      SnapshotPayload payload{};
      if (message.payload_length < sizeof payload) return;
      std::memcpy(&payload, message.payload, sizeof payload);
      if (is_initialized()) {
        m_senders.send_heap_snapshot(payload.success != 0, payload.handle);
      } else {
        // Covers a connection lost between heap_snapshot_ready and this message. Comparing the
        // handles keeps a late report from ending a newer capture.
        vos::LockGuard guard(m_link.snapshot_lock);
        if (m_link.snapshot_handle == payload.handle) m_link.snapshot_handle = 0;
      }
      return;
    }
    default:
      Zv_DebugLog_Print(kzv_log_error, "Unhandled Developer Bridge msg_type: %d",
                        static_cast<int>(message.subtype));
      return;
  }
}

void DeveloperBridge::on_websocket(const ZvVosQueueMsg& message) {
  // release_connection sets m_socket to null, so notices still queued from the closed socket end
  // here.
  if (m_socket == nullptr) {
    Zv_DebugLog_Print(kzv_log_error, "Got a websocket message but we don't have a websocket");
    return;
  }
  switch (message.subtype) {
    case kzv_websocket_connected:
      // A connected notice counts only while one is awaited; in another state it would move the
      // machine backwards or revive a connection that was given up.
      if (state() != kzv_devbridge_ws_connecting) return;
      Zv_DebugLog_Print(kzv_log_debug, "Developer bridge websocket connected");
      enter_state(kzv_devbridge_connected);
      // The timer ticks from here on, but on_timer sends a ping only once the bridge is
      // initialized.
      if (m_keep_alive_timer != ZVPUB_TIMERS_NULL_HANDLE) {
        (void)m_link.neighbours.timers.start_aligned(m_keep_alive_timer, keep_alive_period);
      }
      return;
    case kzv_websocket_received: {
      // A payload too short leaves this null, which cannot equal m_socket, so the notice is
      // dropped by the same test as a stale one.
      sZvWebSocket* socket = nullptr;
      if (message.payload_length >= sizeof socket) {
        std::memcpy(&socket, message.payload, sizeof socket);
      }
      // A notice of a socket that was closed since is stale.
      if (socket != m_socket) return;
      take_message();
      // The tools send a stream's pieces one answer at a time: the next usually arrives soon
      // after this answer left, and waiting for it awake spares a sleep and a wake-up each.
      m_loop.stay_awake(next_message_watch);
      return;
    }
    case kzv_websocket_closed: {
      ZvWebSocketCloseInfo info{};
      if (message.payload_length < sizeof info) return;
      std::memcpy(&info, message.payload, sizeof info);
      // Without this check, a late close of an earlier socket would tear down the connection that
      // replaced it.
      if (info.socket != m_socket) return;
      Zv_DebugLog_Print(kzv_log_error, "Developer bridge websocket closed (reason %d code %d)",
                        static_cast<int>(info.reason), static_cast<int>(info.close_code));
      m_requests.drop_streams();
      m_close_code.store(info.close_code);
      schedule_retry(info.reason, info.retry_time);
      return;
    }
    default:
      return;
  }
}

void DeveloperBridge::on_timer(const ZvVosQueueMsg& message) {
  // Stays 0 when the payload is too short, and `current` matches no timer against 0.
  ZvTimerId id = 0;
  if (message.payload_length >= sizeof id) std::memcpy(&id, message.payload, sizeof id);
  // An expiry queued before its timer was deleted belongs to an older connection.
  const auto current = [&](ZvTimerId timer) { return timer != 0 && id == timer; };
  switch (message.subtype) {
    case kzv_devbridge_timer_initialize:
      // Running out of time to initialize is handled like a lost connection: everything is
      // released and a retry is scheduled.
      if (current(m_initialize_timer)) schedule_retry(0, 0);
      return;
    case kzv_devbridge_timer_inactivity:
      if (!current(m_inactivity_timer)) return;
      Zv_DebugLog_Print(kzv_log_error,
                        "Developer bridge disconnecting due to server inactivity timeout");
      schedule_retry(0, 0);
      return;
    case kzv_devbridge_timer_keep_alive:
      if (current(m_keep_alive_timer) && is_initialized()) m_senders.send_ping();
      return;
    case kzv_devbridge_timer_retry:
      // The state is checked as well, so an expiry does not start a second connection over one
      // that is under way.
      if (current(m_retry_timer) && state() <= 0) do_connect();
      return;
    default:
      return;
  }
}

// Parsing calls back into session_request, session_notification and the other handlers before it
// returns, so the request has been handled by the time the inactivity timer is restarted.
void DeveloperBridge::take_message() {
  const std::optional<uint32_t> length =
      m_link.neighbours.websockets.receive(*m_socket, m_receive.get(), buffer_size);
  // With nothing received the inactivity timer is left running as it was. An empty message is
  // different: it is not parsed but still counts as activity.
  if (!length) return;
  m_receive[*length] = '\0';
  if (*length > 0 && m_link.session)
    Zvutil_JsonRpc_Parse(m_link.session.get(), m_receive.get(), *length);
  // The handler may have ended the connection.
  if (m_inactivity_timer != ZVPUB_TIMERS_NULL_HANDLE) {
    (void)m_link.neighbours.timers.start_once(m_inactivity_timer, inactivity_ms);
  }
}

// Reports through m_link.send_ok instead of a return value. A send that takes fewer bytes than
// asked, say 999 of 1000, counts as failed.
void DeveloperBridge::send_text(const char* text, uint32_t length) {
  const int32_t current = state();
  if ((current == kzv_devbridge_connected || current == kzv_devbridge_initialized) &&
      m_socket != nullptr) {
    m_link.send_ok =
        m_link.neighbours.websockets.send(*m_socket, ws::MessageKind::Text, text, length) ==
        length;
    return;
  }
  m_link.send_ok = false;
  Zv_DebugLog_Print(kzv_log_error, "Sending while the bridge is disconnected");
}

// ---- Connection ------------------------------------------------------------------------------

void DeveloperBridge::do_connect() {
  // The timer that led here has done its work; when a connect request came first, this also stops
  // a pending expiry from starting another attempt.
  delete_timer(m_retry_timer);
  enter_state(kzv_devbridge_connecting);
  create_session_timers();
  enter_state(kzv_devbridge_ws_connecting);
  ++m_link.generation;
  m_link.reader.get_member = Zvutil_Json_GetMember;
  m_link.encodings = 0;

  // Has room for the longest URL set_url accepts plus its terminator, so a stored URL is not cut
  // by get_url.
  char url[max_url_length + 1] = {};
  (void)get_url(url, sizeof url);
  Zv_DebugLog_Print(kzv_log_always, "Connecting to \"%s\"", url);

  const ZvJsonRpcHandlers handlers{session_request, session_notification, session_response,
                                   session_error,   session_send,         this};
  m_link.session.reset(Zvutil_JsonRpc_Create(&handlers, &m_link.reader,
                                             m_session_buffers.get(),
                                             m_session_buffers.get() + buffer_size, buffer_size));
  if (!m_link.session) Zv_DebugLog_Print(kzv_log_error, "JsonRpc create error");
  // The socket is opened only when there is a session to parse what it brings.
  if (m_link.session) {
    ZvWebSocketConnectInfo info{};
    info.url = url;
    info.owner_queue = m_loop.queue();
    info.max_message_size = buffer_size;
    m_socket = m_link.neighbours.websockets.connect(info);
    if (m_socket == nullptr) Zv_DebugLog_Print(kzv_log_error, "Websocket create / connect error");
  }
  // set_state releases whichever of the two was created. The error state is just passed through:
  // the client is notified of it, then schedule_retry sets the next state at once.
  if (!m_link.session || m_socket == nullptr) {
    set_state(kzv_devbridge_ws_error);
    schedule_retry(kzv_error, 0);
  }
}

// Creates the timers without starting them: the keep-alive starts when the socket connects, and
// take_message restarts the inactivity timer. Failures are not reported here, so users of a timer
// test for the null handle first.
void DeveloperBridge::create_session_timers() {
  // Left over from a connection that was not wound down: not expected, but harmless.
  for (ZvTimerId* timer : {&m_initialize_timer, &m_keep_alive_timer, &m_inactivity_timer}) {
    if (*timer != ZVPUB_TIMERS_NULL_HANDLE) {
      Zv_DebugLog_Print(kzv_log_warning, "Developer bridge timer left from the last connection");
      delete_timer(*timer);
    }
  }
  const int32_t queue = m_loop.queue();
  (void)m_link.neighbours.timers.create(&m_initialize_timer, queue, kzv_devbridge_timer_initialize);
  (void)m_link.neighbours.timers.create(&m_keep_alive_timer, queue, kzv_devbridge_timer_keep_alive);
  (void)m_link.neighbours.timers.create(&m_inactivity_timer, queue, kzv_devbridge_timer_inactivity);
}

// Takes the handle by reference to null it, which makes a second call do nothing and lets on_timer
// tell an expiry already queued from a current one.
void DeveloperBridge::delete_timer(ZvTimerId& id) {
  if (id == ZVPUB_TIMERS_NULL_HANDLE) return;
  (void)m_link.neighbours.timers.stop(id);
  (void)m_link.neighbours.timers.remove(id);
  id = ZVPUB_TIMERS_NULL_HANDLE;
}

// Can be called with nothing open, as each part is tested or reset on its own. The retry timer is
// left out on purpose, since schedule_retry needs it after the connection is gone.
void DeveloperBridge::release_connection() {
  m_requests.drop_streams();
  if (m_socket != nullptr) {
    m_link.neighbours.websockets.close(*m_socket);
    m_socket = nullptr;
  }
  m_link.session.reset();
  delete_timer(m_initialize_timer);
  delete_timer(m_keep_alive_timer);
  delete_timer(m_inactivity_timer);
}

// For states that end a connection: disconnected, error, backoff and unauthorized. It releases the
// socket, session and timers first, so a forward step must use enter_state, or it would close the
// connection it is reporting.
void DeveloperBridge::set_state(int32_t new_state) {
  release_connection();
  m_initialized_at.store(0);
  m_state.store(new_state);
  // The error state is the one whose status text carries a close code, so the others reset it.
  if (new_state != kzv_devbridge_ws_error) m_close_code.store(0);
  // Comes last, so a client that reads the state on getting the notice finds the new one.
  notify_client();
}

// For the forward steps of a connection, from connecting to initialized: the state changes while
// socket, session and timers stay.
void DeveloperBridge::enter_state(int32_t new_state) {
  m_state.store(new_state);
  m_close_code.store(0);
  notify_client();
}

// The notice carries the time but not the state, so the client has to ask for it. The channel is
// copied under the lock and used after it, which keeps the send out of the locked section.
void DeveloperBridge::notify_client() {
  int32_t channel = 0;
  {
    vos::LockGuard guard(m_client_lock);
    channel = m_client_channel;
  }
  if (channel != 0) {
    (void)Zv_Vos_MsgChannelSend(channel, kzv_msg_devbridge, 0, m_link.neighbours.clock.now_ms(),
                                nullptr, 0);
  }
}

void DeveloperBridge::schedule_retry(uint32_t reason, uint32_t retry_time) {
  // Refused credentials are not retried: no timer is started, and the bridge stays in this state
  // until a new connect request.
  if (reason == kzv_websocket_reason_unauthorized) {
    set_state(kzv_devbridge_unauthorized);
    return;
  }
  // The first failure of a run starts with a backoff of 0, so the first retry comes without delay.
  if (!m_retry_running) {
    m_retry_running = true;
    m_retry_mark = m_link.neighbours.clock.now_ms();
    m_backoff = 0;
  }
  const uint32_t now = m_link.neighbours.clock.utc_seconds();
  uint32_t delay = m_backoff;
  // retry_time is a moment in UTC seconds, not a duration: at 1000, a value of 1030 gives a delay
  // of 30 seconds. Zero or a moment already past leaves the backoff in force; the test also keeps
  // the unsigned subtraction from wrapping.
  if (retry_time != 0 && retry_time >= now) {
    // Clamped before it becomes milliseconds: a far date must not wrap the timer.
    delay = std::min(retry_time - now, max_retry_after_s);
  }
  Zv_DebugLog_Print(kzv_log_debug, "Retrying developer bridge connection in %d sec...",
                    static_cast<int>(delay));
  // Must come before the timer is started: it winds the old connection down, and the client hears
  // of the backoff even when the delay is 0.
  set_state(kzv_devbridge_reconnect_backoff);
  if (m_retry_timer == ZVPUB_TIMERS_NULL_HANDLE) {
    (void)m_link.neighbours.timers.create(&m_retry_timer, m_loop.queue(),
                                          kzv_devbridge_timer_retry);
  }
  if (m_retry_timer != ZVPUB_TIMERS_NULL_HANDLE) {
    (void)m_link.neighbours.timers.start_once(m_retry_timer, delay * 1000);
  }
  // Successive failures wait 0, 1, 2, 4 seconds and so on, doubling up to max_backoff_s. The step
  // is taken even when the relay's own date set this delay.
  m_backoff = m_backoff == 0 ? 1 : std::min(m_backoff * 2, max_backoff_s);
}

// Builds a small JSON object such as {"status":"connected"}; both connecting states share one
// name, so readers cannot tell them apart.
ZvStatus build_devbridge_status(char* buffer, uint32_t size, int32_t state, uint16_t close_code) {
  const char* name = nullptr;
  switch (state) {
    case kzv_devbridge_disconnected: name = "disconnected"; break;
    case kzv_devbridge_connecting:
    case kzv_devbridge_ws_connecting: name = "connecting"; break;
    case kzv_devbridge_connected: name = "connected"; break;
    case kzv_devbridge_initialized: name = "initialized"; break;
    case kzv_devbridge_unauthorized: name = "unauthorized"; break;
    case kzv_devbridge_reconnect_backoff: name = "reconnectBackoff"; break;
    case kzv_devbridge_ws_error: name = "websocketError"; break;
    // A negated string literal is false, so this check fails for a state without a name above; a
    // new state needs its own case.
    default: ZV_VERIFY(!"unknown developer bridge state");
  }
  if (buffer == nullptr || size == 0) return kzv_buffer_too_small;
  buffer[0] = '\0';
  // Each call appends to the text already in the buffer, and the && chain stops at the first piece
  // that does not fit.
  bool fits = Zvutil_Json_OpenObject(buffer, size, nullptr, false) != 0 &&
              Zvutil_Json_AddString(buffer, size, "status", name, false) != 0;
  if (state == kzv_devbridge_ws_error) {
    fits = fits && Zvutil_Json_AddUint(buffer, size, "closeCode", close_code, true) != 0;
  }
  fits = fits && Zvutil_Json_CloseObject(buffer, size) != 0;
  if (fits) return kzv_ok;
  // Emptied so that a caller who ignores the status does not pass on half an object.
  buffer[0] = '\0';
  return kzv_buffer_too_small;
}

}  // namespace zv::appmgr
