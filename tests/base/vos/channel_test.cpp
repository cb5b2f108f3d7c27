/*
 * Exercises message channels, which tie one message type and a release callback to an existing
 * queue. The fixture builds its own queue and channel tables and passes caller ids explicitly: 112
 * acts as a system process, 5 and 6 as apps. A message sent through a channel lands in the queue
 * the channel was opened on, where it can be read back directly. Release callbacks report into one
 * global record, so it has to be reset before its counts mean anything. The last test uses the
 * public calls instead, which take no caller id.
 */
#include <gtest/gtest.h>

#include "base/msg_types.h"
#include "base/vos/channel_internal.h"
#include "base/vos/msg_queue.h"

namespace {

struct ReleaseLog {
  int calls = 0;
  void* last = nullptr;
};
ReleaseLog s_released;

void count_release(void* user_data) {
  ++s_released.calls;
  s_released.last = user_data;
}

class ChannelTable : public testing::Test {
 protected:
  void SetUp() override {
    // The record is global and outlives each fixture, so counts from an earlier test would
    // otherwise leak into this one.
    s_released = {};
    m_system_queue = m_queues.create("srvThrQ", 4, 8, 112);
    m_app_queue = m_queues.create("appq5", 4, 8, 5);
    ASSERT_GT(m_system_queue, 0);
    ASSERT_GT(m_app_queue, 0);
  }

  // Declared before m_channels, whose initialiser takes it, so it is constructed first and
  // destroyed last.
  zv::vos::QueueTable m_queues;
  zv::vos::ChannelTable m_channels{m_queues};
  int32_t m_system_queue = 0;
  int32_t m_app_queue = 0;
};

TEST_F(ChannelTable, SendsOnlyItsOwnMessageType) {
  const int32_t channel = m_channels.open(m_app_queue, kzv_msg_settings, &count_release, nullptr, 5);
  ASSERT_GT(channel, 0);
  EXPECT_EQ(m_channels.send(channel, kzv_msg_app_comm, 0, 0, nullptr, 0, 112), kzv_invalid_handle);
  const uint16_t setting = 17;
  EXPECT_EQ(m_channels.send(channel, kzv_msg_settings, 0, 5, &setting, 2, 112), kzv_ok);

  zv::vos::ReceivedHeader header{};
  uint16_t payload = 0;
  // Timeout 0 takes what is already queued. The first message out is the setting with payload 17,
  // so the refused send queued nothing ahead of it.
  ASSERT_EQ(m_queues.find(m_app_queue, 5)->receive(0, header, &payload, sizeof payload), kzv_ok);
  EXPECT_EQ(header.type, kzv_msg_settings);
  EXPECT_EQ(payload, 17);
  EXPECT_EQ(m_channels.queue_of(channel, kzv_msg_settings, 5), m_app_queue);
  // A wrong type gives 0, while a channel whose queue has been deleted gives -1.
  EXPECT_EQ(m_channels.queue_of(channel, kzv_msg_app_comm, 5), 0);
}

TEST_F(ChannelTable, CloseCallsTheReleaseCallbackOnceWithItsUserData) {
  int tag = 0;
  const int32_t channel = m_channels.open(m_system_queue, kzv_msg_location, &count_release, &tag, 112);
  ASSERT_GT(channel, 0);
  EXPECT_EQ(m_channels.close(channel, 112), kzv_ok);
  EXPECT_EQ(s_released.calls, 1);
  EXPECT_EQ(s_released.last, &tag);
  // The first close ended the handle, so the second is refused before it can run the callback
  // again.
  EXPECT_EQ(m_channels.close(channel, 112), kzv_invalid_handle);
  EXPECT_EQ(s_released.calls, 1);
  EXPECT_FALSE(m_channels.is_valid(channel, kzv_msg_location, 112));
}

TEST_F(ChannelTable, SendAfterItsQueueIsDeletedGivesInvalidParam) {
  const int32_t channel = m_channels.open(m_app_queue, kzv_msg_location, &count_release, nullptr, 5);
  ASSERT_GT(channel, 0);
  ASSERT_EQ(m_queues.remove(m_app_queue, 5), kzv_ok);
  // The channel itself is still open, so the result is kzv_invalid_param and not the
  // kzv_invalid_handle of a bad channel.
  EXPECT_EQ(m_channels.send(channel, kzv_msg_location, 0, 0, nullptr, 0, 112), kzv_invalid_param);
  EXPECT_EQ(m_channels.queue_of(channel, kzv_msg_location, 5), -1);
  // A new queue of the same name is found again: channels name their queue.
  const int32_t reborn = m_queues.create("appq5", 4, 8, 5);
  ASSERT_GT(reborn, 0);
  EXPECT_EQ(m_channels.send(channel, kzv_msg_location, 0, 0, nullptr, 0, 112), kzv_ok);
}

TEST_F(ChannelTable, RightsOfOpenersAndUsers) {
  EXPECT_EQ(m_channels.open(m_app_queue, kzv_msg_location, &count_release, nullptr, 6), -6)
      << "app 6 may not reach app 5's queue";
  EXPECT_EQ(m_channels.open(m_system_queue, kzv_msg_location, &count_release, nullptr, 6), -6)
      << "nor a system queue it does not own";
  // Queue handle 0 is refused even for a system process, with the same -6 as a missing right.
  EXPECT_EQ(m_channels.open(0, kzv_msg_location, &count_release, nullptr, 112), -6);

  const int32_t channel = m_channels.open(m_app_queue, kzv_msg_location, &count_release, nullptr, 5);
  ASSERT_GT(channel, 0);
  EXPECT_TRUE(m_channels.is_valid(channel, kzv_msg_location, 5));
  EXPECT_TRUE(m_channels.is_valid(channel, kzv_msg_location, 112));
  EXPECT_FALSE(m_channels.is_valid(channel, kzv_msg_location, 6)) << "channels are never shared";
  EXPECT_EQ(m_channels.send(channel, kzv_msg_location, 0, 0, nullptr, 0, 6), kzv_invalid_handle);
  // To another app the channel looks like a bad handle, and the refused close must leave the
  // callback uncalled.
  EXPECT_EQ(m_channels.close(channel, 6), kzv_invalid_handle);
  EXPECT_EQ(s_released.calls, 0);
}

TEST_F(ChannelTable, AnAppHoldsAtMostTwentyChannels) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_GT(m_channels.open(m_app_queue, kzv_msg_location, &count_release, nullptr, 5), 0) << i;
  }
  EXPECT_EQ(m_channels.open(m_app_queue, kzv_msg_location, &count_release, nullptr, 5), -2);
  // A system process still gets a channel, so the refusal above came from app 5's own limit and
  // not from a full table.
  EXPECT_GT(m_channels.open(m_system_queue, kzv_msg_location, &count_release, nullptr, 112), 0);
}

TEST(Channel, PublicCallsWorkOnTheSystemTables) {
  const int32_t queue = Zv_Vos_MsgQueueCreate("chanq", 2, 4);
  ASSERT_GT(queue, 0);
  const int32_t channel = Zv_Vos_MsgChannelOpen(queue, kzv_msg_notification, &count_release, nullptr);
  ASSERT_GT(channel, 0);
  EXPECT_TRUE(Zv_Vos_MsgChannelIsValidForCaller(channel, kzv_msg_notification));
  EXPECT_EQ(Zv_Vos_MsgChannelGetQueue(channel, kzv_msg_notification), queue);
  EXPECT_EQ(Zv_Vos_MsgChannelSend(channel, kzv_msg_notification, 1, 0, nullptr, 0), kzv_ok);
  EXPECT_EQ(Zv_Vos_MsgQueueDelete(queue), kzv_ok);
  EXPECT_EQ(Zv_Vos_MsgChannelSend(channel, kzv_msg_notification, 1, 0, nullptr, 0), kzv_invalid_param);
  // There is no fixture to reset the record here, so it is cleared just before the close that is
  // counted.
  s_released = {};
  EXPECT_EQ(Zv_Vos_MsgChannelClose(channel), kzv_ok);
  EXPECT_EQ(s_released.calls, 1);
}

}  // namespace
