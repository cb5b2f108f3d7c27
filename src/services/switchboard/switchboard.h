#pragma once
// The switchboard: records from the phone kept as files, validated, indexed by section, and
// turned into events for endpoints at their moments (on arrival, on a schedule, on request).
//
// One object holds it all: the record store with its reference counts, the section cache and
// data access over it, the router's endpoint table, the scheduler and the TTL policy, and the
// built-in endpoints. Locks: "switchboard_data" (recursive) guards the record files, the
// reference counts and the cache; "SwitchboardRouter" guards the endpoint table and is only
// ever taken inside "switchboard_data" or alone. Store jobs, the timers' expiries and endpoint
// messages arrive on the service thread; saves, deletes and lookups run on the callers'.
//
// The data lock stays held while a record operation logs, opens files and tells the other
// parts of a change, because those steps must see one consistent store; nothing outside the
// switchboard is called back under it, and the only messages sent under it are posts to
// queues, which never block.

#include <array>
#include <type_traits>
#include <cstdint>
#include <cstdio>

#include "base/vos/sync.h"
#include "base/vos/thread_annotations.h"
#include "services/switchboard/section_cache.h"
#include "services/switchboard/swb_codec.h"
#include "services/switchboard/swb_types.h"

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

class CAPABILITY("mutex") SwbMutex {
 public:
  explicit SwbMutex(const char* name);
  SwbMutex(const SwbMutex&) = delete;
  SwbMutex& operator=(const SwbMutex&) = delete;
  void lock() ACQUIRE();
  void unlock() RELEASE();

 private:
  ZvVosMutex m_mutex{};
};

class [[nodiscard]] SCOPED_CAPABILITY SwbGuard {
 public:
  explicit SwbGuard(SwbMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~SwbGuard() RELEASE() { m_mutex.unlock(); }
  SwbGuard(const SwbGuard&) = delete;
  SwbGuard& operator=(const SwbGuard&) = delete;

 private:
  SwbMutex& m_mutex;
};

class Switchboard final : public swb::EventSink {
 public:
  // The installed services context's, for the C entry points.
  static Switchboard& the();

  using RecordFn = ZvStatus (*)(ZvSwbRecordId record_id, void* user_data, uint32_t client);
  using SectionFn = ZvStatus (*)(void* user_data, ZvSwbRecordId record_id,
                                 ZvSwbSectionId section_id);

  explicit Switchboard(SwitchboardHost& host);
  Switchboard(const Switchboard&) = delete;
  Switchboard& operator=(const Switchboard&) = delete;

  // Start-up: the scheduler's timer, the store, data access and the built-in endpoints.
  ZvStatus start();

  // --- record store ---
  ZvStatus store_init();
  ZvStatus create_record(ZvSwbRecordId id);
  ZvStatus append_record(ZvSwbRecordId id, const void* bytes, uint32_t length);
  ZvStatus save_record(ZvSwbRecordId id, uint32_t client);
  ZvStatus write_record(ZvSwbRecordId id, const void* bytes, uint32_t length, uint32_t client);
  ZvStatus delete_record(ZvSwbRecordId id, uint32_t client);
  ZvStatus delete_records(const ZvSwbRecordId* ids, uint32_t count, uint32_t client);
  ZvStatus for_each_record(RecordFn function, void* user_data, uint32_t client);
  ZvStatus open_record(ZvSwbRecordId id, FILE** out_file, uint32_t* out_size, uint32_t client);
  ZvStatus get_record_time(ZvSwbRecordId id, uint32_t* out_seconds);
  ZvStatus touch_record(ZvSwbRecordId id);
  ZvStatus take_reference(ZvSwbRecordId id, uint32_t client);
  ZvStatus release_reference(ZvSwbRecordId id, uint32_t client);
  ZvStatus get_ref_count(ZvSwbRecordId id, int32_t* out_count);
  ZvStatus request_cleanup();
  // Service-thread entry for 13/95, 95/100 and 95/101.
  void handle_store_message(uint16_t type, uint16_t subtype);
  void dump_ref_counts();
  void lock() ACQUIRE(m_data) { m_data.lock(); }
  void unlock() RELEASE(m_data) { m_data.unlock(); }

  // --- data access ---
  ZvStatus data_access_init();
  ZvStatus data_access_handle_change(uint32_t type, ZvSwbRecordId id);
  ZvStatus get_section_data(ZvSwbSectionId section, ZvSwbRecordId* out_record, FILE** out_file,
                            uint32_t* out_size, uint32_t client);
  ZvStatus get_section_type(ZvSwbSectionId section, uint32_t* out_type);
  ZvStatus get_section_record_id(ZvSwbSectionId section, ZvSwbRecordId* out_record);
  ZvStatus record_iterator_create(ZvSwbRecordIterator* iterator, uint32_t type_filter);
  ZvStatus record_iterator_next(ZvSwbRecordIterator* iterator, ZvSwbRecordId* out_record);
  ZvStatus record_iterator_destroy(ZvSwbRecordIterator* iterator);
  ZvStatus section_iterator_create(ZvSwbSectionIterator* iterator, ZvSwbRecordId record,
                                   uint32_t class_filter, uint32_t type_filter);
  ZvStatus section_iterator_next(ZvSwbSectionIterator* iterator, ZvSwbSectionId* out_section,
                                 ZvSwbRecordId* out_record);
  ZvStatus section_iterator_destroy(ZvSwbSectionIterator* iterator);
  void dump_section_cache();

  // --- walkers over the cache that start over when it changes ---
  using RecordVisitFn = ZvStatus (*)(void* user_data, ZvSwbRecordId record_id);
  ZvStatus iterate_records(RecordVisitFn function, uint32_t type_filter, void* user_data);
  ZvStatus iterate_sections(SectionFn function, ZvSwbRecordId record, uint32_t class_filter,
                            uint32_t type_filter, void* user_data);
  // iterate_sections with a callable of (record, section) in place of the function and its
  // user data.
  template <typename F>
  ZvStatus for_each_section(ZvSwbRecordId record, uint32_t type, F&& visit) {
    return iterate_sections(
        [](void* user_data, ZvSwbRecordId owner, ZvSwbSectionId section) {
          return (*static_cast<std::remove_reference_t<F>*>(user_data))(owner, section);
        },
        record, 0, type, &visit);
  }
  ZvStatus count_sections(ZvSwbRecordId record, uint32_t* out_count);
  ZvStatus dispatch_event_set(ZvSwbRecordId record, const ZvSwbEventSetRef* ref);
  // The payload's byte count.
  static uint32_t save_event_set_ref(const pb_istream_t* stream, uint16_t field_number,
                                     ZvSwbEventSetRef* out);

  // --- router ---
  ZvStatus router_init();
  ZvStatus register_endpoint(ZvSwbEndpointEvent event, int32_t queue, uint32_t change_mask);
  ZvStatus unregister_endpoint(ZvSwbEndpointEvent event);
  ZvStatus dispatch_event(ZvSwbRecordId record_id, ZvSwbEndpointEvent event_id,
                          uint32_t context) override;
  ZvStatus router_handle_change(uint32_t type, ZvSwbRecordId id);
  ZvStatus router_shutdown();
  // The channel of the endpoint registered for an event, 0 when there is none.
  int32_t endpoint_channel(ZvSwbEndpointEvent event);

  // --- scheduler ---
  ZvStatus scheduler_init();
  ZvStatus scheduler_handle_change(uint32_t type, ZvSwbRecordId id);
  void scheduler_handle_timer();

  // --- TTL policy ---
  ZvStatus ttl_remove_expired(bool* out_removed);
  ZvStatus ttl_evict_oldest();

  // --- endpoints ---
  ZvStatus register_endpoints();
  void handle_endpoint_msg(uint16_t type, uint16_t subtype, uint32_t value, const void* payload,
                           uint32_t length);
  ZvStatus send_device_generated_response(ZvSwbSectionId section, const char* text,
                                          uint32_t length);

  // For tests and dumps.
  const SectionCache& section_cache() const NO_THREAD_SAFETY_ANALYSIS { return m_cache; }
  uint64_t last_dispatch_ms() const { return m_last_dispatch_ms; }

  // The largest single timer interval; later schedules arm it at this and re-arm on expiry.
  static constexpr uint32_t max_timer_ms = 0x7FFF'FFFF;

 private:
  struct RefSlot {
    ZvSwbRecordId record_id = 0;
    int32_t count = 0;
  };
  struct Endpoint {
    ZvSwbEndpointEvent event_id = 0;
    int32_t queue = 0;
    int32_t channel = 0;
    uint32_t change_mask = 0;
    bool in_use = false;
  };

  // Record store internals (callers hold m_data).
  RefSlot* find_slot(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus refcount_create(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus validate_record_file(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus mark_delete_pending(ZvSwbRecordId id) REQUIRES(m_data);
  void remove_record(ZvSwbRecordId id, uint32_t client) REQUIRES(m_data);
  bool is_delete_pending(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus cleanup_recordstore() REQUIRES(m_data);
  void handle_recordstore_change(uint32_t type, ZvSwbRecordId id);
  void scan_store();
  ZvStatus delete_records_locked(const ZvSwbRecordId* ids, uint32_t count, uint32_t client)
      REQUIRES(m_data);

  // Data access internals.
  ZvStatus parse_record_into_cache(ZvSwbRecordId id, uint32_t client) REQUIRES(m_data);
  static ZvStatus parse_record_callback(ZvSwbRecordId id, void* user_data, uint32_t client);

  // Scheduler internals.
  ZvStatus read_scheduler_config(ZvSwbSectionId section, swb::SchedulerConfig* out);
  ZvStatus trigger_time(ZvSwbRecordId record, const swb::SchedulerConfig& config,
                        bool* out_has, uint64_t* out_ms);
  ZvStatus dispatch_section_events(ZvSwbSectionId section);
  ZvStatus rearm_timer();

  // TTL internals.
  ZvStatus read_ttl(ZvSwbSectionId section, swb::TtlConfig* out);

  // Endpoint handlers.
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

  static void endpoint_channel_released(void* user_data);

  SwitchboardHost& m_host;
  SwbMutex m_data{"switchboard_data"};
  SwbMutex m_router_lock{"SwitchboardRouter"};
  std::array<RefSlot, kzv_swb_max_records> m_slots GUARDED_BY(m_data){};
  SectionCache m_cache GUARDED_BY(m_data);
  std::array<Endpoint, kzv_swb_max_endpoints> m_endpoints GUARDED_BY(m_router_lock){};
  // Written on the service thread only (timer expiry and start-up).
  uint64_t m_last_dispatch_ms = 0;
  // Each endpoint slot's release callback finds its switchboard and index through this.
  struct ReleaseContext {
    Switchboard* owner;
    uint32_t index;
  };
  std::array<ReleaseContext, kzv_swb_max_endpoints> m_release_contexts{};
};

}  // namespace zv::services
