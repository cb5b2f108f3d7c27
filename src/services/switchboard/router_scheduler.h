#pragma once
// The router (events to endpoint queues, store changes to the endpoints that asked for them)
// and the scheduler (events of scheduler sections on arrival, after a delay or at a time).
//
// The router's lock "SwitchboardRouter" guards the endpoint table and is only ever taken
// inside the data lock or alone.

#include <array>
#include <cstdint>

#include "services/switchboard/swb_codec.h"
#include "services/switchboard/swb_lock.h"
#include "services/switchboard/swb_types.h"

namespace zv::services {

class Switchboard;
class SwitchboardHost;

class SwbRouter final : public swb::EventSink {
 public:
  // `board` for the record store's references; `data` is its data lock.
  SwbRouter(Switchboard& board, SwitchboardHost& host, SwbMutex& data);
  SwbRouter(const SwbRouter&) = delete;
  SwbRouter& operator=(const SwbRouter&) = delete;

  ZvStatus router_init();
  ZvStatus register_endpoint(ZvSwbEndpointEvent event, int32_t queue, uint32_t change_mask);
  ZvStatus unregister_endpoint(ZvSwbEndpointEvent event);
  ZvStatus dispatch_event(ZvSwbRecordId record_id, ZvSwbEndpointEvent event_id,
                          uint32_t context) override;
  ZvStatus router_handle_change(uint32_t type, ZvSwbRecordId id);
  ZvStatus router_shutdown();
  // The channel of the endpoint registered for an event, 0 when there is none.
  int32_t endpoint_channel(ZvSwbEndpointEvent event);

 private:
  struct Endpoint {
    ZvSwbEndpointEvent event_id = 0;
    int32_t queue = 0;
    int32_t channel = 0;
    uint32_t change_mask = 0;
    bool in_use = false;
  };
  // Each endpoint slot's release callback finds its router and index through this.
  struct ReleaseContext {
    SwbRouter* owner;
    uint32_t index;
  };

  static void endpoint_channel_released(void* user_data);

  Switchboard& m_board;
  SwitchboardHost& m_host;
  SwbMutex& m_data;
  SwbMutex m_router_lock{"SwitchboardRouter"};
  std::array<Endpoint, kzv_swb_max_endpoints> m_endpoints GUARDED_BY(m_router_lock){};
  std::array<ReleaseContext, kzv_swb_max_endpoints> m_release_contexts{};
};

class SwbScheduler {
 public:
  // The largest single timer interval; later schedules arm it at this and re-arm on expiry.
  static constexpr uint32_t max_timer_ms = 0x7FFF'FFFF;

  // `board` for data access and the record store; `data` is its data lock.
  SwbScheduler(Switchboard& board, SwitchboardHost& host, SwbMutex& data)
      : m_board(board), m_host(host), m_data(data) {}
  SwbScheduler(const SwbScheduler&) = delete;
  SwbScheduler& operator=(const SwbScheduler&) = delete;

  ZvStatus scheduler_init();
  ZvStatus scheduler_handle_change(uint32_t type, ZvSwbRecordId id);
  void scheduler_handle_timer();
  uint64_t last_dispatch_ms() const { return m_last_dispatch_ms; }

 private:
  ZvStatus read_scheduler_config(ZvSwbSectionId section, swb::SchedulerConfig* out);
  ZvStatus trigger_time(ZvSwbRecordId record, const swb::SchedulerConfig& config,
                        bool* out_has, uint64_t* out_ms);
  ZvStatus dispatch_section_events(ZvSwbSectionId section);
  ZvStatus rearm_timer();

  Switchboard& m_board;
  SwitchboardHost& m_host;
  SwbMutex& m_data;
  // Written on the service thread only (timer expiry and start-up).
  uint64_t m_last_dispatch_ms = 0;
};

}  // namespace zv::services
