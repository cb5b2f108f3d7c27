#pragma once
// The TTL policy (expired records refused and swept, the earliest expiry evicted when the
// store is full) and the built-in endpoints that consume the switchboard's own events.

#include <cstdint>

#include "services/switchboard/swb_codec.h"
#include "services/switchboard/swb_lock.h"
#include "services/switchboard/swb_types.h"

namespace zv::services {

class Switchboard;
class SwitchboardHost;

class SwbTtl {
 public:
  // `board` for data access and the record store; `data` is its data lock.
  SwbTtl(Switchboard& board, SwitchboardHost& host, SwbMutex& data)
      : m_board(board), m_host(host), m_data(data) {}
  SwbTtl(const SwbTtl&) = delete;
  SwbTtl& operator=(const SwbTtl&) = delete;

  ZvStatus ttl_remove_expired(bool* out_removed);
  ZvStatus ttl_evict_oldest();

 private:
  ZvStatus read_ttl(ZvSwbSectionId section, swb::TtlConfig* out);

  Switchboard& m_board;
  SwitchboardHost& m_host;
  SwbMutex& m_data;
};

class SwbEndpoints {
 public:
  // `board` for the other parts the endpoints act on.
  SwbEndpoints(Switchboard& board, SwitchboardHost& host) : m_board(board), m_host(host) {}
  SwbEndpoints(const SwbEndpoints&) = delete;
  SwbEndpoints& operator=(const SwbEndpoints&) = delete;

  ZvStatus register_endpoints();
  void handle_endpoint_msg(uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
                           uint32_t length);
  ZvStatus send_device_generated_response(ZvSwbSectionId section, const char* text,
                                          uint32_t length);

 private:
  ZvStatus endpoint_response(const ZvSwbEndpointMsg& message);
  ZvStatus endpoint_device_generated(const ZvSwbEndpointMsg& message);
  ZvStatus endpoint_record_delete(const ZvSwbEndpointMsg& message);
  ZvStatus endpoint_delete_by_type(const ZvSwbEndpointMsg& message);
  ZvStatus endpoint_dismiss_all(const ZvSwbEndpointMsg& message);
  ZvStatus endpoint_app_launch(const ZvSwbEndpointMsg& message);
  ZvStatus check_section_type(ZvSwbRecordId record, ZvSwbSectionId section, uint32_t wanted,
                              const char* not_that_type_line);
  void release_router_reference(ZvSwbRecordId record, uint32_t client);
  ZvStatus collect_records(uint32_t type, ZvSwbRecordId* ids, uint32_t* count);

  Switchboard& m_board;
  SwitchboardHost& m_host;
};

}  // namespace zv::services
