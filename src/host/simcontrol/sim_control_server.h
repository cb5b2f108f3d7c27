#pragma once
// The control server's state. The Zv_SimControl_* functions are shells over
// SimControlServer::the(), the host context's server; tests may build their own. Its two
// threads each run a service loop: the control loop
// ("SimControl") takes the websocket layer's notices and the front end's requests, the
// notification loop ("SimControlNotif") turns device events into notifications.
//
// The front end's quick requests (input, sensor readings, power, "initialize") are answered on
// the websocket service thread as they arrive, when nothing handed to the control thread is
// still waiting or running: one thread wake-up fewer each way, and answers in order.
// Everything else, and anything while the control thread has work, goes through the control
// loop.
//
// Lock order: the websocket layer's receivers' lock, then "SimCtlReq" (the request session
// and its receive buffer), then "SimCtlSrvCl" (client, client count, frame state and every
// send to the client), then the websocket layer's other locks; "SimCtlRespHdl" (pending
// responses) is never held together with "SimCtlSrvCl" except while a request is sent and
// recorded.

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/codec/json_rpc_session.h"
#include "base/vos/lock.h"
#include "base/vos/msg_queue.h"
#include "base/vos/service_loop.h"
#include "host/simcontrol/sim_control.h"
#include "host/ws/websocket_service.h"

namespace zv::simcontrol {

struct Services;

class SimControlServer final : private ws::DirectReceiver {
 public:
  static SimControlServer& the();

  // Its loops' queues go into `queues`.
  SimControlServer(vos::QueueTable& queues, ws::WebSocketService& websockets);
  SimControlServer(const SimControlServer&) = delete;
  SimControlServer& operator=(const SimControlServer&) = delete;

  ZvStatus start(const char* host, uint16_t port);
  // The loops run until stopped; in the process they never are.
  void run_control_thread();
  void run_notification_thread();
  // Ends both loops and waits until their threads have left them, lets the front end go,
  // drops the pending responses and deletes both queues. From another thread than the two
  // loops'; the server does not start again. The listener stays with the websocket service
  // until that is stopped.
  void stop();

  uint32_t frame_state();
  void set_frame_state(uint32_t state);
  uint32_t client_count();
  void send_frame(const void* pixels, uint32_t length);
  void send_text(const char* text, uint32_t length);
  void send_notification(const char* method, const char* params);
  void send_request(const char* method, const char* params, ZvSimControlResponseHandler handler,
                    uint32_t user_value);
  ZvStatus set_event_handler(uint16_t type, ZvSimControlEventHandler handler);

  int32_t notification_queue() const { return m_notification_loop.queue(); }
  // The port the last successful start listens on; 0 before.
  uint16_t listen_port() const { return m_listen_port.load(); }

  // The service table its requests drive: start-up's (or a test's, which must outlive the
  // server); with none set, every service is unavailable.
  const Services& services() const;
  void set_service_table(const Services* services) {
    m_services.store(services, std::memory_order_release);
  }

  // Session handlers.
  int32_t on_response(int32_t id, const char* result, uint32_t length);

  // Loop handlers.
  void handle_websocket_message(const ZvVosQueueMsg& message);
  void handle_device_event(const ZvVosQueueMsg& message);

 private:
  struct PendingResponse {
    int32_t id;
    ZvSimControlResponseHandler handler;
    uint32_t user_value;
  };

  // Service thread: answers a quick request of the current front end at once.
  bool take(sZvWebSocket& socket, const uint8_t* data, size_t length) override;
  void not_queued() override;
  bool is_client(const sZvWebSocket* socket);
  // Parses one whole request from the front end, in the receive buffer.
  void parse_received(uint32_t length) REQUIRES(m_request_lock);

  void create_sessions();
  void register_notification_queue();

  ws::WebSocketService& m_websockets;
  vos::ServiceLoop m_control_loop;
  vos::ServiceLoop m_notification_loop;
  std::atomic<bool> m_started{false};
  std::atomic<uint16_t> m_listen_port{0};
  std::atomic<const Services*> m_services{nullptr};

  vos::Lock m_client_lock;  // "SimCtlSrvCl"
  sZvWebSocket* m_client GUARDED_BY(m_client_lock) = nullptr;
  uint32_t m_client_count GUARDED_BY(m_client_lock) = 0;
  uint32_t m_frame_state GUARDED_BY(m_client_lock) = kzv_simcontrol_no_front_end;

  vos::Lock m_response_lock;  // "SimCtlRespHdl"
  std::list<PendingResponse> m_pending GUARDED_BY(m_response_lock);

  // Messages the websocket layer queued for the control thread (service thread only), and
  // those the control thread has finished with: the service thread answers a request itself
  // only while the two are equal.
  std::atomic<uint64_t> m_handed_over{0};
  std::atomic<uint64_t> m_finished{0};

  // Made by the control thread before its queue exists; other threads use the event session
  // only once m_started is set. The sessions go before the buffers they work in.
  vos::Lock m_request_lock;  // "SimCtlReq"
  std::unique_ptr<char[]> m_request_buffers;
  std::unique_ptr<char[]> m_event_buffers;
  std::unique_ptr<char[]> m_receive_buffer GUARDED_BY(m_request_lock);
  codec::JsonRpcSessionPtr m_request_session GUARDED_BY(m_request_lock);
  codec::JsonRpcSessionPtr m_event_session;

  vos::Lock m_handler_lock;
  std::array<ZvSimControlEventHandler, 128> m_event_handlers GUARDED_BY(m_handler_lock){};
};

}  // namespace zv::simcontrol
