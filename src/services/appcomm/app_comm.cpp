/*
 * Carries messages both ways between the app's queue and the peer's, and lets the app's side send
 * only one at a time. Both directions go through one posting routine, which copies the bytes into
 * an app data object and queues a notice holding its handle. An accepted send holds the in-flight
 * mark through the peer's done report until the throttle expires, while a failed post gives it
 * back at once. Deliveries to the app skip that mark.
 */
#include "services/appcomm/app_comm.h"

#include <cstdlib>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "services/appdata/app_data.h"

namespace zv::services {

namespace {

// The message's bytes live in their own heap block, freed when the receiver deletes the
// object.
void free_message(void* data) { std::free(data); }

}  // namespace

// The result is remembered because send_done() starts the throttle only after a successful create.
ZvStatus AppCommLoopback::set_timer_queue(int32_t queue) {
  const ZvStatus status = m_throttle.create(queue, kzv_msg_app_comm);
  m_timer_ready.store(status == kzv_ok);
  return status;
}

int32_t AppCommLoopback::open_session(int32_t app_queue, uint32_t app) {
  ZV_VERIFY(m_app_queue.load() == 0);
  // The app id is stored before the queue, so a thread that sees the new queue also finds its
  // owner; closing clears them in the reverse order.
  m_session_app.store(app);
  m_app_queue.store(app_queue);
  return kzv_appcomm_session;
}

void AppCommLoopback::close_session(int32_t session) {
  ZV_VERIFY(session == kzv_appcomm_session && m_app_queue.load() != 0);
  m_app_queue.store(0);
  m_session_app.store(0);
}

ZvAppCommSessionState AppCommLoopback::session_state() {
  vos::LockGuard guard(m_lock);
  return m_state;
}

ZvStatus AppCommLoopback::set_session_state(const ZvAppCommSessionState& state) {
  {
    vos::LockGuard guard(m_lock);
    m_state = state;
  }
  const int32_t app = m_app_queue.load();
  if (app == 0) return kzv_ok;
  const uint32_t payload[4] = {0, state.state, state.error, 0};
  return Zv_Vos_MsgQueueSend(app, kzv_msg_app_comm, kzv_appcomm_state_changed, 0, payload,
                             sizeof payload);
}

ZvStatus AppCommLoopback::post_message(int32_t receiver, uint32_t owner, uint32_t size,
                                       const void* bytes) {
  if (receiver == 0) return kzv_invalid_handle;
  if (size > 0 && bytes == nullptr) return kzv_invalid_param;
  // An empty message still gets one byte, since malloc(0) may return null and trip the assertion
  // below.
  void* copy = std::malloc(size > 0 ? size : 1);
  ZV_VERIFY(copy != nullptr);
  if (size > 0) std::memcpy(copy, bytes, size);
  const int32_t handle = m_app_data.new_from_memory(copy, size, owner, free_message);
  // A failed store returns the negated status, so -5 comes back as 5, and the copy is still ours
  // to free.
  if (handle <= 0) {
    std::free(copy);
    return static_cast<ZvStatus>(-handle);
  }
  const uint32_t payload[4] = {0, 0, size, static_cast<uint32_t>(handle)};
  const ZvStatus status = Zv_Vos_MsgQueueSend(receiver, kzv_msg_app_comm, kzv_appcomm_message, 0,
                                              payload, sizeof payload);
  // Nobody will ever take an object whose notice was not posted.
  if (status != kzv_ok) static_cast<void>(m_app_data.remove(handle, owner));
  return status;
}

ZvStatus AppCommLoopback::send(uint32_t size, const void* bytes) {
  {
    vos::LockGuard guard(m_lock);
    if (m_in_flight != 0) {
      m_busy_refused = true;
      return kzv_busy;
    }
    // Marked under the same lock as the test, before posting, so two threads cannot both pass.
    m_in_flight = 1;
  }
  const ZvStatus status = post_message(m_peer_queue.load(), kzv_appcomm_owner_peer, size, bytes);
  // A message that never reached the peer will never be counted done: the app may send again.
  if (status != kzv_ok) clear_in_flight();
  return status;
}

void AppCommLoopback::clear_in_flight() {
  vos::LockGuard guard(m_lock);
  m_in_flight = 0;
}

ZvStatus AppCommLoopback::deliver_to_app(uint32_t owner, uint32_t size, const void* bytes) {
  return post_message(m_app_queue.load(), owner, size, bytes);
}

void AppCommLoopback::send_done() {
  // On this path the in-flight mark stays set until throttle_expired() runs.
  if (m_timer_ready.load() && m_throttle.start(kzv_appcomm_throttle_ms) == kzv_ok) return;
  // Without a timer the app would be refused for ever: end the wait at once.
  Zv_DebugLog_Print(kzv_log_warning, "Companion send throttle has no timer; released at once");
  throttle_expired();
}

void AppCommLoopback::throttle_expired() {
  bool tell_app = false;
  {
    vos::LockGuard guard(m_lock);
    if (m_in_flight != 0) m_in_flight = 0;
    // However many sends were refused, the app gets one notice, posted after the mark is cleared
    // so that its retry can pass.
    if (m_busy_refused) {
      m_busy_refused = false;
      tell_app = true;
    }
  }
  const int32_t app = m_app_queue.load();
  if (tell_app && app != 0) {
    static_cast<void>(
        Zv_Vos_MsgQueueSend(app, kzv_msg_app_comm, kzv_appcomm_send_again, 0, nullptr, 0));
  }
}

ZvStatus AppCommLoopback::register_peer(int32_t queue) {
  int32_t none = 0;
  // The swap succeeds only while the word is still 0, so of two racing registrations just one
  // wins.
  ZV_VERIFY(m_peer_queue.compare_exchange_strong(none, queue));
  return kzv_ok;
}

}  // namespace zv::services
