#pragma once
// The record store: one file per record, reference counts for the readers, delete-pending
// markers for records deleted while referenced, and the scans that clean the folder. Its
// files and counts are guarded by the switchboard's data lock, which every call takes.

#include <array>
#include <cstdint>
#include <cstdio>

#include "services/switchboard/swb_lock.h"
#include "services/switchboard/swb_types.h"

namespace zv::services {

class Switchboard;
class SwitchboardHost;

class SwbRecordStore {
 public:
  using RecordFn = ZvStatus (*)(ZvSwbRecordId record_id, void* user_data, uint32_t client);

  // `board` for the parts a change is told to; `data` is its data lock.
  SwbRecordStore(Switchboard& board, SwitchboardHost& host, SwbMutex& data)
      : m_board(board), m_host(host), m_data(data) {}
  SwbRecordStore(const SwbRecordStore&) = delete;
  SwbRecordStore& operator=(const SwbRecordStore&) = delete;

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

 private:
  struct RefSlot {
    ZvSwbRecordId record_id = 0;
    int32_t count = 0;
  };

  // Callers hold m_data.
  RefSlot* find_slot(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus refcount_create(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus validate_record_file(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus mark_delete_pending(ZvSwbRecordId id) REQUIRES(m_data);
  void remove_record(ZvSwbRecordId id, uint32_t client) REQUIRES(m_data);
  bool is_delete_pending(ZvSwbRecordId id) REQUIRES(m_data);
  ZvStatus cleanup_recordstore() REQUIRES(m_data);
  // Tells data access, the scheduler and the router, in that order.
  void handle_recordstore_change(uint32_t type, ZvSwbRecordId id);
  void scan_store();
  ZvStatus delete_records_locked(const ZvSwbRecordId* ids, uint32_t count, uint32_t client)
      REQUIRES(m_data);

  Switchboard& m_board;
  SwitchboardHost& m_host;
  SwbMutex& m_data;
  std::array<RefSlot, kzv_swb_max_records> m_slots GUARDED_BY(m_data){};
};

}  // namespace zv::services
