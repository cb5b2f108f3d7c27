#pragma once
// The companion-link loopback: one app at a time holds the companion session; its messages go
// to the peer (the control server's notification queue, through which the front end plays the
// phone) and the peer's messages come back to the app. Messages travel as memory-backed app
// data objects that the receiver reads and deletes.
//
// An app may have one message in flight: once the peer has forwarded it, a 10 s throttle timer
// runs, and only when it fires may the app send again (an app refused meanwhile is told then
// with 61/3). The throttle is a timer owned by a service queue, so no thread sleeps for it.
//
// Locking: m_lock ("ICOMMtx") guards the in-flight count, the busy flag and the session
// state; messages are posted after it is released. The queues are single words written by one
// party each.

#include <atomic>
#include <cstdint>

#include "base/installable.h"
#include "base/status.h"
#include "base/vos/lock.h"
#include "services/support/clock_and_timer.h"

namespace zv::services {
class AppDataStore;
}  // namespace zv::services

// The session state the front end sets: 2 open, 3 connection lost, 0 closed by the peer.
struct ZvAppCommSessionState {
  uint32_t state;
  uint32_t error;
};

enum ZvAppCommMsgSubtype : uint16_t {
  kzv_appcomm_state_changed = 0,
  kzv_appcomm_message = 2,
  kzv_appcomm_send_again = 3,
};

inline constexpr int32_t kzv_appcomm_session = 1;
inline constexpr uint32_t kzv_appcomm_owner_peer = 126;
inline constexpr uint32_t kzv_appcomm_throttle_ms = 10000;

// Program start-up. Returns 0.
ZvStatus Zv_AppComm_Init();
// Stores the app queue and returns the session handle 1; a second open while one is held is
// a fatal assertion.
int32_t Zv_AppComm_OpenSession(int32_t app_queue);
// The handle must be 1 and a session held (fatal otherwise). Returns 0.
ZvStatus Zv_AppComm_CloseSession(int32_t session);
// Copies the session state; 0 (1 for a null output).
ZvStatus Zv_AppComm_GetSessionState(int32_t session, ZvAppCommSessionState* out_state);
// Stores the state and posts 61/0 to the session's app; the post's status (0 without an app).
ZvStatus Zv_AppComm_SetSessionState(const ZvAppCommSessionState* state);
// The app's message to the peer: 17 while one is in flight, 7 without a peer, else the post's
// status.
ZvStatus Zv_AppComm_Send(int32_t session, uint32_t size, const void* bytes);
// The peer's message to the app, owned by `owner`: 7 without a session, else the post's status.
ZvStatus Zv_AppComm_DeliverToApp(uint32_t owner, uint32_t size, const void* bytes);
// The peer has forwarded the app's message: starts the throttle.
void Zv_AppComm_SendDone();
// The throttle's expiry (type 13, subtype 61 on the service queue).
void Zv_AppComm_OnThrottleExpired();
// Stores the peer queue; a second registration is a fatal assertion. Returns 0.
ZvStatus Zv_AppComm_RegisterSimPeer(int32_t queue);
// The launcher's notices; nothing to do in the simulator.
void Zv_AppComm_OnAppStateChange(uint32_t app_id, uint32_t state);
void Zv_AppComm_OnAppLaunched(uint32_t app_id, uint32_t state);

namespace zv::services {

// The installed one (the services context's while it lives, or a test's) serves the C entry
// points and the control server's hooks.
class AppCommLoopback : public Installable<AppCommLoopback> {
 public:
  AppCommLoopback(AppDataStore& app_data, OneShotTimer& throttle)
      : m_app_data(app_data), m_throttle(throttle) {}
  AppCommLoopback(const AppCommLoopback&) = delete;
  AppCommLoopback& operator=(const AppCommLoopback&) = delete;

  // The queue whose thread receives the throttle's expiry (type 13, subtype 61).
  ZvStatus set_timer_queue(int32_t queue);

  // `app` is the process that holds the session: the peer's messages become its objects.
  int32_t open_session(int32_t app_queue, uint32_t app);
  void close_session(int32_t session);
  ZvAppCommSessionState session_state();
  ZvStatus set_session_state(const ZvAppCommSessionState& state);
  ZvStatus send(uint32_t size, const void* bytes);
  ZvStatus deliver_to_app(uint32_t owner, uint32_t size, const void* bytes);
  // The session holder's process, for the peer's messages; 0 without a session.
  uint32_t session_app() const { return m_session_app.load(); }
  void send_done();
  void throttle_expired();
  ZvStatus register_peer(int32_t queue);

 private:
  ZvStatus post_message(int32_t receiver, uint32_t owner, uint32_t size, const void* bytes);
  void clear_in_flight();

  AppDataStore& m_app_data;
  OneShotTimer& m_throttle;
  std::atomic<int32_t> m_app_queue{0};
  std::atomic<uint32_t> m_session_app{0};
  std::atomic<int32_t> m_peer_queue{0};
  std::atomic<bool> m_timer_ready{false};

  vos::Lock m_lock;  // "ICOMMtx"
  ZvAppCommSessionState m_state GUARDED_BY(m_lock){};
  uint32_t m_in_flight GUARDED_BY(m_lock) = 0;
  bool m_busy_refused GUARDED_BY(m_lock) = false;
};

}  // namespace zv::services
