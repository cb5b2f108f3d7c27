/*
 * Checks message queues both through the public calls on the global tables and on private queue
 * tables, where the caller id can be chosen. A message carries a type, a subtype, a value and a
 * copied payload, and leaves in the order it was sent. Receiving with timeout 0 returns at once,
 * other timeouts block until a send or the deadline. The threaded tests use a watchdog time as
 * their timeout, so a missed wake-up ends as a failure and not as a hang.
 */
#include "base/vos/msg_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/vos/msg_queue_internal.h"
#include "support/base/vos_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using zv::test::elapsed_ms;

// A queue of the global tables, deleted at the end of the test.
class Queue {
 public:
  Queue(const char* name, uint16_t capacity, uint8_t payload)
      : m_handle(Zv_Vos_MsgQueueCreate(name, capacity, payload)) {
    // gtest's fatal assertions cannot be used in a constructor, so a failed creation is only
    // recorded here and the destructor checks the handle again.
    EXPECT_GT(m_handle, 0);
  }
  ~Queue() {
    if (m_handle > 0) {
      // Also fails the test if its body has already deleted the queue.
      EXPECT_EQ(Zv_Vos_MsgQueueDelete(m_handle), kzv_ok);
    }
  }
  int32_t handle() const { return m_handle; }

 private:
  int32_t m_handle;
};

struct Received {
  ZvStatus status;
  uint16_t type = 0;
  uint16_t subtype = 0;
  uint32_t value = 0;
  uint8_t length = 0;
  uint8_t payload[64] = {};
};

// The payload array holds 64 bytes, so buffer_size must not exceed 64; a smaller value imitates a
// smaller buffer.
Received receive(int32_t queue, uint32_t timeout_ms, uint32_t buffer_size = 64) {
  // Starts as an error with all other fields zero, so a field the call leaves alone reads as 0.
  Received r{kzv_error};
  r.status = Zv_Vos_MsgQueueReceive(queue, timeout_ms, &r.type, &r.subtype, &r.value, r.payload,
                                    buffer_size, &r.length);
  return r;
}

TEST(MessageQueue, CapacityTwoAcceptsTwoRefusesTheThirdAndFreesASlotPerReceive) {
  Queue q("cap2", 2, 4);
  uint16_t free_a = 0;
  uint16_t free_b = 0;
  // Both outputs receive the same count, and the second may be null.
  ASSERT_EQ(Zv_Vos_MsgQueueGetFreeSlots(q.handle(), &free_a, &free_b), kzv_ok);
  EXPECT_EQ(free_a, 2);
  EXPECT_EQ(free_b, 2);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 1, 0, i, nullptr, 0), kzv_ok);
  EXPECT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 1, 0, 2, nullptr, 0), kzv_queue_full);
  ASSERT_EQ(Zv_Vos_MsgQueueGetFreeSlots(q.handle(), &free_a, nullptr), kzv_ok);
  EXPECT_EQ(free_a, 0);

  EXPECT_EQ(receive(q.handle(), 0).value, 0u);
  ASSERT_EQ(Zv_Vos_MsgQueueGetFreeSlots(q.handle(), &free_a, nullptr), kzv_ok);
  EXPECT_EQ(free_a, 1);
  EXPECT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 1, 0, 3, nullptr, 0), kzv_ok);
  // Messages come out in the order sent, across the wrap of the ring.
  EXPECT_EQ(receive(q.handle(), 0).value, 1u);
  // Value 2 was refused while the queue was full, so 3 follows 1 directly.
  EXPECT_EQ(receive(q.handle(), 0).value, 3u);
  EXPECT_EQ(receive(q.handle(), 0).status, kzv_queue_empty);
}

TEST(MessageQueue, PayloadUpToTheMaximumIsCarriedOneByteMoreIsRefused) {
  Queue q("payload", 4, 8);
  EXPECT_EQ(Zv_Vos_MsgQueueGetMaxPayload(q.handle()), 8);
  const uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Nine bytes against a maximum of eight: the message is refused whole, not cut short.
  EXPECT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 45, 4, 99, bytes, 9), kzv_invalid_param);
  uint16_t free = 0;
  ASSERT_EQ(Zv_Vos_MsgQueueGetFreeSlots(q.handle(), &free, nullptr), kzv_ok);
  EXPECT_EQ(free, 4) << "a refused message leaves the queue unchanged";

  ASSERT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 45, 4, 99, bytes, 8), kzv_ok);
  ASSERT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 46, 5, 7, bytes, 0), kzv_ok);
  // A null payload is accepted with a length of 5, but the message arrives with length 0.
  ASSERT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 47, 6, 8, nullptr, 5), kzv_ok);
  const Received full = receive(q.handle(), 0);
  ASSERT_EQ(full.status, kzv_ok);
  EXPECT_EQ(full.type, 45);
  EXPECT_EQ(full.subtype, 4);
  EXPECT_EQ(full.value, 99u);
  EXPECT_EQ(full.length, 8);
  EXPECT_EQ(std::memcmp(full.payload, bytes, 8), 0);
  EXPECT_EQ(receive(q.handle(), 0).length, 0) << "length 0";
  EXPECT_EQ(receive(q.handle(), 0).length, 0) << "null payload";
}

TEST(MessageQueue, ReceiveOnAnEmptyQueueGivesEmptyAtOnceOrTimeoutAfterAtLeastTheMinimum) {
  Queue q("empty", 2, 4);
  struct Case {
    uint32_t timeout_ms;
    ZvStatus expected;
    int64_t at_least_ms;
  };
  // A wait of 3 ms is raised to the 5 ms minimum and may end up to 4 ms early, so at least 1 ms
  // passes; 60 ms gives 56 in the same way.
  for (const Case c : {Case{0, kzv_queue_empty, 0}, Case{3, kzv_timeout, 1}, Case{60, kzv_timeout, 56}}) {
    SCOPED_TRACE(c.timeout_ms);
    const auto start = Clock::now();
    EXPECT_EQ(receive(q.handle(), c.timeout_ms).status, c.expected);
    EXPECT_GE(elapsed_ms(start), c.at_least_ms);
    // A loose upper bound, so that a busy machine does not fail the test.
    EXPECT_LT(elapsed_ms(start), 5'000);
  }
}

TEST(MessageQueue, BufferTooSmallLeavesTheMessageAtTheHead) {
  Queue q("small", 2, 16);
  const char text[] = "twelve bytes";
  ASSERT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 7, 8, 9, text, 12), kzv_ok);
  // Eleven bytes offered for a twelve-byte message. The reported length of 12 tells the caller how
  // large a buffer the next try needs.
  const Received refused = receive(q.handle(), 0, 11);
  EXPECT_EQ(refused.status, kzv_error);
  EXPECT_EQ(refused.type, 7) << "the header is filled even so";
  EXPECT_EQ(refused.length, 12);
  const Received taken = receive(q.handle(), 0, 12);
  ASSERT_EQ(taken.status, kzv_ok);
  EXPECT_EQ(std::memcmp(taken.payload, text, 12), 0);

  ASSERT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 7, 8, 9, text, 12), kzv_ok);
  const Received uncopied = receive(q.handle(), 0, 0);
  EXPECT_EQ(uncopied.status, kzv_ok) << "a buffer size of 0 takes the message without its payload";
  EXPECT_EQ(uncopied.length, 12);
  EXPECT_EQ(uncopied.payload[0], 0);
  EXPECT_EQ(receive(q.handle(), 0).status, kzv_queue_empty);
}

TEST(MessageQueue, BadHandlesAndArguments) {
  Queue q("args", 2, 4);
  uint16_t type = 0;
  uint16_t subtype = 0;
  uint32_t value = 0;
  uint8_t buffer[4];
  // Handle 0 gives kzv_invalid_param for a send but kzv_error for a receive or a delete, so
  // callers cannot test for one common code.
  EXPECT_EQ(Zv_Vos_MsgQueueSend(0, 1, 0, 0, nullptr, 0), kzv_invalid_param);
  EXPECT_EQ(Zv_Vos_MsgQueueReceive(0, 0, &type, &subtype, &value, buffer, 4, nullptr), kzv_error);
  EXPECT_EQ(Zv_Vos_MsgQueueReceive(q.handle(), 0, nullptr, &subtype, &value, buffer, 4, nullptr),
            kzv_invalid_param);
  // A null buffer is refused when its stated size is not 0.
  EXPECT_EQ(Zv_Vos_MsgQueueReceive(q.handle(), 0, &type, &subtype, &value, nullptr, 4, nullptr),
            kzv_invalid_param);
  EXPECT_EQ(Zv_Vos_MsgQueueDelete(0), kzv_error);
  EXPECT_EQ(Zv_Vos_MsgQueueGetMaxPayload(0), 0);
  EXPECT_EQ(Zv_Vos_MsgQueueGetFreeSlots(0, nullptr, nullptr), kzv_invalid_param);
  EXPECT_FALSE(Zv_Vos_MsgQueueIsValid(0));
  // Because of this, the call cannot replace a check that the creation result is greater than 0.
  EXPECT_TRUE(Zv_Vos_MsgQueueIsValid(-3)) << "a failed creation result counts as set";
}

TEST(MessageQueue, NamesOfFifteenCharactersAreKeptAndLookupsAreExact) {
  Queue q("SimControlNotif", 64, 24);
  EXPECT_EQ(Zv_Vos_MsgQueueFindByName("SimControlNotif"), q.handle());
  // Neither a 14-character prefix nor a 16-character extension matches; the longer name cannot be
  // created either.
  EXPECT_EQ(Zv_Vos_MsgQueueFindByName("SimControlNoti"), -1);
  EXPECT_EQ(Zv_Vos_MsgQueueFindByName("SimControlNotify"), -1);
  EXPECT_EQ(Zv_Vos_MsgQueueCreate("SimControlNotify", 64, 24), -3);
  // This name has exactly 15 characters and is allowed, so the payload size of 244 is what is
  // refused.
  EXPECT_EQ(Zv_Vos_MsgQueueCreate("payload too big", 2, 244), -3);
  EXPECT_EQ(Zv_Vos_MsgQueueCreate("no slots", 0, 4), -3);
}

TEST(QueueTable, RefusedNamesLeaveEveryRegistryEntryFree) {
  // A private table starts with an empty registry, which the global one need not be while other
  // queues exist.
  zv::vos::QueueTable table;
  EXPECT_EQ(table.create("SimControlNotify", 2, 4, 112), -3);
  for (int i = 0; i < kzv_vos_max_queues; ++i) {
    const std::string name = "q" + std::to_string(i);
    // Had the refused creation kept an entry, the last of these would fail. A payload size of 0 is
    // allowed.
    EXPECT_GT(table.create(name.c_str(), 1, 0, 112), 0) << name;
  }
  EXPECT_EQ(table.create("one more", 1, 0, 112), -3);
}

TEST(QueueTable, AnAppHoldsOneQueueThatOnlyItAndSystemProcessesSee) {
  zv::vos::QueueTable table;
  const int32_t app_queue = table.create("appq5", 8, 24, 5);
  ASSERT_GT(app_queue, 0);
  // App 5 already holds its one queue, so a second is refused with -2 although the name is new.
  EXPECT_EQ(table.create("appq5b", 8, 24, 5), -2);
  EXPECT_NE(table.find(app_queue, 5), nullptr);
  EXPECT_NE(table.find(app_queue, 112), nullptr);
  EXPECT_EQ(table.find(app_queue, 6), nullptr);

  const int32_t system_queue = table.create("srvThrQ", 20, 48, 112);
  ASSERT_GT(system_queue, 0);
  EXPECT_NE(table.find(system_queue, 6), nullptr) << "system queues are shared";
  EXPECT_TRUE(table.can_use(system_queue, 6, 112));
  // Finding and using are separate rights: app 6 has just found this same queue.
  EXPECT_FALSE(table.can_use(system_queue, 6, 6)) << "only its owner or system processes use it";
  EXPECT_TRUE(table.can_use(app_queue, 5, 5));
  EXPECT_FALSE(table.can_use(app_queue, 6, 6));
  EXPECT_FALSE(table.can_use(0, 112, 112));

  // App 6 can find the queue, so the answer is kzv_access_denied and the queue has to survive the
  // attempt.
  EXPECT_EQ(table.remove(system_queue, 6), kzv_access_denied) << "an app may not delete it";
  EXPECT_NE(table.find(system_queue, 112), nullptr);
  EXPECT_EQ(table.remove(app_queue, 5), kzv_ok);
  EXPECT_EQ(table.find(app_queue, 5), nullptr);
  // Removal frees the name as well as the handle.
  EXPECT_EQ(table.find_by_name("appq5"), -1);
  EXPECT_GT(table.create("appq5b", 8, 24, 5), 0) << "the quota is given back";
}

TEST(MessageQueue, BlockedReceiverIsWokenBySendFromAnotherThread) {
  Queue q("wake", 4, 4);
  Received got{kzv_error};
  // Nothing waits for the receiver to block first. If the send wins, the message is waiting in the
  // queue, and the test passes in either order.
  zv::test::VosThread receiver(112, [&] { got = receive(q.handle(), zv::test::watchdog_ms); });
  const uint32_t word = 0xA5A5;
  ASSERT_EQ(Zv_Vos_MsgQueueSend(q.handle(), 13, 91, 5, &word, 4), kzv_ok);
  // The receiver thread writes got, so it may be read only after the join.
  ASSERT_TRUE(receiver.join());
  EXPECT_EQ(got.status, kzv_ok);
  EXPECT_EQ(got.subtype, 91);
}

TEST(MessageQueue, WaitAwakeSeesWhatWaitsUntilTheQueueIsDrainedAndEndsAtItsDeadline) {
  zv::vos::QueueTable table;
  const int32_t handle = table.create("awake", 4, 4, 112);
  auto queue = table.find(handle, 112);
  ASSERT_NE(queue, nullptr);
  const auto at_deadline = [&] {
    const auto start = Clock::now();
    // The start is taken before the call, so the measured time cannot fall short of the 5 ms wait.
    // The result tells whether a message was seen.
    const bool seen = queue->wait_awake(start + std::chrono::milliseconds(5));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5));
    return seen;
  };
  // Empty queue: the wait runs its full length and reports nothing.
  EXPECT_FALSE(at_deadline());
  ASSERT_EQ(queue->send(1, 0, 0, nullptr, 0), kzv_ok);
  // Two messages, so that one is left after the first receive; taking one must not make the queue
  // look empty.
  ASSERT_EQ(queue->send(1, 0, 1, nullptr, 0), kzv_ok);
  // The hour is never used up: a waiting message ends the call at once.
  EXPECT_TRUE(queue->wait_awake(Clock::now() + std::chrono::hours(1)));
  zv::vos::ReceivedHeader header{};
  uint8_t buffer[4];
  ASSERT_EQ(queue->receive(0, header, buffer, sizeof buffer), kzv_ok);
  // One message still waits.
  EXPECT_TRUE(queue->wait_awake(Clock::now() + std::chrono::hours(1)));
  ASSERT_EQ(queue->receive(0, header, buffer, sizeof buffer), kzv_ok);
  // Once drained, the queue has to make the caller wait again, with no signal left over from the
  // earlier sends.
  EXPECT_FALSE(at_deadline());
}

TEST(MessageQueue, WaitAwakeSeesASendFromAnotherThread) {
  zv::vos::QueueTable table;
  const int32_t handle = table.create("awake2", 4, 4, 112);
  auto queue = table.find(handle, 112);
  ASSERT_NE(queue, nullptr);
  bool seen = false;
  zv::test::VosThread watcher(112, [&] {
    seen = queue->wait_awake(Clock::now() + std::chrono::milliseconds(zv::test::watchdog_ms));
  });
  // As above, the send may come before or during the wait; the watcher must see the message in
  // both cases.
  ASSERT_EQ(queue->send(1, 0, 0, nullptr, 0), kzv_ok);
  ASSERT_TRUE(watcher.join());
  EXPECT_TRUE(seen);
}

TEST(MessageQueue, TwoWaitingReceiversAreBothWokenByTwoSends) {
  zv::vos::QueueTable table;
  const int32_t handle = table.create("two", 4, 4, 112);
  auto queue = table.find(handle, 112);
  ASSERT_NE(queue, nullptr);
  // Each thread writes only its own element, and both are read after the joins.
  ZvStatus got[2] = {kzv_error, kzv_error};
  auto take = [&](int i) {
    zv::vos::ReceivedHeader header{};
    uint8_t buffer[4];
    got[i] = queue->receive(zv::test::watchdog_ms, header, buffer, sizeof buffer);
  };
  zv::test::VosThread first(112, [&] { take(0); });
  zv::test::VosThread second(112, [&] { take(1); });
  // Both receivers must be blocked before the first send. Otherwise one could find its message
  // already queued, and the test would pass without waking two waiters.
  ASSERT_TRUE(zv::test::eventually([&] { return queue->waiting_receivers() == 2; }));
  ASSERT_EQ(queue->send(1, 0, 0, nullptr, 0), kzv_ok);
  ASSERT_EQ(queue->send(1, 0, 1, nullptr, 0), kzv_ok);
  ASSERT_TRUE(first.join());
  ASSERT_TRUE(second.join());
  EXPECT_EQ(got[0], kzv_ok);
  EXPECT_EQ(got[1], kzv_ok);
}

}  // namespace
