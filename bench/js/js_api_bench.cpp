// The JavaScript API against what it is built on, in one run, as ratios:
// - a script's call of a native function that takes three numbers and a string through the
//   argument converter, against a call of the same arity into QuickJS's own std module
//   (`std.sprintf("abc", i, 2, 3)`: the format read as a string, the numbers passed), both in
//   the same engine on the app's thread;
// - `setTimeout(f, 0)` until f runs (the real backing timer, its message 13/89 on the app's
//   queue, the expiry pass), against a bare 0 ms vOS timer delivered to a native queue.
// The figures and how they were taken are in README.md beside this file.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/vos/timers.h"
#include "js/api/api_args.h"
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

}  // namespace
