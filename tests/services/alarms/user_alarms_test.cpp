/*
 * Checks the stored list of user alarms: how it is written and read back, how older layouts are
 * converted, what validation and cleaning delete, how alert texts are kept, and when the next
 * alarm rings. Many tests bypass the store and write raw bytes under key 260, the alarm block, and
 * key 1072, the map from alarm index to owning app. They then drop the store and start a new one,
 * because the stored bytes are read at start. The remaining tests go through the store's own calls
 * with a clock and an app list they control.
 */
#include "services/alarms/user_alarms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/services/alarms_fixture.h"

namespace {

using zv::services::alarm::Lookup;
using zv::services::alarm::UserAlarms;
using zv::test::day;
using zv::test::friday;
using zv::test::hours;

// Bit 7 of the day byte means repeating and the low seven bits pick the days: 0x9F is the
// weekdays, 0x40 Sunday, 0xFF every day. Without bit 7 the alarm rings once.
ZvUserAlarm daily(uint32_t time_of_day, uint8_t days = 0xFF) {
  ZvUserAlarm alarm{};
  // Bit 0 is the enabled flag and the seconds of the day sit above it: 07:00 is 25'200, stored as
  // 50'401.
  alarm.time_flags = (time_of_day << 1) | 1u;
  alarm.day_flags = days;
  alarm.snooze_length = 540;
  alarm.snooze_allowance = 3;
  return alarm;
}

class UserAlarmsTest : public zv::test::AlarmsTest {
 protected:
  void SetUp() override {
    AlarmsTest::SetUp();
    start(false);
  }
  uint32_t now() { return clock.now_s(); }
};

TEST_F(UserAlarmsTest, SavedBlockLengthIsTheUsedPartRoundedUpToEven) {
  struct Case {
    uint32_t alarms;
    size_t block;
    size_t map;
  };
  // The block is a 17-byte header plus 39 bytes an alarm, rounded up to even: two alarms give 17 +
  // 78 = 95, stored as 96, while three give 134 and need no padding. The map is 4 + 8 * n bytes.
  for (const Case& c : {Case{0, 18, 4}, Case{1, 56, 12}, Case{2, 96, 20}, Case{3, 134, 28}}) {
    SCOPED_TRACE(c.alarms);
    // Each case counts from an empty list; otherwise the alarms of the case before would add to
    // the lengths.
    store->remove_all(now());
    for (uint32_t i = 0; i < c.alarms; ++i) {
      ASSERT_EQ(store->set_new(daily(hours(7)), now()), kzv_ok);
    }
    store->save();
    EXPECT_EQ(raw_read(260).size(), c.block);
    EXPECT_EQ(raw_read(1072).size(), c.map);
  }
}

TEST_F(UserAlarmsTest, SavedAlarmsReadBackWithTheirIdsAndOwners) {
  act_as(42);
  ASSERT_EQ(store->set_new(daily(hours(7), 0x9F), now()), kzv_ok);
  act_as(kzv_app_id_system);
  ASSERT_EQ(store->set_new(daily(hours(8)), now()), kzv_ok);
  store->save();

  // A second store on the same clock and app list has nothing in memory, so what it returns must
  // come from the saved bytes.
  UserAlarms again(clock, apps);
  again.init();
  ASSERT_EQ(again.count(), 2u);
  ZvUserAlarm first{};
  ASSERT_TRUE(again.get(0, first));
  // The plus makes a temporary copy. Records are packed to 39 bytes, and EXPECT_EQ takes
  // references, which cannot bind to a packed multi-byte field.
  EXPECT_EQ(+first.id, 1u);
  EXPECT_EQ(+first.change_counter, 1u);
  EXPECT_EQ(first.day_flags, 0x9F);
  EXPECT_EQ(first.time_flags >> 1, hours(7));
  EXPECT_EQ(first.key_slot, 255);
  EXPECT_EQ(again.owner(0), 42u);
  EXPECT_EQ(again.owner(1), kzv_app_id_system);
}

// A version-4 block: the version-5 header and 37-byte records.
std::vector<uint8_t> v4_block(uint8_t count) {
  // 17 + 37 * count is odd when count is even, so only then is a padding byte added: three alarms
  // give 128 bytes, two give 91 + 1.
  std::vector<uint8_t> bytes(17 + 37 * count + (count % 2 == 0 ? 1 : 0), 0);
  // The next free id is 10, just past the ids 7, 8 and 9 that a block of three uses.
  const uint32_t reference = friday, mask = 0, next_id = 10;
  std::memcpy(bytes.data(), &reference, 4);
  bytes[5] = 0xAA;
  bytes[6] = 4;
  std::memcpy(bytes.data() + 8, &mask, 4);
  std::memcpy(bytes.data() + 12, &next_id, 4);
  bytes[16] = count;
  for (uint8_t i = 0; i < count; ++i) {
    ZvUserAlarm alarm = daily(hours(6 + i));
    alarm.id = 7u + i;
    alarm.change_counter = 3;
    alarm.index = i;
    alarm.key_slot = 255;
    alarm.reference = friday;
    // Copies the first 37 bytes of today's 39-byte record. This works because the newer layout
    // only appended two bytes.
    std::memcpy(bytes.data() + 17 + 37 * i, &alarm, 37);
  }
  return bytes;
}

TEST_F(UserAlarmsTest, VersionFourBlockOfThreeReadsBackAsVersionFive) {
  const std::vector<uint8_t> block = v4_block(3);
  raw_write(260, block.data(), static_cast<uint16_t>(block.size()));
  // Each map entry is 8 bytes, an alarm index and its owner, so three of them after the 4-byte
  // count take 28.
  const ZvAlarmAppMap map{3, {}, {{0, {}, 112}, {1, {}, 112}, {2, {}, 112}}};
  raw_write(1072, &map, 28);

  // The store made in SetUp has already read its data, so it must be replaced for the raw block to
  // be seen.
  store.reset();
  start(false);
  ASSERT_EQ(store->count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ZvUserAlarm alarm{};
    ASSERT_TRUE(store->get(i, alarm));
    EXPECT_EQ(+alarm.id, 7u + i);
    EXPECT_EQ(alarm.time_flags >> 1, hours(6 + i));
    EXPECT_EQ(alarm.smart_rang_early, 0);
    EXPECT_EQ(alarm.smart_window, 0);
  }
  // Reading converts in memory; the save is what puts the version-5 layout into storage.
  store->save();
  const std::vector<uint8_t> saved = raw_read(260);
  ASSERT_EQ(saved.size(), 17u + 3 * 39);
  EXPECT_EQ(saved[5], 0xAA);
  EXPECT_EQ(saved[6], 5);
  EXPECT_EQ(saved[16], 3);
  for (uint32_t i = 0; i < 3; ++i) {
    // Offsets 37 and 38 are the two bytes a version-4 record lacks. They must be written as zero
    // and not pick up the start of the next record.
    EXPECT_EQ(saved[17 + 39 * i + 37], 0);
    EXPECT_EQ(saved[17 + 39 * i + 38], 0);
  }
}

TEST_F(UserAlarmsTest, VersionOneBlockGetsFreshIdsAndItsMap) {
  // Version 1 has its count at byte 4 and 8-byte records from byte 5: 5 + 2 * 8 = 21, padded to
  // 22.
  std::vector<uint8_t> block(22, 0);
  block[4] = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    const ZvUserAlarm alarm = daily(hours(7 + i), 0x9F);
    std::memcpy(block.data() + 5 + 8 * i, &alarm, 8);
  }
  raw_write(260, block.data(), static_cast<uint16_t>(block.size()));
  // The version-1 map has a fixed size, 4 + 8 * 8 bytes, with room for eight entries. Here alarm 0
  // belongs to app 5 and alarm 1 to app 112.
  uint8_t map[68] = {2};
  map[4] = 0;
  map[8] = 5;
  map[12] = 1;
  map[16] = 112;
  raw_write(1072, map, sizeof map);

  store.reset();
  start(false);
  ASSERT_EQ(store->count(), 2u);
  ZvUserAlarm second{};
  ASSERT_TRUE(store->get(1, second));
  // The 8-byte records carry no id, so ids are dealt out in list order from 1.
  EXPECT_EQ(+second.id, 2u);
  EXPECT_EQ(+second.change_counter, 1u);
  EXPECT_EQ(second.key_slot, 255);
  EXPECT_EQ(second.time_flags >> 1, hours(8));
  EXPECT_EQ(+second.reference, now());  // validation gives it one
  EXPECT_EQ(store->owner(0), 5u);
  EXPECT_EQ(store->owner(1), 112u);
}

TEST_F(UserAlarmsTest, UnreadableStoredStatesArePurged) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    bool with_map;
  };
  // A well-formed version-4 block with just the version byte changed, so nothing but the version
  // can cause the purge.
  std::vector<uint8_t> version3 = v4_block(1);
  version3[6] = 3;
  std::vector<uint8_t> v5_count18(18, 0);
  v5_count18[5] = 0xAA;
  v5_count18[6] = 5;
  // One more than the 17 alarms the list can hold.
  v5_count18[16] = 18;
  std::vector<uint8_t> v1_count9(6, 0);
  // One more than the eight entries of the version-1 map.
  v1_count9[4] = 9;
  const Case cases[] = {
      {"version 3", version3, true},
      {"version 4 without its map", v4_block(1), false},
      {"version 5 with 18 alarms", v5_count18, true},
      {"version 1 with 9 alarms", v1_count9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.reset();
    // The case before may have left a map behind, and the case without a map would then find one.
    static_cast<void>(Zv_Kv_Delete(raw(), 1072));
    raw_write(260, c.block.data(), static_cast<uint16_t>(c.block.size()));
    const ZvAlarmAppMap map{1, {}, {{0, {}, 112}}};
    if (c.with_map) raw_write(1072, &map, 12);
    testing::internal::CaptureStdout();
    start(false);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Zv_UserAlarms_Read: Any Alarms have been purged."), std::string::npos);
    EXPECT_EQ(store->count(), 0u);
    ZvUserAlarmNext next{};
    // The last argument counts disabled alarms as well, so this refusal shows that not even a
    // disabled one was kept.
    EXPECT_EQ(store->get_next(now(), 0, next, true), kzv_no_mem);
  }
}

TEST_F(UserAlarmsTest, ValidationDeletesAlarmsThatCannotBeValid) {
  struct Case {
    const char* name;
    uint8_t days;
    uint32_t type;
    uint8_t slot;
    bool kept;
  };
  // The kept and deleted rows mark the limits: key slots run from 0 to 19 with 255 for none, and
  // alert type 3 is accepted where 4 is not.
  const Case cases[] = {
      {"repeating without days", 0x80, 0, 255, false},
      {"alert type 4", 0x9F, 4, 255, false},
      {"key slot 20", 0x9F, 1, 20, false},
      {"key slot 40", 0x9F, 1, 40, false},
      {"key slot 19", 0x9F, 1, 19, true},
      {"weekdays", 0x9F, 3, 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand because set_new refuses some of these alarms, such as one that repeats without
    // days.
    ZvAlarmBlock block{};
    block.magic = 0xAA;
    block.version = 5;
    block.next_id = 3;
    block.count = 2;
    block.alarms[0] = daily(hours(7), c.days);
    block.alarms[0].alert_type = c.type;
    block.alarms[0].key_slot = c.slot;
    block.alarms[0].id = 1;
    // A valid neighbour. When the alarm before it is deleted it moves to index 0, so the id found
    // there, 1 or 2, tells which one survived.
    block.alarms[1] = daily(hours(9), 0x9F);
    block.alarms[1].id = 2;
    block.alarms[1].index = 1;
    block.alarms[1].key_slot = 255;
    // Header, two records and one padding byte: 17 + 78 + 1 = 96.
    raw_write(260, &block, 17 + 2 * 39 + 1);
    const ZvAlarmAppMap map{2, {}, {{0, {}, 112}, {1, {}, 112}}};
    raw_write(1072, &map, 20);

    store.reset();
    testing::internal::CaptureStdout();
    start(false);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(store->count(), c.kept ? 2u : 1u);
    ZvUserAlarm first{};
    ASSERT_TRUE(store->get(0, first));
    EXPECT_EQ(+first.id, c.kept ? 1u : 2u);
    EXPECT_EQ(log.find("Deleting alarm in index 0") != std::string::npos, !c.kept) << log;
    // The deletion was saved: the store reads back the same.
    UserAlarms again(clock, apps);
    again.init();
    EXPECT_EQ(again.count(), store->count());
  }
}

TEST_F(UserAlarmsTest, ValidationClearsDayBytesOfOneTimeAlarms) {
  ASSERT_EQ(store->set_new(daily(hours(7), 0x03), now()), kzv_ok);
  ASSERT_EQ(store->set_new(daily(hours(8), 0x9F), now()), kzv_ok);
  // True means that something had to be changed. The second call below finds nothing left to mend
  // and returns false.
  EXPECT_TRUE(store->validate());
  ZvUserAlarm once{}, weekdays{};
  ASSERT_TRUE(store->get(0, once));
  ASSERT_TRUE(store->get(1, weekdays));
  // 0x03 names two days but lacks the repeat bit, so the day bits mean nothing and are cleared.
  EXPECT_EQ(once.day_flags, 0);
  EXPECT_EQ(weekdays.day_flags, 0x9F);
  EXPECT_FALSE(store->validate());
}

TEST_F(UserAlarmsTest, DeletingTheFirstOfThreeMovesTheOthersDown) {
  for (ZvProcessId owner : {5u, 6u, 7u}) {
    // set_new records the acting app as the owner.
    act_as(owner);
    ASSERT_EQ(store->set_new(daily(hours(7)), now()), kzv_ok);
  }
  act_as(kzv_app_id_system);
  ASSERT_EQ(store->remove(0, now()), kzv_ok);
  ASSERT_EQ(store->count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    ZvUserAlarm alarm{};
    ASSERT_TRUE(store->get(i, alarm));
    EXPECT_EQ(alarm.index, i);
    // The ids 2 and 3 travel with their alarms while the index field is renumbered, and the owners
    // in the map must shift in step.
    EXPECT_EQ(+alarm.id, i + 2);
    EXPECT_EQ(store->owner(i), 6u + i);
  }
  EXPECT_EQ(store->remove(2, now()), kzv_error);
}

TEST_F(UserAlarmsTest, StaleAndAbsentIdsAreToldApart) {
  ASSERT_EQ(store->set_new(daily(hours(7)), now()), kzv_ok);
  // Id 1 exists, but its change counter is 1 and not 9.
  ZvAlarmId stale{1, 9};
  uint32_t index = 99;
  EXPECT_EQ(store->find(stale, true, index), Lookup::Stale);
  EXPECT_EQ(+stale.change_counter, 9u);
  // With the flag false the counter is not compared, so the same id is found.
  EXPECT_EQ(store->find(stale, false, index), Lookup::Found);
  EXPECT_EQ(index, 0u);
  ZvAlarmId absent{5, 1};
  EXPECT_EQ(store->find(absent, true, index), Lookup::Absent);
  // An absent id is zeroed in place, unlike a stale one, which keeps its counter.
  EXPECT_EQ(+absent.id, 0u);
  EXPECT_EQ(+absent.change_counter, 0u);
}

TEST_F(UserAlarmsTest, NewAlarmsStopAtSeventeenAndNeedDaysWhenRepeating) {
  EXPECT_EQ(store->set_new(daily(hours(7), 0x80), now()), kzv_error);
  for (uint32_t i = 0; i < 17; ++i) ASSERT_EQ(store->set_new(daily(hours(7)), now()), kzv_ok);
  // The full list answers with a different status than the malformed alarm above.
  EXPECT_EQ(store->set_new(daily(hours(7)), now()), kzv_invalid_param);
}

// Puts a reminder at index 0, since a classic alarm is refused a message and token.
class AlertTextTest : public UserAlarmsTest {
 protected:
  void SetUp() override {
    UserAlarmsTest::SetUp();
    ZvUserAlarm alert = daily(hours(7));
    alert.alert_type = kzv_alert_reminder;
    ASSERT_EQ(store->set_new(alert, now()), kzv_ok);
  }
};

TEST_F(AlertTextTest, OddLengthTextKeepsItsLastByte) {
  // The message comes first and the token second.
  ASSERT_EQ(store->set_msg_and_token(0, "Hello", 5, "abcde", 5), kzv_ok);
  ZvUserAlarm alarm{};
  ASSERT_TRUE(store->get(0, alarm));
  EXPECT_EQ(+alarm.token_length, 5);
  EXPECT_EQ(+alarm.message_length, 5);
  EXPECT_EQ(alarm.key_slot, 0);
  const std::vector<uint8_t> stored = raw_read(4096);
  // Values are stored at an even length, so five characters take six bytes with a zero at the end.
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 5), "abcde");
  EXPECT_EQ(stored[5], 0);

  char buffer[16];
  uint16_t length = 0;
  ASSERT_EQ(store->get_token(0, sizeof buffer, buffer, &length), kzv_ok);
  EXPECT_STREQ(buffer, "abcde");
  // The stored length with its padding byte, not the 5 kept in the record.
  EXPECT_EQ(length, 6);
  ASSERT_EQ(store->get_message(0, sizeof buffer, buffer, &length), kzv_ok);
  EXPECT_STREQ(buffer, "Hello");
  // A buffer too small keeps its last byte for the terminator.
  char small[4];
  ASSERT_EQ(store->get_message(0, sizeof small, small, &length), kzv_ok);
  EXPECT_STREQ(small, "Hel");
}

TEST_F(AlertTextTest, TextOfAnOlderStoreReadsAsStored) {
  // Stores a token the normal way first, so that the alarm owns slot 0 and key 4096 is the one
  // read back.
  ASSERT_EQ(store->set_msg_and_token(0, nullptr, 0, "abcd", 4), kzv_ok);
  // Older stores cut an odd text to an even length and kept the true length in the record.
  raw_write(4096, "abcd", 4);
  ZvUserAlarm alarm{};
  ASSERT_TRUE(store->get(0, alarm));
  // The record now claims five bytes where four are stored; the read must go by what is stored.
  alarm.token_length = 5;
  ASSERT_EQ(store->set_alarm(0, alarm, now()), kzv_ok);
  char buffer[16];
  uint16_t length = 0;
  ASSERT_EQ(store->get_token(0, sizeof buffer, buffer, &length), kzv_ok);
  EXPECT_STREQ(buffer, "abcd");
}

TEST_F(AlertTextTest, TextStatuses) {
  uint16_t length = 0;
  char buffer[8];
  EXPECT_EQ(store->get_token(0, sizeof buffer, buffer, &length), kzv_kv_key_not_found);
  EXPECT_EQ(store->get_token(3, sizeof buffer, buffer, &length), kzv_invalid_param);
  ASSERT_EQ(store->set_msg_and_token(0, nullptr, 0, "tok", 3), kzv_ok);
  // A call without a buffer asks for the size. It reports the recorded length, 3, and the status
  // says that there is more to fetch.
  EXPECT_EQ(store->get_token(0, 0, nullptr, &length), kzv_kv_more_data_than_allocated);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(store->get_message(0, 0, nullptr, &length), kzv_kv_key_not_found);
  // The length still held 3 from the token, so the zero shows that a missing message resets it.
  EXPECT_EQ(length, 0);

  ASSERT_EQ(store->set_new(daily(hours(8)), now()), kzv_ok);  // a classic alarm
  EXPECT_EQ(store->set_msg_and_token(1, "m", 1, "t", 1), kzv_error);
  ZvUserAlarm classic{};
  ASSERT_TRUE(store->get(1, classic));
  EXPECT_EQ(classic.key_slot, 255);  // no slot taken for it
}

TEST_F(AlertTextTest, DeletingAnAlertFreesItsSlotAndKeys) {
  ASSERT_EQ(store->set_msg_and_token(0, "msg!", 4, "tok!", 4), kzv_ok);
  ASSERT_EQ(store->remove(0, now()), kzv_ok);
  EXPECT_TRUE(raw_read(4096).empty());
  EXPECT_TRUE(raw_read(4116).empty());
  ZvUserAlarm alert = daily(hours(7));
  alert.alert_type = kzv_alert_alarm;
  ASSERT_EQ(store->set_new(alert, now()), kzv_ok);
  ASSERT_EQ(store->set_msg_and_token(0, "x", 1, nullptr, 0), kzv_ok);
  ZvUserAlarm alarm{};
  ASSERT_TRUE(store->get(0, alarm));
  // Slot 0 is given out again, which it could not be if the deleted alert still held it.
  EXPECT_EQ(alarm.key_slot, 0);
}

TEST_F(UserAlarmsTest, NextTriggerFollowsDaysAndLocalTime) {
  struct Case {
    const char* name;
    uint32_t at;
    uint32_t time_of_day;
    uint8_t days;
    uint32_t expected;
  };
  // The next ring is strictly later than the given second. The Sunday of the spring change has 23
  // hours, so 07:00 comes an hour sooner than nine days and seven hours after Friday's midnight.
  // 02:30 does not exist on that day, and two and a half hours after midnight the clock reads
  // 03:30. In autumn the ring comes 25 hours after Saturday's 07:00.
  const Case cases[] = {
      {"weekdays, Friday after the time", friday + hours(8), hours(7), 0x9F,
       1'774'245'600},  // Monday 2026-03-23 07:00
      {"weekdays, Friday before the time", friday + hours(6), hours(7), 0x9F, friday + hours(7)},
      {"exactly at the second is tomorrow's", friday + hours(7), hours(7), 0x00,
       friday + day + hours(7)},
      {"Sundays only", friday + hours(8), hours(7), 0x80 | 0x40, friday + 2 * day + hours(7)},
      {"across the spring change", friday + 8 * day + hours(8), hours(7), 0xFF,
       1'774'760'400},  // Sunday 2026-03-29 07:00 CEST
      {"in the skipped hour", friday + 8 * day + hours(8), hours(2, 30), 0xFF,
       1'774'747'800},  // rings at 03:30 CEST
      {"across the autumn change", 1'792'818'000 + 3600, hours(7), 0xFF,
       1'792'908'000},  // Sunday 2026-10-25 07:00 CET
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store->next_trigger(daily(c.time_of_day, c.days), c.at), c.expected);
  }
}

TEST_F(UserAlarmsTest, LocalSecondsFollowTheZone) {
  EXPECT_EQ(store->local_seconds_of_day(friday + hours(7, 30)), hours(7, 30));
  // The week starts on Sunday, which makes Friday day 5.
  EXPECT_EQ(store->local_seconds_of_week(friday + hours(7, 30)), 5 * day + hours(7, 30));
  // Sunday 2026-03-29 03:30 CEST.
  EXPECT_EQ(store->local_seconds_of_day(1'774'747'800), hours(3, 30));
}

TEST_F(UserAlarmsTest, NextOfTheListGivesTheEarliestAndItsTies) {
  ASSERT_EQ(store->set_new(daily(hours(9), 0x9F), now()), kzv_ok);
  ASSERT_EQ(store->set_new(daily(hours(7), 0x9F), now()), kzv_ok);
  ASSERT_EQ(store->set_new(daily(hours(7), 0xFF), now()), kzv_ok);
  ZvUserAlarm off = daily(hours(6, 30));
  // Clears the enabled bit and leaves the time of day alone.
  off.time_flags &= ~1u;
  ASSERT_EQ(store->set_new(off, now()), kzv_ok);
  ZvUserAlarm once = daily(0, 0);
  // A one-shot alarm carries an absolute time, so its time of day and day byte stay zero.
  once.one_shot_time = friday + hours(8);
  ASSERT_EQ(store->set_new(once, now()), kzv_ok);

  ZvUserAlarmNext next{};
  ASSERT_EQ(store->get_next(now(), 0, next, false), kzv_ok);
  EXPECT_EQ(next.time, friday + hours(7));
  // Bit n of the mask is the alarm at index n. Indices 1 and 2 both ring at 07:00, so both bits
  // are set.
  EXPECT_EQ(next.mask, 0b00110u);
  EXPECT_EQ(next.time_of_day, hours(7));
  EXPECT_EQ(next.weekday, 5u);

  ASSERT_EQ(store->get_next(now(), 0, next, true), kzv_ok);
  EXPECT_EQ(next.mask, 0b01000u);  // the disabled one at 06:30 counts now

  // With a limit only one-shot alarms count.
  ASSERT_EQ(store->get_next(now(), friday + hours(12), next, false), kzv_ok);
  EXPECT_EQ(next.mask, 0b10000u);
  // The one-shot alarm rings at 08:00, a minute past this limit, and the repeating ones at 07:00
  // do not count.
  EXPECT_EQ(store->get_next(now(), friday + hours(7, 59), next, false), kzv_no_mem);

  // Saturday: the weekday alarms wait for Monday, the daily one rings.
  ASSERT_EQ(store->get_next(friday + day + hours(6), 0, next, false), kzv_ok);
  EXPECT_EQ(next.time, friday + day + hours(7));
  EXPECT_EQ(next.mask, 0b00100u);
}

TEST_F(UserAlarmsTest, CleanDeletesTheAlarmsOfRemovedApps) {
  const ZvProcessId owners[] = {5, 6, 113, 0};
  for (ZvProcessId owner : owners) {
    // An owner of 0 in the list stands for an alarm made under the no-app id.
    act_as(owner == 0 ? kzv_app_id_none : owner);
    ASSERT_EQ(store->set_new(daily(hours(7)), now()), kzv_ok);
  }
  act_as(kzv_app_id_system);
  apps.install(6);

  apps.status = kzv_error;
  // When the app list cannot be read, nothing may be deleted; otherwise every app would look
  // removed.
  EXPECT_EQ(store->clean(), kzv_error);
  EXPECT_EQ(store->count(), 4u);

  apps.status = kzv_ok;
  testing::internal::CaptureStdout();
  ASSERT_EQ(store->clean(), kzv_ok);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Deleting alarm in index 0 as app_id 5 is invalid!"), std::string::npos);
  // App 5's alarm is gone; app 6 is installed, 113 is the system's, 127 only loses its map
  // entry.
  ASSERT_EQ(store->count(), 3u);
  EXPECT_EQ(store->owner(0), 6u);
  EXPECT_EQ(store->owner(1), 113u);
  EXPECT_EQ(store->owner(2), 0u);
}

}  // namespace
