// The scientific module's reductions against a plain C++ loop, in one run, as ratios:
// `sum`, `mean` and `argmax` of a 10,000-element Float32Array called from a script, 100 calls
// per script (the script's loop and the calls included), against the same reduction written
// as a loop over a float vector, 100 times. The figures and how they were taken are in
// README.md beside this file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "js/api/api_util.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 100;
constexpr int elements = 10000;

using Bench = test::JsBench;

// The same values on both sides: sin(i) * 100 as 32-bit floats.
float value_at(int i) { return static_cast<float>(std::sin(i) * 100.0); }

constexpr const char* setup =
    "var sci = require('scientific');\n"
    "var data = new Float32Array(10000);\n"
    "for (var i = 0; i < data.length; i++) data[i] = Math.sin(i) * 100;\n"
    "var sink = 0;\n";

void run_script(benchmark::State& state, const char* call) {
  Bench bench;
  bench.start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  (void)bench.m_app.run([&] {
    js::JsValue result = bench.engine().eval(setup, "setup.js");
    if (result.is_exception()) state.SkipWithError("the setup threw");
  });
  const std::string script =
      "for (var r = 0; r < " + std::to_string(rounds) + "; ++r) sink += " + call + ";";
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

template <typename Reduce>
void run_loop(benchmark::State& state, Reduce reduce) {
  std::vector<float> data(elements);
  for (int i = 0; i < elements; ++i) data[static_cast<size_t>(i)] = value_at(i);
  for (auto _ : state) {
    const auto start = Clock::now();
    double sink = 0;
    for (int r = 0; r < rounds; ++r) {
      benchmark::DoNotOptimize(data.data());
      sink += reduce(data);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sink);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

double loop_sum(const std::vector<float>& data) {
  double total = 0;
  for (const float x : data) total += x;
  return total;
}

double loop_mean(const std::vector<float>& data) {
  return loop_sum(data) / static_cast<double>(data.size());
}

double loop_argmax(const std::vector<float>& data) {
  size_t best = 0;
  for (size_t i = 1; i < data.size(); ++i) {
    if (data[i] > data[best]) best = i;
  }
  return static_cast<double>(best);
}

void BM_SciSum(benchmark::State& state) { run_script(state, "sci.sum(data)"); }
void BM_LoopSum(benchmark::State& state) { run_loop(state, loop_sum); }
void BM_SciMean(benchmark::State& state) { run_script(state, "sci.mean(data)"); }
void BM_LoopMean(benchmark::State& state) { run_loop(state, loop_mean); }
void BM_SciArgmax(benchmark::State& state) { run_script(state, "sci.argmax(data)"); }
void BM_LoopArgmax(benchmark::State& state) { run_loop(state, loop_argmax); }

BENCHMARK(BM_SciSum)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopSum)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SciMean)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopMean)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SciArgmax)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopArgmax)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
