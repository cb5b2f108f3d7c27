/*
 * Checks the settings store against tables kept in these tests: the size, default and accepted
 * values of each setting, then how values are stamped, persisted, announced, reset and migrated.
 * The tests go through get and put on m_store, and look at the raw key-value store or at m_sink to
 * see what was really written or reported. A stored record is a 4-byte time in seconds followed by
 * the value, under key 704 plus the setting's id. Records planted through raw() are written before
 * open(), because opening is what unpacks the legacy record.
 */
#include "services/settings/system_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "support/services/settings_fixture.h"

namespace {

using zv::services::find_system_setting;
using zv::services::system_setting_table;
using zv::test::SettingsTest;

// Lays out each value as four bytes, lowest first, whatever the byte order of the host: 0x656E7573
// becomes 73 75 6E 65.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

// Gives the low size bytes of the value, lowest first, so 10000 in two bytes is 10 27. A negative
// value keeps its sign bits through the shifts: -1 becomes all FF, which is how the value below a
// minimum of 0 is written.
std::vector<uint8_t> number_bytes(int64_t value, uint16_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint16_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// The plain-number settings: id, size, default, min, max.
struct NumberRow {
  uint32_t id;
  uint16_t size;
  // The limits are 64 bits wide so that max + 1 and min - 1 can be formed for a 4-byte setting
  // without overflow.
  int64_t default_value;
  int64_t min;
  int64_t max;
};

// Together with record_rows() this must cover the whole table; a new setting without a row in one
// of them fails the count of 48 further down. Rows are found by id, so their order here does not
// matter.
constexpr NumberRow number_rows[] = {
    {2, 4, 0, 0, 1},   {3, 4, 0, 0, 2},   {4, 4, 0, 0, 1},
    {5, 4, 0, 0, 1},   {6, 4, 4, 0, 4},   {7, 4, 3, 0, 4},
    {8, 2, 3, 0, 9},   {9, 4, 0, 0, 1},   {10, 4, 0, 0, 1},
    {11, 4, 1, 0, 1},  {30, 4, 0, 0, 1},  {12, 4, 0, 0, 3},
    {13, 2, 10000, 5000, 60000},          {14, 4, 0, 0, 2},
    {15, 4, 1, 0, 1},  {16, 4, 1, 0, 1},  {18, 4, 2, 0, 2},
    {33, 4, 0, 0, 1},  {19, 4, 0, 0, 1},  {20, 4, 0, 0, 2},
    {21, 4, 1, 0, 1},  {22, 4, 0, 0, 1},  {23, 4, 0, 0, 1},
    {29, 4, 0, 0, 1},  {24, 4, 1, 0, 1},  {25, 4, 1, 0, 1},
    {26, 4, 1, 0, 1},  {27, 4, 0, 0, 1},  {28, 4, 1, 0, 1},
    {31, 4, 0, 0, 1},  {32, 4, 0, 0, 1},  {37, 4, 0, 0, 1},
    {38, 4, 0, 0, 11}, {43, 4, 0, 0, 1},  {44, 4, 0, 0, 1},
    {39, 4, 0, 0, 1},  {40, 4, 2, 0, 2},  {41, 4, 1, 0, 1},
    {47, 4, 0, 0, 65535},
};

TEST_F(SettingsTest, EveryNumberSettingHasItsDefaultAndRange) {
  m_store.open();
  for (const NumberRow& row : number_rows) {
    SCOPED_TRACE(row.id);
    // Sized by the row, because get is given the setting's exact length, 2 or 4 bytes.
    std::vector<uint8_t> value(row.size);
    ASSERT_EQ(m_store.get(row.id, value.data(), row.size), kzv_ok);
    EXPECT_EQ(value, number_bytes(row.default_value, row.size));
    // Both limits are inclusive. The maximum is written last, so it is the value that must still
    // be there after the two refused writes.
    EXPECT_EQ(m_store.put(row.id, number_bytes(row.min, row.size).data(), row.size), kzv_ok);
    EXPECT_EQ(m_store.put(row.id, number_bytes(row.max, row.size).data(), row.size), kzv_ok);
    // One step outside each limit: for setting 13 these are 60001 and 4999. For a minimum of 0 the
    // step below is all FF bytes, which is out of range whether read as signed or unsigned.
    EXPECT_EQ(m_store.put(row.id, number_bytes(row.max + 1, row.size).data(), row.size),
              kzv_invalid_param);
    EXPECT_EQ(m_store.put(row.id, number_bytes(row.min - 1, row.size).data(), row.size),
              kzv_invalid_param);
    ASSERT_EQ(m_store.get(row.id, value.data(), row.size), kzv_ok);
    EXPECT_EQ(value, number_bytes(row.max, row.size)) << "a refused write left the value alone";
    // A wrong size is refused before anything else.
    EXPECT_EQ(m_store.put(row.id, value.data(), static_cast<uint16_t>(row.size + 2)),
              kzv_invalid_param);
  }
}

// The record settings: id, default bytes, values the validator takes and refuses.
struct RecordRow {
  uint32_t id;
  std::vector<uint8_t> default_value;
  // Every accepted and refused value must be as long as the default, because the test passes the
  // default's length with each of them.
  std::vector<std::vector<uint8_t>> accepted;
  std::vector<std::vector<uint8_t>> refused;
};

// Builds the rows at run time since they hold vectors. Accepted and refused values sit in pairs on
// either side of a limit where there is one, such as 840 and 841 minutes for setting 0.
std::vector<RecordRow> record_rows() {
  std::vector<uint8_t> uuid(16, 0);
  std::vector<uint8_t> set_uuid(16, 0);
  // One non-zero byte, and the last one, is enough for a value to count as set; a check that
  // looked only at the first bytes would refuse it.
  set_uuid[15] = 1;
  // The minutes are a signed 16-bit number in bytes 2 and 3, low byte first, after two zero bytes.
  // For -480 the pattern is 0xFE20, giving 20 FE.
  const auto zone = [](int16_t minutes) {
    return std::vector<uint8_t>{0, 0, static_cast<uint8_t>(minutes),
                                static_cast<uint8_t>(static_cast<uint16_t>(minutes) >> 8)};
  };
  // Settings 34 and 35 default to sixteen zero bytes, yet the validator refuses that value when it
  // is written, so a put cannot bring back the default. Setting 42 has no refused values: its
  // inner loop runs zero times. In settings 36 and 45 the fields that accept 86399 refuse 86400.
  return {
      {0, zone(-480), {zone(840), zone(-840), zone(0)}, {zone(841), zone(-841)}},
      {1, words({0x656E7573}), {words({0x64656465}), words({0x7A687477})},
       {words({0x656E6762}), words({0})}},
      {17, words({1, 3}), {words({0, 7})}, {words({0, 8}), words({2, 0})}},
      {34, uuid, {set_uuid}, {uuid}},
      {35, uuid, {set_uuid}, {uuid}},
      {36, words({0, 0, 1, 1, 5, 3, 1, 82800, 25200, 1}),
       {words({1, 4, 0, 5, 1, 0, 0, 86399, 0, 0})},
       {words({0, 2, 1, 1, 5, 3, 1, 0, 0, 1}), words({0, 0, 1, 3, 3, 3, 1, 0, 0, 1}),
        words({0, 0, 1, 1, 5, 3, 1, 86400, 0, 1}), words({0, 0, 1, 0, 5, 3, 1, 0, 0, 1}),
        words({0, 0, 1, 1, 5, 4, 1, 0, 0, 1}), words({0, 0, 1, 1, 5, 3, 1, 0, 0, 2})}},
      {42, {0, 0, 0, 1}, {{0xFF, 0xFF, 0xFF, 0xFF}}, {}},
      {45, words({0, 0, 0, 82800, 25200}), {words({1, 1, 1, 86399, 0})},
       {words({0, 0, 2, 0, 0}), words({0, 0, 0, 86400, 0}), words({2, 0, 0, 0, 0})}},
      {46, words({1, 0}), {words({0, 1})}, {words({0, 2}), words({2, 0})}},
  };
}

TEST_F(SettingsTest, EveryRecordSettingHasItsDefaultAndValidator) {
  m_store.open();
  for (const RecordRow& row : record_rows()) {
    SCOPED_TRACE(row.id);
    const uint16_t size = static_cast<uint16_t>(row.default_value.size());
    std::vector<uint8_t> value(size);
    ASSERT_EQ(m_store.get(row.id, value.data(), size), kzv_ok);
    EXPECT_EQ(value, row.default_value);
    // Accepted values are written before refused ones, each over the last, so a value must be
    // valid on its own and not only as a change from the default.
    for (const auto& good : row.accepted) EXPECT_EQ(m_store.put(row.id, good.data(), size), kzv_ok);
    for (const auto& bad : row.refused) {
      EXPECT_EQ(m_store.put(row.id, bad.data(), size), kzv_invalid_param);
    }
  }
}

TEST_F(SettingsTest, TableHoldsEveryIdOnceWithNumberAndRecordCounts) {
  std::set<uint32_t> ids;
  int records = 0;
  for (const ZvSystemSettingDef& def : system_setting_table()) {
    ids.insert(def.id);
    records += zv::services::setting_is_record(def) ? 1 : 0;
    // The extra 4 bytes are the time in front of the value.
    EXPECT_EQ(zv::services::setting_record_length(def), zv::services::setting_size(def) + 4);
  }
  // 48 distinct ids with 47 as the highest can only be 0 to 47, with no gaps.
  EXPECT_EQ(ids.size(), 48u);
  EXPECT_EQ(*ids.rbegin(), 47u);
  EXPECT_EQ(records, 9);
  EXPECT_EQ(std::size(number_rows) + record_rows().size(), 48u);
  EXPECT_EQ(find_system_setting(48), nullptr);
  // The store is not open here and the buffer is null, so this answer has to come from the id
  // check, before either is used.
  EXPECT_EQ(m_store.get(48, nullptr, 4), kzv_invalid_param);
}

TEST_F(SettingsTest, FirstReadOfEmptyStoreWritesTheDefaultRecordWithAnOldTime) {
  m_store.open();
  uint16_t delay = 0;
  int32_t time = 0;
  ASSERT_EQ(m_store.get(kzv_system_setting_backlight_delay, &delay, 2, &time), kzv_ok);
  EXPECT_EQ(delay, 10000);
  // 717 is 704 + 13, the key of the backlight delay. The get above had nothing to read, so this
  // record exists only because that read wrote the default.
  const std::vector<uint8_t> stored = raw_read(717);
  ASSERT_EQ(stored.size(), 6u);
  uint32_t stored_time = 0;
  std::memcpy(&stored_time, stored.data(), 4);
  // The default is dated 0x3FFFFFFF seconds back, about 34 years, so that a put_if_newer with any
  // recent time wins over a value nobody chose.
  EXPECT_EQ(stored_time, now_s() - 0x3FFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(time), stored_time);
  // The value follows the time, low byte first: 0x10 | 0x27 << 8 is 10000.
  EXPECT_EQ(stored[4] | stored[5] << 8, 10000);
}

TEST_F(SettingsTest, WritesAreStampedStoredAndReadBackByANewStore) {
  m_store.open();
  const uint16_t delay = 30000;
  ASSERT_EQ(m_store.put(kzv_system_setting_backlight_delay, &delay, 2), kzv_ok);
  const std::vector<uint8_t> stored = raw_read(717);
  ASSERT_EQ(stored.size(), 6u);
  uint32_t stored_time = 0;
  std::memcpy(&stored_time, stored.data(), 4);
  EXPECT_EQ(stored_time, now_s());
  m_store.close();

  // A second store on the same mutex, clock and sink has no values in memory from the first, so
  // what it returns must come from the stored record. The first is closed before this one opens.
  zv::services::SystemSettings again(m_mutex, m_clock, m_sink);
  again.open();
  uint16_t read = 0;
  ASSERT_EQ(again.get(kzv_system_setting_backlight_delay, &read, 2), kzv_ok);
  EXPECT_EQ(read, 30000);
  again.close();
}

TEST_F(SettingsTest, StoredRecordTheValidatorRefusesIsReplacedByTheDefault) {
  // The first four bytes are the time, 1; the last two are the value.
  const std::vector<uint8_t> refused = {1, 0, 0, 0, 0x10, 0x00};  // delay 16 is below 5000
  ASSERT_EQ(Zv_Kv_Write(raw(), 717, 6, refused.data()), kzv_ok);
  // Key 716 is setting 12, which takes 0 to 3; these eight bytes carry time 1 and value 9.
  ASSERT_EQ(Zv_Kv_Write(raw(), 716, 8, words({1, 9}).data()), kzv_ok);  // wrong length
  m_store.open();
  uint16_t delay = 0;
  ASSERT_EQ(m_store.get(kzv_system_setting_backlight_delay, &delay, 2), kzv_ok);
  EXPECT_EQ(delay, 10000);
  // Starts at the planted 9, so a get that passed the stored value through, or left the buffer
  // alone, would fail the check for 0.
  uint32_t backlight = 9;
  ASSERT_EQ(m_store.get(kzv_system_setting_backlight, &backlight, 4), kzv_ok);
  EXPECT_EQ(backlight, 0u);
  EXPECT_EQ(raw_read(716).size(), 8u) << "the default record replaced the damaged one";
}

TEST_F(SettingsTest, WritingTheSameValueTwiceAnnouncesOnce) {
  m_store.open();
  const uint32_t on = 1;
  // The first put changes the default 0 to 1 and is announced. The second finds the same value and
  // succeeds without an announcement.
  EXPECT_EQ(m_store.put(kzv_system_setting_airplane_mode, &on, 4), kzv_ok);
  EXPECT_EQ(m_store.put(kzv_system_setting_airplane_mode, &on, 4), kzv_ok);
  EXPECT_EQ(m_sink.announced, std::vector<uint32_t>{kzv_system_setting_airplane_mode});
  // A later time with the same value is stored but is no change.
  m_clock.advance(5000);
  EXPECT_EQ(m_store.put(kzv_system_setting_airplane_mode, &on, 4), kzv_ok);
  EXPECT_EQ(m_sink.announced.size(), 1u);
}

TEST_F(SettingsTest, PutIfNewerWritesOnlyStrictlyNewerTimes) {
  m_store.open();
  const uint32_t two = 2;
  // Times passed to the store are signed 32-bit seconds, while now_s() is compared as unsigned
  // elsewhere, hence the cast.
  const int32_t t = static_cast<int32_t>(now_s());
  ASSERT_EQ(m_store.put_if_newer(kzv_system_setting_hrm, &two, 4, t - 10), kzv_ok);
  const uint32_t one = 1;
  // An equal time is refused just like an older one, so receiving the same update twice has no
  // effect the second time.
  EXPECT_EQ(m_store.put_if_newer(kzv_system_setting_hrm, &one, 4, t - 10), kzv_settings_not_newer);
  EXPECT_EQ(m_store.put_if_newer(kzv_system_setting_hrm, &one, 4, t - 11), kzv_settings_not_newer);
  uint32_t value = 0;
  int32_t time = 0;
  // Both value and time must be those of the first write: a refused write may not move the time
  // forward either.
  ASSERT_EQ(m_store.get(kzv_system_setting_hrm, &value, 4, &time), kzv_ok);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(time, t - 10);
  EXPECT_EQ(m_store.put_if_newer(kzv_system_setting_hrm, &one, 4, t - 9), kzv_ok);
  // An unknown id is reported as a bad parameter, not as "not newer", although the time t would be
  // new enough.
  EXPECT_EQ(m_store.put_if_newer(99, &one, 4, t), kzv_invalid_param);
}

TEST_F(SettingsTest, WriteWithoutAnOpenStoreGives16AndAnnouncesNothing) {
  const uint32_t on = 1;
  // The id, size and value are all valid, so the failure comes from the store not being open.
  EXPECT_EQ(m_store.put(kzv_system_setting_vibe, &on, 4), kzv_corrupt);
  EXPECT_TRUE(m_sink.announced.empty());
}

TEST_F(SettingsTest, PrimitivesReadAndWriteSmallSettingsOnly) {
  m_store.open();
  EXPECT_EQ(m_store.get_primitive(kzv_system_setting_backlight_delay), 10000);
  // -1 can stand for "no value" because no number setting has a minimum below 0. It is given both
  // for a setting too large for a primitive, as here with 8 bytes, and for an unknown id.
  EXPECT_EQ(m_store.get_primitive(kzv_system_setting_notifications), -1);
  EXPECT_EQ(m_store.get_primitive(60), -1);
  EXPECT_EQ(m_store.put_primitive(kzv_system_setting_groupSize, 7), kzv_ok);
  EXPECT_EQ(m_store.get_primitive(kzv_system_setting_groupSize), 7);
  // The range check applies here too: the group size takes 0 to 9.
  EXPECT_EQ(m_store.put_primitive(kzv_system_setting_groupSize, 10), kzv_invalid_param);
  EXPECT_EQ(m_store.put_primitive(60, 1), kzv_invalid_param);
  // Succeeds without storing or announcing, which is why the sink holds only the group size at the
  // end.
  EXPECT_EQ(m_store.put_primitive(kzv_system_setting_va_status, 1), kzv_ok);  // nothing written
  EXPECT_EQ(m_sink.announced, std::vector<uint32_t>{kzv_system_setting_groupSize});
}

TEST_F(SettingsTest, SeparatorIndicesMapToCharacters) {
  // Index 0 is the NUL character, meaning no separator. Indices 5 and 6 both give a space, the
  // same as index 1.
  const char expected[] = {'\0', ' ', '\'', ',', '.', ' ', ' '};
  for (uint32_t index = 0; index < std::size(expected); ++index) {
    EXPECT_EQ(zv::services::separator_character(index), expected[index]) << index;
  }
}

TEST_F(SettingsTest, PublicReadServesOnlyTheAppSettings) {
  m_store.open();
  uint32_t value = 0;
  // 77 is a marker: a denied read must leave the length alone, while a read refused for its size
  // sets it to 0.
  uint16_t length = 77;
  // Real settings outside the public set are denied in the same way as ids past the table. 64 and
  // above matter because shifting a 64-bit value that far is undefined in C++, so a lookup by bit
  // mask needs a bound check first.
  for (uint32_t id : {0u, 6u, 12u, 33u, 34u, 47u, 63u, 64u, 65u, 0xFFFFFFFFu}) {
    EXPECT_EQ(zv::services::public_setting_get(m_store, id, &value, 4, &length),
              kzv_access_denied)
        << id;
    EXPECT_EQ(length, 77);
  }
  for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 10u, 11u, 22u, 32u}) {
    EXPECT_EQ(zv::services::public_setting_get(m_store, id, &value, 4, &length), kzv_ok) << id;
    EXPECT_EQ(length, 4);
  }
  // Setting 1 is public but four bytes long, so a 2-byte buffer passes the access check and fails
  // on size.
  EXPECT_EQ(zv::services::public_setting_get(m_store, 1, &value, 2, &length), kzv_invalid_param);
  EXPECT_EQ(length, 0);
}

TEST_F(SettingsTest, ResetNotifiesEverySettingInRowOrderAndRestoresDefaults) {
  m_store.open();
  const uint32_t on = 1;
  ASSERT_EQ(m_store.put(kzv_system_setting_airplane_mode, &on, 4), kzv_ok);
  m_store.reset();
  // The order is that of the table's rows, not of the ids: 30 follows 11 and 33 follows 18. The
  // put above adds nothing to this list, as the sink keeps announced changes apart from reset
  // notices.
  const std::vector<uint32_t> row_order = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 30, 12, 13, 14, 15, 16, 17, 18, 33, 19, 20, 21,
      22, 23, 29, 24, 25, 26, 27, 28, 31, 32, 34, 35, 36, 37, 38, 43, 44, 39, 40, 41, 42, 45, 46, 47};
  EXPECT_EQ(m_sink.notified, row_order);
  // Reset may either erase the record or write the default. The size test comes first so that byte
  // 4, the first byte of the value, is not read from an empty vector.
  EXPECT_TRUE(raw_read(704 + kzv_system_setting_airplane_mode).size() == 0 ||
              raw_read(704 + kzv_system_setting_airplane_mode)[4] == 0);
  uint32_t value = 1;
  ASSERT_EQ(m_store.get(kzv_system_setting_airplane_mode, &value, 4), kzv_ok);
  EXPECT_EQ(value, 0u);
}

// The legacy packed record, built byte by byte.
std::vector<uint8_t> legacy_fixture(uint32_t time) {
  std::vector<uint8_t> r(104, 0);
  // Copied with memcpy because offsets such as 26 and 30 are not multiples of four.
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); };
  r[0] = 0x26;  // vibe 0, backlight 3, bt_classic 2, wrist_flip 0, chatter 0
  for (size_t at : {26u, 30u, 34u, 38u, 42u, 60u, 64u, 84u}) put32(at, time);
  r[46] = 0x30;  // backlight_delay 30000
  r[47] = 0x75;
  r[48] = 0;  // time zone offset +60
  r[49] = 0;
  r[50] = 60;
  r[51] = 0;
  // Fields are packed from bit 0 upwards and one crosses a byte border: the group separator takes
  // bit 7 here, which is 1, and the two low bits of the next byte, 01, giving 1 + 2 * 1 = 3.
  r[52] = 0xCB;  // measurement 1, clock 1, decimal 2, group size 2, group separator bit 0
  r[53] = 0x65;  // group separator bits 1-2 = 1, date format 1, weight 2, volume 1
  // Five characters without a terminator, as byte 59 right after them already holds the next
  // flags.
  std::memcpy(&r[54], "de_DE", 5);
  r[59] = 0x17;  // notifications 1, first day 1, payments 1, live data 0, developer 1
  // Rising bytes show a shifted copy at once: this block runs from 0x11 to 0x20 and the next from
  // 0x40 to 0x4F, ending at byte 103, the last of the record.
  for (int i = 0; i < 16; ++i) r[68 + i] = static_cast<uint8_t>(0x11 + i);
  for (int i = 0; i < 16; ++i) r[88 + i] = static_cast<uint8_t>(0x40 + i);
  return r;
}

TEST_F(SettingsTest, LegacyRecordIsUnpackedFieldByFieldAndDeleted) {
  const uint32_t time = now_s() - 100;
  // Must be stored before open(), where the record is unpacked and deleted.
  ASSERT_EQ(Zv_Kv_Write(raw(), 263, 104, legacy_fixture(time).data()), kzv_ok);
  m_store.open();
  struct Expect {
    uint32_t id;
    uint32_t value;
  };
  // All of these except settings 7 and 31 differ from their defaults, so a field that was not
  // unpacked shows up. Setting 1 is the locale "de_DE" turned into the four letters d, e, d, e,
  // with the first in the highest byte.
  for (const Expect& e : {Expect{11, 0}, Expect{12, 3}, Expect{14, 2}, Expect{15, 0},
                          Expect{16, 0}, Expect{2, 1}, Expect{5, 1}, Expect{6, 2}, Expect{7, 3},
                          Expect{9, 1}, Expect{3, 2}, Expect{4, 1}, Expect{31, 0}, Expect{32, 1},
                          Expect{10, 1}, Expect{19, 1}, Expect{1, 0x64656465}}) {
    uint32_t value = 0xEE;
    ASSERT_EQ(m_store.get(e.id, &value, 4), kzv_ok);
    EXPECT_EQ(value, e.value) << "setting " << e.id;
  }
  int32_t vibe_time = 0;
  uint32_t vibe = 1;
  ASSERT_EQ(m_store.get(kzv_system_setting_vibe, &vibe, 4, &vibe_time), kzv_ok);
  // The time from the legacy record is kept rather than replaced by the time of the migration, so
  // later comparisons by time still see the real age of the value.
  EXPECT_EQ(static_cast<uint32_t>(vibe_time), time);
  uint16_t delay = 0;
  uint16_t group_size = 0;
  ASSERT_EQ(m_store.get(kzv_system_setting_backlight_delay, &delay, 2), kzv_ok);
  ASSERT_EQ(m_store.get(kzv_system_setting_groupSize, &group_size, 2), kzv_ok);
  EXPECT_EQ(delay, 30000);
  EXPECT_EQ(group_size, 2);
  ZvTimeZoneSetting zone{};
  ASSERT_EQ(m_store.get(kzv_system_setting_time_zone, &zone, 4), kzv_ok);
  EXPECT_EQ(zone.offset_minutes, 60);
  uint32_t notifications[2] = {};
  ASSERT_EQ(m_store.get(kzv_system_setting_notifications, notifications, 8), kzv_ok);
  EXPECT_EQ(notifications[0], 1u);
  EXPECT_EQ(notifications[1], 0u);
  uint8_t chosen[16] = {};
  uint8_t active[16] = {};
  ASSERT_EQ(m_store.get(kzv_system_setting_user_selected_clockface, chosen, 16), kzv_ok);
  ASSERT_EQ(m_store.get(kzv_system_setting_active_clockface, active, 16), kzv_ok);
  EXPECT_EQ(chosen[0], 0x11);
  EXPECT_EQ(chosen[15], 0x20);
  EXPECT_EQ(active[0], 0x40);
  // Once deleted, the old record cannot be unpacked again at a later open over values changed
  // since.
  EXPECT_TRUE(raw_read(263).empty());
}

TEST_F(SettingsTest, LegacyRecordOfWrongLengthIsOnlyDeleted) {
  std::vector<uint8_t> r = legacy_fixture(now_s() - 100);
  r.resize(102);  // even lengths only; 103 bytes cannot be stored
  ASSERT_EQ(Zv_Kv_Write(raw(), 263, 102, r.data()), kzv_ok);
  m_store.open();
  uint32_t backlight = 9;
  ASSERT_EQ(m_store.get(kzv_system_setting_backlight, &backlight, 4), kzv_ok);
  // The cut record still holds backlight 3 in its first byte, so 0 shows that nothing was taken
  // from it.
  EXPECT_EQ(backlight, 0u);
  EXPECT_TRUE(raw_read(263).empty());
  // The get above fell back to the default, and that is not announced as a change.
  EXPECT_TRUE(m_sink.announced.empty());
}

}  // namespace
