// Lateness of timer expiries as the owner thread sees them: the time from the moment a timer
// was due to the moment its message was received. Counters give p50, p99 and the maximum in
// milliseconds (target: p99 at most 2 ms on an idle machine).
//
// 1 ms and 10 ms: a one-shot timer re-armed on every expiry (due = arming + period on the
// monotonic clock). 1 s: a periodic timer aligned to whole UTC seconds (due = the boundary).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "base/vos/timers.h"

namespace {

using Clock = std::chrono::steady_clock;

void start_timer_thread_once() {
  static const bool started = [] {
    const ZvVosThreadDef def{0, "VOSTimers", &Zv_VosTimers_Service, 0, 112, 1};
    return Zv_Vos_ThreadCreate(&def, nullptr, nullptr) == kzv_ok;
  }();
  static_cast<void>(started);
}

int64_t wall_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void report(benchmark::State& state, std::vector<double>& lateness_ms) {
  if (lateness_ms.empty()) return;
  std::sort(lateness_ms.begin(), lateness_ms.end());
  auto at = [&](double q) {
    return lateness_ms[std::min(lateness_ms.size() - 1, static_cast<size_t>(q * lateness_ms.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = lateness_ms.back();
  state.counters["min_ms"] = lateness_ms.front();
}

void BM_TimerLatenessOneShot(benchmark::State& state) {
  start_timer_thread_once();
  const auto period_ms = static_cast<uint32_t>(state.range(0));
  const int32_t queue = Zv_Vos_MsgQueueCreate("bench timers", 8, 4);
  ZvTimerId id = 0;
  static_cast<void>(Zv_Vos_TimerCreate(&id, queue, kzv_msg_js_timer));
  std::vector<double> lateness_ms;
  for (auto _ : state) {
    const auto due = Clock::now() + std::chrono::milliseconds(period_ms);
    static_cast<void>(Zv_Vos_TimerEnableRelNow(id, period_ms));
    ZvVosQueueMsg msg{};
    static_cast<void>(zv::vos::receive(queue, kzv_wait_forever, msg));
    lateness_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
  }
  report(state, lateness_ms);
  static_cast<void>(Zv_Vos_TimerDelete(id));
  static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
}
BENCHMARK(BM_TimerLatenessOneShot)->Arg(1)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerLatenessOneShot)->Arg(10)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TimerLatenessAlignedSecond(benchmark::State& state) {
  start_timer_thread_once();
  const int32_t queue = Zv_Vos_MsgQueueCreate("bench seconds", 8, 4);
  ZvTimerId id = 0;
  static_cast<void>(Zv_Vos_TimerCreate(&id, queue, kzv_msg_js_clock_tick));
  constexpr int64_t second = 1'000'000'000;
  int64_t due = (wall_ns() / second + 1) * second;
  static_cast<void>(Zv_Vos_TimerEnableRelClock(id, kzv_Sec));
  std::vector<double> lateness_ms;
  for (auto _ : state) {
    ZvVosQueueMsg msg{};
    static_cast<void>(zv::vos::receive(queue, kzv_wait_forever, msg));
    lateness_ms.push_back(static_cast<double>(wall_ns() - due) / 1e6);
    due += second;
  }
  report(state, lateness_ms);
  static_cast<void>(Zv_Vos_TimerDelete(id));
  static_cast<void>(Zv_Vos_MsgQueueDelete(queue));
}
BENCHMARK(BM_TimerLatenessAlignedSecond)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
