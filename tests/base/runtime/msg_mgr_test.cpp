/*
 * Checks the manager that hands events to client queues according to bit masks. Each test
 * registers queues with a mask, sends subtypes and drains the queues to see who was reached. The
 * manager keeps the union of the client masks as its active mask and reports changes through a
 * callback, which the tests record in s_active_changes. Slots are freed through a release
 * callback, so s_context must point to the live context until shutdown is done.
 */
#include "base/runtime/msg_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/msg_types.h"
#include "support/base/vos_test_support.h"

namespace {

ZvutilMsgMgrContext* s_context = nullptr;
std::vector<uint16_t> s_active_changes;

// The callback receives only the slot, which is why the context comes from the file-level pointer.
void client_released(void* slot) {
  Zvutil_MsgMgr_ClientReleased(s_context, static_cast<ZvutilMsgMgrClient*>(slot));
}

void active_changed(uint16_t mask) { s_active_changes.push_back(mask); }

class MsgMgr : public testing::Test {
 protected:
  void SetUp() override {
    s_context = &m_context;
    s_active_changes.clear();
    for (int32_t& queue : m_queues) {
      // The pointer difference is the queue's index, giving the distinct names mmq0 to mmq3.
      queue = Zv_Vos_MsgQueueCreate(("mmq" + std::to_string(&queue - m_queues)).c_str(), 8, 4);
      ASSERT_GT(queue, 0);
    }
  }
  void TearDown() override {
    // Clients are closed before their queues are deleted and while s_context is still set for the
    // release callback. The status is ignored because some tests have already shut the manager
    // down.
    static_cast<void>(Zvutil_MsgMgr_Shutdown(&m_context));
    for (int32_t queue : m_queues) EXPECT_EQ(Zv_Vos_MsgQueueDelete(queue), kzv_ok);
    s_context = nullptr;
  }

  // Subtypes of the messages waiting on a queue, taken off it.
  std::vector<uint16_t> drain(int32_t queue) {
    std::vector<uint16_t> subtypes;
    ZvVosQueueMsg msg{};
    // A timeout of 0 only polls, so the loop ends as soon as the queue is empty.
    while (zv::vos::receive(queue, 0, msg) == kzv_ok) {
      EXPECT_EQ(msg.type, kzv_msg_notification);
      subtypes.push_back(msg.subtype);
    }
    return subtypes;
  }

  int registered_slots() const {
    int count = 0;
    for (const auto& client : m_clients) count += client.channel != 0;
    return count;
  }

  ZvutilMsgMgrClient m_clients[3] = {};
  // Three slots, allowed bits 0xF, and no active or system-only bits to begin with.
  ZvutilMsgMgrContext m_context{3, kzv_msg_notification, 26, m_clients, &active_changed, 0, 0xF, 0};
  int32_t m_queues[4] = {};
};

TEST_F(MsgMgr, EventsReachClientsWhoseMaskSharesABitWithTheSubtype) {
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[0], 0x2), kzv_ok);
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[1], 0x4), kzv_ok);
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[2], 0), kzv_ok);
  EXPECT_EQ(m_clients[2].mask, 0xF) << "0 asks for every allowed bit";
  EXPECT_EQ(m_context.active_mask, 0xF);
  // Each entry is the union after one registration: 0x2, then 0x2 | 0x4 = 0x6, then 0xF.
  EXPECT_EQ(s_active_changes, (std::vector<uint16_t>{0x2, 0x6, 0xF}));

  struct Case {
    uint16_t subtype;
    bool reaches[3];
  };
  // The clients hold 0x2, 0x4 and 0xF. Subtype 3 shares bit 0x2 with the first and nothing with
  // the second. Subtype 0 is a broadcast to all of them, and 0x10 lies outside every mask.
  const Case cases[] = {
      {2, {true, false, true}},
      {3, {true, false, true}},
      {4, {false, true, true}},
      {6, {true, true, true}},
      {0, {true, true, true}},
      {0x10, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    const uint32_t payload = 7;
    EXPECT_EQ(Zvutil_MsgMgr_Send(&m_context, c.subtype, &payload, sizeof payload), kzv_ok);
    for (int i = 0; i < 3; ++i) {
      // Draining after each send also empties the queues, so one case cannot leak into the next.
      EXPECT_EQ(drain(m_queues[i]).size(), c.reaches[i] ? 1u : 0u) << "client " << i;
    }
  }
}

TEST_F(MsgMgr, RegisteringAQueueAgainReplacesItsMask) {
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[0], 0x2), kzv_ok);
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[0], 0x8), kzv_ok);
  EXPECT_EQ(registered_slots(), 1);
  // The new mask replaces the old one: a merge would have given 0xA, and subtype 2 would still
  // arrive.
  EXPECT_EQ(m_context.active_mask, 0x8);
  EXPECT_EQ(s_active_changes, (std::vector<uint16_t>{0x2, 0x8}));
  EXPECT_EQ(Zvutil_MsgMgr_Send(&m_context, 2, nullptr, 0), kzv_ok);
  EXPECT_TRUE(drain(m_queues[0]).empty());
}

TEST_F(MsgMgr, RefusalsAreReportedAndLogged) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[i], 0x1), kzv_ok);
  }
  testing::internal::CaptureStderr();
  // All three slots are taken, so a fourth queue is turned away.
  EXPECT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[3], 0x1), kzv_no_mem);
  // Asking for 0 means every allowed bit, but a nonzero request that filters down to 0 is refused:
  // 0x30 & 0xF = 0.
  EXPECT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[0], 0x30),
            kzv_not_permitted)
      << "outside the allowed 0xF nothing is left";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Type: 26"), std::string::npos) << log;
  EXPECT_EQ(m_clients[0].mask, 0x1) << "a refused re-registration keeps the old mask";
}

TEST_F(MsgMgr, UnregisteredQueuesNoLongerReceive) {
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[0], 0x3), kzv_ok);
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[1], 0x4), kzv_ok);
  EXPECT_EQ(Zvutil_MsgMgr_UnregisterClient(&m_context, m_queues[0]), kzv_ok);
  EXPECT_EQ(registered_slots(), 1) << "the channel's release callback freed the slot";
  // The union is rebuilt from the remaining client, so 0x7 drops to 0x4.
  EXPECT_EQ(m_context.active_mask, 0x4);
  EXPECT_EQ(Zvutil_MsgMgr_Send(&m_context, 0, nullptr, 0), kzv_ok);
  EXPECT_TRUE(drain(m_queues[0]).empty());
  EXPECT_EQ(drain(m_queues[1]).size(), 1u);
  EXPECT_EQ(Zvutil_MsgMgr_UnregisterClient(&m_context, m_queues[0]), kzv_invalid_param);
}

TEST_F(MsgMgr, ShutdownClosesEveryClientWithoutTheChangeCallback) {
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[0], 0x1), kzv_ok);
  ASSERT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, m_queues[1], 0x2), kzv_ok);
  // Shutdown has to release both clients and take the active mask from 0x3 to 0 with no callback
  // to report to.
  m_context.change_callback = nullptr;
  EXPECT_EQ(Zvutil_MsgMgr_Shutdown(&m_context), kzv_ok);
  EXPECT_EQ(registered_slots(), 0);
  EXPECT_EQ(m_context.active_mask, 0);
}

TEST_F(MsgMgr, AppsDoNotGetSystemOnlyEventsNorOtherAppsQueues) {
  m_context.system_only_mask = 0x1;
  EXPECT_EQ(Zvutil_MsgMgr_FilterMask(&m_context, 0x1), 0x1) << "system processes may";

  int32_t app_queue = 0;
  zv::test::run_as(5, [&] {
    app_queue = Zv_Vos_MsgQueueCreate("appq5", 4, 4);
    ASSERT_GT(app_queue, 0);
    // For an app, "everything" leaves out the system-only bit: 0xF without 0x1 is 0xE. An explicit
    // 0x3 is cut to 0x2 and logged, and 0x1 alone leaves nothing, so that registration is refused.
    EXPECT_EQ(Zvutil_MsgMgr_FilterMask(&m_context, 0), 0xE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zvutil_MsgMgr_FilterMask(&m_context, 0x3), 0x2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("func: _FilterMask"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, app_queue, 0x1),
              kzv_not_permitted);
    static_cast<void>(testing::internal::GetCapturedStderr());
    EXPECT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, app_queue, 0), kzv_ok);
  });
  EXPECT_EQ(m_clients[0].mask, 0xE);
  zv::test::run_as(6, [&] {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zvutil_MsgMgr_RegisterClient(&m_context, &client_released, app_queue, 0x2),
              kzv_access_denied)
        << "app 6 may not open a channel to app 5's queue";
    static_cast<void>(testing::internal::GetCapturedStderr());
  });
  // This queue is not among those TearDown() deletes, so its client is closed here before the
  // queue goes.
  EXPECT_EQ(Zvutil_MsgMgr_Shutdown(&m_context), kzv_ok);
  EXPECT_EQ(Zv_Vos_MsgQueueDelete(app_queue), kzv_ok);
}

}  // namespace
