/*
 * Exercises the settings manager's sessions: opening, reading, writing, closing, and the change
 * notices sent to each session's queue. In most tests a write goes through the manager to the
 * fixture's store, whose change notice comes back through a sink to the manager and out to the
 * open sessions. The last test replaces that direct path with a service loop, so delivery waits
 * until the loop runs. Sessions are tied to the app that opened them, which is why some tests
 * switch the acting app between calls.
 */
#include "services/settings/settings_mgr.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/service_loop.h"
#include "base/vos/vos_context.h"
#include "services/settings/settings_notices.h"
#include "support/services/settings_fixture.h"

namespace {

using zv::test::Message;
using zv::test::TestQueue;

class SettingsManagerTest : public zv::test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // This link closes the circle from store to manager. Without it, a change in m_store would not
    // reach the sessions' queues.
    m_sink.manager = &m_manager;
    m_manager.init();
  }

  // Returns the ids in the order the messages were queued, so callers can compare order as well as
  // content. A wrong message type is reported, but the collection goes on.
  static std::vector<uint16_t> setting_ids(const std::vector<Message>& messages) {
    std::vector<uint16_t> ids;
    for (const Message& m : messages) {
      EXPECT_EQ(m.type, kzv_msg_settings);
      EXPECT_EQ(m.subtype, 0);
      ids.push_back(m.payload_as<uint16_t>());
    }
    return ids;
  }

  // As a member of the derived class it is built after the inherited mutex and store it uses, and
  // destroyed before them.
  zv::services::SettingsManager m_manager{m_mutex, m_store};
};

TEST_F(SettingsManagerTest, SystemSessionReadsAndWritesAndReceivesOneNoticePerChange) {
  TestQueue queue;
  const int32_t with_queue = m_manager.open(kzv_settings_provider_system, queue.handle());
  const int32_t without_queue = m_manager.open(kzv_settings_provider_system, 0);
  ASSERT_GT(with_queue, 0);
  ASSERT_GT(without_queue, 0);
  const uint32_t metric = 1;
  EXPECT_EQ(m_manager.put(without_queue, kzv_system_setting_measurementType, &metric, 4), kzv_ok);
  // Writing the same value again succeeds but changes nothing, so the drain below finds one id
  // rather than two.
  EXPECT_EQ(m_manager.put(without_queue, kzv_system_setting_measurementType, &metric, 4), kzv_ok);
  uint32_t read = 0;
  uint16_t length = 0;
  EXPECT_EQ(m_manager.get(with_queue, kzv_system_setting_measurementType, &read, 4, &length),
            kzv_ok);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(length, 4);
  // Two bytes are too few for this four-byte setting, so the read is refused and the length is set
  // to 0.
  EXPECT_EQ(m_manager.get(with_queue, kzv_system_setting_measurementType, &read, 2, &length),
            kzv_invalid_param);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(setting_ids(queue.drain()),
            std::vector<uint16_t>{kzv_system_setting_measurementType});

  // After the session closes, its queue hears nothing more.
  EXPECT_EQ(m_manager.close(with_queue), kzv_ok);
  const uint32_t us = 0;
  EXPECT_EQ(m_manager.put(without_queue, kzv_system_setting_measurementType, &us, 4), kzv_ok);
  EXPECT_TRUE(queue.drain().empty());
  EXPECT_EQ(m_manager.get(with_queue, 2, &read, 4, &length), kzv_index_out_of_range);
  EXPECT_EQ(m_manager.close(without_queue), kzv_ok);
}

TEST_F(SettingsManagerTest, StubAndUnknownProvidersAreRefusedWithoutUsingASlot) {
  EXPECT_EQ(m_manager.open(kzv_settings_provider_stub, 0), -9);
  EXPECT_EQ(m_manager.open(2, 0), -1);
  act_as(5);
  EXPECT_EQ(m_manager.open(kzv_settings_provider_stub, 0), -1);
  act_as(kzv_app_id_system);
  std::vector<int32_t> handles;
  // All ten opens must succeed after three refused ones. If a refusal had kept a slot, the table
  // would fill before the tenth.
  for (int i = 0; i < 10; ++i) {
    handles.push_back(m_manager.open(kzv_settings_provider_system, 0));
    EXPECT_GT(handles.back(), 0) << i;
  }
  // A full table gives 0, not a negative code, so callers must test for a handle greater than
  // zero.
  EXPECT_EQ(m_manager.open(kzv_settings_provider_system, 0), 0);
  for (int32_t handle : handles) EXPECT_EQ(m_manager.close(handle), kzv_ok);
}

TEST_F(SettingsManagerTest, AnAppHoldsTwoSessionsAndOnlyItsOwn) {
  act_as(5);
  const int32_t first = m_manager.open(kzv_settings_provider_system, 0);
  const int32_t second = m_manager.open(kzv_settings_provider_system, 0);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // The third open by the same app gives a negative result, although the system app could hold ten
  // sessions at once.
  EXPECT_LT(m_manager.open(kzv_settings_provider_system, 0), 0);
  uint32_t value = 0;
  uint16_t length = 0;
  act_as(6);
  // A handle used by another app gets the same answer as a closed one.
  EXPECT_EQ(m_manager.get(first, kzv_system_setting_vibe, &value, 4, &length),
            kzv_index_out_of_range);
  EXPECT_EQ(m_manager.put(first, kzv_system_setting_vibe, &value, 4), kzv_index_out_of_range);
  act_as(5);
  EXPECT_EQ(m_manager.get(first, kzv_system_setting_vibe, &value, 4, &length), kzv_ok);
  // Reading 1 also shows that the refused write from app 6 did not reach the store.
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(m_manager.close(first), kzv_ok);
  EXPECT_EQ(m_manager.close(second), kzv_ok);
}

TEST_F(SettingsManagerTest, ResetSendsFortyEightNoticesInRowOrder) {
  // The queue is drained only after the reset has finished, so it must hold all forty-eight
  // notices at once.
  TestQueue queue(64, 48);
  const int32_t session = m_manager.open(kzv_settings_provider_system, queue.handle());
  ASSERT_GT(session, 0);
  m_store.reset();
  const std::vector<uint16_t> ids = setting_ids(queue.drain());
  ASSERT_EQ(ids.size(), 48u);
  // Notices follow the order of the rows, not of the ids: id 30 comes between 11 and 12.
  EXPECT_EQ(ids[11], 11);
  EXPECT_EQ(ids[12], 30);
  EXPECT_EQ(ids[13], 12);
  EXPECT_EQ(m_manager.close(session), kzv_ok);
}

TEST_F(SettingsManagerTest, FullQueueDoesNotStopTheOtherSessionsNotices) {
  // The queue is created for two messages and three notices follow, so at least one cannot fit.
  // The full session is opened first, to show that its failed send does not end the fan-out.
  const int32_t full = Zv_Vos_MsgQueueCreate("setfull", 2, 48);
  ASSERT_GT(full, 0);
  TestQueue kept;
  const int32_t a = m_manager.open(kzv_settings_provider_system, full);
  const int32_t b = m_manager.open(kzv_settings_provider_system, kept.handle());
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Calling the manager directly sends notices without changing any stored value.
  m_manager.notify_change(kzv_system_setting_vibe);
  m_manager.notify_change(kzv_system_setting_locale);
  m_manager.notify_change(kzv_system_setting_hrm);
  ZvVosQueueMsg message{};
  int received = 0;
  while (zv::vos::receive(full, 0, message) == kzv_ok) ++received;
  EXPECT_GE(received, 1);
  EXPECT_LT(received, 3);
  EXPECT_EQ(setting_ids(kept.drain()),
            (std::vector<uint16_t>{kzv_system_setting_vibe, kzv_system_setting_locale,
                                   kzv_system_setting_hrm}));
  EXPECT_EQ(m_manager.close(a), kzv_ok);
  EXPECT_EQ(m_manager.close(b), kzv_ok);
  EXPECT_EQ(Zv_Vos_MsgQueueDelete(full), kzv_ok);
}

}  // namespace

namespace {

// A write posts its notice to the service loop; the loop's route runs the fan-out there.
TEST_F(SettingsManagerTest, WriteNoticeTravelsThroughTheServiceLoop) {
  m_sink.manager = nullptr;  // the notices below come only through the loop
  // The route ties the message type to the manager's member function, and the loop is given
  // m_manager as the object to call it on.
  static constexpr std::array<zv::vos::Route, 1> routes{{
      zv::vos::route<&zv::services::SettingsManager::on_change_message>(kzv_msg_settings_mgr),
  }};
  zv::vos::ServiceLoop loop(zv::vos::Context::the().queues(), {"setloop", 20, 48}, routes,
                            &m_manager);
  ASSERT_GT(loop.open(), 0);
  zv::services::SettingsNotices notices;
  notices.bind(m_manager);
  notices.set_service_queue(loop.queue());
  // This separate store reports to the loop's queue through notices, while the fixture's m_store
  // is not written here.
  zv::services::SystemSettings store(m_mutex, m_clock, notices);
  store.open();
  TestQueue queue;
  const int32_t session = m_manager.open(kzv_settings_provider_system, queue.handle());
  ASSERT_GT(session, 0);
  const uint32_t on = 1;
  ASSERT_EQ(store.put(kzv_system_setting_airplane_mode, &on, 4), kzv_ok);
  ASSERT_EQ(store.put(kzv_system_setting_airplane_mode, &on, 4), kzv_ok);
  EXPECT_TRUE(queue.drain().empty()) << "nothing reaches the session before the loop runs";
  // The stop is queued behind the notice already posted, so run handles the notice first and then
  // returns.
  ASSERT_EQ(loop.defer([&loop] { loop.stop(); }), kzv_ok);
  loop.run();
  EXPECT_EQ(setting_ids(queue.drain()), std::vector<uint16_t>{kzv_system_setting_airplane_mode});
  store.close();
  EXPECT_EQ(m_manager.close(session), kzv_ok);
}

}  // namespace
