// The data modules against what they stand beside, in one run, as ratios:
// - `cbor.encode` and `cbor.decode` of a 4 KB object against `JSON.stringify` and
//   `JSON.parse` of the same object in the same engine, on the app's thread;
// - `crypto.subtle.digest('SHA-256', ...)` of 64 KB (promise made and settled included)
//   against OpenSSL's SHA-256 of the same bytes called directly.
// The figures and how they were taken are in README.md beside this file.

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <chrono>
#include <string>
#include <vector>

#include "js/api/api_util.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr int rounds_per_script = 100;

class Bench : public test::JsTest {
 public:
  Bench() : JsTest({}, js::ApiChoice::Installed) {}
  void TestBody() override {}
  using JsTest::engine;
  using JsTest::m_app;
  using JsTest::start_engine;
};

// About 4 KB of JSON (and a little less as CBOR): records of numbers, texts, flags and arrays.
// Each benchmark makes only what it uses: the app's engine heap is small.
constexpr const char* value_setup =
    "var cbor = require('cbor');\n"
    "var value = []; for (var i = 0; i < 40; i++) value.push({id: i, name: 'item ' + i,\n"
    "  score: i * 1.5, tags: ['a', 'bb'], ok: i % 2 == 0, nested: {x: i, y: -i}});\n"
    "var json = JSON.stringify(value); var bytes = cbor.encode(value);\n"
    "var sink; var sizes = json.length + ' ' + bytes.byteLength;\n";
constexpr const char* block_setup =
    "var crypto = require('crypto');\n"
    "var block = new ArrayBuffer(65536); new Uint8Array(block).fill(7);\n"
    "var sink; var sizes = 'none';\n";

void run_script(benchmark::State& state, const char* body, const char* setup = value_setup) {
  Bench bench;
  bench.start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
  std::string sizes;
  (void)bench.m_app.run([&] {
    js::JsValue result = bench.engine().eval(setup, "setup.js");
    if (result.is_exception()) state.SkipWithError("the setup threw");
    js::JsValue size = bench.engine().eval("sizes", "size.js");
    const char* text = JS_ToCString(bench.engine().context(), size.get());
    sizes = text != nullptr ? text : "";
    JS_FreeCString(bench.engine().context(), text);
  });
  const std::string script = "for (var r = 0; r < " + std::to_string(rounds_per_script) +
                             "; ++r) " + body + ";";
  for (auto _ : state) {
    double seconds = 0;
    (void)bench.m_app.run([&] {
      const auto start = Clock::now();
      js::JsValue result = bench.engine().eval(script, "bench.js");
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (result.is_exception()) state.SkipWithError("the script threw");
      Zv_JContext_RunJobs();
      (void)bench.engine().eval("sink = undefined", "reset.js");
    });
    state.SetIterationTime(seconds);
  }
  state.SetLabel("json/cbor bytes " + sizes);
}

void BM_CborEncode(benchmark::State& state) { run_script(state, "sink = cbor.encode(value)"); }
void BM_JsonStringify(benchmark::State& state) { run_script(state, "sink = JSON.stringify(value)"); }
void BM_CborDecode(benchmark::State& state) { run_script(state, "sink = cbor.decode(bytes)"); }
void BM_JsonParse(benchmark::State& state) { run_script(state, "sink = JSON.parse(json)"); }
void BM_Digest64K(benchmark::State& state) {
  run_script(state, "sink = crypto.subtle.digest('SHA-256', block)", block_setup);
}

void BM_OpenSslSha256_64K(benchmark::State& state) {
  const std::vector<unsigned char> block(65536, 7);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds_per_script; ++r) {
      SHA256(block.data(), block.size(), digest);
      benchmark::DoNotOptimize(digest);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

BENCHMARK(BM_CborEncode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonStringify)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CborDecode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Digest64K)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslSha256_64K)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
