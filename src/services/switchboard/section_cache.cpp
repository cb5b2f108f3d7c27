/*
 * Keeps one array in two parts: a committed front sorted by section id, and an unsorted tail that
 * add fills. Lookups and stepping see the front alone, by binary search or through an index
 * ordered by record id. commit merges the tail, trims deleted entries and rebuilds that index, so
 * it must follow a batch of adds or deletions.
 */
#include "services/switchboard/section_cache.h"

#include <algorithm>

namespace zv::services {

void SectionCache::init() {
  m_entries = {};
  m_record_index = {};
  m_committed = 0;
  m_total = 0;
  m_generation = 1000;
}

void SectionCache::reset() {
  // Entries are left as they are; with both counts at 0 nothing reads them before add overwrites
  // them.
  m_committed = 0;
  m_total = 0;
}

ZvStatus SectionCache::add(ZvSwbSectionId section_id, ZvSwbRecordId record_id, uint16_t type,
                           uint32_t offset, uint32_t size) {
  if (offset > max_offset || size > max_offset) return kzv_invalid_param;
  if (m_total >= capacity) return kzv_no_mem;
  if (const ZvSwbSectionCacheEntry* found = find(section_id); found != nullptr) return kzv_busy;
  // find covers the committed front alone, so the uncommitted tail is searched one by one. A
  // deleted entry does not block its id, which lets a record be replaced before the next commit.
  for (uint16_t i = m_committed; i < m_total; ++i) {
    if (m_entries[i].section_id == section_id && m_entries[i].deleted == 0) return kzv_busy;
  }
  ZvSwbSectionCacheEntry& entry = m_entries[m_total++];
  entry.section_id = section_id;
  entry.record_id = record_id;
  entry.type = type;
  // The fields are 11 bits wide and hold up to 2,047, so values that passed the 2,000 limit lose
  // nothing to the mask.
  entry.offset = offset & 0x7FF;
  entry.size = size & 0x7FF;
  entry.deleted = 0;
  entry.spare = 0;
  return kzv_ok;
}

ZvStatus SectionCache::mark_record_deleted(ZvSwbRecordId record_id) {
  bool found = false;
  for (uint16_t i = 0; i < m_total; ++i) {
    if (m_entries[i].record_id == record_id && m_entries[i].deleted == 0) {
      // Marking leaves the entry in its place, which keeps the front sorted for the binary search
      // in find.
      m_entries[i].deleted = 1;
      found = true;
    }
  }
  return found ? kzv_ok : kzv_index_out_of_range;
}

void SectionCache::commit() {
  // Live entries sort before deleted ones, so the deleted can be cut off the end: live 7, deleted
  // 3 and live 5 become 5, 7, 3, and the total drops to 2.
  std::sort(m_entries.begin(), m_entries.begin() + m_total,
            [](const ZvSwbSectionCacheEntry& a, const ZvSwbSectionCacheEntry& b) {
              if (a.deleted != b.deleted) return a.deleted < b.deleted;
              return a.section_id < b.section_id;
            });
  while (m_total > 0 && m_entries[m_total - 1].deleted != 0) --m_total;
  m_committed = m_total;
  for (uint16_t i = 0; i < m_committed; ++i) m_record_index[i] = i;
  // The index starts in section id order, and the stable sort keeps that order within each record.
  std::stable_sort(m_record_index.begin(), m_record_index.begin() + m_committed,
                   [this](uint16_t a, uint16_t b) {
                     return m_entries[a].record_id < m_entries[b].record_id;
                   });
  // Positions and entry pointers obtained before this commit may now refer to other entries.
  ++m_generation;
}

const ZvSwbSectionCacheEntry* SectionCache::find(ZvSwbSectionId section_id) const {
  const auto* begin = m_entries.begin();
  const auto* end = begin + m_committed;
  const auto* it = std::lower_bound(begin, end, section_id,
                                    [](const ZvSwbSectionCacheEntry& e, ZvSwbSectionId id) {
                                      return e.section_id < id;
                                    });
  if (it == end || it->section_id != section_id || it->deleted != 0) return nullptr;
  return &*it;
}

// For a record that is absent this gives the place where it would stand, so next_of_record
// compares the id before it returns an entry.
uint16_t SectionCache::first_of_record(ZvSwbRecordId record_id) const {
  const auto* begin = m_record_index.begin();
  const auto* end = begin + m_committed;
  const auto* it = std::lower_bound(begin, end, record_id, [this](uint16_t index, ZvSwbRecordId id) {
    return m_entries[index].record_id < id;
  });
  return static_cast<uint16_t>(it - begin);
}

const ZvSwbSectionCacheEntry* SectionCache::next_of_record(ZvSwbRecordId record_id,
                                                           uint16_t& position) const {
  const uint16_t next = position == start ? first_of_record(record_id)
                                          : static_cast<uint16_t>(position + 1);
  if (next >= m_committed) return nullptr;
  const ZvSwbSectionCacheEntry& entry = m_entries[m_record_index[next]];
  if (entry.record_id != record_id) return nullptr;
  position = next;
  return &entry;
}

// Entries marked deleted are still returned until commit drops them.
const ZvSwbSectionCacheEntry* SectionCache::next(uint16_t& position) const {
  const uint16_t next = position == start ? 0 : static_cast<uint16_t>(position + 1);
  if (next >= m_committed) return nullptr;
  position = next;
  return &m_entries[next];
}

// Steps past the current record's remaining entries to the next id; 0 marks the end.
ZvSwbRecordId SectionCache::next_record(uint16_t& position) const {
  uint16_t next = 0;
  if (position != start) {
    const ZvSwbRecordId current = m_entries[m_record_index[position]].record_id;
    next = position;
    while (next < m_committed && m_entries[m_record_index[next]].record_id == current) ++next;
  }
  if (next >= m_committed) return 0;
  position = next;
  return m_entries[m_record_index[next]].record_id;
}

bool SectionCache::record_has_type(ZvSwbRecordId record_id, uint32_t type) const {
  uint16_t position = start;
  while (const ZvSwbSectionCacheEntry* entry = next_of_record(record_id, position)) {
    if (entry->type == type) return true;
  }
  return false;
}

}  // namespace zv::services
