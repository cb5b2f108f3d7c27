/*
 * Passes messages between threads through fixed rings and maps integer handles to those rings by
 * calling process. A public send or receive looks the queue up in QueueTable with the caller's
 * process id, then works under the ring's own lock once the table lock is released. Creation and
 * removal change the handle table and the registry in one writer hold, so lookups can rely on the
 * registry alone. In a ring, equal read and write indexes mean either empty or full; m_non_empty
 * tells which.
 */
#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/deadline.h"
#include "base/vos/msg_queue_internal.h"
#include "base/vos/vos_context.h"

namespace zv::vos {

namespace {

constexpr uint16_t queue_app_quota = 1;
constexpr uint16_t queue_system_quota = kzv_vos_max_queues;

}  // namespace

// A slot is 9 header bytes, the payload and 3 spare ones: a maximum of 243 gives 255 bytes, and 10
// such slots take 2550. m_slots is sized from m_slot_size, so that member must stay declared
// before it.
MessageQueue::MessageQueue(std::string_view name, uint16_t capacity, uint8_t max_payload)
    : m_capacity(capacity),
      m_max_payload(max_payload),
      m_slot_size(static_cast<size_t>(max_payload) + 12),
      m_slots(std::make_unique<uint8_t[]>(static_cast<size_t>(capacity) * m_slot_size)) {
  name.copy(m_name, queue_name_bytes - 1);
}

// A null payload sends the header alone, whatever the length says. Fullness is tested before size,
// so an oversized payload on a full queue reports kzv_queue_full. Fields are copied bytewise since
// slots need not be aligned.
ZvStatus MessageQueue::send(uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
                            uint32_t length) {
  if (payload == nullptr) length = 0;
  bool wake = false;
  {
    MutexLock guard(m_lock);
    if (m_non_empty && m_write == m_read) return kzv_queue_full;
    if (length > m_max_payload) return kzv_invalid_param;
    uint8_t* const out = slot(m_write);
    std::memcpy(out, &type, 2);
    std::memcpy(out + 2, &subtype, 2);
    std::memcpy(out + 4, &value, 4);
    out[8] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(out + header_bytes, payload, length);
    // With 4 slots the index goes 0, 1, 2, 3, 0; catching up with m_read here means full.
    m_write = static_cast<uint16_t>(m_write + 1 == m_capacity ? 0 : m_write + 1);
    m_non_empty = true;
    // Pairs with the acquire load in wait_awake(), which takes no lock.
    m_has_message.store(true, std::memory_order_release);
    // Every waiting receiver gets a wake, not only the first one after empty, so a second
    // receiver is never left asleep on a queue that holds a message.
    wake = m_waiting > 0;
  }
  if (wake) m_arrived.notify_one();
  return kzv_ok;
}

ZvStatus MessageQueue::receive(uint32_t timeout_ms, ReceivedHeader& header, void* buffer,
                               uint32_t buffer_size) {
  MutexLock guard(m_lock);
  if (!m_non_empty) {
    if (timeout_ms == 0) return kzv_queue_empty;
    // One deadline covers the whole wait, so a spurious wake, or another receiver taking the
    // message first, does not extend it.
    const Deadline deadline = Deadline::after(timeout_ms);
    ++m_waiting;
    while (!m_non_empty) {
      m_arrived.wait(guard, deadline);
      // The ring is tested before the clock: a message that arrives right at the deadline is still
      // delivered.
      if (!m_non_empty && deadline.reached()) {
        --m_waiting;
        return kzv_timeout;
      }
    }
    --m_waiting;
  }
  const uint8_t* const in = slot(m_read);
  std::memcpy(&header.type, in, 2);
  std::memcpy(&header.subtype, in + 2, 2);
  std::memcpy(&header.value, in + 4, 4);
  header.length = in[8];
  // A buffer_size of 0 reads the header and still removes the message, dropping its payload.
  if (buffer_size != 0) {
    if (buffer_size < header.length) return kzv_error;
    std::memcpy(buffer, in + header_bytes, header.length);
  }
  m_read = static_cast<uint16_t>(m_read + 1 == m_capacity ? 0 : m_read + 1);
  if (m_read == m_write) {
    m_non_empty = false;
    m_has_message.store(false, std::memory_order_relaxed);
  }
  return kzv_ok;
}

// True is a hint, not a claim on the message: another receiver may take it first, so the caller
// still has to call receive().
bool MessageQueue::wait_awake(std::chrono::steady_clock::time_point until) const {
  // The clock is read every few dozen looks only: a read costs more than a look.
  for (;;) {
    for (int look = 0; look < 32; ++look) {
      if (m_has_message.load(std::memory_order_acquire)) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) {
      return m_has_message.load(std::memory_order_acquire);
    }
  }
}

// With 8 slots, m_read 6 and m_write 1, slots 6, 7 and 0 are taken and (6 + 8 - 1) % 8 gives 5
// free. Equal indexes would give 0, hence the separate test for empty. The answer may be out of
// date once the lock is dropped.
uint16_t MessageQueue::free_slots() {
  MutexLock guard(m_lock);
  if (!m_non_empty) return m_capacity;
  if (m_write == m_read) return 0;
  return static_cast<uint16_t>((m_read + m_capacity - m_write) % m_capacity);
}

uint32_t MessageQueue::waiting_receivers() {
  MutexLock guard(m_lock);
  return m_waiting;
}

QueueTable::QueueTable() {
  static_cast<void>(Zv_Handle_Init(&m_handles, m_handle_slots.data(), kzv_vos_max_queues,
                                   queue_app_quota, queue_system_quota, true, "MQueue"));
}

QueueTable::~QueueTable() { static_cast<void>(Zv_Vos_MutexDelete(&m_handles.mutex)); }

// The queue is built before its handle because the handle table is given its address; if that
// refuses, the shared_ptr frees the queue and the registry is unchanged.
int32_t QueueTable::create(const char* name, uint16_t capacity, uint8_t max_payload,
                           ZvProcessId caller) {
  if (name == nullptr || strnlen(name, queue_name_bytes) >= queue_name_bytes) {
    return zv_negated(kzv_error);
  }
  // A slot must hold its payload length in 8 bits; an empty ring could hold nothing.
  if (capacity == 0 || max_payload > kzv_vos_max_queue_payload) return zv_negated(kzv_error);
  WriterLock guard(m_lock);
  if (m_count == m_registry.size()) return zv_negated(kzv_error);
  auto queue = std::make_shared<MessageQueue>(name, capacity, max_payload);
  const bool shared = zv_is_system_process(caller);
  const int32_t handle =
      Zv_Handle_Create(&m_handles, queue.get(), caller, queue_type_tag, shared, nullptr);
  if (handle < 0) return handle;
  queue->set_handle(handle);
  Entry& entry = m_registry[zv_handle_slot_number(handle) - 1];
  entry = Entry{std::move(queue), handle, caller, shared};
  ++m_count;
  return handle;
}

// The result points into m_registry and is good only while m_lock is held.
const QueueTable::Entry* QueueTable::visible(int32_t handle, ZvProcessId caller) const {
  if (handle <= 0 || !zv_is_known_process(caller)) return nullptr;
  const size_t index = zv_handle_slot_number(handle);
  if (index == 0 || index > m_registry.size()) return nullptr;
  const Entry& entry = m_registry[index - 1];
  // Comparing the whole handle, not just its slot, refuses an old handle whose slot now holds a
  // queue under another value.
  if (entry.queue == nullptr || entry.handle != handle) return nullptr;
  if (!zv_is_system_process(caller) && !entry.shared && entry.owner != caller) return nullptr;
  return &entry;
}

ZvStatus QueueTable::remove(int32_t handle, ZvProcessId caller) {
  WriterLock guard(m_lock);
  ZV_VERIFY(visible(handle, caller) != nullptr);
  // The handle table decides first; the registry entry is cleared only when it agrees, which keeps
  // the two in step.
  const ZvStatus status = Zv_Handle_Delete(&m_handles, handle, caller);
  if (status != kzv_ok) return status;
  m_registry[zv_handle_slot_number(handle) - 1] = Entry{};
  --m_count;
  return kzv_ok;
}

std::shared_ptr<MessageQueue> QueueTable::find(int32_t handle, ZvProcessId caller) {
  ReaderLock guard(m_lock);
  const Entry* entry = visible(handle, caller);
  return entry != nullptr ? entry->queue : nullptr;
}

// Scans in slot order; create() does not refuse duplicate names, so the lowest slot wins.
const QueueTable::Entry* QueueTable::named(std::string_view name) const {
  for (const Entry& entry : m_registry) {
    if (entry.queue != nullptr && entry.queue->name() == name) return &entry;
  }
  return nullptr;
}

int32_t QueueTable::find_by_name(std::string_view name) {
  ReaderLock guard(m_lock);
  const Entry* entry = named(name);
  return entry != nullptr ? entry->handle : -1;
}

std::shared_ptr<MessageQueue> QueueTable::find_named(std::string_view name, ZvProcessId caller) {
  ReaderLock guard(m_lock);
  const Entry* entry = named(name);
  // Only the first match is considered: when the caller cannot see it, a later queue of the same
  // name is not tried.
  if (entry == nullptr || visible(entry->handle, caller) == nullptr) return nullptr;
  return entry->queue;
}

// Sharing lets the caller ask but does not count for the process asked about: an app asking about
// itself on a system process's shared queue gets false.
bool QueueTable::can_use(int32_t handle, ZvProcessId caller, ZvProcessId process) {
  ReaderLock guard(m_lock);
  const Entry* entry = visible(handle, caller);
  return entry != nullptr && (zv_is_system_process(process) || entry->owner == process);
}

// The 243-byte buffer matches the largest payload create() accepts, so kzv_error for a short
// buffer cannot occur here.
ZvStatus receive(int32_t queue, uint32_t timeout_ms, ZvVosQueueMsg& out) {
  return Zv_Vos_MsgQueueReceive(queue, timeout_ms, &out.type, &out.subtype, &out.value,
                                out.payload, sizeof out.payload, &out.payload_length);
}

}  // namespace zv::vos

namespace {

zv::vos::QueueTable& queues() { return zv::vos::Context::the().queues(); }

}  // namespace

void Zv_Vos_Init() { static_cast<void>(zv::vos::Context::the()); }

// Returns the handle, or -3 (bad name, capacity or payload size, registry full) or the
// negated "MQueue" status (-2 table full or over quota, -7 unknown process).
int32_t Zv_Vos_MsgQueueCreate(const char* name, uint16_t capacity, uint8_t max_payload) {
  return queues().create(name, capacity, max_payload, Zv_Vos_ProcessGetCurrentId());
}

// Returns kzv_ok, kzv_error for handle 0, or the handle table's refusal (kzv_access_denied).
ZvStatus Zv_Vos_MsgQueueDelete(int32_t queue) {
  if (queue == 0) return kzv_error;
  return queues().remove(queue, Zv_Vos_ProcessGetCurrentId());
}

// Returns kzv_ok, kzv_queue_full, or kzv_invalid_param (handle 0, a queue the caller cannot
// see, a payload above the maximum).
ZvStatus Zv_Vos_MsgQueueSend(int32_t queue, uint16_t type, uint16_t subtype, uint32_t value,
                             const void* payload, uint32_t length) {
  auto found = queues().find(queue, Zv_Vos_ProcessGetCurrentId());
  if (found == nullptr) return kzv_invalid_param;
  return found->send(type, subtype, value, payload, length);
}

// Returns kzv_ok; kzv_error (handle 0, buffer too small); kzv_invalid_param (null outs);
// kzv_queue_empty; kzv_timeout. A queue the caller cannot see is fatal.
ZvStatus Zv_Vos_MsgQueueReceive(int32_t queue, uint32_t timeout_ms, uint16_t* out_type,
                                uint16_t* out_subtype, uint32_t* out_value, void* buffer,
                                uint32_t buffer_size, uint8_t* out_length) {
  if (queue == 0) return kzv_error;
  if (out_type == nullptr || out_subtype == nullptr || out_value == nullptr || buffer == nullptr) {
    return kzv_invalid_param;
  }
  auto found = queues().find(queue, Zv_Vos_ProcessGetCurrentId());
  ZV_VERIFY(found != nullptr);
  zv::vos::ReceivedHeader header{};
  const ZvStatus status = found->receive(timeout_ms, header, buffer, buffer_size);
  // The queue fills the header before it refuses a short buffer, so the caller learns from
  // out_length how much room a retry needs.
  if (status == kzv_ok || status == kzv_error) {
    *out_type = header.type;
    *out_subtype = header.subtype;
    *out_value = header.value;
    if (out_length != nullptr) *out_length = header.length;
  }
  return status;
}

int32_t Zv_Vos_MsgQueueFindByName(const char* name) {
  if (name == nullptr) return -1;
  return queues().find_by_name(name);
}

// No lookup is made, so true does not promise that the queue exists.
bool Zv_Vos_MsgQueueIsValid(int32_t queue) { return queue != 0; }

// 0 for handle 0; a queue the caller cannot see is fatal.
uint8_t Zv_Vos_MsgQueueGetMaxPayload(int32_t queue) {
  if (queue == 0) return 0;
  auto found = queues().find(queue, Zv_Vos_ProcessGetCurrentId());
  ZV_VERIFY(found != nullptr);
  return found->max_payload();
}

// Returns kzv_ok, or kzv_invalid_param for handle 0 or a queue the caller cannot see.
ZvStatus Zv_Vos_MsgQueueGetFreeSlots(int32_t queue, uint16_t* out_free, uint16_t* out_free2) {
  auto found = queues().find(queue, Zv_Vos_ProcessGetCurrentId());
  if (found == nullptr) return kzv_invalid_param;
  const uint16_t free = found->free_slots();
  if (out_free != nullptr) *out_free = free;
  if (out_free2 != nullptr) *out_free2 = free;
  return kzv_ok;
}

bool Zv_Vos_MsgQueueCanUse(int32_t queue, ZvProcessId process) {
  return queues().can_use(queue, Zv_Vos_ProcessGetCurrentId(), process);
}
