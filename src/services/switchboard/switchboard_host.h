#pragma once
// The switchboard's system side: the virtual-OS clock, timers owned by the service queue, the
// service queue itself and the simulated phone link (which has no transport).

#include "base/vos/timers.h"
#include "services/switchboard/switchboard.h"

namespace zv::services {

class VosSwitchboardHost final : public SwitchboardHost {
 public:
  // The queue of "ServiceThread"; set by start-up before the switchboard starts.
  void set_service_queue(int32_t queue) { m_queue = queue; }

  uint64_t now_ms() override;
  int32_t service_queue() override { return m_queue; }
  ZvStatus post_store_job(uint16_t subtype) override;
  ZvStatus store_timer_create() override;
  ZvStatus store_timer_start_daily() override;
  ZvStatus scheduler_timer_create() override;
  ZvStatus scheduler_timer_start(uint32_t milliseconds) override;
  bool scheduler_timer_armed() override;
  int send_to_phone(const uint8_t* data, uint32_t length) override;
  int launch_app(const uint8_t* uuid, uint32_t uuid_length, const char* name) override;

 private:
  int32_t m_queue = 0;
  ZvTimerId m_store_timer = ZVPUB_TIMERS_NULL_HANDLE;
  ZvTimerId m_scheduler_timer = ZVPUB_TIMERS_NULL_HANDLE;
};

}  // namespace zv::services
