// A 20 KB app script run the way a launch runs it, in one run, as ratios:
// - from its cache (the tag checked, the bytecode read into the engine and run) against a
//   launch with the cache emptied (compiled, encoded with its tag, checked and run): ≤ 0.6 ×;
// - from its cache against a bare engine evaluating the source afresh: ≤ 0.5 ×.
// File reads and writes are left out of both sides. Also the bare engine's share of the eval
// round trip that eval_round_trip.py measures. The figures are in README.md.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "js/exec/js_snapshot.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;

class Bench : public test::JsTest {
 public:
  // A heap with room for the compiler's work on 20 KB of source.
  Bench() : JsTest(settings()) {}
  void TestBody() override {}
  using JsTest::engine;
  using JsTest::m_app;
  using JsTest::start_engine;

 private:
  static js::EngineSettings settings() {
    js::EngineSettings s;
    s.heap_bytes = 4 * 1024 * 1024;
    return s;
  }
};

// About 20 KB of an app's kind of code: functions, loops, objects, strings. Only `var` and
// function declarations, so that it runs again in the same context.
std::string app_script() {
  std::string source = "var results = [];\n";
  char block[256];
  for (int i = 0; source.size() < 20 * 1024; ++i) {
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
