#pragma once
// The section cache: every section of every stored record in a fixed table sorted by section
// id, with a second index sorted by record id. Entries are appended uncommitted and become
// searchable at the next commit, which also drops the deleted ones. The switchboard's data
// lock guards it; the cache itself takes no lock.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "services/switchboard/swb_types.h"

struct [[gnu::packed]] ZvSwbSectionCacheEntry {
  uint32_t section_id;
  uint32_t record_id;  // 0: never used
  uint16_t type;
  uint32_t offset : 11;
  uint32_t size : 11;
  uint32_t deleted : 1;
  uint32_t spare : 1;
};
static_assert(sizeof(ZvSwbSectionCacheEntry) == 13);

namespace zv::services {

class SectionCache {
 public:
  static constexpr uint16_t capacity = 900;
  static constexpr uint32_t max_offset = 2000;
  static constexpr uint16_t start = 0xFFFF;  // the position before the first step

  // Clears every entry; generation 1000.
  void init();
  // Committed and total count 0.
  void reset();
  // 0; 1 offset or size above 2,000; 2 full; 17 a live entry has the section id.
  ZvStatus add(ZvSwbSectionId section_id, ZvSwbRecordId record_id, uint16_t type,
               uint32_t offset, uint32_t size);
  // 0; 14 when no live entry of the record was found.
  ZvStatus mark_record_deleted(ZvSwbRecordId record_id);
  void commit();

  const ZvSwbSectionCacheEntry* find(ZvSwbSectionId section_id) const;
  const ZvSwbSectionCacheEntry* next_of_record(ZvSwbRecordId record_id, uint16_t& position) const;
  const ZvSwbSectionCacheEntry* next(uint16_t& position) const;
  ZvSwbRecordId next_record(uint16_t& position) const;
  bool record_has_type(ZvSwbRecordId record_id, uint32_t type) const;

  uint32_t generation() const { return m_generation; }
  uint16_t count() const { return m_committed; }
  uint16_t total() const { return m_total; }
  const ZvSwbSectionCacheEntry& slot(uint16_t index) const { return m_entries[index]; }

 private:
  // The first committed entry of the record in the record index, or m_committed.
  uint16_t first_of_record(ZvSwbRecordId record_id) const;

  std::array<ZvSwbSectionCacheEntry, capacity> m_entries{};
  std::array<uint16_t, capacity> m_record_index{};
  uint16_t m_committed = 0;
  uint16_t m_total = 0;
  uint32_t m_generation = 1000;
};

}  // namespace zv::services
