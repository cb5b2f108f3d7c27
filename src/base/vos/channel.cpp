#include <cstring>
#include <new>

#include "base/sys/assert.h"
#include "base/vos/channel_internal.h"
#include "base/vos/vos_context.h"

namespace zv::vos {

ChannelTable::ChannelTable(QueueTable& queues) : m_queues(queues) {
  static_cast<void>(Zv_Handle_Init(&m_handles, m_handle_slots.data(), max_channels, app_quota,
                                   max_channels, true, "Chan"));
  static_cast<void>(Zv_Vos_BlockPoolCreate(&m_blocks, "ChannelHandles", nullptr, sizeof(Record),
                                           sizeof(Record) * max_channels));
}

// Only tables that tests build are ever destroyed; their open channels go without callbacks.
ChannelTable::~ChannelTable() {
  for (const ZvHandleSlot& slot : m_handle_slots) {
    if ((slot.flags & kzv_handle_flag_in_use) != 0) {
      static_cast<void>(Zv_Vos_BlockPoolRelease(slot.resource));
    }
  }
  static_cast<void>(Zv_Vos_MutexDelete(&m_handles.mutex));
}

int32_t ChannelTable::open(int32_t queue, uint16_t type, ZvVosChannelRelease release,
                           void* user_data, ZvProcessId caller) {
  ZV_VERIFY(type != 0 && release != nullptr);
  if (!m_queues.can_use(queue, caller, caller)) return zv_negated(kzv_access_denied);
  auto target = m_queues.find(queue, caller);
  if (target == nullptr) return 0;
  void* block = Zv_Vos_BlockPoolAllocate(&m_blocks);
  if (block == nullptr) return 0;
  auto* record = ::new (block) Record{{}, type, release, user_data};
  target->name().copy(record->queue_name, queue_name_bytes - 1);
  const int32_t channel = Zv_Handle_Create(&m_handles, record, caller,
                                           static_cast<uint8_t>(type), false, &record_released);
  if (channel < 0) static_cast<void>(Zv_Vos_BlockPoolRelease(block));
  return channel;
}

ZvStatus ChannelTable::record_released(void* raw) {
  auto* record = static_cast<Record*>(raw);
  const ZvVosChannelRelease release = record->release;
  void* const user_data = record->user_data;
  static_cast<void>(Zv_Vos_BlockPoolRelease(record));
  release(user_data);
  return kzv_ok;
}

bool ChannelTable::copy_record(int32_t channel, uint16_t type, ZvProcessId process, Record& out) {
  VosMutexGuard guard(m_handles.mutex);
  const auto* record = static_cast<const Record*>(
      Zv_Handle_Get(&m_handles, channel, process, static_cast<uint8_t>(type)));
  if (record == nullptr || record->type != type) return false;
  out = *record;
  return true;
}

ZvStatus ChannelTable::send(int32_t channel, uint16_t type, uint16_t subtype, uint32_t value,
                            const void* payload, uint32_t length, ZvProcessId caller) {
  Record record{};
  if (!copy_record(channel, type, caller, record)) return kzv_invalid_handle;
  auto target = m_queues.find_named(record.queue_name, caller);
  if (target == nullptr) return kzv_invalid_param;
  return target->send(type, subtype, value, payload, length);
}

int32_t ChannelTable::queue_of(int32_t channel, uint16_t type, ZvProcessId caller) {
  Record record{};
  if (!copy_record(channel, type, caller, record)) return 0;
  return m_queues.find_by_name(record.queue_name);
}

bool ChannelTable::is_valid(int32_t channel, uint16_t type, ZvProcessId process) {
  Record record{};
  return copy_record(channel, type, process, record);
}

ZvStatus ChannelTable::close(int32_t channel, ZvProcessId caller) {
  return Zv_Handle_Delete(&m_handles, channel, caller);
}

}  // namespace zv::vos

namespace {

zv::vos::ChannelTable& channels() { return zv::vos::Context::the().channels(); }

}  // namespace

// Returns the channel's handle, -6 (the caller may not use the queue), 0 (no record free or
// the queue is gone) or the negated "Chan" status (-2 table or app quota used up).
int32_t Zv_Vos_MsgChannelOpen(int32_t queue, uint16_t type, ZvVosChannelRelease release,
                              void* user_data) {
  return channels().open(queue, type, release, user_data, Zv_Vos_ProcessGetCurrentId());
}

// Returns kzv_ok, kzv_invalid_handle (channel not valid for the caller or another type),
// kzv_invalid_param (the queue is gone or refuses the payload) or kzv_queue_full.
ZvStatus Zv_Vos_MsgChannelSend(int32_t channel, uint16_t type, uint16_t subtype, uint32_t value,
                               const void* payload, uint32_t length) {
  return channels().send(channel, type, subtype, value, payload, length,
                         Zv_Vos_ProcessGetCurrentId());
}

int32_t Zv_Vos_MsgChannelGetQueue(int32_t channel, uint16_t type) {
  return channels().queue_of(channel, type, Zv_Vos_ProcessGetCurrentId());
}

bool Zv_Vos_MsgChannelIsValid(int32_t channel, uint16_t type, ZvProcessId process) {
  return channels().is_valid(channel, type, process);
}

bool Zv_Vos_MsgChannelIsValidForCaller(int32_t channel, uint16_t type) {
  return Zv_Vos_MsgChannelIsValid(channel, type, Zv_Vos_ProcessGetCurrentId());
}

// Returns the handle table's status: kzv_ok, kzv_error, kzv_access_denied or
// kzv_invalid_handle (also for a second close). The release callback runs once, on success.
ZvStatus Zv_Vos_MsgChannelClose(int32_t channel) {
  return channels().close(channel, Zv_Vos_ProcessGetCurrentId());
}
