/*
 * Checks an array of fixed-size records kept in a file, reached through a small struct that Init
 * fills with a path and a record size. The calls take app paths, which the host context maps into
 * the temporary tree, where the tests look at the real file. The file holds bare records and its
 * length comes from its size, so a size that is no multiple of the record is an error. Init has to
 * come first, while the file itself may be made later by Clear or Append.
 */
#include "host/fs/array_fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/base/temp_tree.h"
#include "support/host/host_context_scope.h"

namespace {

namespace fs = std::filesystem;

// Sixteen bytes without padding (4 + 12), so three records make a file of 48 bytes.
struct Record {
  uint32_t id;
  char label[12];
};

Record record(uint32_t id) {
  // The empty braces zero the whole label, so the bytes after the text are defined when the record
  // is written to disk.
  Record r{id, {}};
  std::snprintf(r.label, sizeof r.label, "rec-%u", id);
  return r;
}

// The calls reach the open files of a host context of the test's own.
class ArrayFs : public zv::test::TempTree {
 protected:
  zv::test::HostContextScope m_host;
};

TEST_F(ArrayFs, InitChecksItsArguments) {
  ZvUtilArrayFs array{};
  EXPECT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/q.bin", 0), kzv_invalid_param);
  // A path of 260 characters is too long and 259 is accepted, which with the terminator makes 260
  // bytes. No file need exist for Init to succeed.
  EXPECT_EQ(ZvUtil_ArrayFs_Init(&array, std::string(260, 'p').c_str(), 4), kzv_no_mem);
  EXPECT_EQ(ZvUtil_ArrayFs_Init(&array, std::string(259, 'p').c_str(), 4), kzv_ok);
  EXPECT_EQ(ZvUtil_ArrayFs_Init(nullptr, "/x", 4), kzv_invalid_param);
}

TEST_F(ArrayFs, AppendReadWriteAndClear) {
  ZvUtilArrayFs array{};
  ASSERT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/queue/q.bin", sizeof(Record)), kzv_ok);
  ASSERT_EQ(ZvUtil_ArrayFs_Clear(&array), kzv_ok);  // creates the parent directory
  for (uint32_t id = 1; id <= 3; ++id) {
    const Record r = record(id);
    ASSERT_EQ(ZvUtil_ArrayFs_Append(&array, &r), kzv_ok);
  }
  EXPECT_EQ(fs::file_size(host("apps/5/private/data/queue/q.bin")), 3 * sizeof(Record));
  uint32_t count = 0;
  ASSERT_EQ(ZvUtil_ArrayFs_Length(&array, &count), kzv_ok);
  EXPECT_EQ(count, 3u);

  const Record changed = record(42);
  ASSERT_EQ(ZvUtil_ArrayFs_Write(&array, 1, &changed), kzv_ok);
  // Index 3 equals the length: Write replaces existing records and does not extend the file.
  EXPECT_EQ(ZvUtil_ArrayFs_Write(&array, 3, &changed), kzv_index_out_of_range);
  Record out{};
  for (uint32_t index : {0u, 1u, 2u}) {
    ASSERT_EQ(ZvUtil_ArrayFs_Read(&array, index, &out), kzv_ok);
    EXPECT_EQ(out.id, index == 1 ? 42u : index + 1);
  }
  EXPECT_STREQ(out.label, "rec-3");
  EXPECT_EQ(ZvUtil_ArrayFs_Read(&array, 3, &out), kzv_index_out_of_range);

  // A cleared array is an existing file of no records, so Length succeeds with 0; for an absent
  // file it fails.
  ASSERT_EQ(ZvUtil_ArrayFs_Clear(&array), kzv_ok);
  ASSERT_EQ(ZvUtil_ArrayFs_Length(&array, &count), kzv_ok);
  EXPECT_EQ(count, 0u);
}

TEST_F(ArrayFs, ForEachVisitsInOrderAndMayRewrite) {
  ZvUtilArrayFs array{};
  ASSERT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/list.bin", sizeof(Record)), kzv_ok);
  Record buffer{};
  int calls = 0;
  const auto count_calls = [](void*, void* context) { ++*static_cast<int*>(context); };
  ASSERT_EQ(ZvUtil_ArrayFs_Clear(&array), kzv_ok);
  ASSERT_EQ(ZvUtil_ArrayFs_ForEach(&array, count_calls, &calls, false, &buffer), kzv_ok);
  EXPECT_EQ(calls, 0);

  for (uint32_t id = 1; id <= 4; ++id) {
    const Record r = record(id);
    ASSERT_EQ(ZvUtil_ArrayFs_Append(&array, &r), kzv_ok);
  }
  std::vector<uint32_t> order;
  // Changes the record it is handed, which shows whether ForEach puts that record back into the
  // file.
  const auto double_ids = [](void* r, void* context) {
    auto* rec = static_cast<Record*>(r);
    static_cast<std::vector<uint32_t>*>(context)->push_back(rec->id);
    rec->id *= 2;
  };
  ASSERT_EQ(ZvUtil_ArrayFs_ForEach(&array, double_ids, &order, false, &buffer), kzv_ok);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4}));
  order.clear();
  ASSERT_EQ(ZvUtil_ArrayFs_ForEach(&array, double_ids, &order, true, &buffer), kzv_ok);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4}));  // first pass did not write
  order.clear();
  // The pass with true stored the doubled ids, so this one sees 2, 4, 6, 8. The flag alone decides
  // whether a callback's changes are kept.
  ASSERT_EQ(ZvUtil_ArrayFs_ForEach(&array, double_ids, &order, false, &buffer), kzv_ok);
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 4, 6, 8}));
}

// An append cut short by a full disk must not leave part of a record behind: the file would no
// longer be a whole number of records and every record in it would become unreadable.
TEST_F(ArrayFs, AppendThatFailsLeavesTheRecordsWhole) {
  ZvUtilArrayFs array{};
  ASSERT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/q/list.bin", sizeof(Record)), kzv_ok);
  for (uint32_t id = 0; id < 3; ++id) {
    const Record r = record(id);
    ASSERT_EQ(ZvUtil_ArrayFs_Append(&array, &r), kzv_ok);
  }
  const Record extra = record(3);
  {
    // The limit is 48 + 8 = 56 bytes, so half of the fourth record still fits and the write is cut
    // short instead of failing at its first byte. The inner block lifts the limit before the
    // append is tried again.
    zv::test::FileSizeLimit full(3 * sizeof(Record) + sizeof(Record) / 2);
    EXPECT_EQ(ZvUtil_ArrayFs_Append(&array, &extra), kzv_error);
  }
  EXPECT_EQ(fs::file_size(host("apps/5/private/data/q/list.bin")), 3 * sizeof(Record));
  uint32_t count = 0;
  ASSERT_EQ(ZvUtil_ArrayFs_Length(&array, &count), kzv_ok);
  EXPECT_EQ(count, 3u);
  Record back{};
  ASSERT_EQ(ZvUtil_ArrayFs_Read(&array, 2, &back), kzv_ok);
  EXPECT_STREQ(back.label, "rec-2");
  // The retry lands at index 3, directly after the whole records.
  ASSERT_EQ(ZvUtil_ArrayFs_Append(&array, &extra), kzv_ok);
  ASSERT_EQ(ZvUtil_ArrayFs_Read(&array, 3, &back), kzv_ok);
  EXPECT_STREQ(back.label, "rec-3");
}

TEST_F(ArrayFs, SizeThatIsNoMultipleOfTheRecordIsReported) {
  write_file(host("apps/5/private/data/odd.bin"), std::string(100, 'x'));
  ZvUtilArrayFs array{};
  ASSERT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/odd.bin", 30), kzv_ok);
  uint32_t count = 0;
  testing::internal::CaptureStderr();
  // 100 bytes hold three records of 30 with 10 left over, so no length is given.
  EXPECT_EQ(ZvUtil_ArrayFs_Length(&array, &count), kzv_error);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("ZvUtil_ArrayFs_Length"), std::string::npos) << report;
  EXPECT_NE(report.find("Type: 88"), std::string::npos) << report;

  // The record size comes from the caller and not from the file: read as records of 50, the same
  // 100 bytes are two records.
  ASSERT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/odd.bin", 50), kzv_ok);
  ASSERT_EQ(ZvUtil_ArrayFs_Length(&array, &count), kzv_ok);
  EXPECT_EQ(count, 2u);

  ASSERT_EQ(ZvUtil_ArrayFs_Init(&array, "/private/data/absent.bin", 30), kzv_ok);
  EXPECT_EQ(ZvUtil_ArrayFs_Length(&array, &count), kzv_error);
}

}  // namespace
