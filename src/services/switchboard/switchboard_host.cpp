/*
 * Adapts the switchboard's host interface to the virtual OS: clock, store jobs and timers go to
 * VOS calls, outgoing bytes to the simulated transport. Store jobs and both timers use the queue
 * held in m_queue, so that queue must be set before a job is posted or a timer created, and a
 * timer must be created before it is started.
 */
#include "services/switchboard/switchboard_host.h"

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "host/stubs/sim_stubs.h"

namespace zv::services {

uint64_t VosSwitchboardHost::now_ms() {
  uint64_t now = 0;
  Zv_Vos_TimeGetEpochMs64(&now);
  return now;
}

ZvStatus VosSwitchboardHost::post_store_job(uint16_t subtype) {
  return Zv_Vos_MsgQueueSend(m_queue, kzv_msg_switchboard_recordstore, subtype, 0, nullptr, 0);
}

ZvStatus VosSwitchboardHost::store_timer_create() {
  return Zv_Vos_TimerCreate(&m_store_timer, m_queue, kzv_swb_store_timer_subtype);
}

ZvStatus VosSwitchboardHost::store_timer_start_daily() {
  return Zv_Vos_TimerEnableRelClock(m_store_timer, kzv_Day);
}

ZvStatus VosSwitchboardHost::scheduler_timer_create() {
  return Zv_Vos_TimerCreate(&m_scheduler_timer, m_queue, kzv_swb_scheduler_timer_subtype);
}

ZvStatus VosSwitchboardHost::scheduler_timer_start(uint32_t milliseconds) {
  return Zv_Vos_TimerEnableRelNow(m_scheduler_timer, milliseconds);
}

bool VosSwitchboardHost::scheduler_timer_armed() {
  return Zv_Vos_TimerIsEnabled(m_scheduler_timer) != 0;
}

// Each transport status other than kzv_ok collapses to -1, so the caller learns that a send failed
// but not why.
int VosSwitchboardHost::send_to_phone(const uint8_t* data, uint32_t length) {
  return Zv_SwbTransport_Send(data, length) == kzv_ok ? 0 : -1;
}

int VosSwitchboardHost::launch_app(const uint8_t*, uint32_t, const char*) {
  return kzv_swb_no_transport;  // the simulator has no way to launch from the phone's side
}

}  // namespace zv::services
