#pragma once
// The one service loop: a named bounded vOS queue, a constant route table and the thread that
// drains it. Every service thread runs one; other threads reach its service only by posting to
// the queue (or deferring a call onto it) and never call the service's objects directly.
//
//   constexpr std::array<vos::Route, 2> routes{{
//       vos::route<&Buttons::on_pin>(kzv_msg_button),                    // any subtype
//       vos::route<&Buttons::on_debounce>(kzv_msg_timer, debounce_timer),
//   }};
//   vos::ServiceLoop loop(queues, {"srvThrQ", 20, 48}, routes, &buttons);
//   int32_t handle = loop.open();    // at start-up, before anyone posts
//   loop.run();                      // on the service's own thread; returns after stop()
//
// Messages are handled one at a time in arrival order by the first route whose type and
// subtype match; messages no route takes are dropped. Deferred calls travel through the same
// queue, so they run in order with the messages posted around them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "base/status.h"
#include "base/vos/condition.h"
#include "base/vos/msg_queue.h"

namespace zv::vos {

class MessageQueue;
class QueueTable;

// Matches every type or every subtype in a route.
inline constexpr uint32_t any = 0x1'0000;

struct Route {
  uint32_t type;     // a message type, or any
  uint32_t subtype;  // a subtype, or any
  void (*handler)(void* owner, const ZvVosQueueMsg& message);
};

namespace detail {
template <typename T>
struct MemberOf;
template <typename C>
struct MemberOf<void (C::*)(const ZvVosQueueMsg&)> {
  using type = C;
};

template <auto Handler>
void call_handler(void* owner, const ZvVosQueueMsg& message) {
  if constexpr (std::is_member_function_pointer_v<decltype(Handler)>) {
    (static_cast<typename MemberOf<decltype(Handler)>::type*>(owner)->*Handler)(message);
  } else {
    Handler(message);
  }
}
}  // namespace detail

// A route to `void Owner::handler(const ZvVosQueueMsg&)` (called on the loop's owner) or to a
// free `void handler(const ZvVosQueueMsg&)`.
template <auto Handler>
constexpr Route route(uint32_t type, uint32_t subtype = any) {
  return Route{type, subtype, &detail::call_handler<Handler>};
}

struct ServiceLoopConfig {
  const char* queue_name;  // at most 15 characters
  uint16_t capacity;
  uint8_t max_payload;
  ZvProcessId process = kzv_app_id_system;  // the queue's owner
  // printf format with one %d for the status of a failed receive; null makes it fatal.
  const char* receive_error_line = nullptr;
  // Runs on the loop's thread each time the queue has been drained, before the loop sleeps
  // (a frame after a burst of messages); called with the loop's owner. Null: none.
  void (*after_drain)(void* owner) = nullptr;
};

class ServiceLoop {
 public:
  // Deferred calls waiting at once, and the size of a callable's captures.
  static constexpr size_t deferred_slots = 16;
  static constexpr size_t deferred_bytes = 48;

  // `routes` and `owner` are borrowed for the loop's lifetime; `owner` is what member routes
  // are called on.
  ServiceLoop(QueueTable& queues, const ServiceLoopConfig& config, std::span<const Route> routes,
              void* owner = nullptr);
  ~ServiceLoop();  // deletes the queue; only once run() has returned (or never ran)
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;

  // Creates the queue; its handle, or the negative status of the create.
  int32_t open();
  // The queue's handle once open, else 0.
  int32_t queue() const { return m_handle.load(); }

  // Receives and dispatches until stop(); call on the service's thread after open().
  void run() EXCLUDES(m_run_lock);
  // Ends run() after the message in hand, or at once when it is idle. Safe from any thread.
  void stop();
  // After stop(), from another thread than the loop's: waits until run() has returned (at once
  // when it never started; a run() that starts later returns at once).
  void join() EXCLUDES(m_run_lock);
  // Once run() has returned (or never ran): deletes the queue, so its name is free and posts
  // fail with kzv_wrong_state. The loop does not run again.
  void close();

  // kzv_ok, kzv_queue_full, kzv_invalid_param (payload above the maximum), or
  // kzv_wrong_state before open().
  ZvStatus post(uint16_t type, uint16_t subtype, uint32_t value, const void* payload = nullptr,
                uint32_t length = 0);

  // Runs `call()` on the loop's thread, in order with the messages posted around it.
  // kzv_ok, kzv_queue_full (the queue or the deferred slots are full; nothing will run), or
  // kzv_wrong_state before open().
  template <typename F>
  ZvStatus defer(F&& call) {
    using Call = std::decay_t<F>;
    static_assert(sizeof(Call) <= deferred_bytes, "captures too large for a deferred call");
    static_assert(alignof(Call) <= alignof(std::max_align_t));
    static_assert(std::is_nothrow_move_constructible_v<Call>);
    return defer_erased(
        [](void* storage, bool invoke) {
          Call* call = std::launder(static_cast<Call*>(storage));
          if (invoke) (*call)();
          call->~Call();
        },
        [&call](void* storage) { ::new (storage) Call(std::forward<F>(call)); });
  }

  // From a handler, on the loop's thread: the next receive looks at the queue awake for up to
  // `span` before it sleeps, for a service whose next message usually follows within
  // microseconds (a stream's pieces). Costs at most `span` of one core per call; a loop that
  // is not asked never spins.
  void stay_awake(std::chrono::microseconds span) { m_awake_span = span; }

  // Dispatches one message as run() does; whether a route took it.
  bool dispatch(const ZvVosQueueMsg& message);

  // From a handler, on the loop's thread: waits up to `timeout_ms` (kzv_wait_forever: no
  // limit) for the next message on the loop's own queue and hands it to the caller instead of
  // the routes; deferred calls that arrive meanwhile run in their turn. kzv_ok; kzv_timeout;
  // kzv_wrong_state when stop() came meanwhile (the loop then ends after the handler).
  ZvStatus receive_for(uint32_t timeout_ms, ZvVosQueueMsg& out);

 private:
  using Runner = void (*)(void* storage, bool invoke);
  struct Slot {
    alignas(std::max_align_t) unsigned char storage[deferred_bytes];
    Runner runner = nullptr;
  };
  template <typename Fill>
  ZvStatus defer_erased(Runner runner, Fill&& fill) {
    const int32_t index = claim_slot();
    if (index < 0) return zv_status_of(index);
    fill(m_slots[static_cast<size_t>(index)].storage);
    return post_deferred(index, runner);
  }
  static ZvStatus zv_status_of(int32_t negated) { return static_cast<ZvStatus>(-negated); }
  int32_t claim_slot() EXCLUDES(m_slot_lock);
  ZvStatus post_deferred(int32_t index, Runner runner) EXCLUDES(m_slot_lock);
  void run_deferred(uint32_t index, bool invoke) EXCLUDES(m_slot_lock);
  void handle_message(const ZvVosQueueMsg& message);
  // The next message from the queue; kzv_queue_empty at once for a time-out of 0.
  ZvStatus receive_message(uint32_t timeout_ms, ZvVosQueueMsg& message);

  QueueTable& m_queues;
  const ServiceLoopConfig m_config;
  const std::span<const Route> m_routes;
  void* const m_owner;
  std::shared_ptr<MessageQueue> m_queue;  // set by open(), before anyone posts
  std::atomic<int32_t> m_handle{0};
  std::atomic<bool> m_stopping{false};
  std::chrono::microseconds m_awake_span{0};  // the loop's thread only
  Mutex m_run_lock;
  Condition m_run_ended;
  bool m_running GUARDED_BY(m_run_lock) = false;
  Mutex m_slot_lock;
  Slot m_slots[deferred_slots];
  bool m_slot_used[deferred_slots] GUARDED_BY(m_slot_lock) = {};
};

}  // namespace zv::vos
