/*
 * Checks how the thread table hands out entries and ids, finds threads by name and reports their
 * end. Workers are parked on a semaphore, so a test decides when entries are in use and when they
 * come free. The capacity test fills a table of its own, and the others go through the public
 * calls. A thread's end shows up in the table some time after the thread was released, so the
 * tests poll for it before they go on.
 */
#include "base/vos/thread_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "base/util/no_destructor.h"
#include "base/vos/sync.h"
#include "support/base/vos_test_support.h"

namespace {

using zv::test::eventually;

// Shared by a test and its workers. One put on `open` lets one worker return and so end its
// thread.
struct Gate {
  ZvVosSemaphore open{};
  std::atomic<int> entered{0};
};

void wait_at_gate(void* raw) {
  auto* gate = static_cast<Gate*>(raw);
  ++gate->entered;
  // The wait has a limit, so a put that never comes fails the test instead of leaving a thread
  // blocked for good.
  EXPECT_EQ(Zv_Vos_SemaphoreGet(&gate->open, zv::test::watchdog_ms), kzv_ok);
}

// The table outlives the test: its threads touch it until the moment they end.
zv::vos::ThreadTable& private_table() {
  static zv::NoDestructor<zv::vos::ThreadTable> s_table;
  return *s_table;
}

// Fills the table to kzv_vos_max_threads, checks that one more is refused, then frees a single
// entry and creates again.
TEST(ThreadTable, ThirtyFirstThreadIsRefusedUntilOneEnds) {
  auto& table = private_table();
  Gate gate;
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&gate.open, "gate", 0), kzv_ok);
  const ZvVosThreadDef def{0, "worker", &wait_at_gate, 0, 112, 1};
  std::vector<ZvVosThread> threads;
  for (int i = 0; i < kzv_vos_max_threads; ++i) {
    auto created = table.create(def, &gate);
    ASSERT_TRUE(created.ok()) << i;
    threads.push_back(*created);
  }
  // The refusal comes from the full table: the same definition and argument were accepted in every
  // round of the loop.
  EXPECT_EQ(table.create(def, &gate).status(), kzv_no_mem);

  // A single put releases a single worker, but not a predictable one, so the poll looks through
  // all the ids for the one that ended.
  ASSERT_EQ(Zv_Vos_SemaphorePut(&gate.open), kzv_ok);
  ASSERT_TRUE(eventually([&] {
    for (ZvVosThread t : threads) {
      if (table.has_ended(t).value_or(false)) return true;
    }
    return false;
  }));
  auto replacement = table.create(def, &gate);
  ASSERT_TRUE(replacement.ok());
  for (ZvVosThread t : threads) EXPECT_NE(*replacement, t) << "thread ids are never reused";
  threads.push_back(*replacement);

  // One of the original workers has left and the replacement has come, so kzv_vos_max_threads
  // workers still need a put each. They must be gone before the semaphore is deleted, because they
  // use the gate on this test's stack.
  for (int i = 0; i < kzv_vos_max_threads; ++i) ASSERT_EQ(Zv_Vos_SemaphorePut(&gate.open), kzv_ok);
  // An ended thread whose entry was reused is no longer known at all.
  ASSERT_TRUE(eventually([&] {
    for (ZvVosThread t : threads) {
      auto ended = table.has_ended(t);
      if (ended.ok() && !*ended) return false;
    }
    return true;
  }));
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&gate.open), kzv_ok);
}

TEST(ThreadTable, NamesKeepElevenCharactersAndLookupsCompareThem) {
  Gate gate;
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&gate.open, "gate", 0), kzv_ok);
  const ZvVosThreadDef def{0, "SimControlServerNotification", &wait_at_gate, 0, 112, 1};
  ZvVosThread thread = 0;
  ASSERT_EQ(Zv_Vos_ThreadCreate(&def, &gate, &thread), kzv_ok);

  struct Case {
    const char* name;
    ZvStatus expected;
  };
  // The stored name is "SimControlS", 11 characters. A longer name to look up is cut to 11 before
  // the comparison, so it matches, but a shorter one is no prefix search: "SimControl" has 10
  // characters and finds nothing.
  const Case cases[] = {
      {"SimControlS", kzv_ok},
      {"SimControlServerNotification", kzv_ok},
      {"SimControlServer", kzv_ok},  // the same first 11 characters
      {"SimControl", kzv_not_found},
      {"SimControlX", kzv_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZvVosThread found = 0;
    EXPECT_EQ(Zv_Vos_ThreadFindByName(c.name, &found), c.expected);
    if (c.expected == kzv_ok) {
      EXPECT_EQ(found, thread);
    }
  }
  ASSERT_EQ(Zv_Vos_SemaphorePut(&gate.open), kzv_ok);
  ASSERT_TRUE(eventually([&] {
    // Starts as true, so the poll cannot succeed on a value the call did not write.
    bool alive = true;
    return Zv_Vos_ThreadIsAlive(thread, &alive) == kzv_ok && !alive;
  }));
  ZvVosThread found = 0;
  EXPECT_EQ(Zv_Vos_ThreadFindByName("SimControlS", &found), kzv_not_found)
      << "an ended thread is no longer found by name";
  EXPECT_EQ(Zv_Vos_SemaphoreDelete(&gate.open), kzv_ok);
}

TEST(ThreadTable, CreatedThreadsRunUnderTheirProcessIdOthersUnderTheDefault) {
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  EXPECT_EQ(Zv_Vos_ProcessGetCurrentId(), kzv_app_id_system);
  // The id 0 stands for a thread the table does not know.
  EXPECT_EQ(Zv_Vos_ThreadGetCurrent(), 0u) << "the main thread is not in the table";

  ZvProcessId seen = 0;
  ZvVosThread current = 0;
  zv::test::VosThread app(42, [&] {
    seen = Zv_Vos_ProcessGetCurrentId();
    current = Zv_Vos_ThreadGetCurrent();
  }, "VEDEZO");
  // `seen` and `current` are written by the other thread and are read only after it has ended.
  ASSERT_TRUE(app.join());
  EXPECT_EQ(seen, 42u);
  EXPECT_EQ(current, app.id());
}

TEST(ThreadTable, EndedThreadIsReportedUntilItsEntryIsReused) {
  ZvVosThread thread = 0;
  {
    zv::test::VosThread quick(112, [] {});
    ASSERT_TRUE(quick.join());
    thread = quick.id();
  }
  // The join alone does not promise that the table has already recorded the end, hence the poll.
  ASSERT_TRUE(eventually([&] {
    bool ended = false;
    return Zv_Vos_ThreadHasEnded(thread, &ended) == kzv_ok && ended;
  }));
  bool alive = true;
  EXPECT_EQ(Zv_Vos_ThreadIsAlive(thread, &alive), kzv_ok);
  EXPECT_FALSE(alive);

  bool flag = true;
  // An id that names no entry gives kzv_not_found, which keeps "unknown" apart from "ended". A
  // null result pointer is refused even for a known id.
  EXPECT_EQ(Zv_Vos_ThreadHasEnded(0xFFFF0000u, &flag), kzv_not_found);
  EXPECT_EQ(Zv_Vos_ThreadIsAlive(0xFFFF0000u, &flag), kzv_not_found);
  EXPECT_EQ(Zv_Vos_ThreadIsAlive(thread, nullptr), kzv_invalid_param);
}

}  // namespace

namespace {

TEST(ThreadTable, HostNamesKeepFifteenCharactersAndLongNamesThatWouldCollideHaveTheirOwn) {
  struct Case {
    const char* name;
    const char* host;
  };
  // "DeveloperBridge" has just 15 characters and stays whole. Cut plainly, both SimControlServer
  // names would become "SimControlServe", so they are mapped to "SimControl" and "SimControlNotif"
  // instead. Other long names simply lose their end.
  constexpr Case cases[] = {
      {"VOSTimers", "VOSTimers"},
      {"DeveloperBridge", "DeveloperBridge"},
      {"SimControlServer", "SimControl"},
      {"SimControlServerNotification", "SimControlNotif"},
      {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zv::vos::host_thread_name(c.name), c.host);
  }
}

TEST(ThreadTable, StartedThreadCarriesItsHostName) {
  char seen[32] = {};
  zv::test::VosThread thread(
      kzv_app_id_system,
      [&seen] { EXPECT_EQ(pthread_getname_np(pthread_self(), seen, sizeof seen), 0); },
      "SimControlServerNotification");
  ASSERT_TRUE(thread.join());
  EXPECT_STREQ(seen, "SimControlNotif");
}

}  // namespace
