/*
 * Exercises the mutex, semaphore and event-flag calls from the test thread and from helper
 * threads. A blocking path needs a second thread: the test makes a hold, count or flag available
 * or withholds it, the other thread makes the call, and the status is compared after that thread
 * has finished. The mutex tests go by the hold count, which belongs to one thread at a time. The
 * event-flag tests share a fixture that owns one group and can count its blocked waiters, so a
 * test can hold back a set until the waiters are really listed.
 */
#include "base/vos/sync.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/vos/host_lock.h"
#include "support/base/vos_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using zv::test::elapsed_ms;
using zv::test::run_as;

// Another thread's attempt to take the mutex with the given time-out.
ZvStatus lock_elsewhere(ZvVosMutex& mutex, uint32_t timeout_ms) {
  // Starts as an error, so a call that never ran is not mistaken for kzv_ok or kzv_timeout.
  ZvStatus status = kzv_error;
  run_as(112, [&] {
    status = Zv_Vos_MutexLock(&mutex, timeout_ms);
    if (status == kzv_ok) {
      // The hold belongs to the helper thread, so it has to be given back there. A successful
      // probe thus leaves the mutex as free as it found it.
      EXPECT_EQ(Zv_Vos_MutexUnlock(&mutex), kzv_ok);
    }
  });
  return status;
}

TEST(Mutex, RecursiveHoldsNeedOneUnlockEach) {
  ZvVosMutex mutex{};
  ASSERT_EQ(Zv_Vos_MutexCreate(&mutex, "a name longer than nineteen"), kzv_ok);
  // The stored name keeps 19 characters, so the cut falls right after the blank behind "than".
  EXPECT_STREQ(mutex.name, "a name longer than ");
  ASSERT_EQ(Zv_Vos_MutexLock(&mutex, kzv_wait_forever), kzv_ok);
  // The caller already holds the mutex, so the finite time-out does not matter: the call adds a
  // second hold instead of waiting for itself.
  ASSERT_EQ(Zv_Vos_MutexLock(&mutex, 100), kzv_ok);
  EXPECT_EQ(mutex.hold_count, 2u);
  ASSERT_EQ(Zv_Vos_MutexUnlock(&mutex), kzv_ok);
  // After two locks and one unlock the count is 1, so another thread is still shut out. The second
  // unlock brings it to 0, and the same probe then succeeds.
  EXPECT_EQ(lock_elsewhere(mutex, 0), kzv_timeout) << "one hold is still taken";
  ASSERT_EQ(Zv_Vos_MutexUnlock(&mutex), kzv_ok);
  EXPECT_EQ(lock_elsewhere(mutex, 0), kzv_ok);
  EXPECT_EQ(Zv_Vos_MutexDelete(&mutex), kzv_ok);
}

TEST(Mutex, ReleaseAllFreesEveryHoldAndRetakeRestoresThem) {
  ZvVosMutex mutex{};
  ASSERT_EQ(Zv_Vos_MutexCreate(&mutex, "WM"), kzv_ok);
  ASSERT_EQ(Zv_Vos_MutexLock(&mutex, kzv_wait_forever), kzv_ok);
  ASSERT_EQ(Zv_Vos_MutexLock(&mutex, kzv_wait_forever), kzv_ok);

  // ReleaseAll returns the number of holds it dropped. That 2 is what the caller has to hand to
  // MutexRetake below to get back to the same depth.
  EXPECT_EQ(Zv_Vos_MutexReleaseAll(&mutex), 2u);
  EXPECT_EQ(mutex.hold_count, 0u);
  EXPECT_EQ(lock_elsewhere(mutex, 0), kzv_ok) << "the mutex is free after ReleaseAll";

  EXPECT_EQ(Zv_Vos_MutexRetake(&mutex, 10'000, 2), kzv_ok);
  EXPECT_EQ(mutex.hold_count, 2u);
  EXPECT_EQ(lock_elsewhere(mutex, 0), kzv_timeout);
  // Leaves the mutex without an owner, which the last call of this test relies on: releasing with
  // no holds is harmless and returns 0, unlike a plain unlock, which is fatal.
  EXPECT_EQ(Zv_Vos_MutexReleaseAll(&mutex), 2u);
  EXPECT_EQ(Zv_Vos_MutexReleaseAll(nullptr), 0u);
  EXPECT_EQ(Zv_Vos_MutexReleaseAll(&mutex), 0u) << "a caller without holds had none";
}

TEST(Mutex, TimeOutZeroOnAMutexHeldElsewhereWaitsAboutFiveMilliseconds) {
  ZvVosMutex mutex{};
  ASSERT_EQ(Zv_Vos_MutexCreate(&mutex, "held"), kzv_ok);
  ASSERT_EQ(Zv_Vos_MutexLock(&mutex, kzv_wait_forever), kzv_ok);
  struct Case {
    uint32_t timeout_ms;
    int64_t at_least_ms;
  };
  // Even a time-out of 0 has to block for at least 1 ms here, while the 50 ms wait may end up to 4
  // ms early. The upper limit of 5 seconds is wide, so a busy host does not fail the test.
  for (const Case c : {Case{0, 1}, Case{50, 46}}) {
    SCOPED_TRACE(c.timeout_ms);
    const auto start = Clock::now();
    EXPECT_EQ(lock_elsewhere(mutex, c.timeout_ms), kzv_timeout);
    EXPECT_GE(elapsed_ms(start), c.at_least_ms);
    EXPECT_LT(elapsed_ms(start), 5'000);
  }
  EXPECT_EQ(Zv_Vos_MutexUnlock(&mutex), kzv_ok);
}

TEST(MutexDeathTest, UnlockWithoutAHoldIsFatal) {
  ZvVosMutex mutex{};
  ASSERT_EQ(Zv_Vos_MutexCreate(&mutex, "idle"), kzv_ok);
  // The statement runs in a child process, which is expected to die with this text on its error
  // output. The test process itself goes on.
  EXPECT_DEATH(static_cast<void>(Zv_Vos_MutexUnlock(&mutex)), "Calling ZV_Assert_Fatal");
}

TEST(Semaphore, GetWithoutCountGivesNoInstanceAtOnceOrTimeoutAfterTheWait) {
  ZvVosSemaphore semaphore{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&semaphore, "MfgWaitRsp", 0), kzv_ok);
  // Two statuses tell the failures apart: with a time-out of 0 nothing was waited for, so the
  // answer is kzv_no_instance, and kzv_timeout is kept for a wait that ran out.
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&semaphore, 0), kzv_no_instance);

  const auto start = Clock::now();
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&semaphore, 100), kzv_timeout);
  EXPECT_GE(elapsed_ms(start), 96);

  // One put pays for one get: the first get takes the count from 1 to 0, and the second finds
  // nothing.
  ASSERT_EQ(Zv_Vos_SemaphorePut(&semaphore), kzv_ok);
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&semaphore, 0), kzv_ok);
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&semaphore, 0), kzv_no_instance);
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&semaphore), kzv_ok);
}

TEST(Semaphore, CeilingPutStopsAtTheCeiling) {
  ZvVosSemaphore semaphore{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&semaphore, "JsReplSemaphore", 1), kzv_ok);
  // The count is already 1, the ceiling, so the put changes nothing and still reports kzv_ok.
  // After the get has lowered it to 0, the same call raises it to 1 again.
  EXPECT_EQ(Zv_Vos_SemaphoreCeilingPut(&semaphore, 1), kzv_ok);
  EXPECT_EQ(semaphore.count, 1u);
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&semaphore, 0), kzv_ok);
  EXPECT_EQ(Zv_Vos_SemaphoreCeilingPut(&semaphore, 1), kzv_ok);
  EXPECT_EQ(semaphore.count, 1u);
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&semaphore), kzv_ok);
}

TEST(Semaphore, PutWakesABlockedGetterAndNullRecordsGiveError) {
  ZvVosSemaphore semaphore{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&semaphore, "wake", 0), kzv_ok);
  ZvStatus got = kzv_error;
  zv::test::VosThread getter(112, [&] { got = Zv_Vos_SemaphoreGet(&semaphore, kzv_wait_forever); });
  ASSERT_EQ(Zv_Vos_SemaphorePut(&semaphore), kzv_ok);
  // The getter thread writes `got`, so it may be read only after the join.
  ASSERT_TRUE(getter.join());
  EXPECT_EQ(got, kzv_ok);

  EXPECT_EQ(Zv_Vos_SemaphoreCreate(nullptr, "x", 0), kzv_error);
  EXPECT_EQ(Zv_Vos_SemaphoreGet(nullptr, 0), kzv_error);
  EXPECT_EQ(Zv_Vos_SemaphorePut(nullptr), kzv_error);
  EXPECT_EQ(Zv_Vos_SemaphoreCeilingPut(nullptr, 1), kzv_error);
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&semaphore), kzv_ok);
}

// Gives each test a fresh group with no flags set and no waiters, and deletes it afterwards.
class EventFlags : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Zv_Vos_EventFlagsCreate(&m_group, "SysIntEG"), kzv_ok); }
  void TearDown() override { EXPECT_EQ(Zv_Vos_EventFlagsDelete(&m_group), kzv_ok); }

  size_t waiter_count() {
    // Waiters link and unlink themselves from other threads, so the walk has to hold the group's
    // own lock. `node` is both the position and the result of the list calls, and the first status
    // other than kzv_ok ends the count.
    zv::vos::HostLock lock(m_group.host_mutex);
    size_t count = 0;
    ZvListNode* node = nullptr;
    for (ZvStatus s = Zvutil_List_GetFirst(&m_group.waiters, &node); s == kzv_ok;
         s = Zvutil_List_GetNext(&m_group.waiters, &node)) {
      ++count;
    }
    return count;
  }

  ZvVosEventFlags m_group{};
};

TEST_F(EventFlags, WaiterForAllBitsIsSatisfiedOnlyByTheSetThatCompletesThem) {
  uint32_t seen = 0;
  ZvStatus status = kzv_error;
  zv::test::VosThread waiter(112, [&] {
    status = Zv_Vos_EventFlagsGet(&m_group, 0xFF, &seen, true, false, kzv_wait_forever);
  });
  // Without this wait the bits could all be set before the thread asks, and the get would succeed
  // without ever having blocked.
  ASSERT_TRUE(zv::test::eventually([&] { return waiter_count() == 1; }));
  // Bits 0 to 6 make 0x7F, one short of the 0xFF asked for. The set of 0x80 below completes the
  // mask.
  for (uint32_t bit = 0; bit < 7; ++bit) ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 1u << bit, true), kzv_ok);
  EXPECT_EQ(waiter_count(), 1u) << "seven of eight bits do not satisfy an all-bits waiter";
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0x80, true), kzv_ok);
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(status, kzv_ok);
  EXPECT_EQ(seen, 0xFFu);
  EXPECT_EQ(m_group.flags, 0xFFu) << "no clearing was asked for";
}

TEST_F(EventFlags, AnyBitWaiterWithClearTakesItsBitsBack) {
  uint32_t seen = 0;
  zv::test::VosThread waiter(112, [&] {
    EXPECT_EQ(Zv_Vos_EventFlagsGet(&m_group, 0x3, &seen, false, true, kzv_wait_forever), kzv_ok);
  });
  // The result is the same whether the thread already waits or asks later. Bit 1 of 0x6 meets the
  // mask 0x3, the getter sees the whole word 0x6, and clearing the mask leaves 0x4.
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0x6, true), kzv_ok);
  ASSERT_TRUE(waiter.join());
  EXPECT_EQ(seen, 0x6u);
  EXPECT_EQ(m_group.flags, 0x4u) << "bit 1 is cleared again, bit 2 stays";
}

TEST_F(EventFlags, OneSetSatisfiesTwoClearingWaitersOfTheSameBit) {
  uint32_t seen[2] = {};
  zv::test::VosThread first(112, [&] {
    EXPECT_EQ(Zv_Vos_EventFlagsGet(&m_group, 0x10, &seen[0], false, true, kzv_wait_forever), kzv_ok);
  });
  zv::test::VosThread second(112, [&] {
    EXPECT_EQ(Zv_Vos_EventFlagsGet(&m_group, 0x10, &seen[1], true, true, kzv_wait_forever), kzv_ok);
  });
  // Both must be listed before the set. If one came later, the other would already have cleared
  // 0x10, and the late one would wait for ever.
  ASSERT_TRUE(zv::test::eventually([&] { return waiter_count() == 2; }));
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0x10, true), kzv_ok);
  ASSERT_TRUE(first.join());
  ASSERT_TRUE(second.join());
  // Each waiter is given the flags as they were when the set satisfied it, so the clearing done
  // for one does not hide the bit from the other.
  EXPECT_EQ(seen[0], 0x10u);
  EXPECT_EQ(seen[1], 0x10u);
  EXPECT_EQ(m_group.flags, 0u);
}

TEST_F(EventFlags, UnsatisfiedGetTimesOut) {
  struct Case {
    uint32_t timeout_ms;
    int64_t at_least_ms;
    int64_t below_ms;
  };
  // One of the two wanted bits is present, so a get for all of 0x3 stays unsatisfied where a get
  // for any bit would succeed.
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0x1, true), kzv_ok);
  // With a time-out of 0 the get must return in under 2 ms, whereas a mutex lock with 0 is
  // expected to wait a little.
  for (const Case c : {Case{0, 0, 2}, Case{50, 46, 5'000}}) {
    SCOPED_TRACE(c.timeout_ms);
    const auto start = Clock::now();
    EXPECT_EQ(Zv_Vos_EventFlagsGet(&m_group, 0x3, nullptr, true, false, c.timeout_ms), kzv_timeout);
    EXPECT_GE(elapsed_ms(start), c.at_least_ms);
    EXPECT_LT(elapsed_ms(start), c.below_ms);
  }
  EXPECT_EQ(waiter_count(), 0u) << "a timed-out waiter leaves the list";
}

TEST_F(EventFlags, SetFalseKeepsOnlyTheMaskBitsAndGetSeesTheWord) {
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0xF, true), kzv_ok);
  // With false the argument is a mask of what to keep: 0xF and 0x5 leave 0x5. Bit 1 is therefore
  // gone for the first get, and the second finds both its bits and clears the word to 0.
  ASSERT_EQ(Zv_Vos_EventFlagsSet(&m_group, 0x5, false), kzv_ok);
  uint32_t seen = 0;
  EXPECT_EQ(Zv_Vos_EventFlagsGet(&m_group, 0x2, &seen, false, false, 0), kzv_timeout);
  EXPECT_EQ(Zv_Vos_EventFlagsGet(&m_group, 0x5, &seen, true, true, 0), kzv_ok);
  EXPECT_EQ(seen, 0x5u);
  EXPECT_EQ(m_group.flags, 0u);
}

}  // namespace
