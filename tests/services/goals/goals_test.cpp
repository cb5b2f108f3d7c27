/*
 * Exercises the goals service with counters the test sets by hand, a settings store and named
 * queues as clients. A test writes counter values, gives goals through set_goals or
 * set_primary_goal, then calls activity_updated for one counter or refresh for the whole set, and
 * checks state, percentage and messages. Goals are numbered 0 to 4, and the same number is the bit
 * in client masks, goal masks and message payloads, so 0b101 means goals 0 and 2. The service must
 * be initialised before a client can register, and stored goals must be written before that call
 * to be loaded.
 */
#include "services/goals/goals.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/msg_types.h"
#include "support/services/named_queue.h"
#include "support/services/settings_fixture.h"

namespace {

using zv::test::NamedQueue;
using zv::test::payload_word;

// Counters are plain public fields, so a test changes what the service reads next without any
// notification; it must then call activity_updated or refresh itself.
class FakeActivity final : public zv::services::ActivitySource {
 public:
  bool available() override { return is_available; }
  uint32_t value(uint32_t index) override { return values[index]; }
  bool is_available = true;
  uint32_t values[kzv_goal_count] = {};
};

class GoalsTest : public zv::test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    m_store.open();
  }
  // The service is closed before the base fixture tears down, because it works on the store that
  // the base fixture provides.
  void TearDown() override {
    m_goals.close();
    SettingsTest::TearDown();
  }

  // Reads the record under key 257 directly, past the service, so the tests see what was really
  // saved. The item count comes from the byte count, which makes a size check also a check of the
  // record length.
  std::vector<ZvGoalItem> stored_goals() {
    const std::vector<uint8_t> bytes = raw_read(257);
    std::vector<ZvGoalItem> items(bytes.size() / sizeof(ZvGoalItem));
    std::memcpy(items.data(), bytes.data(), items.size() * sizeof(ZvGoalItem));
    return items;
  }

  // Sends a full array in which the other entries are zero; the single mask bit says which entry
  // is meant. For index 2 the mask is 4. The index must be below kzv_goal_count.
  void set_one(uint32_t index, uint32_t target, uint32_t enabled) {
    ZvGoalItem items[kzv_goal_count] = {};
    items[index] = {target, enabled};
    m_goals.set_goals(items, 1u << index);
  }

  FakeActivity m_activity;
  // Declared after m_activity because members are built in declaration order and the service is
  // constructed from it.
  zv::services::Goals m_goals{m_activity, m_store};
};

TEST_F(GoalsTest, EmptyStoreGetsTheDefaultsForTheMeasurementUnits) {
  for (uint32_t units : {0u, 1u}) {
    SCOPED_TRACE(units);
    // The result is dropped because there may be no record to delete on the first pass. On the
    // second pass the delete matters: the goals saved by the first would otherwise be loaded
    // instead of new defaults.
    static_cast<void>(Zv_Kv_Delete(raw(), 257));
    ASSERT_EQ(m_store.put(kzv_system_setting_measurementType, &units, 4), kzv_ok);
    m_goals.init();
    const std::vector<ZvGoalItem> items = stored_goals();
    ASSERT_EQ(items.size(), 5u);
    // Only the third target depends on the units setting: 8'045'000 for 0 and 5'000'000 for 1.
    const uint32_t expected[5] = {10000, 20000, units == 1 ? 5'000'000u : 8'045'000u, 100, 60};
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(items[i].target, expected[i]);
      EXPECT_EQ(items[i].enabled, 0u);
      EXPECT_EQ(m_goals.target(i), expected[i]);
      EXPECT_EQ(m_goals.state(i), kzv_goal_off);
    }
    // Closing lets the next pass start from the store again with the other units value.
    m_goals.close();
  }
}

TEST_F(GoalsTest, StoredGoalsAreLoadedAtStart) {
  const ZvGoalItem items[5] = {{123, 1}, {456, 0}, {789, 1}, {10, 0}, {20, 1}};
  ASSERT_EQ(Zv_Kv_Write(raw(), 257, sizeof items, items), kzv_ok);
  m_goals.init();
  EXPECT_EQ(m_goals.target(0), 123u);
  EXPECT_EQ(m_goals.state(0), kzv_goal_active);
  EXPECT_EQ(m_goals.state(1), kzv_goal_off);
  EXPECT_EQ(m_goals.target(4), 20u);
  // Goals 0, 2 and 4 are all enabled here; the lowest of them is the primary one.
  EXPECT_EQ(m_goals.primary_goal(), 0u);
  // Indexes past the last goal answer 0 instead of failing.
  EXPECT_EQ(m_goals.target(5), 0u);
  EXPECT_EQ(m_goals.state(7), 0u);
}

TEST_F(GoalsTest, ProgressIsTheCounterShareOfTheTargetIn64Bits) {
  m_goals.init();
  struct Case {
    uint32_t target;
    uint32_t value;
    uint8_t percent;
  };
  // The share is rounded down, so 9999 of 10000 is 99, and a target of 0 counts as reached.
  // 50'000'000 * 100 is 5'000'000'000, above the 32-bit limit; wrapped, it would give 11 instead
  // of 83.
  const Case cases[] = {
      {10000, 2500, 25},          {10000, 9999, 99},           {10000, 0, 0},
      {0, 0, 100},                {0, 5, 100},                 {60'000'000, 50'000'000, 83},
      {4'000'000'000u, 3'999'999'999u, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The counter is set before the goal, since no activity_updated call follows to bring the
    // percentage up to date. The goal is off, which must not stop the percentage from being worked
    // out.
    m_activity.values[kzv_goal_distance] = c.value;
    set_one(kzv_goal_distance, c.target, kzv_goal_off);
    EXPECT_EQ(m_goals.percent(kzv_goal_distance), c.percent);
  }
}

TEST_F(GoalsTest, MetGoalIsReportedOnceToTheClientsWhoseMaskHoldsIt) {
  m_goals.init();
  NamedQueue steps_only("gsteps");
  NamedQueue calories_only("gcal");
  NamedQueue both("gboth");
  ASSERT_GT(m_goals.register_client(steps_only.handle(), 1), 0);
  ASSERT_GT(m_goals.register_client(calories_only.handle(), 2), 0);
  ASSERT_GT(m_goals.register_client(both.handle(), 3), 0);
  set_one(kzv_goal_steps, 10000, kzv_goal_active);

  m_activity.values[kzv_goal_steps] = 2500;
  EXPECT_EQ(m_goals.activity_updated(kzv_goal_steps), kzv_ok);
  EXPECT_EQ(m_goals.percent(kzv_goal_steps), 25);
  EXPECT_TRUE(steps_only.drain().empty());

  m_activity.values[kzv_goal_steps] = 10000;
  EXPECT_EQ(m_goals.activity_updated(kzv_goal_steps), kzv_ok);
  for (const NamedQueue* queue : {&steps_only, &both}) {
    const auto messages = queue->drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kzv_msg_goals);
    EXPECT_EQ(messages[0].subtype, 0);
    // The payload is the mask of goals just met, here bit 0. The client with mask 3 gets the same
    // word as the one with mask 1.
    EXPECT_EQ(payload_word(messages[0]), 1u);
  }
  EXPECT_TRUE(calories_only.drain().empty());
  EXPECT_EQ(m_goals.state(kzv_goal_steps), kzv_goal_met_reported);

  // The counter rises further, but the met-and-reported state keeps a second message from going
  // out.
  m_activity.values[kzv_goal_steps] = 12000;
  EXPECT_EQ(m_goals.activity_updated(kzv_goal_steps), kzv_ok);
  EXPECT_TRUE(steps_only.drain().empty());
  EXPECT_TRUE(both.drain().empty());
}

TEST_F(GoalsTest, OffGoalAtTargetAndGoalsSetPastTargetSendNothing) {
  m_goals.init();
  NamedQueue queue("gall");
  ASSERT_GT(m_goals.register_client(queue.handle(), 31), 0);
  m_activity.values[kzv_goal_calories] = 30000;
  m_activity.values[kzv_goal_active_minutes] = 90;
  set_one(kzv_goal_calories, 20000, kzv_goal_off);
  EXPECT_EQ(m_goals.activity_updated(kzv_goal_calories), kzv_ok);
  // 30000 of 20000 would be 150 percent; the result is capped at 100.
  EXPECT_EQ(m_goals.percent(kzv_goal_calories), 100);
  EXPECT_EQ(m_goals.state(kzv_goal_calories), kzv_goal_off);

  // The counter already stands at 90, so the goal goes straight to the reported state and the
  // later refresh has nothing to announce.
  set_one(kzv_goal_active_minutes, 60, kzv_goal_active);
  EXPECT_EQ(m_goals.state(kzv_goal_active_minutes), kzv_goal_met_reported);
  m_goals.refresh();
  EXPECT_TRUE(queue.drain().empty());
}

TEST_F(GoalsTest, RefreshSendsOneMessageWithEveryGoalJustMet) {
  m_goals.init();
  NamedQueue queue("grefresh");
  ASSERT_GT(m_goals.register_client(queue.handle(), 31), 0);
  m_goals.set_goals(std::array<ZvGoalItem, 5>{{{100, 1}, {100, 1}, {100, 1}, {100, 0}, {100, 1}}}
                        .data(),
                    31);
  m_activity.values[kzv_goal_steps] = 100;
  // Calories and active minutes stay at 0, so those two goals are active but unmet and must be
  // missing from the mask.
  m_activity.values[kzv_goal_distance] = 500;
  m_activity.values[kzv_goal_elevation_gain] = 500;  // off: not reported
  m_activity.is_available = false;
  m_goals.refresh();
  EXPECT_TRUE(queue.drain().empty()) << "nothing is recomputed while the counters are away";
  m_activity.is_available = true;
  m_goals.refresh();
  const auto messages = queue.drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(payload_word(messages[0]), 0b101u);
}

TEST_F(GoalsTest, PrimaryGoalBecomesTheOnlyActiveGoal) {
  m_goals.init();
  m_goals.set_goals(std::array<ZvGoalItem, 5>{{{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}}.data(),
                    31);
  EXPECT_EQ(m_goals.set_primary_goal(3), kzv_ok);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m_goals.state(i), i == 3 ? 1u : 0u);
  EXPECT_EQ(m_goals.primary_goal(), 3u);
  // Index 5 is the first one out of range; the refusal must leave the earlier choice in place.
  EXPECT_EQ(m_goals.set_primary_goal(5), kzv_invalid_param);
  EXPECT_EQ(m_goals.primary_goal(), 3u);
}

TEST_F(GoalsTest, RegistrationRefusesBadMasksAndQueuesAndHoldsEightClients) {
  m_goals.init();
  NamedQueue queue("greg");
  // Bad arguments give -1, while a missing queue or a full client table gives 0. Mask 32 is the
  // first bit beyond the five goals.
  EXPECT_EQ(m_goals.register_client(queue.handle(), 0), -1);
  EXPECT_EQ(m_goals.register_client(queue.handle(), 32), -1);
  EXPECT_EQ(m_goals.register_client(0, 1), -1);
  EXPECT_EQ(m_goals.register_client(0x7FFF, 1), 0) << "no channel to a queue that is not there";
  std::vector<int32_t> handles;
  for (int i = 0; i < 8; ++i) {
    handles.push_back(m_goals.register_client(queue.handle(), 1));
    EXPECT_GT(handles.back(), 0);
  }
  EXPECT_EQ(m_goals.register_client(queue.handle(), 1), 0);
  // App 5 may not remove this client. The refused attempt must also leave it registered, or the
  // system app's call below would fail.
  act_as(5);
  EXPECT_EQ(m_goals.unregister_client(handles[0]), kzv_invalid_handle);
  act_as(kzv_app_id_system);
  EXPECT_EQ(m_goals.unregister_client(handles[0]), kzv_ok);
  EXPECT_EQ(m_goals.unregister_client(handles[0]), kzv_invalid_handle);
  EXPECT_GT(m_goals.register_client(queue.handle(), 1), 0) << "the freed slot is taken again";

  // Every remaining client hears the met goal; the unregistered one does not.
  set_one(kzv_goal_steps, 10, kzv_goal_active);
  m_activity.values[kzv_goal_steps] = 10;
  EXPECT_EQ(m_goals.activity_updated(kzv_goal_steps), kzv_ok);
  // Eight were registered, one was removed and one was added. All share this queue, so it receives
  // eight copies.
  EXPECT_EQ(queue.drain().size(), 8u);
}

TEST_F(GoalsTest, RegistrationBeforeInitIsRefused) {
  NamedQueue queue("gpre");
  // The arguments are valid, so the answer is 0 as for a full table, not -1.
  EXPECT_EQ(m_goals.register_client(queue.handle(), 31), 0);
  m_goals.init();
  EXPECT_GT(m_goals.register_client(queue.handle(), 31), 0);
}

TEST_F(GoalsTest, ActivityIndexFiveDoesNothing) {
  m_goals.init();
  // The goals end at index 4, yet 5 is accepted without effect; 6 is the first index refused.
  EXPECT_EQ(m_goals.activity_updated(5), kzv_ok);
  EXPECT_EQ(m_goals.activity_updated(6), kzv_invalid_param);
}

}  // namespace
