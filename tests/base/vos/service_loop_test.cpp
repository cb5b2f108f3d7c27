#include "base/vos/service_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/vos/msg_queue_internal.h"
#include "support/base/vos_test_support.h"

namespace {

using zv::vos::any;
using zv::vos::route;
using zv::vos::ServiceLoop;

constexpr uint16_t type_a = 40;
constexpr uint16_t type_b = 41;

// What the loop's handlers saw, read by the test after the loop's thread has ended.
struct Recorder {
  std::vector<std::string> seen;
  ZvVosThread handler_thread = 0;

  void note(const char* route, const ZvVosQueueMsg& m) {
    seen.push_back(std::string(route) + ":" + std::to_string(m.type) + "/" +
                   std::to_string(m.subtype) + "=" + std::to_string(m.value));
    handler_thread = Zv_Vos_ThreadGetCurrent();
  }
  void a_one(const ZvVosQueueMsg& m) { note("a1", m); }
  void a_any(const ZvVosQueueMsg& m) { note("a*", m); }
  void b_two(const ZvVosQueueMsg& m) { note("b2", m); }
  void stop_here(const ZvVosQueueMsg& m);

  ServiceLoop* loop = nullptr;
};

void Recorder::stop_here(const ZvVosQueueMsg& m) {
  note("stop", m);
  loop->stop();
}

// The first matching row wins, so the exact subtype sits above the catch-all of its type.
constexpr std::array<zv::vos::Route, 4> routes{{
    route<&Recorder::a_one>(type_a, 1),
    route<&Recorder::a_any>(type_a),
    route<&Recorder::b_two>(type_b, 2),
    route<&Recorder::stop_here>(type_b, 9),
}};

class ServiceLoopTest : public ::testing::Test {
 protected:
  ServiceLoopTest() { recorder.loop = &loop; }

  // Runs the loop on its own vOS thread until a handler or the test stops it.
  std::unique_ptr<zv::test::VosThread> start() {
    return std::make_unique<zv::test::VosThread>(kzv_app_id_system, [this] { loop.run(); },
                                                 "loop");
  }

  // Starts the loop with a deferred call that asks it to stay awake for `span`, and returns
  // once that call has run: the loop's next receive is the awake one.
  std::unique_ptr<zv::test::VosThread> start_staying_awake(std::chrono::microseconds span) {
    ZvVosSemaphore handled{};
    EXPECT_EQ(Zv_Vos_SemaphoreCreate(&handled, "handled", 0), kzv_ok);
    EXPECT_EQ(loop.defer([&handled, span, this] {
                loop.stay_awake(span);
                (void)Zv_Vos_SemaphorePut(&handled);
              }),
              kzv_ok);
    auto thread = start();
    EXPECT_EQ(Zv_Vos_SemaphoreGet(&handled, zv::test::watchdog_ms), kzv_ok);
    EXPECT_EQ(Zv_Vos_SemaphoreDelete(&handled), kzv_ok);
    return thread;
  }

  zv::vos::QueueTable queues;
  Recorder recorder;
  ServiceLoop loop{queues, {"testLoopQ", 8, 16}, routes, &recorder};
};

TEST_F(ServiceLoopTest, RoutesByTypeAndSubtypeFirstMatchWinsAndDropsTheRest) {
  ASSERT_GT(loop.open(), 0);
  struct Case {
    uint16_t type;
    uint16_t subtype;
    const char* expected;  // the route that takes it, or null when none does
  };
  constexpr Case cases[] = {
      {type_a, 1, "a1"}, {type_a, 7, "a*"},    {type_a, 0, "a*"},
      {type_b, 2, "b2"}, {type_b, 3, nullptr}, {99, 1, nullptr},
  };
  std::vector<std::string> expected;
  uint32_t value = 100;
  for (const Case& c : cases) {
    ASSERT_EQ(loop.post(c.type, c.subtype, value, nullptr, 0), kzv_ok);
    if (c.expected != nullptr) {
      expected.push_back(std::string(c.expected) + ":" + std::to_string(c.type) + "/" +
                         std::to_string(c.subtype) + "=" + std::to_string(value));
    }
    ++value;
  }
  ASSERT_EQ(loop.post(type_b, 9, 0), kzv_ok);
  expected.push_back("stop:41/9=0");
  auto thread = start();
  ASSERT_TRUE(thread->join());
  EXPECT_EQ(recorder.seen, expected);
}

TEST_F(ServiceLoopTest, PayloadReachesTheHandlerAndTheQueueIsFoundByName) {
  const int32_t handle = loop.open();
  ASSERT_GT(handle, 0);
  EXPECT_EQ(loop.queue(), handle);
  EXPECT_EQ(queues.find_by_name("testLoopQ"), handle);
  EXPECT_EQ(loop.post(type_a, 5, 0, "0123456789abcdefX", 17), kzv_invalid_param);

  std::string payload;
  ASSERT_EQ(loop.defer([&payload, this] {
              // Runs between the two posts, so only the first has been handled.
              payload = std::to_string(recorder.seen.size());
            }),
            kzv_ok);
  ASSERT_EQ(loop.post(type_a, 5, 1, "0123456789abcdef", 16), kzv_ok);
  ASSERT_EQ(loop.defer([this] { loop.stop(); }), kzv_ok);
  auto thread = start();
  ASSERT_TRUE(thread->join());
  EXPECT_EQ(payload, "0");
  ASSERT_EQ(recorder.seen.size(), 1u);
}

TEST_F(ServiceLoopTest, DeferredCallRunsOnTheLoopThreadInOrderWithMessages) {
  ASSERT_GT(loop.open(), 0);
  ZvVosThread deferred_thread = 0;
  size_t seen_before = 99;
  ASSERT_EQ(loop.post(type_a, 1, 1), kzv_ok);
  ASSERT_EQ(loop.defer([&] {
              deferred_thread = Zv_Vos_ThreadGetCurrent();
              seen_before = recorder.seen.size();
            }),
            kzv_ok);
  ASSERT_EQ(loop.post(type_a, 1, 2), kzv_ok);
  ASSERT_EQ(loop.post(type_b, 9, 0), kzv_ok);
  auto thread = start();
  ASSERT_TRUE(thread->join());
  EXPECT_EQ(deferred_thread, thread->id());
  EXPECT_EQ(recorder.handler_thread, thread->id());
  EXPECT_NE(deferred_thread, Zv_Vos_ThreadGetCurrent());
  EXPECT_EQ(seen_before, 1u);
  EXPECT_EQ(recorder.seen.size(), 3u);
}

TEST_F(ServiceLoopTest, StopFromAnotherThreadEndsAnIdleLoop) {
  ASSERT_GT(loop.open(), 0);
  ZvVosSemaphore started{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&started, "started", 0), kzv_ok);
  ASSERT_EQ(loop.defer([&started] { (void)Zv_Vos_SemaphorePut(&started); }), kzv_ok);
  auto thread = start();
  // The loop is running and waits on its empty queue.
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&started, zv::test::watchdog_ms), kzv_ok);
  loop.stop();
  EXPECT_TRUE(thread->join());
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&started), kzv_ok);
}

TEST_F(ServiceLoopTest, ALoopAskedToStayAwakeStillSleepsAndWakesForALaterMessage) {
  ASSERT_GT(loop.open(), 0);
  auto thread = start_staying_awake(std::chrono::microseconds(2000));
  // Well past the awake span: the loop has gone to sleep on its queue and must wake for this.
  (void)Zv_Vos_ThreadSleep(30);
  ASSERT_EQ(loop.post(type_a, 1, 7), kzv_ok);
  ASSERT_EQ(loop.post(type_b, 9, 0), kzv_ok);
  ASSERT_TRUE(thread->join());
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"a1:40/1=7", "stop:41/9=0"}));
}

TEST_F(ServiceLoopTest, AMessageArrivingWhileTheLoopStaysAwakeIsHandled) {
  ASSERT_GT(loop.open(), 0);
  // An hour awake: only the message ends the wait, and the loop must take it then.
  auto thread = start_staying_awake(std::chrono::hours(1));
  ASSERT_EQ(loop.post(type_b, 9, 0), kzv_ok);
  ASSERT_TRUE(thread->join());
  EXPECT_EQ(recorder.seen, std::vector<std::string>{"stop:41/9=0"});
}

TEST_F(ServiceLoopTest, StopInAHandlerLeavesLaterMessagesQueued) {
  ASSERT_GT(loop.open(), 0);
  ASSERT_EQ(loop.post(type_b, 9, 0), kzv_ok);
  ASSERT_EQ(loop.post(type_a, 1, 5), kzv_ok);
  auto thread = start();
  ASSERT_TRUE(thread->join());
  EXPECT_EQ(recorder.seen, std::vector<std::string>{"stop:41/9=0"});
  auto queue = queues.find(loop.queue(), kzv_app_id_system);
  ASSERT_NE(queue, nullptr);
  zv::vos::ReceivedHeader header{};
  uint8_t payload[16];
  ASSERT_EQ(queue->receive(0, header, payload, sizeof payload), kzv_ok);
  EXPECT_EQ(header.type, type_a);
  EXPECT_EQ(header.value, 5u);
}

TEST_F(ServiceLoopTest, JoinReturnsOnceTheLoopHasEndedAndCloseFreesItsQueue) {
  ASSERT_GT(loop.open(), 0);
  ZvVosSemaphore started{};
  ZvVosSemaphore go{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&started, "started", 0), kzv_ok);
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&go, "go", 0), kzv_ok);
  std::atomic<bool> finished{false};
  ASSERT_EQ(loop.defer([&] {
              (void)Zv_Vos_SemaphorePut(&started);
              (void)Zv_Vos_SemaphoreGet(&go, zv::test::watchdog_ms);
              finished.store(true);
            }),
            kzv_ok);
  auto thread = start();
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&started, zv::test::watchdog_ms), kzv_ok);
  // The loop is inside the deferred call: the stop takes effect once it returns.
  loop.stop();
  ASSERT_EQ(Zv_Vos_SemaphorePut(&go), kzv_ok);
  loop.join();
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(thread->join());

  loop.close();
  EXPECT_EQ(loop.queue(), 0);
  EXPECT_EQ(queues.find_by_name("testLoopQ"), -1);
  EXPECT_EQ(loop.post(type_a, 1, 0), kzv_wrong_state);
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&started), kzv_ok);
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&go), kzv_ok);
}

TEST_F(ServiceLoopTest, RunAfterStopReturnsAtOnceAndJoinDoesNotWait) {
  ASSERT_GT(loop.open(), 0);
  ASSERT_EQ(loop.post(type_a, 1, 0), kzv_ok);
  loop.stop();
  loop.join();  // nothing runs yet: returns at once
  auto thread = start();
  EXPECT_TRUE(thread->join());
  EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(ServiceLoopTest, DeferToAFullQueueFailsAndReleasesTheCaptures) {
  ServiceLoop small{queues, {"smallQ", 1, 4}, routes, &recorder};
  ASSERT_GT(small.open(), 0);
  ASSERT_EQ(small.post(type_a, 1, 0), kzv_ok);
  auto captured = std::make_shared<int>(7);
  bool ran = false;
  EXPECT_EQ(small.defer([captured, &ran] { ran = true; }), kzv_queue_full);
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_FALSE(ran);
}

TEST_F(ServiceLoopTest, DeferredCallsThatNeverRanReleaseTheirCapturesWithTheLoop) {
  auto captured = std::make_shared<int>(7);
  {
    ServiceLoop other{queues, {"otherQ", 4, 4}, routes, &recorder};
    ASSERT_GT(other.open(), 0);
    ASSERT_EQ(other.defer([captured] {}), kzv_ok);
    EXPECT_EQ(captured.use_count(), 2);
  }
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_EQ(queues.find_by_name("otherQ"), -1);
}

TEST_F(ServiceLoopTest, PostAndDeferBeforeOpenAreRefused) {
  EXPECT_EQ(loop.queue(), 0);
  EXPECT_EQ(loop.post(type_a, 1, 0), kzv_wrong_state);
  EXPECT_EQ(loop.defer([] {}), kzv_wrong_state);
}

int free_calls = 0;  // a free handler has no owner to count on
void count_free(const ZvVosQueueMsg&) { ++free_calls; }

TEST_F(ServiceLoopTest, FreeFunctionRoutesAndAnyTypeCatchAll) {
  free_calls = 0;
  static constexpr std::array<zv::vos::Route, 1> catch_all{{route<&count_free>(any)}};
  ServiceLoop free_loop{queues, {"freeQ", 4, 4}, catch_all};
  ZvVosQueueMsg message{};
  message.type = 7;
  EXPECT_TRUE(free_loop.dispatch(message));
  message.type = 300;
  message.subtype = 12;
  EXPECT_TRUE(free_loop.dispatch(message));
  EXPECT_EQ(free_calls, 2);
}

}  // namespace

namespace {

// What a loop with an after-drain step saw, and a handler that waits on the loop's own queue.
struct Waiter {
  std::vector<std::string> seen;
  ServiceLoop* loop = nullptr;
  bool stop_after_drain = true;

  void on_any(const ZvVosQueueMsg& m) {
    seen.push_back("msg:" + std::to_string(m.type) + "/" + std::to_string(m.value));
    if (m.type == type_a) {
      ZvVosQueueMsg got{};
      const ZvStatus waited = loop->receive_for(m.value, got);
      seen.push_back("waited:" + std::to_string(waited) +
                     (waited == kzv_ok ? ":" + std::to_string(got.type) : ""));
      if (m.value == 20) loop->stop();
    }
    if (m.type == type_b) loop->stop();
  }
  static void drained(void* owner) {
    auto* self = static_cast<Waiter*>(owner);
    self->seen.push_back("drained");
    if (self->stop_after_drain) {
      self->stop_after_drain = false;
      EXPECT_EQ(self->loop->post(type_b, 0, 9), kzv_ok);
    }
  }
};

constexpr std::array<zv::vos::Route, 1> waiter_routes{{route<&Waiter::on_any>(any)}};

TEST(ServiceLoopAfterDrain, TheStepRunsOnceTheWaitingMessagesAreHandled) {
  zv::vos::QueueTable queues;
  Waiter waiter;
  ServiceLoop loop{queues,
                   {"drainLoopQ", 8, 16, kzv_app_id_system, nullptr, &Waiter::drained},
                   waiter_routes, &waiter};
  waiter.loop = &loop;
  ASSERT_GT(loop.open(), 0);
  ASSERT_EQ(loop.post(42, 0, 1), kzv_ok);
  ASSERT_EQ(loop.post(42, 0, 2), kzv_ok);
  zv::test::VosThread thread(kzv_app_id_system, [&loop] { loop.run(); }, "loop");
  ASSERT_TRUE(thread.join());
  // The step came after both messages; the message it posted was handled after it, and the
  // stop inside that handler ended the loop without another step.
  EXPECT_EQ(waiter.seen,
            (std::vector<std::string>{"msg:42/1", "msg:42/2", "drained", "msg:41/9"}));
}

TEST(ServiceLoopAfterDrain, ATimedReceiveInAHandlerTakesTheNextMessageOrRunsOut) {
  zv::vos::QueueTable queues;
  Waiter waiter;
  ServiceLoop loop{queues, {"waitLoopQ", 8, 16}, waiter_routes, &waiter};
  waiter.loop = &loop;
  ASSERT_GT(loop.open(), 0);
  ASSERT_EQ(loop.post(type_a, 0, 5000), kzv_ok);
  ASSERT_EQ(loop.defer([&waiter] { waiter.seen.push_back("deferred"); }), kzv_ok);
  ASSERT_EQ(loop.post(43, 3, 3), kzv_ok);
  ASSERT_EQ(loop.post(type_a, 0, 20), kzv_ok);
  zv::test::VosThread thread(kzv_app_id_system, [&loop] { loop.run(); }, "loop");
  ASSERT_TRUE(thread.join());
  // The deferred call ran in its turn inside the wait, the next message went to the waiting
  // handler instead of the routes, and a wait on an empty queue ran out.
  EXPECT_EQ(waiter.seen, (std::vector<std::string>{"msg:40/5000", "deferred", "waited:0:43",
                                                    "msg:40/20", "waited:259"}));
}

}  // namespace
