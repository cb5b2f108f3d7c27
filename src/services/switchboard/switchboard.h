#pragma once
// The switchboard: records from the phone kept as files, validated, indexed by section, and
// turned into events for endpoints at their moments (on arrival, on a schedule, on request).
//
// One object holds its parts, each a class of its own file: the record store with its
// reference counts (record_store.h), the section cache and data access over it
// (data_access.h), the router's endpoint table and the scheduler (router_scheduler.h), and
// the TTL policy and the built-in endpoints (ttl_endpoints.h). The parts reach each other
// through this object.
//
// Locks: "switchboard_data" (recursive, held here) guards the record files, the reference
// counts and the cache; "SwitchboardRouter" guards the endpoint table and is only ever taken
// inside "switchboard_data" or alone. Store jobs, the timers' expiries and endpoint messages
// arrive on the service thread; saves, deletes and lookups run on the callers'.
//
// The data lock stays held while a record operation logs, opens files and tells the other
// parts of a change, because those steps must see one consistent store; nothing outside the
// switchboard is called back under it, and the only messages sent under it are posts to
// queues, which never block.

#include <cstdint>

#include "services/switchboard/data_access.h"
#include "services/switchboard/record_store.h"
#include "services/switchboard/router_scheduler.h"
#include "services/switchboard/swb_lock.h"
#include "services/switchboard/swb_types.h"
#include "services/switchboard/ttl_endpoints.h"

namespace zv::services {

// What the switchboard needs from the system: the clock, its timers, the service queue and the
// phone link. Start-up passes the real one; tests pass their own.
class SwitchboardHost {
 public:
  virtual uint64_t now_ms() = 0;  // milliseconds since 1970
  virtual int32_t service_queue() = 0;
  // Posts a store job (type 95) to the service queue.
  virtual ZvStatus post_store_job(uint16_t subtype) = 0;
  virtual ZvStatus store_timer_create() = 0;
  virtual ZvStatus store_timer_start_daily() = 0;
  virtual ZvStatus scheduler_timer_create() = 0;
  virtual ZvStatus scheduler_timer_start(uint32_t milliseconds) = 0;
  virtual bool scheduler_timer_armed() = 0;
  // Negative on failure.
  virtual int send_to_phone(const uint8_t* data, uint32_t length) = 0;
  // 0 when the app was launched.
  virtual int launch_app(const uint8_t* uuid, uint32_t uuid_length, const char* name) = 0;

 protected:
  ~SwitchboardHost() = default;
};

class Switchboard {
 public:
  // The installed services context's, for the C entry points.
  static Switchboard& the();

  explicit Switchboard(SwitchboardHost& host);
  Switchboard(const Switchboard&) = delete;
  Switchboard& operator=(const Switchboard&) = delete;

  // Start-up: the scheduler's timer, the store, data access and the built-in endpoints.
  ZvStatus start();

  SwbRecordStore& store() { return m_store; }
  SwbDataAccess& data_access() { return m_data_access; }
  SwbRouter& router() { return m_router; }
  SwbScheduler& scheduler() { return m_scheduler; }
  SwbTtl& ttl() { return m_ttl; }
  SwbEndpoints& endpoints() { return m_endpoints; }

  // The data lock, for callers that need several calls to see one store.
  void lock() ACQUIRE(m_data) { m_data.lock(); }
  void unlock() RELEASE(m_data) { m_data.unlock(); }

 private:
  SwitchboardHost& m_host;
  SwbMutex m_data{"switchboard_data"};
  SwbRecordStore m_store{*this, m_host, m_data};
  SwbDataAccess m_data_access{*this, m_data};
  SwbRouter m_router{*this, m_host, m_data};
  SwbScheduler m_scheduler{*this, m_host, m_data};
  SwbTtl m_ttl{*this, m_host, m_data};
  SwbEndpoints m_endpoints{*this, m_host};
};

}  // namespace zv::services
