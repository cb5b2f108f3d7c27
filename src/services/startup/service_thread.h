#pragma once
// "ServiceThread": the shared service thread. The button service, the idle policy, the alarm
// manager, the settings change notices and the switchboard's jobs run here one message at a
// time, behind the queue "srvThrQ"; other threads reach them only by posting to it.

#include <cstdint>

int32_t Zvsys_ServiceThread_CreateQueue();
int32_t Zvsys_ServiceThread_GetQueue(uint32_t selector);

void prv_service_thread(void* argument);

namespace zv::startup {

inline constexpr uint16_t service_queue_capacity = 20;
inline constexpr uint8_t service_queue_payload = 48;

}  // namespace zv::startup
