/*
 * Tests the notification store on real store files, with the clocks, display state and user
 * setting supplied by a fake host. A notification is allocated, given texts and a time, then
 * posted, which saves it and may send an event to observers. The top byte of a handle is its slot,
 * and the slot plus one is its key in the store. Texts live in a small pool of buffers and are
 * reloaded from the store after losing one, whereas locking a notification pins its texts and
 * postpones its deletion. A restart rebuilds everything from the files.
 */
#include "services/notif/notif_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/kv_store.h"
#include "base/msg_types.h"
#include "support/host/host_test_support.h"
#include "support/base/temp_tree.h"

namespace {

using zv::services::NotifStore;
using zv::test::Message;
using zv::test::TestQueue;

constexpr uint32_t start_utc = 1'700'000'000;

// Holds two independent clocks: utc decides the age of notifications, and ms decides when a call
// expires. Both stand still until a test moves them.
class FakeNotifHost final : public zv::services::NotifHost {
 public:
  uint32_t utc_seconds() override { return utc; }
  uint32_t now_ms() override { return ms; }
  bool display_on() override { return on; }
  // The first four bytes carry the enabled flag and the rest are cleared, so the whole output has
  // a known value.
  ZvStatus read_notification_setting(uint8_t (&value)[8]) override {
    std::memcpy(value, &enabled, sizeof enabled);
    std::memset(value + 4, 0, 4);
    return kzv_ok;
  }
  uint32_t utc = start_utc;
  uint32_t ms = 1000;
  bool on = false;
  uint32_t enabled = 1;
};

// The store on a real key/value store file in a fresh tree; restart() builds a new store over
// the same files, as a new process would.
class NotifStoreTest : public zv::test::TempTree {
 protected:
  // The libraries are initialised once per process, but each test gets its own tree. The directory
  // must exist before restart() opens the store in it.
  void SetUp() override {
    TempTree::SetUp();
    static const bool initialised = [] {
      Zv_Kv_Init();
      Zv_Vos_Init();
      return true;
    }();
    static_cast<void>(initialised);
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("Resources"));
    restart();
  }
  // The store goes first, so that it no longer uses the files when the tree is removed.
  void TearDown() override {
    m_store.reset();
    s_current = nullptr;
    TempTree::TearDown();
  }

  // The old store is destroyed before the new one is built, so the two do not work on the same
  // files at once. s_current is set before init() because the callback passed there reaches the
  // store through it.
  void restart() {
    m_store.reset();
    m_store = std::make_unique<NotifStore>(m_host);
    s_current = m_store.get();
    m_store->init(&released);
  }

  // init() takes a plain function, which cannot carry a fixture pointer; the static s_current
  // supplies the store instead.
  static void released(void* slot) {
    if (s_current != nullptr) s_current->observer_released(slot);
  }

  NotifStore& store() { return *m_store; }

  // A notification with a primary and secondary text and a datetime that is also its sort
  // time, not yet posted.
  ZvNotifHandle make(uint32_t uid, const std::string& primary, uint32_t datetime,
                     uint8_t category = 0) {
    const ZvNotifHandle handle = store().allocate(uid);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(set(handle, NotifStore::Text::Primary, primary), kzv_ok);
    EXPECT_EQ(set(handle, NotifStore::Text::Secondary, "body of " + primary), kzv_ok);
    EXPECT_EQ(store().set_datetime(handle, datetime), kzv_ok);
    EXPECT_EQ(store().set_category(handle, category), kzv_ok);
    // Must follow set_datetime, because the sort time is taken from the datetime.
    EXPECT_EQ(store().update_sort_time(handle), kzv_ok);
    return handle;
  }

  // Delivers the text as one chunk: the total length equals the chunk length and the offset is 0.
  // The length goes by address because the store may change it.
  ZvStatus set(ZvNotifHandle handle, NotifStore::Text text, const std::string& value) {
    uint16_t length = static_cast<uint16_t>(value.size());
    return store().set_text(handle, text, length, value.data(), &length, 0);
  }

  // The text as a locked reader sees it; "<absent>" or "<status N>" otherwise.
  std::string read(ZvNotifHandle handle, NotifStore::Text text) {
    // A lock is needed to get a text pointer. kzv_not_found means that the notification was locked
    // already; the lock is then left alone, since releasing it could carry out a pending deletion.
    const bool was_locked = store().set_locked(handle, true) == kzv_not_found;
    const char* pointer = nullptr;
    const ZvStatus status = store().text(handle, text, &pointer);
    if (!was_locked) static_cast<void>(store().set_locked(handle, false));
    if (status == kzv_invalid_handle) return "<absent>";
    if (status != kzv_ok || pointer == nullptr) return "<status " + std::to_string(status) + ">";
    return pointer;
  }

  // Opens the store separately to see the saved bytes without help from the class under test. An
  // empty result means that there is no readable record.
  std::vector<uint8_t> raw_record(uint16_t key) {
    ZvHandle raw = 0;
    EXPECT_EQ(Zv_Kv_Open(kzv_kv_store_notifications, &raw), kzv_ok);
    std::vector<uint8_t> bytes(kzv_kv_max_value_length);
    uint16_t length = 0;
    const ZvStatus status =
        Zv_Kv_Read(raw, key, static_cast<uint16_t>(bytes.size()), &length, bytes.data());
    static_cast<void>(Zv_Kv_Close(raw));
    if (status != kzv_ok) return {};
    bytes.resize(length);
    return bytes;
  }

  // Replaces a record behind the back of the running store, which goes on using its own copy until
  // restart() reads the files.
  void write_raw(uint16_t key, const std::vector<uint8_t>& bytes) {
    ZvHandle raw = 0;
    ASSERT_EQ(Zv_Kv_Open(kzv_kv_store_notifications, &raw), kzv_ok);
    EXPECT_EQ(Zv_Kv_Write(raw, key, static_cast<uint16_t>(bytes.size()), bytes.data()), kzv_ok);
    static_cast<void>(Zv_Kv_Close(raw));
  }

  // Slot 2, as in handle 0x02000001, gives key 3.
  static uint16_t key_of(ZvNotifHandle handle) { return static_cast<uint16_t>((handle >> 24) + 1); }

  // Handles from newest to oldest, through the posted neighbours.
  std::vector<uint32_t> posted_uids_newest_first() {
    // Stops at a zero handle or at the first failed neighbour call, so the end of the list may be
    // reported either way.
    std::vector<uint32_t> uids;
    if (store().count() == 0) return uids;
    ZvNotifHandle at = store().latest();
    while (at != 0) {
      uids.push_back(store().uid(at));
      ZvNotifHandle older = 0;
      if (store().neighbour(at, NotifStore::Direction::Older, &older) != kzv_ok) break;
      at = older;
    }
    return uids;
  }

  FakeNotifHost m_host;
  std::unique_ptr<NotifStore> m_store;
  static inline NotifStore* s_current = nullptr;
};

TEST_F(NotifStoreTest, PostedNotificationIsStoredAs752ByteRecordUnderSlotPlusOne) {
  const ZvNotifHandle handle = make(77, "Hello", start_utc - 60);
  EXPECT_FALSE(store().is_stored(handle));
  ASSERT_EQ(store().post(handle), kzv_ok);
  EXPECT_TRUE(store().is_stored(handle));
  const std::vector<uint8_t> record = raw_record(key_of(handle));
  ASSERT_EQ(record.size(), 752u);
  // The first byte is the record version. RestartDropsRecordsOfAnotherVersionOrWithoutDatetime
  // shows that a record with version 9 is not accepted.
  EXPECT_EQ(record[0], 10);
  ZvNotifStoredRecord stored{};
  std::memcpy(&stored, record.data(), sizeof stored);
  EXPECT_EQ(stored.record.handle, handle);
  EXPECT_EQ(stored.record.uid, 77u);
  EXPECT_EQ(stored.record.datetime, start_utc - 60);
  // The length includes the terminator: five letters plus one.
  EXPECT_EQ(stored.record.primaryLength, 6);
  EXPECT_STREQ(stored.primary, "Hello");
  EXPECT_STREQ(stored.secondary, "body of Hello");
  EXPECT_EQ(store().remove(handle), kzv_ok);
  // Removal erases the saved record too, or the notification would return after a restart.
  EXPECT_TRUE(raw_record(key_of(handle)).empty());
}

TEST_F(NotifStoreTest, RestartRestoresEveryStoredNotificationWithItsTextsAndOrder) {
  const ZvNotifHandle older = make(1, "older", start_utc - 500, 3);
  const ZvNotifHandle newer = make(2, "newer", start_utc - 100, 1);
  uint16_t length = 5;
  ASSERT_EQ(store().set_app_key(newer, 42), kzv_ok);
  // The name is given for app key 42, not for a handle, so the key has to be assigned first.
  ASSERT_EQ(store().set_app_display_name(42, 5, "Chat!", &length, 0), kzv_ok);
  length = 2;
  ASSERT_EQ(store().set_action(newer, true, 2, "OK", &length, 0), kzv_ok);
  // An action may exist without a label. That is why both actions are reported after the restart
  // although the negative text is absent.
  ASSERT_EQ(store().set_action(newer, false, 0, nullptr, &length, 0), kzv_ok);
  ASSERT_EQ(store().set_flag2(newer, NotifStore::flag2_silent, true), kzv_ok);
  ASSERT_EQ(store().set_app_icon_id(newer, 9), kzv_ok);
  // The newer one is posted first, so the order checked below must come from the sort time, not
  // from the order of posting.
  ASSERT_EQ(store().post(newer), kzv_ok);
  ASSERT_EQ(store().post(older), kzv_ok);

  restart();
  ASSERT_EQ(store().count(), 2);
  const ZvNotifHandle latest = store().latest();
  EXPECT_EQ(store().datetime(latest, nullptr), start_utc - 100);
  EXPECT_EQ(store().category(latest), 1);
  EXPECT_EQ(store().app_icon_id(latest), 9);
  EXPECT_EQ(store().app_key(latest), 42u);
  EXPECT_TRUE(store().flag2(latest, NotifStore::flag2_silent));
  EXPECT_TRUE(store().flag2(latest, NotifStore::flag2_name_set));
  EXPECT_EQ(read(latest, NotifStore::Text::Primary), "newer");
  EXPECT_EQ(read(latest, NotifStore::Text::Secondary), "body of newer");
  EXPECT_EQ(read(latest, NotifStore::Text::AppName), "Chat!");
  EXPECT_EQ(read(latest, NotifStore::Text::Positive), "OK");
  // Never set: absent after the restart, not bytes of the stored area.
  EXPECT_EQ(read(latest, NotifStore::Text::Negative), "<absent>");
  EXPECT_EQ(read(latest, NotifStore::Text::Subtitle), "<absent>");
  bool positive = false;
  bool negative = false;
  ASSERT_EQ(store().actions(latest, &positive, &negative), kzv_ok);
  EXPECT_TRUE(positive);
  EXPECT_TRUE(negative);
  ZvNotifHandle previous = 0;
  ASSERT_EQ(store().neighbour(latest, NotifStore::Direction::Older, &previous), kzv_ok);
  EXPECT_EQ(read(previous, NotifStore::Text::Primary), "older");
  EXPECT_EQ(store().category(previous), 3);
}

TEST_F(NotifStoreTest, AfterRestartWithKeys3And7TheNextKeysAre1Then2Then4) {
  std::vector<ZvNotifHandle> handles;
  for (uint32_t i = 0; i < 7; ++i) {
    handles.push_back(make(i, "n" + std::to_string(i), start_utc - 1000 + i));
    ASSERT_EQ(store().post(handles.back()), kzv_ok);
  }
  // Leaves two records with gaps before and between them, which the new store must recognise as
  // free slots.
  for (ZvNotifHandle handle : handles) {
    if (key_of(handle) != 3 && key_of(handle) != 7) {
      ASSERT_EQ(store().remove(handle), kzv_ok);
    }
  }
  restart();
  EXPECT_EQ(store().count(), 2);
  std::vector<uint16_t> keys;
  // Allocation takes the lowest free slot: keys 1 and 2, then 4, because 3 is still in use.
  for (int i = 0; i < 3; ++i) keys.push_back(key_of(store().allocate(100 + i)));
  EXPECT_EQ(keys, (std::vector<uint16_t>{1, 2, 4}));
}

TEST_F(NotifStoreTest, RestartDropsRecordsOfAnotherVersionOrWithoutDatetime) {
  struct Case {
    const char* name;
    void (*spoil)(ZvNotifStoredRecord&);
  };
  const Case cases[] = {
      {"version 9", [](ZvNotifStoredRecord& r) { r.version = 9; }},
      {"datetime 0", [](ZvNotifStoredRecord& r) { r.record.datetime = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so that a count of 1 means the same in both passes.
    store().remove_all();
    const ZvNotifHandle kept = make(1, "kept", start_utc - 20);
    const ZvNotifHandle spoilt = make(2, "spoilt", start_utc - 10);
    ASSERT_EQ(store().post(kept), kzv_ok);
    ASSERT_EQ(store().post(spoilt), kzv_ok);
    // Starts from a valid record and alters one field, so a rejection can only be due to that
    // field.
    std::vector<uint8_t> bytes = raw_record(key_of(spoilt));
    ASSERT_EQ(bytes.size(), sizeof(ZvNotifStoredRecord));
    ZvNotifStoredRecord record{};
    std::memcpy(&record, bytes.data(), sizeof record);
    c.spoil(record);
    std::memcpy(bytes.data(), &record, sizeof record);
    write_raw(key_of(spoilt), bytes);

    restart();
    EXPECT_EQ(store().count(), 1);
    EXPECT_EQ(read(store().latest(), NotifStore::Text::Primary), "kept");
    // The rejected record is erased from the file as well as skipped.
    EXPECT_TRUE(raw_record(key_of(spoilt)).empty());
  }
}

TEST_F(NotifStoreTest, TextsAreCutCleanedAndEndedAsTheirAreaRequires) {
  using Text = NotifStore::Text;
  // Two bytes in UTF-8, while the selector below takes three; the cutting cases depend on these
  // sizes.
  const std::string e_acute = "\xC3\xA9";
  const std::string selector = "\xEF\xB8\x8F";
  struct Case {
    const char* name;
    Text text;
    std::string input;
    std::string expected;
  };
  // A secondary text holds 508 bytes, so 600 become 505 plus three dots. With 507 letters before a
  // two-byte character, the cut drops the half character and the dots replace the last three of
  // the 507 bytes left. In the next case the dots would start at byte 505, inside the second
  // accented letter, so they move back to 504. Primary texts and labels are cut at 80 and 16 bytes
  // without dots; a subtitle keeps 47 bytes plus dots.
  const Case cases[] = {
      {"600-byte secondary", Text::Secondary, std::string(600, 's'),
       std::string(505, 's') + "..."},
      {"secondary of exactly 508", Text::Secondary, std::string(508, 's'),
       std::string(508, 's')},
      {"secondary cut inside a character", Text::Secondary,
       std::string(507, 'a') + e_acute + "tail", std::string(504, 'a') + "..."},
      {"ellipsis steps back to a character start", Text::Secondary,
       std::string(502, 'a') + e_acute + e_acute + "xyz", std::string(502, 'a') + e_acute + "..."},
      {"80-byte primary kept whole", Text::Primary, std::string(80, 'p'), std::string(80, 'p')},
      {"81-byte primary cut without dots", Text::Primary, std::string(81, 'p'),
       std::string(80, 'p')},
      {"presentation selectors dropped", Text::Primary, "Hi" + selector + "!" + selector,
       "Hi!"},
      {"long subtitle", Text::Subtitle, std::string(60, 't'), std::string(47, 't') + "..."},
      {"long action label", Text::Positive, std::string(20, 'l'), std::string(16, 'l')},
      {"short secondary untouched", Text::Secondary, "caf" + e_acute, "caf" + e_acute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZvNotifHandle handle = store().allocate(1);
    uint16_t length = static_cast<uint16_t>(c.input.size());
    ASSERT_EQ(store().set_text(handle, c.text, length, c.input.data(), &length, 0), kzv_ok);
    EXPECT_EQ(read(handle, c.text), c.expected);
    // An unposted notification keeps its text buffer, so the pool would run out before the end of
    // the table if these were not removed.
    ASSERT_EQ(store().remove(handle), kzv_ok);
  }
}

TEST_F(NotifStoreTest, DroppedSelectorsShrinkTheStoredLength) {
  const ZvNotifHandle handle = make(1, "x", start_utc);
  // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
  // the preceding escape.
  const std::string input = "A\xEF\xB8\x8F" "B";
  ASSERT_EQ(set(handle, NotifStore::Text::Primary, input), kzv_ok);
  char copy[32];
  uint16_t size = sizeof copy;
  ASSERT_EQ(store().copy_text(handle, NotifStore::Text::Primary, copy, &size), kzv_ok);
  EXPECT_STREQ(copy, "AB");
  // On input the size is the capacity of the buffer; on return it is the bytes written, here A, B
  // and the terminator.
  EXPECT_EQ(size, 3);
}

TEST_F(NotifStoreTest, TextDeliveredInChunksEqualsTheWholeText) {
  // 703 bytes in all, sent as five chunks of 128 and a last one of 63. The selector sits at bytes
  // 300 to 302, inside the third chunk.
  const std::string whole = std::string(300, 'w') + "\xEF\xB8\x8F" + std::string(400, 'v');
  const ZvNotifHandle handle = store().allocate(1);
  const uint16_t total = static_cast<uint16_t>(whole.size());
  for (uint16_t offset = 0; offset < total; offset += 128) {
    uint16_t length = static_cast<uint16_t>(std::min<size_t>(128, total - offset));
    ASSERT_EQ(store().set_text(handle, NotifStore::Text::Secondary, total, whole.data() + offset,
                               &length, offset),
              kzv_ok);
  }
  // The cut to 508 bytes counts the selector: 300 + 3 + 205. Dropping it leaves 505 bytes, and the
  // dots replace the last three, which leaves 202 of the second letter.
  EXPECT_EQ(read(handle, NotifStore::Text::Secondary),
            std::string(300, 'w') + std::string(202, 'v') + "...");
}

TEST_F(NotifStoreTest, ObserversHearAddedAndRemovedNotificationsAndCalls) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  // The times rise in posting order, because a notification older than the newest posted one is
  // not announced. Category 1 makes the second one a call, with its own event codes.
  const ZvNotifHandle text = make(1, "text", start_utc - 10);
  const ZvNotifHandle call = make(2, "call", start_utc - 5, 1);
  ASSERT_EQ(store().post(text), kzv_ok);
  ASSERT_EQ(store().post(call), kzv_ok);
  ASSERT_EQ(store().remove(text), kzv_ok);
  ASSERT_EQ(store().remove(call), kzv_ok);
  const std::vector<Message> messages = queue.drain();
  ASSERT_EQ(messages.size(), 4u);
  const std::pair<uint16_t, ZvNotifHandle> expected[] = {
      {kzv_notif_event_added, text},
      {kzv_notif_event_call_added, call},
      {kzv_notif_event_removed, text},
      {kzv_notif_event_call_removed, call}};
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].type, kzv_msg_notification);
    EXPECT_EQ(messages[i].subtype, expected[i].first);
    EXPECT_EQ(messages[i].payload_as<uint32_t>(), expected[i].second);
  }
  EXPECT_EQ(store().unregister_observer(queue.handle()), kzv_ok);
}

TEST_F(NotifStoreTest, PostingIsAnnouncedOnlyWhenEnabledNotSilentAndNewest) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  const ZvNotifHandle newest = make(1, "newest", start_utc - 10);
  ASSERT_EQ(store().post(newest), kzv_ok);
  ASSERT_EQ(queue.drain().size(), 1u);
  // The display is off by default in the fake host, so an announced notification counts as unseen.
  EXPECT_EQ(store().unseen_count(), 1);

  // Older than the newest posted one: sorted behind it, no event, not unseen.
  const ZvNotifHandle late = make(2, "late", start_utc - 100);
  ASSERT_EQ(store().post(late), kzv_ok);
  EXPECT_TRUE(queue.drain().empty());
  EXPECT_EQ(store().unseen_count(), 1);
  EXPECT_EQ(posted_uids_newest_first(), (std::vector<uint32_t>{1, 2}));

  // This one is the newest, so only the silent flag can be the reason for the missing event.
  const ZvNotifHandle silent = make(3, "silent", start_utc - 5);
  ASSERT_EQ(store().set_flag2(silent, NotifStore::flag2_silent, true), kzv_ok);
  ASSERT_EQ(store().post(silent), kzv_ok);
  EXPECT_TRUE(queue.drain().empty());

  // Newest and not silent, but the user setting now says disabled.
  m_host.enabled = 0;
  ASSERT_EQ(store().post(make(4, "off", start_utc - 1)), kzv_ok);
  EXPECT_TRUE(queue.drain().empty());

  // With the display on nothing is unseen.
  m_host.enabled = 1;
  m_host.on = true;
  // Starts again from zero, so the final count reflects the post made with the display on.
  store().reset_unseen_count();
  ASSERT_EQ(store().post(make(5, "seen", start_utc)), kzv_ok);
  EXPECT_EQ(queue.drain().size(), 1u);
  EXPECT_EQ(store().unseen_count(), 0);
}

TEST_F(NotifStoreTest, CallExpiresTwentySecondsAfterAllocationThroughTheSweep) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  m_host.ms = 1000;
  // The call's time starts at allocation, when ms is 1000, not when it is posted.
  const ZvNotifHandle call = make(1, "call", start_utc, 1);
  const ZvNotifHandle text = make(2, "text", start_utc);
  ASSERT_EQ(store().post(call), kzv_ok);
  ASSERT_EQ(store().post(text), kzv_ok);
  static_cast<void>(queue.drain());

  // Exactly 20000 ms have passed, which is still within the limit; one more millisecond expires
  // the call.
  m_host.ms = 21000;
  EXPECT_EQ(store().check_timeout(), kzv_ok);
  EXPECT_EQ(store().category(call), 1);
  m_host.ms = 21001;
  EXPECT_EQ(store().check_timeout(), kzv_ok);
  // A category of -1 is the answer for a handle that no longer exists. The text notification has
  // no such limit and stays.
  EXPECT_EQ(store().category(call), -1);
  EXPECT_EQ(store().category(text), 0);
  const std::vector<Message> messages = queue.drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].subtype, kzv_notif_event_call_removed);
  EXPECT_EQ(messages[0].payload_as<uint32_t>(), call);
}

TEST_F(NotifStoreTest, LockedNotificationIsDeletedWhenUnlocked) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  m_host.ms = 0;
  const ZvNotifHandle call = make(1, "call", start_utc, 1);
  ASSERT_EQ(store().post(call), kzv_ok);
  static_cast<void>(queue.drain());
  ASSERT_EQ(store().set_locked(call, true), kzv_ok);
  // Locks are not counted: a second lock is refused, and a single unlock below releases the
  // notification.
  EXPECT_EQ(store().set_locked(call, true), kzv_not_found);
  m_host.ms = 60'000;
  EXPECT_EQ(store().check_timeout(), kzv_ok);
  // The removal reports failure but is not lost; the notification stays readable until it is
  // unlocked.
  EXPECT_EQ(store().remove(call), kzv_invalid_handle);
  EXPECT_EQ(store().category(call), 1);
  EXPECT_TRUE(queue.drain().empty());
  ASSERT_EQ(store().set_locked(call, false), kzv_ok);
  EXPECT_EQ(store().category(call), -1);
  // The removal event is held back together with the deletion, so observers hear of it once, when
  // it really happens.
  ASSERT_EQ(queue.drain().size(), 1u);
}

TEST_F(NotifStoreTest, SweepDropsTheLeadingNotificationsOlderThanADay) {
  // A day has 86400 seconds, so 90000 is past the limit and 3600 is well within it. The
  // millisecond clock does not move, so the age must come from utc.
  const ZvNotifHandle ancient = make(1, "ancient", start_utc - 90'000);
  const ZvNotifHandle fresh = make(2, "fresh", start_utc - 3600);
  ASSERT_EQ(store().post(ancient), kzv_ok);
  ASSERT_EQ(store().post(fresh), kzv_ok);
  EXPECT_EQ(store().check_timeout(), kzv_ok);
  EXPECT_EQ(store().category(ancient), -1);
  EXPECT_EQ(store().count(), 1);
  EXPECT_EQ(store().latest(), fresh);
}

TEST_F(NotifStoreTest, ThirtyFirstAllocationEvictsTheOldestSilently) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  std::vector<ZvNotifHandle> handles;
  for (uint32_t i = 0; i < kzv_notif_max; ++i) {
    // Times rise with i, which makes handles[0] the oldest and the one to be evicted.
    handles.push_back(make(i, "n", start_utc - 1000 + i));
    ASSERT_EQ(store().post(handles.back()), kzv_ok);
  }
  static_cast<void>(queue.drain());
  const ZvNotifHandle extra = store().allocate(99);
  ASSERT_NE(extra, 0u);
  EXPECT_EQ(extra >> 24, handles[0] >> 24);
  EXPECT_EQ(store().category(handles[0]), -1);
  // The new notification is not posted yet, so the count is one below the maximum although every
  // slot is taken.
  EXPECT_EQ(store().count(), kzv_notif_max - 1);
  EXPECT_TRUE(queue.drain().empty());
}

TEST_F(NotifStoreTest, AllocationWithEverySlotLockedReturnsZeroInsteadOfAborting) {
  std::vector<ZvNotifHandle> handles;
  for (uint32_t i = 0; i < kzv_notif_max; ++i) {
    handles.push_back(store().allocate(i));
    ASSERT_EQ(store().set_locked(handles.back(), true), kzv_ok);
  }
  EXPECT_EQ(store().allocate(99), 0u);
  // Unlocking one slot is enough: its notification was never posted, yet it may be evicted, and
  // the new handle lands in slot 7's place.
  ASSERT_EQ(store().set_locked(handles[7], false), kzv_ok);
  const ZvNotifHandle next = store().allocate(99);
  EXPECT_EQ(next >> 24, handles[7] >> 24);
}

TEST_F(NotifStoreTest, PoolPinnedByLockedNotificationsRefusesTextsWithAStatus) {
  std::vector<ZvNotifHandle> pinned;
  // Five locked notifications with texts take up the whole text pool while most slots are still
  // free.
  for (uint32_t i = 0; i < 5; ++i) {
    pinned.push_back(make(i, "pinned", start_utc));
    ASSERT_EQ(store().set_locked(pinned.back(), true), kzv_ok);
  }
  // The allocation itself succeeds; a buffer is needed only once a text is set.
  const ZvNotifHandle sixth = store().allocate(6);
  uint16_t length = 4;
  EXPECT_EQ(store().set_text(sixth, NotifStore::Text::Primary, 4, "text", &length, 0), kzv_no_mem);
  // A refusal reports 0 bytes taken, so the length has to be set again before each new attempt.
  EXPECT_EQ(length, 0);
  ASSERT_EQ(store().set_locked(pinned[0], false), kzv_ok);
  // Unlocked but never posted: its texts are not in the store, so it keeps its buffer.
  length = 4;
  EXPECT_EQ(store().set_text(sixth, NotifStore::Text::Primary, 4, "text", &length, 0), kzv_no_mem);
  // Posting saves the texts. The buffer can then be reused without losing them, and the same call
  // succeeds.
  ASSERT_EQ(store().post(pinned[0]), kzv_ok);
  length = 4;
  EXPECT_EQ(store().set_text(sixth, NotifStore::Text::Primary, 4, "text", &length, 0), kzv_ok);
  // The evicted texts come back from the store once a saved buffer can be given up.
  ASSERT_EQ(store().post(pinned[1]), kzv_ok);
  ASSERT_EQ(store().set_locked(pinned[1], false), kzv_ok);
  EXPECT_EQ(read(pinned[0], NotifStore::Text::Primary), "pinned");
}

TEST_F(NotifStoreTest, EvictedTextsAreReloadedFromTheStore) {
  std::vector<ZvNotifHandle> handles;
  for (uint32_t i = 0; i < 8; ++i) {
    handles.push_back(make(i, "text " + std::to_string(i), start_utc - 100 + i));
    ASSERT_EQ(store().post(handles.back()), kzv_ok);
  }
  // Eight notifications with texts exceed the five buffers, so the first has already lost its own.
  EXPECT_FALSE(store().flag2(handles[0], NotifStore::flag2_in_memory));
  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Going through them in order makes reloads push out other texts, and each must still come
    // back complete.
    EXPECT_EQ(read(handles[i], NotifStore::Text::Primary), "text " + std::to_string(i));
    EXPECT_EQ(read(handles[i], NotifStore::Text::Secondary), "body of text " + std::to_string(i));
  }
}

TEST_F(NotifStoreTest, HandleOfADeletedNotificationIsRefusedAfterItsSlotIsReused) {
  const ZvNotifHandle first = store().allocate(1);
  ASSERT_EQ(store().remove(first), kzv_ok);
  const ZvNotifHandle second = store().allocate(2);
  // The slot is the same but the lower part of the handle differs, which is how the store tells
  // the old handle from the new one.
  EXPECT_EQ(second >> 24, first >> 24);
  EXPECT_NE(second, first);
  struct Case {
    const char* name;
    ZvNotifHandle handle;
  };
  // 0x1E is 30, one past the last slot, 29.
  const Case refused[] = {{"deleted", first}, {"zero", 0}, {"slot 30", 0x1E000001}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store().post(c.handle), kzv_invalid_param);
    EXPECT_EQ(store().remove(c.handle), kzv_invalid_param);
    EXPECT_EQ(store().set_locked(c.handle, true), kzv_invalid_param);
    EXPECT_EQ(store().category(c.handle), -1);
    // Starts non-null to prove that a refused call clears the pointer and does not just leave it.
    const char* text = "x";
    EXPECT_EQ(store().text(c.handle, NotifStore::Text::Primary, &text), kzv_invalid_param);
    EXPECT_EQ(text, nullptr);
  }
}

TEST_F(NotifStoreTest, PointerGettersNeedALockedNotification) {
  const ZvNotifHandle handle = make(1, "hello", start_utc);
  const char* text = nullptr;
  // Without a lock the buffer could be given to another notification, leaving the pointer with the
  // wrong text. This refusal differs from the one for an absent text, kzv_invalid_handle.
  EXPECT_EQ(store().text(handle, NotifStore::Text::Primary, &text), kzv_invalid_param);
  ASSERT_EQ(store().set_locked(handle, true), kzv_ok);
  ASSERT_EQ(store().text(handle, NotifStore::Text::Primary, &text), kzv_ok);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(store().text(handle, NotifStore::Text::Subtitle, &text), kzv_invalid_handle);
  EXPECT_EQ(text, nullptr);
}

TEST_F(NotifStoreTest, DuplicateHasTheSameTextsAndADatetime) {
  const ZvNotifHandle first = make(1, "same", start_utc);
  const ZvNotifHandle second = make(2, "same", start_utc);
  // Same length and same time as the others, so only the contents of the texts can set it apart.
  const ZvNotifHandle other = make(3, "diff", start_utc);
  // kzv_invalid_handle is the answer for a duplicate and kzv_ok means that there is none. The
  // differing uids play no part, and neither notification needs to be posted.
  EXPECT_EQ(store().is_duplicate(second), kzv_invalid_handle);
  EXPECT_EQ(store().is_duplicate(other), kzv_ok);
  ASSERT_EQ(store().remove(first), kzv_ok);
  EXPECT_EQ(store().is_duplicate(second), kzv_ok);
}

TEST_F(NotifStoreTest, AppDisplayNameReachesEveryNotificationOfTheAppAndRepostsMarked) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  const ZvNotifHandle a = make(1, "a", start_utc - 2);
  const ZvNotifHandle b = make(2, "b", start_utc - 1);
  const ZvNotifHandle elsewhere = make(3, "c", start_utc);
  ASSERT_EQ(store().set_app_key(a, 5), kzv_ok);
  ASSERT_EQ(store().set_app_key(b, 5), kzv_ok);
  ASSERT_EQ(store().set_app_key(elsewhere, 6), kzv_ok);
  // Only b carries the marker, so of the two that receive the name only b is announced again.
  ASSERT_EQ(store().set_flag2(b, NotifStore::flag2_marker3, true), kzv_ok);
  uint16_t length = 4;
  ASSERT_EQ(store().set_app_display_name(5, 4, "Mail", &length, 0), kzv_ok);
  EXPECT_EQ(read(a, NotifStore::Text::AppName), "Mail");
  EXPECT_EQ(read(b, NotifStore::Text::AppName), "Mail");
  // This one has another app key; neither its text nor its name flag may change.
  EXPECT_EQ(read(elsewhere, NotifStore::Text::AppName), "<absent>");
  EXPECT_FALSE(store().flag2(elsewhere, NotifStore::flag2_name_set));
  const std::vector<Message> messages = queue.drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payload_as<uint32_t>(), b);
}

TEST_F(NotifStoreTest, PositionCountsFromTheNewest) {
  const ZvNotifHandle oldest = make(1, "1", start_utc - 30);
  const ZvNotifHandle middle = make(2, "2", start_utc - 20);
  const ZvNotifHandle newest = make(3, "3", start_utc - 10);
  // Posted out of order, so the positions must follow the sort time.
  for (ZvNotifHandle h : {newest, oldest, middle}) ASSERT_EQ(store().post(h), kzv_ok);
  uint8_t position = 0;
  uint8_t count = 0;
  ASSERT_TRUE(store().position(oldest, &position, &count));
  // Position is the number of newer posted notifications: two for the oldest, none for the newest.
  EXPECT_EQ(position, 2);
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(store().position(newest, &position, &count));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(store().position(0x05000001, &position, &count));
}

TEST_F(NotifStoreTest, CallsRefuseWhatTheyCannotDo) {
  const ZvNotifHandle bare = store().allocate(1);
  const ZvNotifHandle only = make(2, "only", start_utc);
  ZvNotifHandle none = 1;
  char small[3];
  uint16_t size = sizeof small;
  struct Case {
    const char* name;
    ZvStatus status;
    ZvStatus expected;
  };
  // The calls run in order while the array is built, and the loop below just compares results. The
  // entry for neighbour therefore sees the effect of the post before it.
  const Case cases[] = {
      // No texts in memory: nothing to store, but it counts as posted.
      {"post without texts", store().post(bare), kzv_invalid_param},
      {"category 12", store().set_category(only, 12), kzv_invalid_param},
      {"category 11", store().set_category(only, 11), kzv_ok},
      {"icon 23", store().set_app_icon_id(only, 23), kzv_invalid_param},
      {"icon 22", store().set_app_icon_id(only, 22), kzv_ok},
      {"unlock an unlocked one", store().set_locked(only, false), kzv_not_found},
      {"no older posted", store().neighbour(bare, NotifStore::Direction::Older, &none),
       kzv_invalid_handle},
      {"copy of an absent text", store().copy_text(bare, NotifStore::Text::Primary, small, &size),
       kzv_invalid_param},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, c.expected);
  }
  // It started as 1, so the failed search must have written the zero.
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(store().count(), 1);
  EXPECT_FALSE(store().is_stored(bare));
  // A copy keeps what fits and stays terminated.
  size = sizeof small;
  ASSERT_EQ(store().copy_text(only, NotifStore::Text::Primary, small, &size), kzv_ok);
  EXPECT_STREQ(small, "on");
  EXPECT_EQ(size, sizeof small);
}

TEST_F(NotifStoreTest, DeleteAllIsSilentAndLeavesLockedOnesPending) {
  TestQueue queue;
  ASSERT_EQ(store().register_observer(queue.handle(), 0x000F), kzv_ok);
  const ZvNotifHandle loose = make(1, "loose", start_utc - 2);
  const ZvNotifHandle held = make(2, "held", start_utc - 1);
  ASSERT_EQ(store().post(loose), kzv_ok);
  ASSERT_EQ(store().post(held), kzv_ok);
  ASSERT_EQ(store().set_locked(held, true), kzv_ok);
  static_cast<void>(queue.drain());
  // The loose one disappears without an event; the locked one is only marked and still counts as
  // posted.
  store().remove_all();
  EXPECT_EQ(store().category(loose), -1);
  EXPECT_EQ(store().count(), 1);
  EXPECT_TRUE(queue.drain().empty());
  ASSERT_EQ(store().set_locked(held, false), kzv_ok);
  EXPECT_EQ(store().count(), 0);
  // The postponed deletion does send its event, unlike the immediate ones made by remove_all.
  EXPECT_EQ(queue.drain().size(), 1u);
}

TEST_F(NotifStoreTest, UidIsFoundOnlyWithinTheCurrentTick) {
  const ZvNotifHandle handle = store().allocate(500);
  EXPECT_EQ(store().find_by_uid(500), handle);
  EXPECT_EQ(store().find_by_uid(501), 0u);
  // The notification still exists after the tick; only the lookup by uid stops finding it.
  store().next_tick();
  EXPECT_EQ(store().find_by_uid(500), 0u);
}

}  // namespace
