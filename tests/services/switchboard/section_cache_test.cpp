/*
 * Checks the section index, first alone and then through the board's data access. Adds and
 * deletion marks are collected until commit, which sorts the entries, drops the marked ones and
 * raises the generation by one. That change is how an iterator created before a save can tell that
 * its position is stale. The data access tests save real records, walk them with iterators that
 * must be destroyed before reuse, and read a section's payload from its file.
 */
#include <gtest/gtest.h>

#include "services/switchboard/section_cache.h"
#include "support/services/switchboard_fixture.h"

namespace {

using zv::services::SectionCache;
using zv::test::ns1;

TEST(SwitchboardSectionCache, AddRefusesOversizedDuplicateAndOverflowingEntries) {
  auto cache = std::make_unique<SectionCache>();
  cache->init();
  struct Case {
    const char* name;
    ZvSwbSectionId section;
    uint32_t offset;
    uint32_t size;
    ZvStatus expected;
  };
  ASSERT_EQ(cache->add(ns1 | 1, ns1 | 100, 35, 10, 20), kzv_ok);
  cache->commit();
  // One entry is committed and one is not, so the duplicate cases below cover both states.
  ASSERT_EQ(cache->add(ns1 | 2, ns1 | 101, 35, 10, 20), kzv_ok);  // uncommitted
  // The limit of 2,000 is inclusive for the offset, and offset and size are checked separately.
  const Case cases[] = {
      {"offset 2000", ns1 | 3, 2000, 0, kzv_ok},
      {"offset 2001", ns1 | 4, 2001, 0, kzv_invalid_param},
      {"size 2001", ns1 | 5, 0, 2001, kzv_invalid_param},
      {"live committed id", ns1 | 1, 0, 0, kzv_busy},
      {"live uncommitted id", ns1 | 2, 0, 0, kzv_busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache->add(c.section, ns1 | 102, 34, c.offset, c.size), c.expected);
  }
  // Once its record is marked deleted, the id may come back before the commit.
  EXPECT_EQ(cache->mark_record_deleted(ns1 | 100), kzv_ok);
  // Section 1 moves from record 100 to record 103 within one commit, as when a record is replaced.
  // The old entry must not block the new one or outlive it.
  EXPECT_EQ(cache->add(ns1 | 1, ns1 | 103, 35, 0, 0), kzv_ok);
  EXPECT_EQ(cache->mark_record_deleted(ns1 | 999), kzv_index_out_of_range);
  cache->commit();
  ASSERT_NE(cache->find(ns1 | 1), nullptr);
  // After the commit the id leads to the new record, not to the deleted entry that shared it.
  EXPECT_EQ(cache->find(ns1 | 1)->record_id, ns1 | 103);
}

TEST(SwitchboardSectionCache, The901stEntryIsRefused) {
  auto cache = std::make_unique<SectionCache>();
  cache->init();
  for (uint32_t i = 1; i <= SectionCache::capacity; ++i) {
    // The division spreads the sections over 91 records, about ten in each: 1 to 9 go to record 1,
    // 10 to 19 to record 2 and 900 to record 91.
    ASSERT_EQ(cache->add(ns1 | i, ns1 | (i / 10 + 1), 34, 0, 0), kzv_ok);
  }
  // The id is new, so the refusal comes from the lack of room and not from a duplicate. Entries
  // not yet committed count towards the limit.
  EXPECT_EQ(cache->add(ns1 | 5000, ns1 | 1, 34, 0, 0), kzv_no_mem);
  cache->commit();
  EXPECT_EQ(cache->count(), SectionCache::capacity);
}

TEST(SwitchboardSectionCache, CommitOrdersBySectionAndIndexesByRecord) {
  auto cache = std::make_unique<SectionCache>();
  cache->init();
  const uint32_t generation = cache->generation();
  // Added out of order on purpose: commit has to sort by section id, while record 2 owns two
  // sections that are not next to each other in the order of adding.
  ASSERT_EQ(cache->add(ns1 | 30, ns1 | 2, 34, 0, 0), kzv_ok);
  ASSERT_EQ(cache->add(ns1 | 10, ns1 | 3, 35, 0, 0), kzv_ok);
  ASSERT_EQ(cache->add(ns1 | 20, ns1 | 2, 33, 0, 0), kzv_ok);
  ASSERT_EQ(cache->add(ns1 | 40, ns1 | 1, 33, 0, 0), kzv_ok);
  // Section 40 is marked before it was ever committed; it must vanish in the commit and never show
  // up.
  ASSERT_EQ(cache->mark_record_deleted(ns1 | 1), kzv_ok);
  cache->commit();
  // Four adds and a mark make a single step, because the generation counts commits and not
  // entries.
  EXPECT_EQ(cache->generation(), generation + 1);
  EXPECT_EQ(cache->count(), 3u);
  std::vector<uint32_t> sections;
  // The cursor begins at start and is moved on by next, which returns null after the last entry.
  uint16_t position = SectionCache::start;
  while (const auto* entry = cache->next(position)) sections.push_back(entry->section_id & 0xFF);
  EXPECT_EQ(sections, (std::vector<uint32_t>{10, 20, 30}));
  std::vector<uint32_t> records;
  // The cursor is spent after the first walk and has to be reset. This walk ends at record id 0
  // and names record 2 once, despite its two sections.
  position = SectionCache::start;
  while (ZvSwbRecordId record = cache->next_record(position)) records.push_back(record & 0xFF);
  EXPECT_EQ(records, (std::vector<uint32_t>{2, 3}));
  EXPECT_TRUE(cache->record_has_type(ns1 | 2, 33));
  EXPECT_FALSE(cache->record_has_type(ns1 | 3, 33));
}

// Needs the whole board, since these tests go through saved records instead of adding entries by
// hand.
class SwitchboardDataAccess : public zv::test::SwitchboardTest {};

TEST_F(SwitchboardDataAccess, IteratorCreatedBeforeASaveAnswersChangedThenSeesTheRecord) {
  run_jobs();
  ZvSwbRecordIterator iterator{};
  ASSERT_EQ(m_board.data_access().record_iterator_create(&iterator, 0), kzv_ok);
  ASSERT_EQ(write(ns1 | 1, zv::test::swb::record(ns1 | 1, {{ns1 | 11, 34, zv::test::swb::Pb()}})),
            kzv_ok);
  ZvSwbRecordId record = 0;
  // The save committed the cache after the iterator was created, so going on is refused; the
  // caller destroys the iterator and starts again.
  EXPECT_EQ(m_board.data_access().record_iterator_next(&iterator, &record), kzv_swb_cache_changed);
  ASSERT_EQ(m_board.data_access().record_iterator_destroy(&iterator), kzv_ok);
  ASSERT_EQ(m_board.data_access().record_iterator_create(&iterator, 0), kzv_ok);
  EXPECT_EQ(m_board.data_access().record_iterator_next(&iterator, &record), kzv_ok);
  EXPECT_EQ(record, ns1 | 1);
  EXPECT_EQ(m_board.data_access().record_iterator_next(&iterator, &record), kzv_swb_end);
  // Reaching the end does not release the iterator: it stays in use until it is destroyed, and
  // creating it again is refused.
  EXPECT_EQ(m_board.data_access().record_iterator_create(&iterator, 0), kzv_busy);
  ASSERT_EQ(m_board.data_access().record_iterator_destroy(&iterator), kzv_ok);
  EXPECT_EQ(m_board.data_access().record_iterator_next(&iterator, &record), kzv_swb_not_started);
}

TEST_F(SwitchboardDataAccess, SectionIteratorFiltersAndMisuse) {
  run_jobs();
  using zv::test::swb::Pb;
  ASSERT_EQ(write(ns1 | 1, zv::test::swb::record(ns1 | 1, {{ns1 | 11, 33, zv::test::swb::ttl(1, 0)},
                                                           {ns1 | 12, 35, Pb().bytes(1, "x")}})),
            kzv_ok);
  ASSERT_EQ(write(ns1 | 2, zv::test::swb::record(ns1 | 2, {{ns1 | 21, 35, Pb().bytes(1, "y")}})),
            kzv_ok);
  ZvSwbSectionIterator iterator{};
  // A class filter and a type filter cannot be combined, class 3 does not exist, and a record
  // filter must name a stored record. These failures leave the iterator unused, so the loop below
  // can create it.
  EXPECT_EQ(m_board.data_access().section_iterator_create(&iterator, 0, 1, 35), kzv_invalid_param);
  EXPECT_EQ(m_board.data_access().section_iterator_create(&iterator, 0, 3, 0), kzv_invalid_param);
  EXPECT_EQ(m_board.data_access().section_iterator_create(&iterator, ns1 | 9, 0, 0),
            kzv_index_out_of_range);
  struct Case {
    ZvSwbRecordId record;
    uint32_t class_filter;
    uint32_t type_filter;
    std::vector<ZvSwbSectionId> expected;
  };
  // Class 2 takes in the type 35 sections and leaves out the TTL section of type 33; a filter of 0
  // lets everything through. Results come in order of section id across records.
  const Case cases[] = {
      {0, 0, 0, {ns1 | 11, ns1 | 12, ns1 | 21}},
      {0, 2, 0, {ns1 | 12, ns1 | 21}},
      {0, 0, 33, {ns1 | 11}},
      {ns1 | 1, 0, 0, {ns1 | 11, ns1 | 12}},
      {ns1 | 2, 0, 35, {ns1 | 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_filter * 100 + c.class_filter);
    ASSERT_EQ(m_board.data_access().section_iterator_create(&iterator, c.record, c.class_filter,
                                                            c.type_filter),
              kzv_ok);
    std::vector<ZvSwbSectionId> seen;
    ZvSwbSectionId section = 0;
    ZvSwbRecordId record = 0;
    ZvStatus status = kzv_ok;
    // The status outlives the loop so that a normal end can be told from a walk broken off by an
    // error.
    while ((status = m_board.data_access().section_iterator_next(&iterator, &section, &record)) ==
           kzv_ok) {
      seen.push_back(section);
    }
    EXPECT_EQ(status, kzv_swb_end);
    EXPECT_EQ(seen, c.expected);
    // The rows share one iterator, and the next create would answer busy without this.
    ASSERT_EQ(m_board.data_access().section_iterator_destroy(&iterator), kzv_ok);
  }
}

TEST_F(SwitchboardDataAccess, SectionDataIsPositionedAtThePayload) {
  run_jobs();
  const auto payload = zv::test::swb::response_message("the reply", {});
  ASSERT_EQ(write(ns1 | 1, zv::test::swb::record(ns1 | 1, {{ns1 | 11, 35, payload}})), kzv_ok);
  ZvSwbRecordId record = 0;
  FILE* file = nullptr;
  uint32_t size = 0;
  // On success the file stands at the payload's first byte, size is the payload's length, and the
  // client holds a reference to the record.
  ASSERT_EQ(m_board.data_access().get_section_data(ns1 | 11, &record, &file, &size,
                                                   kzv_swb_client_popup_mgr),
            kzv_ok);
  std::string bytes(size, '\0');
  ASSERT_EQ(std::fread(bytes.data(), 1, size, file), size);
  std::fclose(file);
  EXPECT_EQ(record, ns1 | 1);
  EXPECT_EQ(bytes, payload.str());
  int32_t count = 0;
  // Closing the file does not give the reference back, so the count is still 1 and the client must
  // release it itself.
  ASSERT_EQ(m_board.store().get_ref_count(ns1 | 1, &count), kzv_ok);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(m_board.store().release_reference(ns1 | 1, kzv_swb_client_popup_mgr), kzv_ok);
  EXPECT_EQ(m_board.data_access().get_section_data(ns1 | 99, &record, &file, &size, 2),
            kzv_index_out_of_range);
}

}  // namespace
