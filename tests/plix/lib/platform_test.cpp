/*
 * Tests the thin platform layer under PLIX: mutexes, threads, the stack meter, profiling, the
 * clock and the checksum. Behaviour that depends on the calling thread is checked by running a
 * small body on a second thread and handing its result back through a captured variable.
 * Semaphores order the two threads, so the outcomes do not hang on timing. The stack meter and the
 * profile table outlive a single test, which is why tests reset them.
 */
#include "plix/lib/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {
namespace {

// Runs `body` on a vOS thread of the test process and waits for it through a semaphore.
template <typename Body>
void run_on_thread(Body body) {
  // The job and the body live on the caller's stack, and the thread reaches them by pointer. That
  // is why this function waits for the semaphore before it returns.
  struct Job {
    Body* body;
    ZvVosSemaphore done;
  } job{&body, {}};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&job.done, "plixDone", 0), kzv_ok);
  ASSERT_EQ(thread_create(
                [](void* argument) {
                  auto* j = static_cast<Job*>(argument);
                  (*j->body)();
                  // Signalled only after the body has returned, so the caller can read what the
                  // body wrote.
                  static_cast<void>(Zv_Vos_SemaphorePut(&j->done));
                },
                &job),
            0);
  ASSERT_EQ(Zv_Vos_SemaphoreGet(&job.done, 10000), kzv_ok);
  static_cast<void>(Zv_Vos_SemaphoreDelete(&job.done));
}

// Inlining would merge the levels into one frame and leave nothing to measure.
[[gnu::noinline]] int meter_in_deep_frame(int depth) {
  char pad[512];
  pad[0] = static_cast<char>(depth);
  // The array escapes, so each frame really holds all of it (clang keeps only the bytes used).
  asm volatile("" : : "r"(pad) : "memory");
  const int measured = depth == 0 ? stack_meter(0) : meter_in_deep_frame(depth - 1);
  // Keeps the array in use after the recursive call, so the compiler cannot make it a tail call
  // that reuses the frame.
  asm volatile("" : : "r"(pad) : "memory");
  return measured;
}

TEST(PlatformMutex, TryFailsAtOnceWhileAnotherThreadHoldsIt) {
  PlixMutex mutex;
  ASSERT_EQ(mutex_create(&mutex), 0);
  ASSERT_EQ(mutex_lock(&mutex, kplix_mutex_wait), 0);
  EXPECT_EQ(mutex_lock(&mutex, kplix_mutex_try), 0);  // recursive for the holder
  // The holder has locked twice, so after this unlock it still holds the mutex once and the other
  // thread is refused.
  EXPECT_EQ(mutex_unlock(&mutex), 0);
  int other_result = -1;
  run_on_thread([&] { other_result = mutex_lock(&mutex, kplix_mutex_try); });
  EXPECT_EQ(other_result, 16);
  // An unknown mode is refused without adding a hold: the single unlock that follows frees the
  // mutex.
  EXPECT_EQ(mutex_lock(&mutex, 3), 22);
  EXPECT_EQ(mutex_unlock(&mutex), 0);
  run_on_thread([&] {
    other_result = mutex_lock(&mutex, kplix_mutex_try);
    // The thread that took the lock must also release it. Both results share one variable, so 0
    // means that both calls worked.
    if (other_result == 0) other_result = mutex_unlock(&mutex);
  });
  EXPECT_EQ(other_result, 0);
  EXPECT_EQ(handle_close(&mutex), 0);
  StderrCapture capture;
  EXPECT_EQ(handle_close(&mutex), 22);
  EXPECT_EQ(mutex_lock(&mutex, kplix_mutex_wait), 22);
}

TEST(PlatformThread, JoinWaitsForTheEntryAndTheRecordCanStartAgain) {
  struct Job {
    // Holds the entry in place, so the checks made while it runs cannot race with its end.
    ZvVosSemaphore go;
    std::atomic<int> runs{0};
  } job;
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&job.go, "plixGo", 0), kzv_ok);
  const auto entry = [](void* argument) {
    auto* j = static_cast<Job*>(argument);
    static_cast<void>(Zv_Vos_SemaphoreGet(&j->go, kzv_wait_forever));
    j->runs.fetch_add(1);
  };
  PlixThread thread{};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(thread_start(&thread, "PlixJoin", entry, &job), 0);
    ZvVosThread found = 0;
    EXPECT_EQ(Zv_Vos_ThreadFindByName("PlixJoin", &found), kzv_ok);  // running, by its name
    {
      StderrCapture capture;
      EXPECT_EQ(thread_start(&thread, "PlixJoin", entry, &job), 22);  // still running
    }
    ASSERT_EQ(Zv_Vos_SemaphorePut(&job.go), kzv_ok);
    ASSERT_EQ(thread_join(&thread), 0);
    // The count rises only after the semaphore is given, so finding it here shows that the join
    // really waited.
    EXPECT_EQ(job.runs.load(), round);  // the entry has returned
  }
  StderrCapture capture;
  // The second round has already been joined, so there is no thread left to wait for.
  EXPECT_EQ(thread_join(&thread), 22);
  EXPECT_EQ(thread_start(nullptr, "x", entry, &job), 22);
  static_cast<void>(Zv_Vos_SemaphoreDelete(&job.go));
}

TEST(PlatformStackMeter, MeasuresDepthPerThread) {
  EXPECT_EQ(stack_meter(1), 0);
  const int deep = meter_in_deep_frame(8);
  // Depth 8 down to 0 makes nine frames, so at least eight full arrays, 4096 bytes, lie between
  // the outermost and the innermost.
  EXPECT_GE(deep, 8 * 512);
  int other = -1;
  run_on_thread([&] { other = stack_meter(0); });
  EXPECT_EQ(other, 0);  // a thread's first call starts its own meter
  // This call is made from a shallow frame and still returns at least the deep figure: the meter
  // keeps the peak, not the current depth.
  EXPECT_GE(stack_meter(0), deep);  // this thread's figures are kept
  profile_reset();
  EXPECT_EQ(stack_meter(0), 0);
}

TEST(PlatformProfile, DumpListsCodesWithCountAndTime) {
  profile_reset();
  profile_add(0x123, 2, 40);
  profile_add(0xFFF, 1, 9);  // the last of 4,096 entries
  profile_add(0x200, 3, 0);  // no time: not listed
  StderrCapture capture;
  profile_dump();
  // The peak varies from run to run, so only the start of the first line is compared, and
  // everything after it exactly.
  const std::string text = capture.text();
  ASSERT_EQ(text.rfind("PLIX: Peak stack size: ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.find("\r\n") + 2),
            "PLIX: OFFSET, COUNT,  TIME\r\n"
            "PLIX:   ?123,     2,    40\r\n"
            "PLIX:   ?FFF,     1,     9\r\n");
  profile_reset();
}

TEST(PlatformClock, SleepsAtLeastOneMillisecond) {
  // Zero and negative times are raised to one millisecond instead of returning at once.
  for (int ms : {0, -5, 1}) {
    const int64_t before = platform_clock_ms();
    sleep_ms(ms);
    EXPECT_GE(platform_clock_ms() - before, 1) << ms;
  }
}

TEST(PlatformChecksum, MultipliesBy131AndWraps) {
  uint32_t sum = 0;
  checksum_init(&sum, 1);
  checksum_add(&sum, 1);
  // Each step multiplies the sum by 131 and adds the value: 1 * 131 + 1 = 132.
  EXPECT_EQ(checksum_get(&sum), 132u);
  checksum_init(&sum, 0xFFFFFFFF);
  checksum_add(&sum, 5);
  // The expected value is worked out in unsigned 32-bit arithmetic, so it wraps the same way: -131
  // + 5 gives 0xFFFFFF82.
  EXPECT_EQ(checksum_get(&sum), 0xFFFFFFFFu * 131u + 5u);
}

}  // namespace
}  // namespace zv::plix::test
