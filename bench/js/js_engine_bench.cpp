// The engine with our extensions against a bare engine, in one run, as ratios:
// - context creation on our heap (port record, allocator, accessors) against a bare runtime
//   and context on malloc;
// - a full collection of a heap 90 % full against the same heap in a bare runtime;
// - a full heap walk against one collection of that heap.
// The figures and how they were taken are in README.md beside this file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "js/engine/quickjs_extensions.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;

// The contexts and an app thread, without a test framework around them.
class Bench : public test::JsTest {
 public:
  void TestBody() override {}
  using JsTest::engine;
  using JsTest::m_app;
  using JsTest::start_engine;
  using JsTest::stop_engine;
};

void BM_ContextOurs(benchmark::State& state) {
  Bench bench;
  PlixContext* ui = glue_create_context(nullptr);
  int app_record = 0;
  size_t used = 0;
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = std::chrono::steady_clock::now();
      ZvJContextInitOptions options{};
      options.app_context = reinterpret_cast<ZvGuiAppContext*>(&app_record);
      options.ui_context = ui;
      Zv_JContext_Create(&options);
      used = bench.engine().heap()->used();
      Zv_JContext_Destroy();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.SetIterationTime(seconds);
  }
  (void)glue_destroy_context(ui);
  // What a context with nothing in it takes of the app's heap.
  state.counters["context_kib"] = static_cast<double>(used) / 1024;
}
// Timed on the app's thread only: the hop to it is not part of either side.
BENCHMARK(BM_ContextOurs)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_ContextBare(benchmark::State& state) {
  // On the same app thread, so that both sides pay the same hop to it.
  Bench bench;
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = std::chrono::steady_clock::now();
      JSRuntime* runtime = JS_NewRuntime();
      JSContext* context = JS_NewContext(runtime);
      benchmark::DoNotOptimize(context);
      JS_FreeContext(context);
      JS_FreeRuntime(runtime);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ContextBare)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Our heap filled to about 90 % of its bound.
void BM_CollectOurs(benchmark::State& state) {
  Bench bench;
  bench.start_engine(false);
  const size_t bound = bench.engine().settings().heap_bytes;
  (void)bench.m_app.run([&] {
    // Filled in steps until the next would pass 90 %.
    for (int step = 0; step < 1000; ++step) {
      if (bench.engine().heap()->used() > bound * 85 / 100) break;
      zv::js::JsValue ignored = bench.engine().eval(
          "if (typeof keep === 'undefined') var keep = []; for (var i = 0; i < 20; ++i) "
          "keep.push({a: i, b: 'x' + i});",
          "fill.js");
    }
    state.counters["used_kib"] = static_cast<double>(bench.engine().heap()->used()) / 1024;
    for (auto _ : state) JS_RunGC(bench.engine().runtime());
  });
  bench.stop_engine();
}
BENCHMARK(BM_CollectOurs)->Unit(benchmark::kMicrosecond);

void BM_CollectBare(benchmark::State& state) {
  // The same script on malloc, to the same object count.
  Bench sizing;
  sizing.start_engine(false);
  const size_t bound = sizing.engine().settings().heap_bytes;
  int steps = 0;
  (void)sizing.m_app.run([&] {
    for (; steps < 1000; ++steps) {
      if (sizing.engine().heap()->used() > bound * 85 / 100) break;
      zv::js::JsValue ignored = sizing.engine().eval(
          "if (typeof keep === 'undefined') var keep = []; for (var i = 0; i < 20; ++i) "
          "keep.push({a: i, b: 'x' + i});",
          "fill.js");
    }
  });
  sizing.stop_engine();
  JSRuntime* runtime = JS_NewRuntime();
  JSContext* context = JS_NewContext(runtime);
  const std::string script = "var keep = []; for (var i = 0; i < " + std::to_string(steps * 20) +
                             "; ++i) keep.push({a: i, b: 'x' + i});";
  JS_FreeValue(context, JS_Eval(context, script.c_str(), script.size(), "fill.js", 0));
  for (auto _ : state) JS_RunGC(runtime);
  JS_FreeContext(context);
  JS_FreeRuntime(runtime);
}
BENCHMARK(BM_CollectBare)->Unit(benchmark::kMicrosecond);

void BM_WalkOurs(benchmark::State& state) {
  Bench bench;
  bench.start_engine(false);
  const size_t bound = bench.engine().settings().heap_bytes;
  (void)bench.m_app.run([&] {
    for (int step = 0; step < 1000; ++step) {
      if (bench.engine().heap()->used() > bound * 85 / 100) break;
      zv::js::JsValue ignored = bench.engine().eval(
          "if (typeof keep === 'undefined') var keep = []; for (var i = 0; i < 20; ++i) "
          "keep.push({a: i, b: 'x' + i});",
          "fill.js");
    }
    uint64_t reports = 0;
    for (auto _ : state) {
      jerry_walk_heap([](void* user, const void*, const void*, int, int,
                         ZvQjsStringRef) { ++*static_cast<uint64_t*>(user); },
                      &reports);
    }
    state.counters["reports_per_walk"] =
        static_cast<double>(reports) / static_cast<double>(state.iterations());
  });
  bench.stop_engine();
}
BENCHMARK(BM_WalkOurs)->Unit(benchmark::kMicrosecond);

}  // namespace
