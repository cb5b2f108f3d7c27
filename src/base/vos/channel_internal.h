#pragma once
// The channel table behind the Zv_Vos_MsgChannel calls. A channel record names its queue,
// which every use looks up again, so a deleted queue is never touched through a channel.
// A record's lifetime ends in the handle's destructor, which also runs the release callback,
// so the callback runs exactly once whichever way the handle is deleted.
//
// Lock order: the queue table's locks, then the "Chan" handle table's mutex; channel sends
// take the "Chan" mutex and release it before they look the queue up.

#include <array>

#include "base/vos/handle_table.h"
#include "base/vos/msg_queue_internal.h"
#include "base/vos/pools.h"

namespace zv::vos {

class ChannelTable {
 public:
  static constexpr size_t max_channels = 80;
  static constexpr uint16_t app_quota = 20;

  explicit ChannelTable(QueueTable& queues);
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // The channel's handle; -6 when the caller may not use the queue; 0 when no record can be
  // had or the queue is gone; else the negated "Chan" status.
  int32_t open(int32_t queue, uint16_t type, ZvVosChannelRelease release, void* user_data,
               ZvProcessId caller);
  // kzv_invalid_handle for a channel not valid for the caller and type; kzv_invalid_param
  // when its queue is gone; else the queue send's status.
  ZvStatus send(int32_t channel, uint16_t type, uint16_t subtype, uint32_t value,
                const void* payload, uint32_t length, ZvProcessId caller);
  // The queue's handle; 0 for a channel not valid for the caller and type; -1 when its queue
  // is gone.
  int32_t queue_of(int32_t channel, uint16_t type, ZvProcessId caller);
  bool is_valid(int32_t channel, uint16_t type, ZvProcessId process);
  ZvStatus close(int32_t channel, ZvProcessId caller);

 private:
  struct Record {
    char queue_name[queue_name_bytes];
    uint16_t type;
    ZvVosChannelRelease release;
    void* user_data;
  };
  static ZvStatus record_released(void* record);
  // Copies the record of a channel valid for the process and type; false when there is none.
  bool copy_record(int32_t channel, uint16_t type, ZvProcessId process, Record& out);

  QueueTable& m_queues;
  ZvHandleTable m_handles{};
  std::array<ZvHandleSlot, max_channels> m_handle_slots{};
  ZvVosBlockPool m_blocks{};
};

}  // namespace zv::vos
