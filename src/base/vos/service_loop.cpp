/*
 * Runs a service on one thread and one queue: messages go to the first matching route, and calls
 * deferred by other threads run between them. open() creates the queue and has to come before
 * run(); stop() raises a flag and wakes the loop, join() waits for run() to leave, and close()
 * removes the queue. A deferred call waits in a fixed slot while the queue carries just the slot's
 * index, so it keeps its place among ordinary messages.
 */
#include "base/vos/service_loop.h"

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue_internal.h"

namespace zv::vos {

namespace {

// The loop's own messages: a type outside the system's message numbers.
constexpr uint16_t loop_message_type = 0xFFFF;
enum LoopSubtype : uint16_t { loop_wake = 1, loop_deferred_call = 2 };

}  // namespace

ServiceLoop::ServiceLoop(QueueTable& queues, const ServiceLoopConfig& config,
                         std::span<const Route> routes, void* owner)
    : m_queues(queues), m_config(config), m_routes(routes), m_owner(owner) {}

ServiceLoop::~ServiceLoop() {
  const int32_t handle = m_handle.load();
  if (handle > 0) (void)m_queues.remove(handle, m_config.process);
  // Deferred calls that never ran still own their captures.
  for (size_t index = 0; index < deferred_slots; ++index) {
    bool used = false;
    {
      MutexLock guard(m_slot_lock);
      used = m_slot_used[index];
    }
    if (used) run_deferred(static_cast<uint32_t>(index), false);
  }
}

int32_t ServiceLoop::open() {
  ZV_VERIFY(m_handle.load() == 0);
  const int32_t handle = m_queues.create(m_config.queue_name, m_config.capacity,
                                         m_config.max_payload, m_config.process);
  if (handle <= 0) return handle;
  m_queue = m_queues.find(handle, m_config.process);
  ZV_VERIFY(m_queue != nullptr);
  // Publishes m_queue to posting threads, which read the handle first.
  m_handle.store(handle);
  return handle;
}

void ServiceLoop::run() {
  ZV_VERIFY(m_queue != nullptr);
  {
    // A stop that came first has nobody to wait for: the loop does not start.
    MutexLock guard(m_run_lock);
    // Testing the flag and setting m_running in one hold leaves no gap for join(): after stop() it
    // either sees m_running and waits, or run() later sees the flag and returns.
    if (m_stopping.load()) return;
    m_running = true;
  }
  ZvVosQueueMsg message{};
  while (!m_stopping.load()) {
    if (m_config.after_drain != nullptr) {
      // Drain first: the step after it sees every message that was waiting.
      if (receive_message(0, message) == kzv_ok) {
        handle_message(message);
        continue;
      }
      m_config.after_drain(m_owner);
      if (m_stopping.load()) break;
    }
    // The span covers one wait and is then reset. The result is ignored because the receive below
    // copes either way.
    if (m_awake_span.count() > 0) {
      (void)m_queue->wait_awake(std::chrono::steady_clock::now() + m_awake_span);
      m_awake_span = std::chrono::microseconds{0};
    }
    const ZvStatus status = receive_message(kzv_wait_forever, message);
    if (status != kzv_ok) {
      ZV_VERIFY(m_config.receive_error_line != nullptr);
      Zv_DebugLog_Print(kzv_log_error, m_config.receive_error_line, static_cast<int>(status));
      continue;
    }
    handle_message(message);
  }
  MutexLock guard(m_run_lock);
  m_running = false;
  // Notified under the lock, so join() cannot return, and its caller cannot destroy the loop,
  // before the notify is finished.
  m_run_ended.notify_one();
}

// Returns at once when run() is not active. Called from the loop's own thread it would wait for
// itself.
void ServiceLoop::join() {
  MutexLock guard(m_run_lock);
  while (m_running) m_run_ended.wait(guard, Deadline::forever());
}

void ServiceLoop::close() {
  // The exchange lets just one of several closers remove the queue, and makes later post() calls
  // fail with kzv_wrong_state.
  const int32_t handle = m_handle.exchange(0);
  if (handle > 0) (void)m_queues.remove(handle, m_config.process);
}

void ServiceLoop::stop() {
  m_stopping.store(true);
  // A full queue needs no wake: run() sees the flag after the message in hand.
  if (m_handle.load() > 0) (void)m_queue->send(loop_message_type, loop_wake, 0, nullptr, 0);
}

ZvStatus ServiceLoop::post(uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
                           uint32_t length) {
  if (m_handle.load() <= 0) return kzv_wrong_state;
  return m_queue->send(type, subtype, value, payload, length);
}

// The buffer limit is the max_payload the queue was created with, so no stored message is too long
// for it.
ZvStatus ServiceLoop::receive_message(uint32_t timeout_ms, ZvVosQueueMsg& message) {
  ReceivedHeader header{};
  const ZvStatus status =
      m_queue->receive(timeout_ms, header, message.payload, m_config.max_payload);
  if (status != kzv_ok) return status;
  message.type = header.type;
  message.subtype = header.subtype;
  message.value = header.value;
  message.payload_length = header.length;
  return kzv_ok;
}

// Gives messages to the caller instead of to the routes. The wait is recomputed each round so the
// loop's own messages do not extend it: with 100 ms given and a deferred call finished at 30, the
// next wait is 70.
ZvStatus ServiceLoop::receive_for(uint32_t timeout_ms, ZvVosQueueMsg& out) {
  ZV_VERIFY(m_queue != nullptr);
  const auto start = MonoClock::now();
  for (;;) {
    if (m_stopping.load()) return kzv_wrong_state;
    uint32_t wait = kzv_wait_forever;
    if (timeout_ms != kzv_wait_forever) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(MonoClock::now() - start);
      // Past the time-out one look remains, without waiting.
      wait = elapsed.count() >= timeout_ms ? 0 : timeout_ms - static_cast<uint32_t>(elapsed.count());
    }
    const ZvStatus status = receive_message(wait, out);
    if (status == kzv_queue_empty || status == kzv_timeout) return kzv_timeout;
    if (status != kzv_ok) return status;
    if (out.type != loop_message_type) return kzv_ok;
    // The loop's own: a deferred call runs here, in order; a stop's wake ends the wait above.
    handle_message(out);
  }
}

// The first match wins, so a route with any must stand after the more specific ones it would
// cover.
bool ServiceLoop::dispatch(const ZvVosQueueMsg& message) {
  for (const Route& route : m_routes) {
    if ((route.type == any || route.type == message.type) &&
        (route.subtype == any || route.subtype == message.subtype)) {
      route.handler(m_owner, message);
      return true;
    }
  }
  return false;
}

void ServiceLoop::handle_message(const ZvVosQueueMsg& message) {
  if (message.type != loop_message_type) {
    (void)dispatch(message);
    return;
  }
  if (message.subtype == loop_deferred_call && message.value < deferred_slots) {
    run_deferred(message.value, true);
  }
}

int32_t ServiceLoop::claim_slot() {
  if (m_handle.load() <= 0) return zv_negated(kzv_wrong_state);
  MutexLock guard(m_slot_lock);
  for (size_t index = 0; index < deferred_slots; ++index) {
    if (!m_slot_used[index]) {
      m_slot_used[index] = true;
      return static_cast<int32_t>(index);
    }
  }
  return zv_negated(kzv_queue_full);
}

ZvStatus ServiceLoop::post_deferred(int32_t index, Runner runner) {
  // Set before the send, since the loop thread may run the call before send() returns.
  m_slots[index].runner = runner;
  const ZvStatus status =
      m_queue->send(loop_message_type, loop_deferred_call, static_cast<uint32_t>(index), nullptr, 0);
  if (status != kzv_ok) run_deferred(static_cast<uint32_t>(index), false);
  return status;
}

// The runner is called without m_slot_lock, so a deferred call can itself claim another slot. This
// slot is freed last: earlier, a new claim could overwrite storage still in use.
void ServiceLoop::run_deferred(uint32_t index, bool invoke) {
  Slot& slot = m_slots[index];
  slot.runner(slot.storage, invoke);
  slot.runner = nullptr;
  MutexLock guard(m_slot_lock);
  m_slot_used[index] = false;
}

}  // namespace zv::vos
