/*
 * Checks how the battery and charger models notify their listeners and refuse bad arguments. A
 * listener is a TestQueue whose handle is registered with the model; the test then sets a level or
 * a state and empties the queue to compare what arrived. Registering can itself queue messages, so
 * a test that counts later ones drains the queue first. The last test goes through the
 * Zv_ServiceCharger_ calls instead of a local object and needs a HostContextScope alive while it
 * does.
 */
#include <gtest/gtest.h>

#include "support/host/host_test_support.h"
#include "base/msg_types.h"
#include "host/power/battery.h"
#include "host/power/charger.h"
#include "support/host/host_context_scope.h"

namespace {

using zv::test::Message;
using zv::test::TestQueue;

// A wrong type or subtype fails the test, but the payload is still read, because EXPECT_EQ does
// not return.
uint16_t level_of(const Message& m) {
  EXPECT_EQ(m.type, kzv_msg_battery_level);
  EXPECT_EQ(m.subtype, 0);
  return m.payload_as<uint16_t>();
}

TEST(Battery, NewListenerGetsTheLevelAtOnceAndARepeatRegistrationDoesNotDuplicate) {
  zv::host::Battery battery;
  TestQueue listener;
  ASSERT_EQ(battery.register_listener(listener.handle()), kzv_ok);
  ASSERT_EQ(battery.register_listener(listener.handle()), kzv_ok);
  auto messages = listener.drain();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(level_of(messages[0]), kzv_battery_initial_level);
  EXPECT_EQ(level_of(messages[1]), kzv_battery_initial_level);

  ASSERT_EQ(battery.set_level(80), kzv_ok);
  messages = listener.drain();
  ASSERT_EQ(messages.size(), 1u);  // one record, one message
  EXPECT_EQ(level_of(messages[0]), 80);
}

TEST(Battery, EveryListenerHearsEachLevelUntilUnregistered) {
  zv::host::Battery battery;
  TestQueue a;
  TestQueue b;
  ASSERT_EQ(battery.register_listener(a.handle()), kzv_ok);
  ASSERT_EQ(battery.register_listener(b.handle()), kzv_ok);
  // Removes the level that registration sent, so that the next take() gives the one from
  // set_level(0).
  a.drain();
  b.drain();
  ASSERT_EQ(battery.set_level(0), kzv_ok);
  EXPECT_EQ(level_of(*a.take()), 0);
  EXPECT_EQ(level_of(*b.take()), 0);

  ASSERT_EQ(battery.unregister_listener(a.handle()), kzv_ok);
  ASSERT_EQ(battery.set_level(100), kzv_ok);
  EXPECT_FALSE(a.take());
  EXPECT_EQ(level_of(*b.take()), 100);
}

TEST(Battery, Refusals) {
  zv::host::Battery battery;
  // 100 is accepted in the test above, so 101 is the first level past the range. 300 cut to eight
  // bits would be 44, a valid level, and must be refused all the same.
  EXPECT_EQ(battery.set_level(101), kzv_invalid_param);
  EXPECT_EQ(battery.set_level(300), kzv_invalid_param);  // not taken modulo 256
  EXPECT_EQ(battery.level(), kzv_battery_initial_level);
  EXPECT_EQ(battery.register_listener(0), kzv_invalid_param);
  EXPECT_EQ(battery.unregister_listener(-1), kzv_invalid_param);
  EXPECT_EQ(battery.unregister_listener(42), kzv_index_out_of_range);
}

// Empties the queue and gives the subtypes in order of arrival. The subtype is all a notice
// carries, as its payload must be empty.
std::vector<uint16_t> subtypes(const TestQueue& queue) {
  std::vector<uint16_t> out;
  for (const Message& m : queue.drain()) {
    EXPECT_EQ(m.type, kzv_msg_battery_event);
    EXPECT_TRUE(m.payload.empty());
    out.push_back(m.subtype);
  }
  return out;
}

TEST(Charger, ListenersAreWokenByMaskOnRegistrationAndEverySetEvenWithoutChange) {
  zv::host::Charger charger;
  struct Case {
    uint32_t mask;
    std::vector<uint16_t> notices;
  };
  // Mask bit 0 asks for subtype 0 and bit 1 for subtype 1; with both set, as in mask 3, subtype 1
  // comes first. Mask 8 is accepted but brings neither.
  const Case cases[] = {{3, {1, 0}}, {1, {0}}, {2, {1}}, {8, {}}};
  TestQueue queues[4];
  int32_t ids[4] = {};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].mask);
    ids[i] = charger.register_listener(queues[i].handle(), cases[i].mask);
    EXPECT_EQ(ids[i], i + 1);
    EXPECT_EQ(subtypes(queues[i]), cases[i].notices);
  }
  for (int round = 0; round < 2; ++round) {  // the same state twice still wakes
    ASSERT_EQ(charger.set_state(2, 1), kzv_ok);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(cases[i].mask);
      EXPECT_EQ(subtypes(queues[i]), cases[i].notices);
    }
  }
  EXPECT_EQ(charger.state(), 2u);
  EXPECT_EQ(charger.power_good(), 1u);
}

TEST(Charger, ARepeatRegistrationKeepsIdAndMask) {
  zv::host::Charger charger;
  TestQueue queue;
  const int32_t id = charger.register_listener(queue.handle(), 1);
  // The second mask is ignored: had 3 replaced 1, the set_state below would give {1, 0} instead of
  // {0}.
  EXPECT_EQ(charger.register_listener(queue.handle(), 3), id);
  queue.drain();
  ASSERT_EQ(charger.set_state(0, 0), kzv_ok);
  EXPECT_EQ(subtypes(queue), std::vector<uint16_t>{0});
}

TEST(Charger, Refusals) {
  zv::host::Charger charger;
  TestQueue queue;
  // Success returns a positive id, so a refusal shows as a negative number.
  EXPECT_EQ(charger.register_listener(queue.handle(), 16), -7);
  EXPECT_EQ(charger.register_listener(0, 1), -7);
  EXPECT_EQ(charger.unregister_listener(0), kzv_invalid_param);
  EXPECT_EQ(charger.unregister_listener(5), kzv_index_out_of_range);
  const int32_t id = charger.register_listener(queue.handle(), 1);
  EXPECT_EQ(charger.unregister_listener(id), kzv_ok);
  EXPECT_EQ(charger.unregister_listener(id), kzv_index_out_of_range);
}

TEST(ChargerShim, ChargingMeansStateTwoOrThree) {
  zv::test::HostContextScope host;  // the calls reach its devices
  struct Case {
    uint32_t state;
    bool charging;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(Zv_ServiceCharger_SetState(c.state, c.state != 0), kzv_ok);
    EXPECT_EQ(Zv_ServiceCharger_IsCharging(), c.charging);
    // Starts outside the tested states, so a call that wrote nothing would fail the comparison.
    uint32_t state = 99;
    EXPECT_EQ(Zv_ServiceCharger_GetState(&state), kzv_ok);
    EXPECT_EQ(state, c.state);
  }
}

}  // namespace
