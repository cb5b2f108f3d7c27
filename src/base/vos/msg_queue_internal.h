#pragma once
// Queue records and the queue table behind the Zv_Vos_MsgQueue calls.
//
// Lifetime: the registry holds each queue by shared_ptr; a lookup by handle copies it under
// the table's lock, so a send racing a delete finishes on a queue that is still in memory.
// Lookups: creation and deletion go through the "MQueue" handle table; the registry entry of
// each handle slot mirrors the handle, owner and sharing, so the lookup on every send and
// receive takes only a reader lock.
// Lock order: QueueTable::m_lock, then the "MQueue" handle table's mutex; a queue's own lock
// is taken with neither held.

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "base/vos/handle_table.h"
#include "base/vos/condition.h"
#include "base/vos/msg_queue.h"

namespace zv::vos {

inline constexpr uint8_t queue_type_tag = 5;
inline constexpr size_t queue_name_bytes = 16;  // 15 characters and a terminator

struct ReceivedHeader {
  uint16_t type;
  uint16_t subtype;
  uint32_t value;
  uint8_t length;
};

// A fixed ring of `capacity` slots, each type (2 bytes), subtype (2), value (4), payload
// length (1), payload (max_payload) and 3 spare bytes.
class MessageQueue {
 public:
  MessageQueue(std::string_view name, uint16_t capacity, uint8_t max_payload);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  std::string_view name() const { return m_name; }
  uint8_t max_payload() const { return m_max_payload; }
  int32_t handle() const { return m_handle; }
  void set_handle(int32_t handle) { m_handle = handle; }

  // kzv_ok, kzv_queue_full, or kzv_invalid_param for a payload above the maximum.
  ZvStatus send(uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
                uint32_t length) EXCLUDES(m_lock);
  // kzv_ok; kzv_queue_empty (time-out 0); kzv_timeout; kzv_error when buffer_size is not 0 and
  // below the stored length (the header is filled and the message stays at the head).
  ZvStatus receive(uint32_t timeout_ms, ReceivedHeader& header, void* buffer,
                   uint32_t buffer_size) EXCLUDES(m_lock);
  uint16_t free_slots() EXCLUDES(m_lock);
  // Looks at the queue awake (no sleep, no lock) until a message is there or `until` has
  // passed; whether one is there. For a receiver that expects its next message within
  // microseconds and would otherwise pay a sleep and a wake-up for it.
  bool wait_awake(std::chrono::steady_clock::time_point until) const;
  uint32_t waiting_receivers() EXCLUDES(m_lock);

 private:
  static constexpr size_t header_bytes = 9;
  uint8_t* slot(uint16_t index) REQUIRES(m_lock) {
    return m_slots.get() + static_cast<size_t>(index) * m_slot_size;
  }

  char m_name[queue_name_bytes] = {};
  const uint16_t m_capacity;
  const uint8_t m_max_payload;
  const size_t m_slot_size;
  int32_t m_handle = 0;
  Mutex m_lock;
  Condition m_arrived;
  const std::unique_ptr<uint8_t[]> m_slots;
  uint16_t m_read GUARDED_BY(m_lock) = 0;
  uint16_t m_write GUARDED_BY(m_lock) = 0;
  bool m_non_empty GUARDED_BY(m_lock) = false;
  std::atomic<bool> m_has_message{false};  // m_non_empty, readable without the lock
  uint32_t m_waiting GUARDED_BY(m_lock) = 0;
};

// The queue registry and its handle table "MQueue" (33 slots, 1 per app, 33 per system
// process; queues of system processes are shared).
class QueueTable {
 public:
  QueueTable();
  ~QueueTable();
  QueueTable(const QueueTable&) = delete;
  QueueTable& operator=(const QueueTable&) = delete;

  // The new queue's handle, or a negative status.
  int32_t create(const char* name, uint16_t capacity, uint8_t max_payload, ZvProcessId caller)
      EXCLUDES(m_lock);
  // kzv_ok or the handle table's refusal; a handle the caller cannot see is fatal.
  ZvStatus remove(int32_t handle, ZvProcessId caller) EXCLUDES(m_lock);
  // The queue when the caller can see it, else null.
  std::shared_ptr<MessageQueue> find(int32_t handle, ZvProcessId caller) EXCLUDES(m_lock);
  // The handle of the first queue with exactly this name, or -1.
  int32_t find_by_name(std::string_view name) EXCLUDES(m_lock);
  // The first queue with exactly this name when the caller can see it, else null: one lookup
  // for a channel's send.
  std::shared_ptr<MessageQueue> find_named(std::string_view name, ZvProcessId caller)
      EXCLUDES(m_lock);
  bool can_use(int32_t handle, ZvProcessId caller, ZvProcessId process) EXCLUDES(m_lock);

 private:
  struct Entry {
    std::shared_ptr<MessageQueue> queue;
    int32_t handle = 0;
    ZvProcessId owner = kzv_app_id_none;
    bool shared = false;
  };
  // The entry of a handle the caller may see, or null: system processes see every queue,
  // apps their own and shared ones.
  const Entry* visible(int32_t handle, ZvProcessId caller) const REQUIRES_SHARED(m_lock);
  const Entry* named(std::string_view name) const REQUIRES_SHARED(m_lock);

  ZvHandleTable m_handles{};
  std::array<ZvHandleSlot, kzv_vos_max_queues> m_handle_slots{};
  mutable SharedMutex m_lock;
  std::array<Entry, kzv_vos_max_queues> m_registry GUARDED_BY(m_lock);  // by handle slot
  size_t m_count GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::vos
