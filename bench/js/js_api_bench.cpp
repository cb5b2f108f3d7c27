// The JavaScript API against what it is built on, in one run, as ratios:
// - a script's call of a native function that takes three numbers and a string through the
//   argument converter, against a call of the same arity into QuickJS's own std module
//   (`std.sprintf("abc", i, 2, 3)`: the format read as a string, the numbers passed), both in
//   the same engine on the app's thread;
// - `setTimeout(f, 0)` until f runs (the real backing timer, its message 13/89 on the app's
//   queue, the expiry pass), against a bare 0 ms vOS timer delivered to a native queue.
// - making N timers with delays in a scattered order, against the sorted list the timers were
//   kept in before (each node inserted by walking to its place), for N of 1,024 to 16,384:
//   ours should take about the same time per timer at every N, the list's grows with N.
// The figures and how they were taken are in README.md beside this file.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/vos/timers.h"
#include "js/api/api_args.h"
#include "js/api/api_list.h"
#include "js/api/api_util.h"
#include "support/js/js_fixture.h"
#include "quickjs-libc.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr int calls_per_script = 1000;

using Bench = test::JsBench;

// Three numbers and a string, as an API function reads them.
JSValue four_arguments(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  char text[32];
  const ZvJsArgSpec specs[] = {
      {&a, kzv_js_arg_int32, 0, 0, nullptr},
      {&b, kzv_js_arg_int32, 0, 0, nullptr},
      {&c, kzv_js_arg_int32, 0, 0, nullptr},
      {text, kzv_js_arg_text_buffer, 0, sizeof text - 1, nullptr},
  };
  JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 4, false);
  if (JS_IsException(error)) return error;
  benchmark::DoNotOptimize(a + b + c + text[0]);
  return JS_UNDEFINED;
}

// `calls_per_script` calls of `call` per iteration (the time reported is that of all of them),
// timed on the app's thread.
void run_calls(benchmark::State& state, Bench& bench, const char* call) {
  const std::string script = "for (var i = 0; i < " + std::to_string(calls_per_script) +
                             "; ++i) " + call + ";";
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = Clock::now();
      js::JsValue result = bench.engine().eval(script, "bench.js");
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (result.is_exception()) state.SkipWithError("the script threw");
    });
    state.SetIterationTime(seconds);
  }
}

void BM_CallThroughConverter(benchmark::State& state) {
  Bench bench;
  bench.start_engine();
  (void)bench.m_app.run([&] {
    JSContext* context = bench.engine().context();
    JSValue global = JS_GetGlobalObject(context);
    JS_SetPropertyStr(context, global, "native",
                      JS_NewCFunction(context, four_arguments, "native", 4));
    JS_FreeValue(context, global);
  });
  run_calls(state, bench, "native(i, 2, 3, 'abc')");
  bench.stop_engine();
}
BENCHMARK(BM_CallThroughConverter)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_CallIntoStdModule(benchmark::State& state) {
  Bench bench;
  bench.start_engine();
  (void)bench.m_app.run([&] {
    JSContext* context = bench.engine().context();
    (void)js_init_module_std(context, "std");
    const char* source = "import * as std from 'std'; globalThis.std = std;";
    JSValue result = JS_Eval(context, source, std::strlen(source), "import.js",
                             JS_EVAL_TYPE_MODULE);
    if (JS_IsException(result)) state.SkipWithError("the std module did not load");
    JS_FreeValue(context, result);
    bench.engine().run_jobs();
  });
  run_calls(state, bench, "std.sprintf('abc', i, 2, 3)");
  bench.stop_engine();
}
BENCHMARK(BM_CallIntoStdModule)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The callback's arrival, from the app's thread.
struct Arrival {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  Clock::time_point at;
};
Arrival* s_arrival = nullptr;

JSValue arrived(JSContext*, JSValueConst, int, JSValueConst*) {
  const auto now = Clock::now();
  std::lock_guard lock(s_arrival->mutex);
  s_arrival->at = now;
  s_arrival->done = true;
  s_arrival->arrived.notify_all();
  return JS_UNDEFINED;
}

void BM_SetTimeoutZero(benchmark::State& state) {
  Bench bench;
  const test::TimerThread timer_thread;  // after the contexts, whose timer service it runs
  bench.start_engine();
  Arrival arrival;
  s_arrival = &arrival;
  JSValue kick = JS_UNDEFINED;
  (void)bench.m_app.run([&] {
    JSContext* context = bench.engine().context();
    JSValue global = JS_GetGlobalObject(context);
    JS_SetPropertyStr(context, global, "arrived", JS_NewCFunction(context, arrived, "arrived", 0));
    JS_FreeValue(context, global);
    js::JsValue function =
        bench.engine().eval("(function() { setTimeout(function() { arrived(); }, 0); })", "k.js");
    kick = function.release();
  });
  for (auto _ : state) {
    Clock::time_point start;
    {
      std::lock_guard lock(arrival.mutex);
      arrival.done = false;
    }
    (void)bench.m_app.run([&] {
      start = Clock::now();
      js::JsValue ignored = bench.engine().call(kick, JS_UNDEFINED, {});
    });
    std::unique_lock lock(arrival.mutex);
    if (!arrival.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrival.done; })) {
      state.SkipWithError("the timer did not run");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(arrival.at - start).count());
  }
  (void)bench.m_app.run([&] { JS_FreeValue(bench.engine().context(), kick); });
  bench.stop_engine();
  s_arrival = nullptr;
}
BENCHMARK(BM_SetTimeoutZero)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_BareVosTimerZero(benchmark::State& state) {
  test::AppmgrContexts contexts;
  const test::TimerThread timer_thread;
  const int32_t queue = Zv_Vos_MsgQueueCreate("benchq", 8, sizeof(void*));
  ZvTimerId timer = 0;
  if (Zv_Vos_TimerCreate(&timer, queue, kzv_msg_js_timer) != kzv_ok) {
    state.SkipWithError("no timer");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    (void)Zv_Vos_TimerEnableRelNow(timer, 0);
    ZvVosQueueMsg message{};
    if (vos::receive(queue, kzv_wait_forever, message) != kzv_ok) {
      state.SkipWithError("nothing received");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  (void)Zv_Vos_TimerDelete(timer);
  (void)Zv_Vos_MsgQueueDelete(queue);
}
BENCHMARK(BM_BareVosTimerZero)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The delays of the timers made: a permutation of 0..count-1 (7919 is prime), far ahead.
uint32_t scattered_delay(uint32_t i, uint32_t count) { return 1000000 + (i * 7919u) % count; }

void BM_MakeTimers(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  Bench bench(js::EngineSettings{32 * 1024 * 1024});
  bench.start_engine();
  const std::string make =
      "var made = [];\n"
      "for (var i = 0; i < " + std::to_string(count) + "; ++i)\n"
      "  made.push(setTimeout(function() {}, 1000000 + (i * 7919) % " + std::to_string(count) +
      "));\n";
  // Once before timing: the thread's allocator grows its arena a page at a time, which on a
  // paravirtualised machine costs far more than the timers themselves.
  (void)bench.m_app.run([&] {
    js::JsValue made = bench.engine().eval(make, "make.js");
    js::JsValue cleared = bench.engine().eval("made.forEach(clearTimeout); made = null;", "c.js");
  });
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = Clock::now();
      js::JsValue result = bench.engine().eval(make, "make.js");
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      js::JsValue cleared = bench.engine().eval("made.forEach(clearTimeout); made = null;", "c.js");
    });
    state.SetIterationTime(seconds);
  }
  bench.stop_engine();
}
BENCHMARK(BM_MakeTimers)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The list's node with its due time, as the timers' records were.
struct ListedTimer {
  ZvJsListNode node;
  uint64_t due;
};

int listed_by_due(const ZvJsListNode* existing, const ZvJsListNode* node) {
  const uint64_t a = reinterpret_cast<const ListedTimer*>(existing)->due;
  const uint64_t b = reinterpret_cast<const ListedTimer*>(node)->due;
  return b < a ? -1 : b > a ? 1 : 0;
}

void BM_SortedListInsert(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  std::vector<ListedTimer> timers(count);
  for (auto _ : state) {
    const auto start = Clock::now();
    ZvJsListNode* list = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      timers[i] = ListedTimer{{nullptr}, scattered_delay(i, count)};
      Zv_JsAPI_List_InsertSorted(&list, &timers[i].node, listed_by_due, true);
    }
    benchmark::DoNotOptimize(list);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_SortedListInsert)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
