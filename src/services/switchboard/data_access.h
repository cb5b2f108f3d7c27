#pragma once
// Data access: the section cache kept in step with the record store, lookups by section, the
// iterators that notice a changed cache, and the walkers that start over when it changes. The
// cache is guarded by the switchboard's data lock, which every call takes.

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "services/switchboard/section_cache.h"
#include "services/switchboard/swb_codec.h"
#include "services/switchboard/swb_lock.h"
#include "services/switchboard/swb_types.h"

namespace zv::services {

class Switchboard;

class SwbDataAccess {
 public:
  using SectionFn = ZvStatus (*)(void* user_data, ZvSwbRecordId record_id,
                                 ZvSwbSectionId section_id);
  using RecordVisitFn = ZvStatus (*)(void* user_data, ZvSwbRecordId record_id);

  // `board` for the record store and the router; `data` is its data lock.
  SwbDataAccess(Switchboard& board, SwbMutex& data);
  SwbDataAccess(const SwbDataAccess&) = delete;
  SwbDataAccess& operator=(const SwbDataAccess&) = delete;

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

  // Walkers over the cache that start over when it changes.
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

  // For tests and dumps.
  const SectionCache& section_cache() const NO_THREAD_SAFETY_ANALYSIS { return m_cache; }

 private:
  ZvStatus parse_record_into_cache(ZvSwbRecordId id, uint32_t client) REQUIRES(m_data);
  static ZvStatus parse_record_callback(ZvSwbRecordId id, void* user_data, uint32_t client);

  Switchboard& m_board;
  SwbMutex& m_data;
  SectionCache m_cache GUARDED_BY(m_data);
};

}  // namespace zv::services
