/*
 * Exercises the record store through its files and its neighbours: records are either put in the
 * folder for the start-up scan or saved through the board, then checked on disk, in the store and
 * in the section index. The tests share the fixture's board, its queue and a millisecond clock
 * that they move by hand. Jobs run before the first save, or right after files are put in place,
 * because the start-up scan happens there. Endpoints are registered before the change whose report
 * is awaited, and drain then collects the messages.
 */
#include <gtest/gtest.h>

#include "support/services/switchboard_fixture.h"

namespace {

using zv::test::ns1;
using zv::test::swb::Pb;
using zv::test::swb::record;
namespace swb = zv::services::swb;

// Builds small records whose section ids follow from the record id, so a test can look up a
// section without keeping a list.
class SwitchboardRecordStore : public zv::test::SwitchboardTest {
 protected:
  // A record with one expression section and, when `expiry_s` is set, a TTL section.
  static std::string simple(uint32_t id, uint64_t expiry_s = 0, uint32_t tie_break = 3) {
    // Record ns1 | 1 gets its type 34 section at ns1 | 0x1001 and its TTL section at ns1 | 0x2001,
    // so records with small, different numbers never share a section id.
    std::vector<zv::test::swb::Section> sections{{id + 0x1000, 34, Pb().varint(1, 1)}};
    if (expiry_s != 0)
      sections.push_back({id + 0x2000, 33, zv::test::swb::ttl(1, expiry_s, tie_break)});
    return record(id, sections);
  }
  // The host clock counts milliseconds and expiry times count seconds; the division drops the part
  // of a second.
  uint64_t now_s() const { return m_host.now / 1000; }
};

TEST_F(SwitchboardRecordStore, StartUpScanKeepsGoodRecordsAndCleansTheFolder) {
  const uint32_t good = ns1 | 1;
  const uint32_t old_version = ns1 | 2;
  const uint32_t wrong_inner = ns1 | 3;
  const uint32_t pending = ns1 | 4;
  const uint32_t truncated = ns1 | 5;
  const uint32_t twelve = ns1 | 12;
  put_file(swb::record_dir, std::to_string(good), simple(good));
  put_file(swb::record_dir, std::to_string(old_version), record(old_version, {}, "0.5.0"));
  // The file name says record 3 but the content says 33; the scan must not keep a record under
  // either id.
  put_file(swb::record_dir, std::to_string(wrong_inner), simple(ns1 | 33));
  put_file(swb::record_dir, std::to_string(pending), simple(pending));
  // An empty marker named after the record stands for a deletion that was still pending at
  // shutdown. The scan finishes it and takes away both files, although the record itself is well
  // formed.
  put_file(swb::marker_dir, std::to_string(pending), "");
  put_file(swb::record_dir, std::to_string(truncated), simple(truncated).substr(0, 9));
  put_file(swb::record_dir, std::to_string(twelve), simple(twelve));
  // Names that are not canonical decimal are not record 12, nor any other record.
  put_file(swb::record_dir, "0" + std::to_string(twelve), simple(twelve));
  // A parser that stopped at the "x" would read this name as record 12 and could judge that record
  // by this content, which has another version.
  put_file(swb::record_dir, std::to_string(twelve) + "x", record(twelve, {}, "9.9.9"));
  put_file(swb::record_dir, "abc", "");
  put_file(swb::record_dir, "0", "");

  // The files have to be in place by now, because the scan that sorts them runs in these jobs.
  run_jobs();

  struct Expect {
    uint32_t id;
    bool kept;
  };
  for (const Expect& e :
       {Expect{good, true}, Expect{old_version, false}, Expect{wrong_inner, false},
        Expect{pending, false}, Expect{truncated, false}, Expect{twelve, true}}) {
    SCOPED_TRACE(e.id & 0xFF);
    EXPECT_EQ(has_file(swb::record_dir, e.id), e.kept);
    EXPECT_EQ(stored(e.id), e.kept);
  }
  EXPECT_FALSE(has_file(swb::marker_dir, pending));
  // The first two names are record 12's id, 1073741836, with a leading zero and a trailing letter.
  // Clean-up leaves files alone when their names are not record ids.
  for (const char* other : {"01073741836", "1073741836x", "abc", "0"}) {
    EXPECT_TRUE(file_exists(std::string(swb::record_dir) + "/" + other)) << other;
  }
  uint32_t type = 0;
  // A kept record must also be indexed, not just left in the folder, so its section is looked up
  // by id.
  EXPECT_EQ(m_board.data_access().get_section_type(good + 0x1000, &type), kzv_ok);
  EXPECT_EQ(type, 34u);
  EXPECT_EQ(m_board.data_access().get_section_type(twelve + 0x1000, &type), kzv_ok);
}

TEST_F(SwitchboardRecordStore, SaveValidatesIndexesAndReportsTheRecord) {
  run_jobs();
  // With flags 3 the endpoint hears of created records; the deletion tests further down pass 1 and
  // receive no message for their saves.
  ASSERT_EQ(m_board.router().register_endpoint(200, m_queue, 3), kzv_ok);
  ASSERT_EQ(write(ns1 | 1, simple(ns1 | 1)), kzv_ok);
  uint32_t type = 0;
  EXPECT_EQ(m_board.data_access().get_section_type((ns1 | 1) + 0x1000, &type), kzv_ok);
  const auto received = drain();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].subtype, kzv_swb_endpoint_record_created);
  EXPECT_EQ(received[0].message.record_id, ns1 | 1);

  struct Case {
    const char* name;
    uint32_t id;
    std::string bytes;
    ZvStatus expected;
  };
  // Content that fails validation gives kzv_invalid_handle, while an id outside a namespace is a
  // bad parameter. Expiry 0 is refused for TTL type 2 only; type 1 takes it as no expiry.
  const Case cases[] = {
      {"version 0.5.0", ns1 | 2, record(ns1 | 2, {}, "0.5.0"), kzv_invalid_handle},
      {"inner id differs", ns1 | 3, simple(ns1 | 4), kzv_invalid_handle},
      {"already expired", ns1 | 5, simple(ns1 | 5, now_s() - 1), kzv_invalid_handle},
      {"TTL type 2 without expiry", ns1 | 6,
       record(ns1 | 6, {{ns1 | 61, 33, zv::test::swb::ttl(2, 0)}}), kzv_invalid_handle},
      {"namespace 0", 6, record(6, {}), kzv_invalid_param},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write(c.id, c.bytes), c.expected);
    // A refused save leaves nothing behind: the file written on the way to validation is gone too.
    EXPECT_FALSE(has_file(swb::record_dir, c.id));
    EXPECT_FALSE(stored(c.id));
  }
  // An existing id is refused even with identical content, and the stored record survives the
  // attempt.
  EXPECT_EQ(write(ns1 | 1, simple(ns1 | 1)), kzv_busy);  // the file exists
  EXPECT_TRUE(stored(ns1 | 1));
}

// The store holds 30 records. A further save first drops expired ones, then evicts the one with
// the earliest expiry, with the lower tie-break going first among equals; records without an
// expiry are never evicted.
TEST_F(SwitchboardRecordStore, A31stRecordCleansThenEvictsTheEarliestExpiry) {
  struct Case {
    const char* name;
    std::vector<uint64_t> expiry_ahead_s;  // per record: 0 none, else seconds from now
    std::vector<uint32_t> tie_breaks;      // per record, when given
    uint64_t advance_s;                    // clock moves before the 31st save
    ZvStatus expected;
    int removed;                           // index of the record that goes, -1 none
  };
  std::vector<uint64_t> ahead(30);
  // Offsets run from 1300 s for index 0 down to 1010 s for index 29, so evicting the oldest write
  // instead of the earliest expiry would remove the wrong record.
  for (size_t i = 0; i < ahead.size(); ++i) ahead[i] = 1000 + 10 * (30 - i);  // last expires first
  std::vector<uint64_t> none(30, 0);
  std::vector<uint64_t> same(30, 5000);
  std::vector<uint32_t> ties(30, 3);
  ties[7] = 1;
  std::vector<uint64_t> one_expires = none;
  // Record 4 lapses at 100 s and the clock moves 200 s before the extra save. The other 29 have no
  // expiry, so this is the one record that can make room.
  one_expires[4] = 100;
  const Case cases[] = {
      {"earliest expiry evicted", ahead, {}, 0, kzv_ok, 29},
      {"tie-break 1 before 3", same, ties, 0, kzv_ok, 7},
      {"clean-up removes an expired record first", one_expires, {}, 200, kzv_ok, 4},
      {"nothing to evict", none, {}, 0, kzv_no_mem, -1},
  };
  const uint64_t start_ms = m_host.now;
  run_jobs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third row moves the clock, so each row starts again from the same time.
    m_host.now = start_ms;
    for (uint32_t i = 0; i < 30; ++i) {
      const uint64_t expiry = c.expiry_ahead_s[i] == 0 ? 0 : now_s() + c.expiry_ahead_s[i];
      ASSERT_EQ(write(ns1 | (i + 1), simple(ns1 | (i + 1), expiry,
                                            c.tie_breaks.empty() ? 3 : c.tie_breaks[i])),
                kzv_ok);
    }
    m_host.now += c.advance_s * 1000;
    // Id 100 lies outside the 1 to 30 used for filling, so the newcomer cannot be mistaken for one
    // of them.
    EXPECT_EQ(write(ns1 | 100, simple(ns1 | 100)), c.expected);
    EXPECT_EQ(stored(ns1 | 100), c.expected == kzv_ok);
    EXPECT_EQ(has_file(swb::record_dir, ns1 | 100), c.expected == kzv_ok);
    for (uint32_t i = 0; i < 30; ++i) {
      // With removed at -1 no index matches, so all 30 records must still be there after the
      // refused save.
      EXPECT_EQ(stored(ns1 | (i + 1)), static_cast<int>(i) != c.removed) << i;
    }
    // Empty the store for the next row.
    std::vector<ZvSwbRecordId> all;
    // Each row ends with 30 records, either 29 survivors and the newcomer or the untouched 30,
    // which is the longest list one delete_records call accepts.
    for (uint32_t i = 0; i <= 100; ++i) {
      if (stored(ns1 | i)) all.push_back(ns1 | i);
    }
    // The next row writes the same ids again and would get kzv_busy if any of them were still
    // stored.
    ASSERT_EQ(m_board.store().delete_records(all.data(), static_cast<uint32_t>(all.size()), 5),
              kzv_ok);
  }
}

// Deleting a record that is still referenced leaves its file and adds a marker; both go once the
// count is back at zero.
TEST_F(SwitchboardRecordStore, DeletePendingRecordsGoAfterTheirLastRelease) {
  struct Case {
    const char* name;
    int references;
    int releases;
    bool file_after_delete;
    bool file_after_releases;
  };
  const Case cases[] = {
      {"unreferenced: removed at once", 0, 0, false, false},
      {"one reader: kept until it lets go", 1, 1, true, false},
      {"two readers, one lets go: still kept", 2, 1, true, true},
      {"two readers, both let go", 2, 2, true, false},
  };
  run_jobs();
  ASSERT_EQ(m_board.router().register_endpoint(200, m_queue, 1), kzv_ok);
  uint32_t id = ns1 | 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row takes a new id because the third one ends with its record still referenced and
    // stored.
    ++id;
    ASSERT_EQ(write(id, simple(id)), kzv_ok);
    for (int i = 0; i < c.references; ++i) ASSERT_EQ(m_board.store().take_reference(id, 2), kzv_ok);
    ASSERT_EQ(m_board.store().delete_record(id, 4), kzv_ok);
    EXPECT_EQ(has_file(swb::record_dir, id), c.file_after_delete);
    // The marker exists exactly while a deletion waits, so it has the same expected value as the
    // record's file.
    EXPECT_EQ(has_file(swb::marker_dir, id), c.file_after_delete);
    for (int i = 0; i < c.releases; ++i)
      ASSERT_EQ(m_board.store().release_reference(id, 2), kzv_ok);
    // The last release may leave the removal to a queued job, so the jobs run before the result is
    // checked.
    run_jobs();
    EXPECT_EQ(has_file(swb::record_dir, id), c.file_after_releases);
    EXPECT_EQ(has_file(swb::marker_dir, id), c.file_after_releases);
    EXPECT_EQ(stored(id), c.file_after_releases);
    uint32_t type = 0;
    // A record waiting for deletion stays readable: its sections remain in the index until the
    // file goes.
    EXPECT_EQ(m_board.data_access().get_section_type(id + 0x1000, &type) == kzv_ok,
              c.file_after_releases);
    // Removal is reported to the endpoints that asked for deletions, with the record's id.
    const auto received = drain();
    if (c.file_after_releases) {
      EXPECT_TRUE(received.empty());
    } else {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].subtype, kzv_swb_endpoint_records_deleted);
      EXPECT_EQ(received[0].message.record_id, id);
    }
  }
}

TEST_F(SwitchboardRecordStore, DeletingSeveralRecordsReportsOneChange) {
  run_jobs();
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(write(ns1 | i, simple(ns1 | i)), kzv_ok);
  ASSERT_EQ(m_board.router().register_endpoint(200, m_queue, 1), kzv_ok);
  const ZvSwbRecordId ids[] = {ns1 | 1, ns1 | 2, ns1 | 3};
  ASSERT_EQ(m_board.store().delete_records(ids, 3, 4), kzv_ok);
  const auto received = drain();
  ASSERT_EQ(received.size(), 1u);
  // One message covers the whole list, and record id 0 says that it does not name a single record.
  EXPECT_EQ(received[0].message.record_id, 0u);
  EXPECT_EQ(m_board.data_access().section_cache().count(), 0u);
  ZvSwbRecordIterator iterator{};
  ASSERT_EQ(m_board.data_access().record_iterator_create(&iterator, 0), kzv_ok);
  ZvSwbRecordId record = 1;
  EXPECT_EQ(m_board.data_access().record_iterator_next(&iterator, &record), kzv_swb_end);
  // The array holds three ids, so a count of 31 has to be refused before the list is read.
  EXPECT_EQ(m_board.store().delete_records(ids, 31, 4), kzv_invalid_param);
}

// A list that stops at an unknown id still reports the records it removed before it.
TEST_F(SwitchboardRecordStore, DeletingAListThatStopsEarlyStillReportsTheRemovedRecords) {
  run_jobs();
  ASSERT_EQ(write(ns1 | 1, simple(ns1 | 1)), kzv_ok);
  ASSERT_EQ(write(ns1 | 2, record(ns1 | 2, {})), kzv_ok);  // no sections: stored all the same
  EXPECT_TRUE(stored(ns1 | 2));
  // The list is worked through in order: record 1 goes, the unknown 9 stops it, and record 2 is
  // not reached.
  const ZvSwbRecordId ids[] = {ns1 | 1, ns1 | 9, ns1 | 2};
  EXPECT_EQ(m_board.store().delete_records(ids, 3, 4), kzv_index_out_of_range);
  EXPECT_FALSE(stored(ns1 | 1));
  EXPECT_TRUE(stored(ns1 | 2));
  uint32_t type = 0;
  // The index is brought up to date despite the error; otherwise it would still point to a section
  // of the removed record.
  EXPECT_EQ(m_board.data_access().get_section_type((ns1 | 1) + 0x1000, &type),
            kzv_index_out_of_range);
}

TEST_F(SwitchboardRecordStore, ExpiredRecordsAreSweptSixAtATime) {
  run_jobs();
  for (uint32_t i = 1; i <= 8; ++i) {
    ASSERT_EQ(write(ns1 | i, simple(ns1 | i, now_s() + 10)), kzv_ok);
  }
  // The records expire 10 s after saving, since a save refuses one already expired; moving 20 s
  // makes all eight due.
  m_host.now += 20'000;
  bool removed = false;
  // One call removes at most six, so 8 - 6 = 2 remain. kzv_swb_cache_changed asks for another call
  // and kzv_ok says the sweep is finished.
  EXPECT_EQ(m_board.ttl().ttl_remove_expired(&removed), kzv_swb_cache_changed);
  EXPECT_TRUE(removed);
  int left = 0;
  for (uint32_t i = 1; i <= 8; ++i) left += stored(ns1 | i) ? 1 : 0;
  EXPECT_EQ(left, 2);
  EXPECT_EQ(m_board.ttl().ttl_remove_expired(&removed), kzv_ok);
  for (uint32_t i = 1; i <= 8; ++i) EXPECT_FALSE(stored(ns1 | i)) << i;
}

// A record the cache cannot index (a payload beyond byte 2,000) stays stored without sections;
// a rebuild still indexes the records after it.
TEST_F(SwitchboardRecordStore, ARecordTheCacheCannotIndexDoesNotHideTheOthers) {
  // The 2,100 byte payload comes first, which pushes the small second section past byte 2,000 as
  // well.
  const std::string big = record(ns1 | 1, {{ns1 | 11, 39, Pb().bytes(2, std::string(2100, 'x'))},
                                           {ns1 | 12, 34, Pb().varint(1, 1)}});
  put_file(swb::record_dir, std::to_string(ns1 | 1), big);
  put_file(swb::record_dir, std::to_string(ns1 | 2), simple(ns1 | 2));
  run_jobs();
  EXPECT_TRUE(stored(ns1 | 1));
  uint32_t type = 0;
  EXPECT_EQ(m_board.data_access().get_section_type(ns1 | 12, &type), kzv_index_out_of_range);
  EXPECT_EQ(m_board.data_access().get_section_type((ns1 | 2) + 0x1000, &type), kzv_ok);
}

TEST_F(SwitchboardRecordStore, TouchRenewsTheTimeAndKeepsTheContent) {
  run_jobs();
  const std::string bytes = simple(ns1 | 1);
  ASSERT_EQ(write(ns1 | 1, bytes), kzv_ok);
  EXPECT_EQ(m_board.store().touch_record(ns1 | 1), kzv_ok);
  FILE* file = nullptr;
  uint32_t size = 0;
  // The size returned is that of the whole record, and the caller closes the file.
  ASSERT_EQ(m_board.store().open_record(ns1 | 1, &file, &size, 2), kzv_ok);
  std::string read(size, '\0');
  ASSERT_EQ(std::fread(read.data(), 1, size, file), size);
  std::fclose(file);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(m_board.store().touch_record(ns1 | 9), kzv_index_out_of_range);
  EXPECT_EQ(m_board.store().open_record(ns1 | 9, &file, &size, 2), kzv_index_out_of_range);
}

}  // namespace
