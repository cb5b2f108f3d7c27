#pragma once
// Runs test code on a real vOS thread under a chosen process id, and waits for conditions
// that another thread brings about, each with a watchdog.

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "base/vos/sync.h"
#include "base/vos/thread.h"

namespace zv::test {

inline constexpr uint32_t watchdog_ms = 10'000;

// A started thread whose body has finished once done() succeeds.
class VosThread {
 public:
  VosThread(ZvProcessId process, std::function<void()> body, const char* name = "test")
      : m_state(std::make_unique<State>()) {
    m_state->body = std::move(body);
    EXPECT_EQ(Zv_Vos_SemaphoreCreate(&m_state->done, "test done", 0), kzv_ok);
    const ZvVosThreadDef def{0, name, &VosThread::entry, 0, static_cast<uint8_t>(process), 1};
    m_created = Zv_Vos_ThreadCreate(&def, m_state.get(), &m_thread) == kzv_ok;
    EXPECT_TRUE(m_created);
  }
  ~VosThread() {
    if (m_created && !m_joined) {
      EXPECT_TRUE(join());
    }
    static_cast<void>(Zv_Vos_SemaphoreDelete(&m_state->done));
  }
  VosThread(const VosThread&) = delete;
  VosThread& operator=(const VosThread&) = delete;

  // Waits (with the watchdog) until the body has returned.
  bool join() {
    if (!m_created) return false;
    m_joined = Zv_Vos_SemaphoreGet(&m_state->done, watchdog_ms) == kzv_ok;
    return m_joined;
  }
  ZvVosThread id() const { return m_thread; }

 private:
  struct State {
    std::function<void()> body;
    ZvVosSemaphore done{};
  };
  static void entry(void* raw) {
    auto* state = static_cast<State*>(raw);
    state->body();
    static_cast<void>(Zv_Vos_SemaphorePut(&state->done));
  }

  std::unique_ptr<State> m_state;
  ZvVosThread m_thread = 0;
  bool m_created = false;
  bool m_joined = false;
};

// Runs `body` as process `process` on its own thread and waits for it.
inline void run_as(ZvProcessId process, std::function<void()> body) {
  VosThread thread(process, std::move(body));
  EXPECT_TRUE(thread.join());
}

// Polls `condition` (1 ms apart) until it holds or the watchdog fires.
template <typename Condition>
bool eventually(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchdog_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    static_cast<void>(Zv_Vos_ThreadSleep(1));
  }
  return true;
}

inline int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// Sets TZ for one test and puts the previous value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      m_old = old;
      m_had = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};

}  // namespace zv::test
