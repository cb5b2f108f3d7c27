/*
 * Connects one websocket front end to the simulator: its JSON-RPC text is parsed by the request
 * session, and notifications and requests to it leave through the event session. Short requests
 * for a few methods are answered on the websocket service thread by take(); the rest pass through
 * the control loop's queue, while device events pass through the notification loop. m_request_lock
 * guards parsing and the receive buffer, m_response_lock the awaited responses, m_client_lock the
 * connected socket with its count and frame state. Where they nest, they are taken in that order.
 * Both threads must have opened their queues before start() is called.
 */
#include "host/simcontrol/sim_control_server.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <optional>

#include "base/codec/json_reader.h"
#include "base/codec/json_rpc_session.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/runtime/init_tracking.h"
#include "base/util/text_util.h"
#include "base/vos/sync.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/connected_gps.h"
#include "host/sensors/heart_rate.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_appcomm.h"
#include "host/simcontrol/sim_control_events.h"
#include "host/simcontrol/sim_control_params.h"
#include "host/simcontrol/sim_control_protocol.h"
#include "host/simcontrol/sim_control_services.h"
#include "host/ws/websocket.h"
#include "host/ws/websocket_service.h"

namespace zv::simcontrol {

// The launcher message that carries an app's state change to the notification loop.
constexpr uint16_t launcher_app_state_subtype = 101;

namespace {

constexpr uint16_t queue_capacity = 64;
// Must hold the largest payload sent to either queue, among them a socket pointer,
// ZvWebSocketCloseInfo and the 16 bytes of an app state message.
constexpr uint8_t queue_payload = 24;
constexpr uint32_t session_buffer_size = kzv_simcontrol_max_message;
// Larger requests (thousands of readings) go to the control thread: the websocket service
// thread also carries the frames.
constexpr size_t max_direct_request = 16384;

// The requests that only check their fields and hand a value to a device or service without
// waiting: answered on the websocket service thread.
constexpr std::array<std::string_view, 5> direct_methods{
    {"sensor.update", "input.touch", "input.button", "power.update", "initialize"}};

// Looks only at the "method" member. A response from the front end has none, so it goes to the
// control thread, where its handler may take its time.
bool is_direct_request(const char* text, uint32_t length) {
  char method[32];
  uint32_t method_length = 0;
  if (Zvutil_Json_GetMember(text, length, "method", 0, method, sizeof method, &method_length) !=
      kzv_json_ok) {
    return false;
  }
  // The view is built from the reported length, so a NUL inside the name counts as part of it and
  // prevents a match. The length is capped at what the buffer holds, in case the name is longer.
  const std::string_view name(method, std::min<size_t>(method_length, sizeof method - 1));
  return std::find(direct_methods.begin(), direct_methods.end(), name) != direct_methods.end();
}

// The pointer is the "this" that create_sessions() puts in the handler table, so the cast back
// must name this very class.
SimControlServer& server_of(void* user_data) {
  return *static_cast<SimControlServer*>(user_data);
}

// The method is taken whole from the session: one that holds a NUL must not pass for the
// name before it.
int32_t on_session_request(ZvJsonRpcSession* session, const char* id, const char* /*method*/,
                           const char* params, uint32_t params_length, void* user_data) {
  // The service table is fetched anew for each request, so services installed after the front end
  // connected are found by its next request.
  Request request{session, id, params, params_length, server_of(user_data).services()};
  return dispatch_request(request, zv::codec::json_rpc_call_method(session));
}

int32_t on_session_notification(ZvJsonRpcSession* session, const char* /*method*/,
                                const char* params, uint32_t /*params_length*/,
                                void* /*user_data*/) {
  // The front end has no notifications to send in this protocol: whatever arrives is logged and
  // turned down.
  Zv_DebugLog_Print(kzv_log_debug, "Unknown notification method: %s %s",
                    zv::util::loggable_text(zv::codec::json_rpc_call_method(session)).c_str(),
                    loggable_params(params).c_str());
  return kzv_jsonrpc_method_not_found;
}

int32_t on_session_response(ZvJsonRpcSession* /*session*/, int32_t id, const char* result,
                            uint32_t result_length, void* user_data) {
  return server_of(user_data).on_response(id, result, result_length);
}

int32_t on_session_error(ZvJsonRpcSession* /*session*/, const char* /*id*/, int32_t /*code*/,
                         const char* /*message*/, const char* /*data*/, uint32_t /*data_length*/,
                         void* /*user_data*/) {
  return 0;  // the pending entry stays
}

int32_t on_session_send(ZvJsonRpcSession* /*session*/, const char* text, uint32_t length,
                        void* user_data) {
  // Both sessions send through here, so answers and events share one socket. Having no client is
  // not reported to the session; send_text() logs it.
  server_of(user_data).send_text(text, length);
  return 0;
}

// The sessions are given its address, so it has static lifetime and outlives them.
constexpr ZvJsonRpcReader json_reader{Zvutil_Json_GetMember};

constexpr std::array<vos::Route, 1> control_routes{{
    vos::route<&SimControlServer::handle_websocket_message>(kzv_msg_websocket),
}};

// Every device event, whatever its type: the registered handlers are indexed by type.
constexpr std::array<vos::Route, 1> notification_routes{{
    vos::route<&SimControlServer::handle_device_event>(vos::any),
}};

}  // namespace

// Only describes the two loops. Their queues come into being when the threads call open(), and
// until then the queue numbers are not valid.
SimControlServer::SimControlServer(vos::QueueTable& queues, ws::WebSocketService& websockets)
    : m_websockets(websockets),
      m_control_loop(queues,
                     {"SimControl", queue_capacity, queue_payload, kzv_app_id_system,
                      "Simulator control thread error: %d"},
                     control_routes, this),
      m_notification_loop(queues,
                          {"SimControlNotif", queue_capacity, queue_payload, kzv_app_id_system,
                           "Simulator control event proxy thread error: %d"},
                          notification_routes, this) {}

const Services& SimControlServer::services() const {
  // Nothing filled in: every request for a service is answered "Not available in this build".
  static constexpr Services none{};
  // Null until a table has been installed. The acquire order is needed so that a thread that sees
  // the pointer also sees the fields filled in before it was published.
  const Services* set = m_services.load(std::memory_order_acquire);
  return set != nullptr ? *set : none;
}

void SimControlServer::create_sessions() {
  const ZvJsonRpcHandlers handlers{on_session_request, on_session_notification,
                                   on_session_response, on_session_error,
                                   on_session_send,     this};
  // take() and the control loop use the sessions and the receive buffer under this same lock.
  vos::LockGuard guard(m_request_lock);
  // 2.5 MB that the sessions and the reads write before they read: not zero-filled, which
  // would hold back the start-up's stage by milliseconds.
  m_request_buffers = std::make_unique_for_overwrite<char[]>(2 * size_t{session_buffer_size});
  m_event_buffers = std::make_unique_for_overwrite<char[]>(2 * size_t{session_buffer_size});
  // One byte more than the longest message, for the NUL that parse_received() writes behind it.
  m_receive_buffer =
      std::make_unique_for_overwrite<char[]>(size_t{kzv_simcontrol_max_message} + 1);
  // Each session gets two areas of equal size cut from one allocation, the second starting at
  // session_buffer_size. The session works in memory that it does not own, so the buffers must
  // outlive it.
  m_request_session.reset(
      Zvutil_JsonRpc_Create(&handlers, &json_reader, m_request_buffers.get(),
                            m_request_buffers.get() + session_buffer_size, session_buffer_size));
  m_event_session.reset(
      Zvutil_JsonRpc_Create(&handlers, &json_reader, m_event_buffers.get(),
                            m_event_buffers.get() + session_buffer_size, session_buffer_size));
  ZV_VERIFY(m_request_session != nullptr && m_event_session != nullptr);
}

// Opens the listener and, on the first call, subscribes to the device events. It may be called
// again: the subscriptions are not repeated unless stop() came between.
ZvStatus SimControlServer::start(const char* host, uint16_t port) {
  {
    vos::LockGuard guard(m_response_lock);
    // Responses still awaited from an earlier run will not come any more, and a left-over id could
    // match a new response.
    m_pending.clear();
  }
  ZV_VERIFY(m_control_loop.queue() > 0);
  const ZvWebSocketServerInfo info{host != nullptr ? host : "127.0.0.1", port,
                                   m_control_loop.queue(), kzv_simcontrol_max_message};
  // Set before the server exists, so that the very first message already passes through take() and
  // is counted there.
  m_websockets.set_direct_receiver(info.owner_queue, this);
  const ZvStatus status = m_websockets.create_server(info);
  if (status == kzv_ok) {
    // Read back from the server instead of copied from the argument, so the port kept and logged
    // is the one in use.
    m_listen_port.store(m_websockets.server_port(info.owner_queue));
    Zv_DebugLog_Print(kzv_log_info, "Simulator control server listening on %s:%u", info.host,
                      m_listen_port.load());
  } else {
    Zv_DebugLog_Print(kzv_log_error, "Simulator control server could not listen on %s:%u",
                      info.host, port);
  }
  // The flag is raised before the subscriptions are made, because handle_device_event() drops
  // events while it is down and subscribing may bring some at once. This also happens when
  // listening failed.
  if (!m_started.exchange(true)) register_notification_queue();
  return status == kzv_ok ? kzv_ok : kzv_error;
}

// Subscribes the notification queue to every source whose function is present. A refused
// subscription stops the program, except for the app registry, where it is only logged.
void SimControlServer::register_notification_queue() {
  const int32_t queue = m_notification_loop.queue();
  ZV_VERIFY(queue > 0);
  const Services& hooks = services();
  if (hooks.devbridge_register != nullptr) ZV_VERIFY(hooks.devbridge_register(queue) == kzv_ok);
  if (hooks.display_register != nullptr && hooks.display_start != nullptr) {
    // Registering yields a client number above 0, which display_start needs; that is why both
    // functions must be present for either to be called.
    const int32_t display_client = hooks.display_register(queue);
    ZV_VERIFY(display_client > 0);
    ZV_VERIFY(hooks.display_start(display_client) == kzv_ok);
  }
  // The front end learns at once which app is in the foreground.
  if (hooks.app_foreground != nullptr) {
    const uint32_t foreground = hooks.app_foreground();
    // Put on the notification queue like any later app change, so it takes the same path to the
    // front end. An id outside 1 to 126, such as 0, sends nothing.
    if (foreground >= 1 && foreground <= 126) Zv_SimControl_OnAppState(foreground, 5);
  }
  if (hooks.appcomm_register_peer != nullptr) {
    ZV_VERIFY(hooks.appcomm_register_peer(queue) == kzv_ok);
  }
  if (hooks.app_registry_register != nullptr &&
      hooks.app_registry_register(queue) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Simulator control could not subscribe to app changes");
  }
  // The calls stand inside ZV_VERIFY, so the sensor events depend on the macro evaluating its
  // argument.
  ZV_VERIFY(Zv_ServiceConnGps_SetEventQueue(queue) == kzv_ok);
  ZV_VERIFY(Zv_ServiceHrm_SetEventQueue(queue) == kzv_ok);
  ZV_VERIFY(Zv_ServiceSensorHub_SetEventQueue(queue) == kzv_ok);
  ZV_VERIFY(Zv_ServiceAlt_SetEventQueue(queue) == kzv_ok);
  ZV_VERIFY(Zv_ServiceOffwrist_SetEventQueue(queue) == kzv_ok);
}

void SimControlServer::run_control_thread() {
  // The sessions exist before the queue does. The listener opens part-way through the start,
  // and a front end waiting for the port may connect and send its first request before the
  // start has returned: that request is read and answered like any other.
  create_sessions();
  ZV_VERIFY(m_control_loop.open() > 0);
  // Reported only once the queue is open, because start() requires a valid queue number.
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_simcontrol) == kzv_ok);
  m_control_loop.run();
}

void SimControlServer::stop() {
  // Nothing is sent from here on: the event session stays, but unused.
  m_started.store(false);
  // Detached before the loops end, so that messages are no longer offered to take() while the
  // server is being taken down.
  m_websockets.set_direct_receiver(m_control_loop.queue(), nullptr);
  // Both loops are told to stop before either is waited for, so they wind down side by side.
  m_control_loop.stop();
  m_notification_loop.stop();
  m_control_loop.join();
  m_notification_loop.join();
  sZvWebSocket* client = nullptr;
  {
    vos::LockGuard guard(m_client_lock);
    // The pointer is moved out under the lock and closed after it: a sender that takes the lock
    // from here on finds no client instead of a closed one.
    client = m_client;
    m_client = nullptr;
    m_client_count = 0;
    m_frame_state = kzv_simcontrol_no_front_end;
  }
  if (client != nullptr) m_websockets.close(*client);
  {
    vos::LockGuard guard(m_response_lock);
    // The awaited handlers are dropped without being called.
    m_pending.clear();
  }
  // The queues go last, when the joined threads can no longer be reading them.
  m_control_loop.close();
  m_notification_loop.close();
}

// Runs on the control thread for each websocket event. It keeps at most one client: a new
// connection replaces the current one, and later events of the replaced socket are told apart by
// comparing pointers.
void SimControlServer::handle_websocket_message(const ZvVosQueueMsg& message) {
  sZvWebSocket* socket = nullptr;
  switch (message.subtype) {
    case kzv_websocket_connected: {
      if (message.payload_length < sizeof socket) return;
      // The payload carries the pointer's value as raw bytes, so it is copied out; the payload
      // need not be aligned for a pointer.
      std::memcpy(&socket, message.payload, sizeof socket);
      {
        vos::LockGuard guard(m_client_lock);
        if (m_client != nullptr) {
          // The newer front end takes over; the older one's connection is shut and freed.
          m_websockets.close(*m_client);
          // Together with the increment below this keeps the count at one: a second front end
          // takes it from 1 to 0 and back to 1.
          --m_client_count;
        }
        ++m_client_count;
        // Not yet streaming: the state moves on to streamed when this front end sends
        // "initialize".
        m_frame_state = kzv_simcontrol_front_end_connected;
        m_client = socket;
      }
      Zv_DebugLog_Print(kzv_log_debug, "Simulator control websocket client connected");
      return;
    }
    case kzv_websocket_closed: {
      // Zeroed, so a payload that is too short leaves a null socket, which cannot match the client
      // below and is ignored.
      ZvWebSocketCloseInfo info{};
      if (message.payload_length >= sizeof info) {
        std::memcpy(&info, message.payload, sizeof info);
      }
      vos::LockGuard guard(m_client_lock);
      // A replaced front end was counted out when it was replaced.
      if (m_client == nullptr || info.socket != m_client) return;
      --m_client_count;
      if (m_client_count == 0) {
        m_websockets.close(*m_client);
        m_client = nullptr;
        m_frame_state = kzv_simcontrol_no_front_end;
      }
      return;
    }
    case kzv_websocket_received: {
      // With too short a payload the socket stays null and is_client() says no, yet the message is
      // still counted as finished below.
      if (message.payload_length >= sizeof socket) {
        std::memcpy(&socket, message.payload, sizeof socket);
      }
      // Messages of a replaced front end are no longer read.
      if (is_client(socket)) {
        vos::LockGuard guard(m_request_lock);
        // An empty message is parsed like any other (and answered as a parse error).
        const std::optional<uint32_t> length =
            m_websockets.receive(*socket, m_receive_buffer.get(), kzv_simcontrol_max_message);
        // Asks whether a message was read, not whether it is longer than zero.
        if (length) parse_received(*length);
      }
      // Counted whatever became of the message, since take() counted it when handing it over.
      // Skipping it once would leave the two counters unequal for good and close the direct path.
      m_finished.fetch_add(1, std::memory_order_release);
      return;
    }
    default:
      return;
  }
}

bool SimControlServer::is_client(const sZvWebSocket* socket) {
  vos::LockGuard guard(m_client_lock);
  return socket != nullptr && m_client == socket;
}

// The caller holds m_request_lock and has placed the text in m_receive_buffer. The length may be
// as large as kzv_simcontrol_max_message, for which the buffer has its extra byte.
void SimControlServer::parse_received(uint32_t length) {
  m_receive_buffer[length] = '\0';
  Zvutil_JsonRpc_Parse(m_request_session.get(), m_receive_buffer.get(), length);
}

// Offers a message to the direct path and returns true if it was answered here; on false the
// caller must queue it, or call not_queued() if that fails. Example: with 3 handed over and 2
// finished, one is still being worked on, so even a touch is queued and makes it 4. Once 4 are
// finished, the next touch is answered here again.
bool SimControlServer::take(sZvWebSocket& socket, const uint8_t* data, size_t length) {
  // Until the control thread has finished what it was handed, a request answered here would
  // overtake those before it. A front end not (yet) the client is the control thread's to judge.
  if (length <= max_direct_request && m_started.load() &&
      m_finished.load(std::memory_order_acquire) ==
          m_handed_over.load(std::memory_order_relaxed) &&
      is_client(&socket)) {
    vos::LockGuard guard(m_request_lock);
    const auto text_length = static_cast<uint32_t>(length);
    // An empty message may come with a null pointer, which memcpy must not be given even for zero
    // bytes. The copy fits, because the length was limited to 16384 above.
    if (length > 0) std::memcpy(m_receive_buffer.get(), data, length);
    m_receive_buffer[text_length] = '\0';
    // If the method is not a direct one, the copy is simply abandoned: the control thread fetches
    // the message again for itself.
    if (is_direct_request(m_receive_buffer.get(), text_length)) {
      parse_received(text_length);
      return true;
    }
  }
  // Counted before the caller can queue the message, so the control thread never finishes one that
  // has not been counted.
  m_handed_over.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// Balances the count from take() for a message that never reached the queue and so will never be
// finished by the control thread.
void SimControlServer::not_queued() { m_finished.fetch_add(1, std::memory_order_release); }

void SimControlServer::run_notification_thread() {
  ZV_VERIFY(m_notification_loop.open() > 0);
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_simcontrol_notif) == kzv_ok);
  m_notification_loop.run();
}

// Offers each event to the fixed handlers in turn, and the first that claims it ends the search.
// What none of them wants goes to the handler registered for its type, if there is one.
void SimControlServer::handle_device_event(const ZvVosQueueMsg& message) {
  // Companion records are freed even before the start.
  if (handle_appcomm_event(message, m_started.load(), services())) return;
  if (!m_started.load()) return;
  if (handle_sensor_event(message.type, message.subtype, message.payload,
                          message.payload_length) ||
      handle_display_event(message.type, message.subtype, services()) ||
      handle_devbridge_event(message.type, services())) {
    return;
  }
  ZvSimControlEventHandler handler = nullptr;
  {
    vos::LockGuard guard(m_handler_lock);
    // The pointer is copied under the lock and called after it is released, so a handler may take
    // its time or register another. Types beyond the table have no handler.
    if (message.type < m_event_handlers.size()) handler = m_event_handlers[message.type];
  }
  if (handler != nullptr) {
    handler(message.type, message.subtype, message.value, message.payload,
            message.payload_length);
  }
}

// A later handler for the same type replaces the earlier one, and null removes it, as
// handle_device_event() skips empty entries.
ZvStatus SimControlServer::set_event_handler(uint16_t type, ZvSimControlEventHandler handler) {
  vos::LockGuard guard(m_handler_lock);
  if (type >= m_event_handlers.size()) return kzv_invalid_param;
  m_event_handlers[type] = handler;
  return kzv_ok;
}

// Shares the client's lock because connecting, closing and stopping change the state together with
// the client.
uint32_t SimControlServer::frame_state() {
  vos::LockGuard guard(m_client_lock);
  return m_frame_state;
}

void SimControlServer::set_frame_state(uint32_t state) {
  vos::LockGuard guard(m_client_lock);
  m_frame_state = state;
}

uint32_t SimControlServer::client_count() {
  vos::LockGuard guard(m_client_lock);
  return m_client_count;
}

void SimControlServer::send_frame(const void* pixels, uint32_t length) {
  // Held during the send, so the control thread cannot close this socket halfway through.
  vos::LockGuard guard(m_client_lock);
  // A frame waits only while there is room left for the answers and notices that follow it.
  if (m_client != nullptr) {
    (void)m_websockets.send(*m_client, ws::MessageKind::Binary, pixels, length,
                            ws::SendClass::Droppable);
  }
}

void SimControlServer::send_text(const char* text, uint32_t length) {
  {
    vos::LockGuard guard(m_client_lock);
    // Text is sent without the droppable class that frames use. The lock is released before the
    // error below is logged.
    if (m_client != nullptr) {
      (void)m_websockets.send(*m_client, ws::MessageKind::Text, text, length);
      return;
    }
  }
  Zv_DebugLog_Print(kzv_log_error, "Sending while the simulator control channel is disconnected");
}

void SimControlServer::send_notification(const char* method, const char* params) {
  // Without this test the event session could be used before the start or after stop().
  if (!m_started.load() || method == nullptr) return;
  (void)Zvutil_JsonRpc_SendNotification(m_event_session.get(), method, params);
}

void SimControlServer::send_request(const char* method, const char* params,
                                    ZvSimControlResponseHandler handler, uint32_t user_value) {
  if (!m_started.load() || method == nullptr) return;
  // Held over both the send and the entry in the list. The response may arrive on another thread
  // at once; on_response() then waits for this lock and finds the entry, where otherwise it would
  // miss it.
  vos::LockGuard guard(m_response_lock);
  int32_t id = 0;
  (void)Zvutil_JsonRpc_SendRequest(m_event_session.get(), method, params, &id);
  // Without a handler nothing is remembered, and the response is ignored when it comes.
  if (handler != nullptr) m_pending.push_back({id, handler, user_value});
}

// Matches a response to its request by id. The entry is erased before its handler runs, so a
// repeated response finds nothing and calls nothing; an unknown id is likewise ignored.
int32_t SimControlServer::on_response(int32_t id, const char* result, uint32_t length) {
  PendingResponse entry{};
  bool found = false;
  {
    vos::LockGuard guard(m_response_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if (it->id == id) {
        entry = *it;
        m_pending.erase(it);
        found = true;
        break;
      }
    }
  }
  // Called without m_response_lock, so that the handler may itself send a request, which takes
  // that lock.
  if (found) entry.handler(result, length, entry.user_value);
  return 0;
}

}  // namespace zv::simcontrol

using zv::simcontrol::SimControlServer;

ZvStatus Zv_SimControl_Start(const char* host, uint16_t port) {
  return SimControlServer::the().start(host, port);
}

// Does not return until the control loop has ended, so it needs a thread of its own.
void Zv_SimControl_RunThread(void* /*argument*/) { SimControlServer::the().run_control_thread(); }

void Zv_SimControl_RunNotificationThread(void* /*argument*/) {
  SimControlServer::the().run_notification_thread();
}

uint32_t Zv_SimControl_GetFrameState() { return SimControlServer::the().frame_state(); }

void Zv_SimControl_SetFrameState(uint32_t state) { SimControlServer::the().set_frame_state(state); }

void Zv_SimControl_SendFrame(const void* pixels, uint32_t length) {
  // An empty frame is dropped here, before the client lock is taken.
  if (pixels == nullptr || length == 0) return;
  SimControlServer::the().send_frame(pixels, length);
}

void Zv_SimControl_OnAppState(uint32_t app_id, uint32_t state) {
  const int32_t queue = SimControlServer::the().notification_queue();
  // Until the notification thread has opened its queue there is nowhere to send the change, so it
  // is dropped.
  if (queue <= 0) return;
  // Four words, 16 bytes in all: the id, the state and two zeros, which stays within the queue's
  // payload size.
  const uint32_t payload[4] = {app_id, state, 0, 0};
  (void)Zv_Vos_MsgQueueSend(queue, kzv_msg_launcher, zv::simcontrol::launcher_app_state_subtype, 0, payload,
                            sizeof payload);
}

void Zv_SimControl_OnDisplayState(uint32_t state) {
  // The display state travels as the message subtype, without a payload, so only its low 16 bits
  // arrive. It is dropped as above while there is no queue.
  const int32_t queue = SimControlServer::the().notification_queue();
  if (queue <= 0) return;
  (void)Zv_Vos_MsgQueueSend(queue, kzv_msg_wm, static_cast<uint16_t>(state), 0, nullptr, 0);
}

int32_t Zv_SimControl_GetNotificationQueue() {
  return SimControlServer::the().notification_queue();
}

void Zv_SimControl_SendNotification(const char* method, const char* params) {
  SimControlServer::the().send_notification(method, params);
}

void Zv_SimControl_SendRequest(const char* method, const char* params,
                               ZvSimControlResponseHandler handler, uint32_t user_value) {
  SimControlServer::the().send_request(method, params, handler, user_value);
}

ZvStatus Zv_SimControl_SetEventHandler(uint16_t type, ZvSimControlEventHandler handler) {
  return SimControlServer::the().set_event_handler(type, handler);
}

uint32_t Zv_SimControl_GetClientCount() { return SimControlServer::the().client_count(); }
