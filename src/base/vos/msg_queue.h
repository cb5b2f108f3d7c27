#pragma once
// Message queues (fixed rings of fixed-size slots, handles in the table "MQueue") and
// channels (a revocable right to send one message type to one queue, handles in "Chan").
// Time-outs: kzv_wait_forever, 0 (no waiting) or at least 5 ms.

#include <cstdint>

#include "base/status.h"
#include "base/vos/thread.h"

// One message as sent and received.
struct ZvVosQueueMsg {
  uint16_t type;
  uint16_t subtype;
  uint32_t value;
  uint8_t payload_length;
  uint8_t payload[243];
};

inline constexpr uint8_t kzv_vos_max_queue_payload = 243;
inline constexpr int kzv_vos_max_queues = 33;

using ZvVosChannelRelease = void (*)(void* user_data);

// Queue and channel tables; called once at start-up (failures are fatal).
void Zv_Vos_Init();

// Returns the queue's handle, or a negative status.
int32_t Zv_Vos_MsgQueueCreate(const char* name, uint16_t capacity, uint8_t max_payload);
ZvStatus Zv_Vos_MsgQueueDelete(int32_t queue);
ZvStatus Zv_Vos_MsgQueueSend(int32_t queue, uint16_t type, uint16_t subtype, uint32_t value,
                             const void* payload, uint32_t length);
ZvStatus Zv_Vos_MsgQueueReceive(int32_t queue, uint32_t timeout_ms, uint16_t* out_type,
                                uint16_t* out_subtype, uint32_t* out_value, void* buffer,
                                uint32_t buffer_size, uint8_t* out_length);
int32_t Zv_Vos_MsgQueueFindByName(const char* name);
bool Zv_Vos_MsgQueueIsValid(int32_t queue);
uint8_t Zv_Vos_MsgQueueGetMaxPayload(int32_t queue);
ZvStatus Zv_Vos_MsgQueueGetFreeSlots(int32_t queue, uint16_t* out_free, uint16_t* out_free2);
bool Zv_Vos_MsgQueueCanUse(int32_t queue, ZvProcessId process);

// Returns the channel's handle, -6 when the caller may not use the queue, 0 when no channel
// block is free or the queue cannot be found, or another negated "Chan" status.
int32_t Zv_Vos_MsgChannelOpen(int32_t queue, uint16_t type, ZvVosChannelRelease release,
                              void* user_data);
ZvStatus Zv_Vos_MsgChannelSend(int32_t channel, uint16_t type, uint16_t subtype, uint32_t value,
                               const void* payload, uint32_t length);
int32_t Zv_Vos_MsgChannelGetQueue(int32_t channel, uint16_t type);
bool Zv_Vos_MsgChannelIsValid(int32_t channel, uint16_t type, ZvProcessId process);
bool Zv_Vos_MsgChannelIsValidForCaller(int32_t channel, uint16_t type);
ZvStatus Zv_Vos_MsgChannelClose(int32_t channel);

namespace zv::vos {

// Receives the next message into `out` (payload up to the record's 243 bytes).
ZvStatus receive(int32_t queue, uint32_t timeout_ms, ZvVosQueueMsg& out);

}  // namespace zv::vos
