// A 20 KB app script run the way a launch runs it, in one run, as ratios:
// - from its cache (the tag checked, the bytecode read into the engine and run) against a
//   launch with the cache emptied (compiled, encoded with its tag, checked and run): ≤ 0.6 ×;
// - from its cache against a bare engine evaluating the source afresh: ≤ 0.5 ×.
// File reads and writes are left out of both sides. Also the bare engine's share of the eval
// round trip that eval_round_trip.py measures, and the 20 KB script compiled and run in the
// default heap against the same in a large one. The figures are in README.md.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "js/exec/js_snapshot.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;

constexpr size_t large_heap_bytes = 4 * 1024 * 1024;

class Bench : public test::JsTest {
 public:
  // By default a heap with room for anything the benchmarks compile.
  explicit Bench(size_t heap_bytes = large_heap_bytes) : JsTest(settings(heap_bytes)) {}
  void TestBody() override {}
  using JsTest::engine;
  using JsTest::m_app;
  using JsTest::start_engine;

 private:
  static js::EngineSettings settings(size_t heap_bytes) {
    js::EngineSettings s;
    s.heap_bytes = heap_bytes;
    return s;
  }
};

// About `bytes` (20 KB unless said) of an app's kind of code: functions, loops, objects,
// strings. Only `var` and function declarations, so that it runs again in the same context.
std::string app_script(size_t bytes = 20 * 1024) {
  std::string source = "var results = [];\n";
  char block[256];
  for (int i = 0; source.size() < bytes; ++i) {
    std::snprintf(block, sizeof block,
                  "function step%d(count, scale) {\n"
                  "  var total = 0;\n"
                  "  for (var i = 0; i < count; i++) { total += i * scale; }\n"
                  "  return { id: %d, label: 'step ' + %d, total: total };\n"
                  "}\n"
                  "results.push(step%d(4, %d).label);\n",
                  i, i, i, i, i % 7);
    source += block;
  }
  return source;
}

constexpr uint8_t key[js::snapshot_key_size] = {7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2,
                                                3, 5, 3, 6, 0, 2, 8, 7, 4, 7, 1, 3, 5, 2, 6, 6};
const js::SnapshotSource source_status{20 * 1024, 1'700'000'000'000'000'000};

// Times `body` on the app's thread only.
template <typename Body>
void run_timed(benchmark::State& state, Bench& bench, Body body) {
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = std::chrono::steady_clock::now();
      body();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.SetIterationTime(seconds);
  }
}

void BM_ScriptFromCache(benchmark::State& state) {
  Bench bench;
  bench.start_engine();
  const std::string source = app_script();
  std::vector<uint8_t> file;
  (void)bench.m_app.run([&] {
    std::vector<uint8_t> bytecode;
    if (bench.engine().compile_to_bytecode(source, "app/index.js", bytecode)) {
      file = js::encode_snapshot(source_status, bytecode, key);
    }
  });
  if (file.empty()) {
    state.SkipWithError("the script did not compile");
    return;
  }
  state.counters["bytecode_kib"] = static_cast<double>(file.size()) / 1024;
  run_timed(state, bench, [&] {
    std::span<const uint8_t> code;
    if (js::check_snapshot(file, source_status, key, code) != js::SnapshotCheck::Current) return;
    js::JsValue result = bench.engine().run_bytecode(code);
    benchmark::DoNotOptimize(result.get());
  });
}
BENCHMARK(BM_ScriptFromCache)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_ScriptCacheEmptied(benchmark::State& state) {
  Bench bench;
  bench.start_engine();
  const std::string source = app_script();
  run_timed(state, bench, [&] {
    std::vector<uint8_t> bytecode;
    if (!bench.engine().compile_to_bytecode(source, "app/index.js", bytecode)) return;
    const std::vector<uint8_t> file = js::encode_snapshot(source_status, bytecode, key);
    std::span<const uint8_t> code;
    if (js::check_snapshot(file, source_status, key, code) != js::SnapshotCheck::Current) return;
    js::JsValue result = bench.engine().run_bytecode(code);
    benchmark::DoNotOptimize(result.get());
  });
}
BENCHMARK(BM_ScriptCacheEmptied)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_ScriptBareEval(benchmark::State& state) {
  Bench bench;
  const std::string source = app_script();
  JSRuntime* runtime = nullptr;
  JSContext* context = nullptr;
  (void)bench.m_app.run([&] {
    runtime = JS_NewRuntime();
    context = JS_NewContext(runtime);
  });
  run_timed(state, bench, [&] {
    JSValue result = JS_Eval(context, source.c_str(), source.size(), "app/index.js",
                             JS_EVAL_TYPE_GLOBAL);
    benchmark::DoNotOptimize(result);
    JS_FreeValue(context, result);
  });
  (void)bench.m_app.run([&] {
    JS_FreeContext(context);
    JS_FreeRuntime(runtime);
  });
}
BENCHMARK(BM_ScriptBareEval)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Milliseconds to compile `source` and run its bytecode in a fresh engine with a heap of
// `heap_bytes`, on the app's thread; nothing when it did not compile or ran out of heap.
std::optional<double> compile_and_run(size_t heap_bytes, const std::string& source) {
  Bench bench(heap_bytes);
  bench.start_engine();
  std::optional<double> ms;
  (void)bench.m_app.run([&] {
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytecode;
    if (!bench.engine().compile_to_bytecode(source, "app/index.js", bytecode)) return;
    js::JsValue result = bench.engine().run_bytecode(bytecode);
    const auto end = std::chrono::steady_clock::now();
    if (!result.is_exception() && bench.engine().heap()->refused() == 0) {
      ms = std::chrono::duration<double, std::milli>(end - start).count();
    }
  });
  return ms;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 20 KB script compiled and run in the default 256 KB heap, as an app's, against the same
// in a 4 MiB heap, alternately in one run (each in a fresh engine); then the largest script of
// the kind that the default heap compiles and runs (`largest_script_kib`, to 4 KiB).
void BM_ScriptInDefaultHeap(benchmark::State& state) {
  const std::string source = app_script();
  const size_t default_heap = js::EngineSettings::default_heap_bytes;
  std::vector<double> ours;
  std::vector<double> reference;
  for (auto _ : state) {
    const auto in_default = compile_and_run(default_heap, source);
    const auto in_large = compile_and_run(large_heap_bytes, source);
    if (!in_default || !in_large) {
      state.SkipWithError("the script did not compile and run");
      return;
    }
    ours.push_back(*in_default);
    reference.push_back(*in_large);
    state.SetIterationTime(*in_default / 1000.0);
  }
  state.counters["default_heap_ms"] = median_of(ours);
  state.counters["large_heap_ms"] = median_of(reference);
  state.counters["ratio"] = median_of(ours) / median_of(reference);
  size_t low = 20, high = 20;
  while (high < 1024 && compile_and_run(default_heap, app_script(high * 1024))) {
    low = high;
    high *= 2;
  }
  while (high - low > 4) {
    const size_t middle = (low + high) / 2;
    (compile_and_run(default_heap, app_script(middle * 1024)) ? low : high) = middle;
  }
  state.counters["largest_script_kib"] = static_cast<double>(low);
}
BENCHMARK(BM_ScriptInDefaultHeap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The bare engine's share of an eval round trip (eval_round_trip.py): the tools' line "1+1"
// evaluated and made a string.
void BM_EvalLineBare(benchmark::State& state) {
  Bench bench;
  JSRuntime* runtime = nullptr;
  JSContext* context = nullptr;
  (void)bench.m_app.run([&] {
    runtime = JS_NewRuntime();
    context = JS_NewContext(runtime);
  });
  constexpr const char line[] = "1+1";
  run_timed(state, bench, [&] {
    JSValue result = JS_Eval(context, line, sizeof line - 1, "<eval>", JS_EVAL_TYPE_GLOBAL);
    const char* text = JS_ToCString(context, result);
    benchmark::DoNotOptimize(text);
    JS_FreeCString(context, text);
    JS_FreeValue(context, result);
  });
  (void)bench.m_app.run([&] {
    JS_FreeContext(context);
    JS_FreeRuntime(runtime);
  });
}
BENCHMARK(BM_EvalLineBare)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
