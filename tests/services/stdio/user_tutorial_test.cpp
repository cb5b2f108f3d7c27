// The user-tutorial broadcast to real client queues.
#include "services/stdio/user_tutorial.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"

namespace {

using zv::services::UserTutorial;

// The release callback receives a slot and nothing else, so the current fixture's object is
// reached through this pointer. SetUp sets it before a test can send.
UserTutorial* s_tutorial = nullptr;

void on_release(void* slot) { s_tutorial->released(slot); }

class UserTutorialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    s_tutorial = &m_tutorial;
    m_tutorial.init();
    for (int32_t& queue : m_queues) {
      // Static, so that the count goes on across queues and tests and each queue gets a name of
      // its own.
      static int s_count = 0;
      const std::string name = "tut" + std::to_string(s_count++);
      queue = Zv_Vos_MsgQueueCreate(name.c_str(), 4, 8);
      ASSERT_GT(queue, 0);
    }
  }
  void TearDown() override {
    for (int32_t queue : m_queues) static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
  }
  // The event a queue received, or -1 when it has none.
  int32_t received(int32_t queue, uint32_t* payload = nullptr) {
    ZvVosQueueMsg message{};
    // A wait of 0 returns at once, so an empty queue gives -1 instead of blocking the test. Event
    // numbers used here are 0 or more and cannot be mistaken for it.
    if (zv::vos::receive(queue, 0, message) != kzv_ok) return -1;
    EXPECT_EQ(message.type, kzv_msg_tutorial);
    if (payload != nullptr) {
      EXPECT_EQ(message.payload_length, sizeof *payload);
      std::memcpy(payload, message.payload, sizeof *payload);
    }
    return message.subtype;
  }

  UserTutorial m_tutorial{&on_release};
  int32_t m_queues[3] = {};
};

TEST_F(UserTutorialTest, EventWithoutClientsDoesNothing) {
  // Having nobody to tell counts as success, so senders need not check for clients first.
  EXPECT_EQ(m_tutorial.send(3, nullptr, 0), kzv_ok);
}

TEST_F(UserTutorialTest, TwoClientsReceiveEachEventAndAThirdFindsNoSlot) {
  ASSERT_EQ(m_tutorial.register_client(m_queues[0]), kzv_ok);
  ASSERT_EQ(m_tutorial.register_client(m_queues[1]), kzv_ok);
  // Registering a queue again reuses its entry. There are two in all, so the third queue is
  // refused with kzv_no_mem.
  EXPECT_EQ(m_tutorial.register_client(m_queues[0]), kzv_ok) << "again: its mask is updated";
  EXPECT_EQ(m_tutorial.register_client(m_queues[2]), kzv_no_mem);

  const uint32_t value = 0xCAFE;
  ASSERT_EQ(m_tutorial.send(5, &value, sizeof value), kzv_ok);
  uint32_t got = 0;
  EXPECT_EQ(received(m_queues[0], &got), 5);
  // The payload arrives with the event, and received() also checks its length.
  EXPECT_EQ(got, value);
  EXPECT_EQ(received(m_queues[1]), 5);
  EXPECT_EQ(received(m_queues[2]), -1);
}

TEST_F(UserTutorialTest, UnregisteredClientHearsNothingMoreAndItsSlotIsFree) {
  // A queue that was never registered is an error, not a silent success.
  EXPECT_EQ(m_tutorial.unregister_client(m_queues[0]), kzv_invalid_param);
  ASSERT_EQ(m_tutorial.register_client(m_queues[0]), kzv_ok);
  ASSERT_EQ(m_tutorial.register_client(m_queues[1]), kzv_ok);
  ASSERT_EQ(m_tutorial.unregister_client(m_queues[0]), kzv_ok);
  ASSERT_EQ(m_tutorial.send(0, nullptr, 0), kzv_ok);
  EXPECT_EQ(received(m_queues[0]), -1);
  EXPECT_EQ(received(m_queues[1]), 0);
  // Succeeds only because the first client's entry was freed: the second is still registered, and
  // two is the limit.
  EXPECT_EQ(m_tutorial.register_client(m_queues[2]), kzv_ok);
}

}  // namespace
