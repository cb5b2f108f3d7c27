/*
 * Checks the file that a data log writes, byte by byte, by running it against a temporary tree and
 * a clock fixed at a known time. The tests open a log, write records and close it, then read
 * ring.bin back from disk. A good file is a zero-filled header followed by records, each a
 * four-byte time stamp in seconds, low byte first, and then the data. Failures are staged with a
 * file size limit, after which the file must be back at its last whole state.
 */
#include "host/activity/data_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/base/temp_tree.h"
#include "support/host/host_test_support.h"

namespace {

using zv::test::ManualClock;

class DataLogTest : public zv::test::TempTree {
 protected:
  // Reads the file from disk, not from the log object, so it can also be called while a log is
  // still open.
  std::vector<uint8_t> bytes() const {
    const std::string text = read_file(host("apps/5/private/data/ring.bin"));
    return std::vector<uint8_t>(text.begin(), text.end());
  }
  // Milliseconds, chosen so that the seconds are 0x01020304: four different bytes, which makes the
  // byte order of the stamp visible as 04 03 02 01.
  ManualClock clock{0x01020304ull * 1000};
};

TEST_F(DataLogTest, RecordsFollowTheHeaderAndReopeningAppends) {
  std::filesystem::create_directories(host("apps/5/private/data"));
  {
    zv::host::DataLog log(clock);
    ASSERT_TRUE(log.open());
    const uint8_t data[3] = {7, 8, 9};
    ASSERT_EQ(log.write(kzv_data_log_type, data, sizeof data), kzv_ok);
    ASSERT_EQ(log.close(kzv_data_log_type), kzv_ok);
  }
  // The second object finds a file that already has a header and a record; a second header or a
  // truncation would break the comparison below.
  zv::host::DataLog again(clock);
  ASSERT_TRUE(again.open());
  const uint8_t more[1] = {0xAA};
  ASSERT_EQ(again.write(kzv_data_log_type, more, sizeof more), kzv_ok);
  ASSERT_EQ(again.close(kzv_data_log_type), kzv_ok);

  std::vector<uint8_t> expected(kzv_data_log_header_size, 0);
  for (uint8_t b : {0x04, 0x03, 0x02, 0x01, 7, 8, 9, 0x04, 0x03, 0x02, 0x01, 0xAA}) {
    expected.push_back(b);
  }
  EXPECT_EQ(bytes(), expected);
}

TEST_F(DataLogTest, AnEmptyLogLeftBehindGetsItsHeaderBeforeTheFirstRecord) {
  std::filesystem::create_directories(host("apps/5/private/data"));
  // Leaves a file of zero bytes, so that existing and having a header are two different things.
  std::ofstream(host("apps/5/private/data/ring.bin")).close();
  zv::host::DataLog log(clock);
  ASSERT_TRUE(log.open());
  const uint8_t data[1] = {0x55};
  ASSERT_EQ(log.write(kzv_data_log_type, data, sizeof data), kzv_ok);
  ASSERT_EQ(log.close(kzv_data_log_type), kzv_ok);
  const std::vector<uint8_t> file = bytes();
  ASSERT_EQ(file.size(), kzv_data_log_header_size + 5);
  EXPECT_EQ(file[kzv_data_log_header_size], 0x04);  // the record's time stamp follows the header
  EXPECT_EQ(file.back(), 0x55);
}

// A record cut short by a full disk must not stay behind: every later record would be read
// at the wrong offset.
TEST_F(DataLogTest, ARecordWrittenInPartIsCutOffAgain) {
  std::filesystem::create_directories(host("apps/5/private/data"));
  zv::host::DataLog log(clock);
  ASSERT_TRUE(log.open());
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    // Room for the 4-byte stamp and 2 of the 8 data bytes; the whole record would need 12.
    zv::test::FileSizeLimit full(kzv_data_log_header_size + 6);
    EXPECT_EQ(log.write(kzv_data_log_type, data, sizeof data), kzv_error);
  }
  // The log is still open here, so the cut must already have reached the disk when write returns.
  EXPECT_EQ(bytes().size(), kzv_data_log_header_size);
  const uint8_t next[1] = {0x55};
  ASSERT_EQ(log.write(kzv_data_log_type, next, sizeof next), kzv_ok);
  ASSERT_EQ(log.close(kzv_data_log_type), kzv_ok);
  const std::vector<uint8_t> file = bytes();
  ASSERT_EQ(file.size(), kzv_data_log_header_size + 5);
  EXPECT_EQ(file[kzv_data_log_header_size], 0x04);  // the record starts right after the header
  EXPECT_EQ(file.back(), 0x55);
}

TEST_F(DataLogTest, AHeaderWrittenInPartIsCutOffAndWrittenWholeNextTime) {
  std::filesystem::create_directories(host("apps/5/private/data"));
  {
    zv::host::DataLog log(clock);
    // Declared after the log and so lifted before the log is destroyed. The limit has to stay
    // below the header size for open to fail.
    zv::test::FileSizeLimit full(10);
    EXPECT_FALSE(log.open());
  }
  EXPECT_TRUE(bytes().empty());
  zv::host::DataLog log(clock);
  ASSERT_TRUE(log.open());
  ASSERT_EQ(log.close(kzv_data_log_type), kzv_ok);
  EXPECT_EQ(bytes(), std::vector<uint8_t>(kzv_data_log_header_size, 0));
}

TEST_F(DataLogTest, RefusedWritesLeaveTheFileUntouched) {
  std::filesystem::create_directories(host("apps/5/private/data"));
  zv::host::DataLog log(clock);
  // One byte more than the largest record, so the length of 251 is refused although the memory is
  // there.
  const uint8_t data[251] = {};
  EXPECT_EQ(log.write(kzv_data_log_type, data, 4), kzv_wrong_state);  // not open yet
  ASSERT_TRUE(log.open());
  EXPECT_EQ(log.write(kzv_data_log_type, data, 251), kzv_invalid_param);
  EXPECT_EQ(log.write(2, data, 4), kzv_invalid_param);
  EXPECT_EQ(log.write(kzv_data_log_type, nullptr, 4), kzv_invalid_param);
  EXPECT_EQ(log.write(kzv_data_log_type, data, 250), kzv_ok);
  EXPECT_EQ(log.close(2), kzv_invalid_param);
  ASSERT_EQ(log.close(kzv_data_log_type), kzv_ok);
  // Just the 250-byte write counts: 4 bytes of stamp plus 250 of data make 254.
  EXPECT_EQ(bytes().size(), kzv_data_log_header_size + 254);
}

}  // namespace
