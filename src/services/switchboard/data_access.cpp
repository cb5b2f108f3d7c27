/*
 * Keeps an index from section id to the record, type, offset and size of a stored section, and
 * serves lookups and walks from it. Record-store changes arrive at data_access_handle_change(),
 * which parses one record or all of them into m_cache and commits the result. Lookups read the
 * cache under m_data; get_section_data() then opens the record in the store and hands out a
 * positioned file. Iterators remember the cache generation they began with, and a next call after
 * it has moved answers kzv_swb_cache_changed. The iterate and count functions are built on those
 * iterators and start again when that happens.
 */
#include "services/switchboard/data_access.h"

#include <cerrno>
#include <cstring>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "host/stubs/sim_stubs.h"
#include "services/switchboard/switchboard.h"

namespace zv::services {

namespace {

constexpr uint32_t assert_module = 84;
// Limits how often one iterate_records() or iterate_sections() call recreates its iterator after
// cache changes.
constexpr int max_restarts = 5;

// A rebuild parses every record and keeps the first failure to report.
struct RebuildContext {
  SwbDataAccess* self;
  ZvStatus first_failure;
};

}  // namespace

SwbDataAccess::SwbDataAccess(Switchboard& board, SwbMutex& data)
    : m_board(board), m_data(data) {
  SwbGuard guard(m_data);
  m_cache.init();
}

ZvStatus SwbDataAccess::data_access_init() {
  SwbGuard guard(m_data);
  m_cache.init();
  return kzv_ok;
}

// Adds a record's sections to the cache without committing them; the caller holds m_data and
// commits. The record is opened on behalf of client, whose reference is given back before
// returning.
ZvStatus SwbDataAccess::parse_record_into_cache(ZvSwbRecordId id, uint32_t client) {
  FILE* file = nullptr;
  uint32_t size = 0;
  ZvStatus status = m_board.store().open_record(id, &file, &size, client);
  if (status != kzv_ok) return status;
  Zv_DebugLog_Print(kzv_log_debug, "Parsing record '%u'", id);
  struct Parse {
    SectionCache* cache;
    ZvSwbRecordId id;
  } parse{&m_cache, id};
  pb_istream_t stream = swb::stream_from_file(file, size);
  // The callback answers false when the cache refuses a section, so a failed add ends up in the
  // same error path as a malformed record.
  const bool ok = swb::walk_sections(
      &stream,
      [](void* context, const swb::SectionInfo& section) {
        auto* p = static_cast<Parse*>(context);
        return p->cache->add(section.id, p->id, static_cast<uint16_t>(section.type),
                             section.offset, section.size) == kzv_ok;
      },
      &parse);
  if (!ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to parse record: [%s]", swb::stream_error(&stream));
    // Sections added before the failure are marked deleted again, so that a half-parsed record
    // does not stay in the index.
    static_cast<void>(m_cache.mark_record_deleted(id));
    status = kzv_error;
  }
  std::fclose(file);
  static_cast<void>(m_board.store().release_reference(id, client));
  return status;
}

ZvStatus SwbDataAccess::parse_record_callback(ZvSwbRecordId id, void* user_data, uint32_t client) {
  auto* rebuild = static_cast<RebuildContext*>(user_data);
  SwbDataAccess& self = *rebuild->self;
  // data_access_handle_change() already holds this mutex when the store calls back during a
  // rebuild, so the mutex has to allow the same thread to take it again.
  SwbGuard guard(self.m_data);
  const ZvStatus status = self.parse_record_into_cache(id, client);
  // One record that cannot be indexed must not hide the records after it.
  if (status != kzv_ok && rebuild->first_failure == kzv_ok) rebuild->first_failure = status;
  return kzv_ok;
}

ZvStatus SwbDataAccess::data_access_handle_change(uint32_t type, ZvSwbRecordId id) {
  // Change types up to kzv_swb_change_updated need a record id and a scan must come without one. A
  // deletion may have either: an id removes that record, and 0 rebuilds the whole index.
  if (type > kzv_swb_change_scanned || (type == kzv_swb_change_scanned && id != 0) ||
      (type <= kzv_swb_change_updated && id == 0)) {
    return kzv_invalid_param;
  }
  ZvStatus status = kzv_ok;
  {
    SwbGuard guard(m_data);
    if (type == kzv_swb_change_deleted && id != 0) {
      status = m_cache.mark_record_deleted(id);
      if (status == kzv_ok) m_cache.commit();
    } else if (type == kzv_swb_change_deleted || type == kzv_swb_change_scanned) {
      // A rebuild begins by committing an empty cache, so nothing of the old index remains for
      // records the store no longer has.
      m_cache.reset();
      m_cache.commit();
      RebuildContext rebuild{this, kzv_ok};
      status = m_board.store().for_each_record(&parse_record_callback, &rebuild,
                                               kzv_swb_client_recordstore);
      // The walk's own failure takes precedence; otherwise the first record that failed to parse
      // gives the status, although the records after it were still indexed.
      if (status == kzv_ok) status = rebuild.first_failure;
      m_cache.commit();
    } else {
      // The record's old sections go before it is parsed again, or an update would leave stale
      // offsets beside the new ones. If marking fails, only this commit is skipped and the parse
      // still runs.
      if (m_cache.mark_record_deleted(id) == kzv_ok) m_cache.commit();
      status = parse_record_into_cache(id, kzv_swb_client_recordstore);
      m_cache.commit();
    }
  }
  // A failed index update is logged with its status, change type and record id, after m_data has
  // been let go. The caller still gets kzv_ok; only bad arguments are refused.
  if (status != kzv_ok) {
    const uint32_t data[3] = {static_cast<uint32_t>(status), type, id};
    ASSERT_LogData(assert_module, 0, __FILE__, __LINE__,
                   "Zv_Switchboard_DataAccess_HandleRecordStoreChange", "false", data, sizeof data);
  }
  return kzv_ok;
}

// On success the file stands at the section's first byte, and the caller must close it and release
// the store reference held for client. The outputs are written only on success.
ZvStatus SwbDataAccess::get_section_data(ZvSwbSectionId section, ZvSwbRecordId* out_record,
                                       FILE** out_file, uint32_t* out_size, uint32_t client) {
  if (out_record == nullptr || out_file == nullptr || out_size == nullptr) {
    return kzv_invalid_param;
  }
  SwbGuard guard(m_data);
  const ZvSwbSectionCacheEntry* entry = m_cache.find(section);
  if (entry == nullptr) return kzv_index_out_of_range;
  // The entry's fields are copied out first, so nothing depends on the cache slot once the store
  // has been called.
  const ZvSwbRecordId record = entry->record_id;
  const uint32_t offset = entry->offset;
  const uint32_t size = entry->size;
  FILE* file = nullptr;
  uint32_t file_size = 0;
  // A record that cannot be opened is reported in the same way as a section that is not in the
  // index.
  if (m_board.store().open_record(record, &file, &file_size, client) != kzv_ok)
    return kzv_index_out_of_range;
  const long before = std::ftell(file);
  // The section must end within its record: with offset 80 and size 30 in a record of 100 bytes,
  // 110 exceeds 100 and the call fails. On this path the file and the reference are given back
  // here.
  if (file_size < offset + size || std::fseek(file, offset, SEEK_SET) != 0) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Failed to seek to section '%lu' within record '%lu': %lu %lu %u %u",
                      static_cast<unsigned long>(section), static_cast<unsigned long>(record),
                      static_cast<unsigned long>(before), static_cast<unsigned long>(file_size),
                      offset, size);
    std::fclose(file);
    static_cast<void>(m_board.store().release_reference(record, client));
    return kzv_index_out_of_range;
  }
  *out_record = record;
  *out_file = file;
  *out_size = size;
  return kzv_ok;
}

ZvStatus SwbDataAccess::get_section_type(ZvSwbSectionId section, uint32_t* out_type) {
  if (out_type == nullptr) return kzv_invalid_param;
  SwbGuard guard(m_data);
  const ZvSwbSectionCacheEntry* entry = m_cache.find(section);
  if (entry == nullptr) return kzv_index_out_of_range;
  *out_type = entry->type;
  return kzv_ok;
}

ZvStatus SwbDataAccess::get_section_record_id(ZvSwbSectionId section, ZvSwbRecordId* out_record) {
  if (out_record == nullptr) return kzv_invalid_param;
  SwbGuard guard(m_data);
  const ZvSwbSectionCacheEntry* entry = m_cache.find(section);
  if (entry == nullptr) return kzv_index_out_of_range;
  *out_record = entry->record_id;
  return kzv_ok;
}

ZvStatus SwbDataAccess::record_iterator_create(ZvSwbRecordIterator* iterator,
                                               uint32_t type_filter) {
  if (iterator == nullptr) return kzv_invalid_param;
  // The magic marks an iterator in use, so the caller must pass a zeroed or destroyed one;
  // creating over a live iterator answers kzv_busy.
  if (iterator->magic == kzv_swb_record_iterator_magic) return kzv_busy;
  SwbGuard guard(m_data);
  *iterator = ZvSwbRecordIterator{kzv_swb_record_iterator_magic, m_cache.generation(),
                                  type_filter, SectionCache::start};
  return kzv_ok;
}

ZvStatus SwbDataAccess::record_iterator_next(ZvSwbRecordIterator* iterator,
                                           ZvSwbRecordId* out_record) {
  if (iterator == nullptr || out_record == nullptr) return kzv_invalid_param;
  if (iterator->magic != kzv_swb_record_iterator_magic) return kzv_swb_not_started;
  SwbGuard guard(m_data);
  // The saved position has meaning only within the generation it was taken from, so a changed
  // cache ends the walk here.
  if (iterator->generation != m_cache.generation()) return kzv_swb_cache_changed;
  for (;;) {
    const ZvSwbRecordId record = m_cache.next_record(iterator->position);
    if (record == 0) {
      *out_record = 0;
      return kzv_swb_end;
    }
    // A type filter of 0 accepts any record; otherwise records without a section of that type are
    // passed over.
    if (iterator->type_filter == 0 || m_cache.record_has_type(record, iterator->type_filter)) {
      *out_record = record;
      return kzv_ok;
    }
  }
}

// Clearing the magic lets the iterator be created again. No lock is needed, as only the caller's
// own structure is touched.
ZvStatus SwbDataAccess::record_iterator_destroy(ZvSwbRecordIterator* iterator) {
  if (iterator == nullptr) return kzv_invalid_param;
  if (iterator->magic != kzv_swb_record_iterator_magic) return kzv_swb_not_started;
  *iterator = ZvSwbRecordIterator{};
  return kzv_ok;
}

ZvStatus SwbDataAccess::section_iterator_create(ZvSwbSectionIterator* iterator,
                                                ZvSwbRecordId record, uint32_t class_filter,
                                                uint32_t type_filter) {
  // The class filter is 0 for no filter, or 1 or 2, and it excludes a type filter: class 1
  // together with type 5 is refused.
  if (iterator == nullptr || class_filter > 2 || (class_filter != 0 && type_filter != 0)) {
    return kzv_invalid_param;
  }
  if (iterator->magic == kzv_swb_section_iterator_magic) return kzv_busy;
  SwbGuard guard(m_data);
  if (record != 0) {
    // This probe uses a position of its own, so the iterator still begins at the start. A record
    // with no indexed section is refused here, which count_sections() turns into a count of 0.
    uint16_t position = SectionCache::start;
    if (m_cache.next_of_record(record, position) == nullptr) return kzv_index_out_of_range;
  }
  *iterator = ZvSwbSectionIterator{kzv_swb_section_iterator_magic, m_cache.generation(), record,
                                   class_filter, type_filter, SectionCache::start};
  return kzv_ok;
}

ZvStatus SwbDataAccess::section_iterator_next(ZvSwbSectionIterator* iterator,
                                            ZvSwbSectionId* out_section,
                                            ZvSwbRecordId* out_record) {
  if (iterator == nullptr || out_section == nullptr) return kzv_invalid_param;
  if (iterator->magic != kzv_swb_section_iterator_magic) return kzv_swb_not_started;
  SwbGuard guard(m_data);
  if (iterator->generation != m_cache.generation()) return kzv_swb_cache_changed;
  for (;;) {
    // Both calls take the iterator's position and move it on, so the continue statements below go
    // to the next entry instead of testing the same one again.
    const ZvSwbSectionCacheEntry* entry =
        iterator->record_filter != 0
            ? m_cache.next_of_record(iterator->record_filter, iterator->position)
            : m_cache.next(iterator->position);
    if (entry == nullptr) {
      *out_section = 0;
      if (out_record != nullptr) *out_record = 0;
      return kzv_swb_end;
    }
    if (iterator->class_filter != 0 && swb::section_class(entry->type) != iterator->class_filter) {
      continue;
    }
    if (iterator->type_filter != 0 && entry->type != iterator->type_filter) continue;
    *out_section = entry->section_id;
    if (out_record != nullptr) *out_record = entry->record_id;
    return kzv_ok;
  }
}

ZvStatus SwbDataAccess::section_iterator_destroy(ZvSwbSectionIterator* iterator) {
  if (iterator == nullptr) return kzv_invalid_param;
  if (iterator->magic != kzv_swb_section_iterator_magic) return kzv_swb_not_started;
  *iterator = ZvSwbSectionIterator{};
  return kzv_ok;
}

void SwbDataAccess::dump_section_cache() {
  SwbGuard guard(m_data);
  Zv_DebugLog_Print(kzv_log_always, "Section Cache: count: %u, count_uncommitted: %u",
                    m_cache.count(), m_cache.total());
  // Goes through the slots directly, not through an iterator, so that entries marked deleted are
  // shown too; a record id of 0 means the slot is empty.
  for (uint16_t i = 0; i < SectionCache::capacity; ++i) {
    const ZvSwbSectionCacheEntry& entry = m_cache.slot(i);
    if (entry.record_id == 0) continue;
    Zv_DebugLog_Print(kzv_log_always, "Record_id: %u, section_id: 0x%08X, index: %d %s",
                      entry.record_id, entry.section_id, i, entry.deleted ? "(deleted)" : "");
  }
}

// Calls function for each record that passes the filter and stops at the first status other than
// kzv_ok, which it returns. m_data is held only inside each iterator call, not while function
// runs, so the cache may change between steps. A restart begins from the first record, so function
// must cope with seeing a record twice.
ZvStatus SwbDataAccess::iterate_records(RecordVisitFn function, uint32_t type_filter,
                                      void* user_data) {
  ZvSwbRecordIterator iterator{};
  ZvStatus status = record_iterator_create(&iterator, type_filter);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Util cannot create record iterator, status = %d", status);
    return status;
  }
  int restarts = 0;
  for (;;) {
    ZvSwbRecordId record = 0;
    status = record_iterator_next(&iterator, &record);
    if (status == kzv_swb_end) {
      status = kzv_ok;
      break;
    }
    if (status == kzv_swb_cache_changed) {
      static_cast<void>(record_iterator_destroy(&iterator));
      // The counter covers the whole walk and is not reset by progress: it compares as 0 to 4 for
      // the first five changes, which restart, and as 5 for the sixth, which gives up.
      if (restarts++ == max_restarts) {
        Zv_DebugLog_Print(kzv_log_debug, "Max retry reached, stop recreating record iterator");
        return kzv_swb_cache_changed;
      }
      status = record_iterator_create(&iterator, type_filter);
      if (status != kzv_ok) {
        Zv_DebugLog_Print(kzv_log_error, "Util cannot recreate record iterator, status = %d",
                          status);
        return status;
      }
      continue;
    }
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Util cannot iterate to next record, status = %d", status);
      break;
    }
    status = function(user_data, record);
    if (status != kzv_ok) break;
  }
  static_cast<void>(record_iterator_destroy(&iterator));
  return status;
}

// Walks sections with the same restart scheme as iterate_records(), so function may see a section
// again after a cache change. A record of 0 covers all records.
ZvStatus SwbDataAccess::iterate_sections(SectionFn function, ZvSwbRecordId record,
                                       uint32_t class_filter, uint32_t type_filter,
                                       void* user_data) {
  ZvSwbSectionIterator iterator{};
  ZvStatus status = section_iterator_create(&iterator, record, class_filter, type_filter);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Util cannot create section iterator, status = %d", status);
    return status;
  }
  int restarts = 0;
  for (;;) {
    ZvSwbSectionId section = 0;
    ZvSwbRecordId owner = 0;
    status = section_iterator_next(&iterator, &section, &owner);
    if (status == kzv_swb_end) {
      status = kzv_ok;
      break;
    }
    if (status == kzv_swb_cache_changed) {
      static_cast<void>(section_iterator_destroy(&iterator));
      if (restarts++ == max_restarts) {
        Zv_DebugLog_Print(kzv_log_debug, "Max retry reached, stop recreating section iterator");
        return kzv_swb_cache_changed;
      }
      // If the change removed the requested record, creation fails with kzv_index_out_of_range and
      // the walk ends with that status.
      status = section_iterator_create(&iterator, record, class_filter, type_filter);
      if (status != kzv_ok) {
        Zv_DebugLog_Print(kzv_log_error, "Util cannot recreate section iterator, status = %d",
                          status);
        return status;
      }
      continue;
    }
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Util cannot iterate to next section, status = %d", status);
      break;
    }
    // With a record filter, a section that belongs to another record stops the walk before
    // function sees it.
    if (record != 0 && owner != record) {
      status = kzv_error;
      break;
    }
    status = function(user_data, owner, section);
    if (status != kzv_ok) break;
  }
  static_cast<void>(section_iterator_destroy(&iterator));
  return status;
}

// Counts in one pass over a single cache generation. A change midway discards the partial count
// and starts from 0, and out_count is written only when a pass reaches the end.
ZvStatus SwbDataAccess::count_sections(ZvSwbRecordId record, uint32_t* out_count) {
  if (out_count == nullptr) return kzv_invalid_param;
  for (;;) {
    uint32_t count = 0;
    ZvSwbSectionIterator iterator{};
    ZvStatus status = section_iterator_create(&iterator, record, 0, 0);
    // A record without sections is a valid record with nothing to index.
    if (status == kzv_index_out_of_range) {
      *out_count = 0;
      return kzv_ok;
    }
    if (status != kzv_ok) return status;
    ZvSwbSectionId section = 0;
    while ((status = section_iterator_next(&iterator, &section, nullptr)) == kzv_ok) ++count;
    static_cast<void>(section_iterator_destroy(&iterator));
    if (status == kzv_swb_end) {
      *out_count = count;
      return kzv_ok;
    }
    if (status != kzv_swb_cache_changed) return status;
  }
}

// Notes where an event set lies, so that its events can be dispatched later without keeping the
// stream. dispatch_event_set() seeks to the saved offset from the start of the record's file, so
// the stream position must count from there too.
uint32_t SwbDataAccess::save_event_set_ref(const pb_istream_t* stream, uint16_t field_number,
                                         ZvSwbEventSetRef* out) {
  const auto size = static_cast<uint32_t>(stream->bytes_left);
  *out = ZvSwbEventSetRef{static_cast<uint32_t>(swb::stream_position(stream)),
                          static_cast<uint16_t>(size), field_number};
  return size;
}

ZvStatus SwbDataAccess::dispatch_event_set(ZvSwbRecordId record, const ZvSwbEventSetRef* ref) {
  Zv_DebugLog_Print(kzv_log_debug, "Dispatching events for record %lu",
                    static_cast<unsigned long>(record));
  if (ref == nullptr) return kzv_invalid_param;
  // An empty set counts as success and returns before the record is opened.
  if (ref->size == 0) {
    Zv_DebugLog_Print(kzv_log_info, "No events to dispatch");
    return kzv_ok;
  }
  FILE* file = nullptr;
  uint32_t size = 0;
  // The cache is not consulted here, so m_data is not taken; the store reference belongs to the
  // util client and lasts until the end of this call.
  ZvStatus status = m_board.store().open_record(record, &file, &size, kzv_swb_client_util);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to get record %lu for event dispatching, err:%d",
                      static_cast<unsigned long>(record), status);
    return kzv_index_out_of_range;
  }
  if (std::fseek(file, ref->offset, SEEK_SET) != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to seek to event offset %lu within record %lu, err:%d",
                      static_cast<unsigned long>(ref->offset), static_cast<unsigned long>(record),
                      errno);
    status = kzv_index_out_of_range;
  } else {
    // The stream is limited to the set's own size, so decoding ends where the set ends and not at
    // the end of the record.
    pb_istream_t stream = swb::stream_from_file(file, ref->size);
    status = swb::dispatch_event_set(&stream, ref->field_number, record, m_board.router(),
                                     ref->offset, ref->size);
  }
  // A failed seek and a finished dispatch both come through here, so the file is closed and the
  // reference returned either way.
  std::fclose(file);
  static_cast<void>(m_board.store().release_reference(record, kzv_swb_client_util));
  return status;
}

}  // namespace zv::services
