// The drawing primitives and the heart-rate library against the plain work they organise:
// a 64-triangle circle fan and a 360 degree arc against computing the same rim points with
// sin and cos in a plain loop; a heart-rate event to 8 clients against a plain loop over 8
// function pointers. See README.md.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "gui/app/app_record_hooks.h"
#include "gui/app/gui_app.h"
#include "gui/applibs/heart_rate.h"
#include "gui/gfx/primitives.h"
#include "plix/startup/plix_library.h"

namespace {

// An accelerator that takes every command and keeps nothing: only the library's work counts.
class NullAccel final : public zv::host::GfxAccel {
 public:
  int32_t create_queue(uint32_t, uint32_t) override { return 2; }
  ZvStatus destroy_queue(int32_t) override { return kzv_ok; }
  // Claims the whole batch as taken. Passing the pointer to DoNotOptimize keeps the compiler from
  // dropping the work of building the commands.
  int32_t add(int32_t, const void* commands, uint32_t count, uint32_t) override {
    benchmark::DoNotOptimize(commands);
    return static_cast<int32_t>(count);
  }
  int32_t render(int32_t, int32_t, const ZvGfxRect*, const ZvGfxPoint*) override { return 1; }
  std::optional<zv::host::AccelSurface> surface(int32_t, ZvProcessId) override {
    return std::nullopt;
  }
};

constexpr uint32_t opaque = 0x336699FFu;

void BM_CircleFan64(benchmark::State& state) {
  NullAccel accel;
  // Room for 64 triangles, handed over with its size in bytes, not as a count.
  std::array<ZvGfxTriangleCommand, 64> batch{};
  const ZvGfxMatrix identity{1, 0, 0, 1};
  uint16_t counter = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv::gfx::fill_circle(accel, 1, 174, 125, 100, &identity, 0, 0,
                                                  opaque, nullptr, 0, &counter, batch.data(),
                                                  sizeof batch, nullptr, nullptr));
  }
}
BENCHMARK(BM_CircleFan64);

void BM_Arc360(benchmark::State& state) {
  NullAccel accel;
  std::array<ZvGfxLineCommand, 64> batch{};
  ZvGfxPaint paint{kzv_paint_solid, {opaque, 0, 0, 0}, 0, 0, 0, 0};
  uint16_t counter = 0;
  for (auto _ : state) {
    // A box at (74, 25) of 200 by 200 has its centre at (174, 125) and a half width of 100, so the
    // arc follows the same rim as the circle above.
    benchmark::DoNotOptimize(zv::gfx::draw_arc(accel, 1, {74, 25}, 200, 200, 8, 0, 360, nullptr,
                                               0, 0, nullptr, 0, &paint, &counter, batch.data(),
                                               sizeof batch, nullptr, nullptr));
  }
}
BENCHMARK(BM_Arc360);

// The same 64 rim points, each with its own sin and cos.
void BM_SinCosPoints64(benchmark::State& state) {
  std::array<float, 128> points{};
  float radius = 100;
  for (auto _ : state) {
    // Makes the compiler treat the radius as unknown on each pass, so it can't compute the points
    // once and reuse them.
    benchmark::DoNotOptimize(radius);
    for (int i = 0; i < 64; ++i) {
      // The angles run from 1/64 of a turn to a full turn. The last point, i = 63, has angle
      // 6.2832 and lands at about (274, 125).
      const float angle = static_cast<float>(i + 1) * (6.2832f / 64);
      points[2 * i] = 174 + radius * std::cos(angle);
      points[2 * i + 1] = 125 + radius * std::sin(angle);
    }
    // Lets the array's address escape, after which ClobberMemory forces the stored points to be
    // written out although nothing reads them.
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SinCosPoints64);

// ---- Heart rate ---------------------------------------------------------------------------------

struct Sink {
  uint32_t total = 0;
};

// Adding to the sink gives each call a visible effect. Both heart-rate benchmarks use this
// callback, so their difference lies in how it is reached.
void consume(const ZvHeartRateReading* reading, void* user) {
  static_cast<Sink*>(user)->total += reading->bpm;
  benchmark::DoNotOptimize(static_cast<Sink*>(user)->total);
}

// Stands in for the system around an app: keys, settings and the GL context are accepted without
// doing anything, and only the heap calls do real work.
class BenchAppServices final : public zv::gui::AppServices {
 public:
  ZvStatus register_key_client(int32_t) override { return kzv_ok; }
  ZvStatus unregister_key_client(int32_t) override { return kzv_ok; }
  int32_t open_settings(int32_t) override { return 1; }
  void close_settings(int32_t) override {}
  void gl_acquire() override {}
  void gl_release() override {}
  // Hands out a zeroed block of 1 MiB and reports its size through out_size. The caller owns it
  // until heap_free, which pairs with calloc.
  void* heap_alloc(uint32_t* out_size) override {
    *out_size = 1024 * 1024;
    return std::calloc(1, *out_size);
  }
  void heap_free(void* heap) override { std::free(heap); }
  ZvStatus debug_element_arg(const void*, uint32_t, char*, uint32_t) override {
    return kzv_index_out_of_range;
  }
  ZvStatus debug_result(const void*, size_t) override { return kzv_ok; }
};

// Zeroed memory from calloc, matching the std::free that the descriptor carries as its spare_fn.
void* context_alloc(uint32_t size) { return std::calloc(1, size); }

void BM_HeartRateEventTo8Clients(benchmark::State& state) {
  zv::plix::Library library;
  zv::gui::fill_app_record_hooks(library.system_hooks());
  BenchAppServices services;
  // Declared after services, so it is destroyed first and the installation never outlasts the
  // object it refers to.
  const zv::gui::AppServices::Install installed(services);
  ZvGuiAppDescriptor descriptor{};
  descriptor.ctx_alloc = &context_alloc;
  descriptor.spare_fn = &std::free;
  ZvGuiAppContext* app = appCommon_InitContext(&descriptor);
  // The app is given the address of each sink, so the array has to live until the app is destroyed
  // below.
  std::array<Sink, 8> sinks{};
  (void)Zvapps_Lib_HeartRateInit(app);
  for (Sink& sink : sinks) (void)Zvapps_Lib_HeartRateRegisterCallback(app, &consume, &sink, 0);
  // Shifts bind tighter than the bitwise or, so the word is 72 + 512 + 1048576 = 0x100248: 72 bpm
  // in the low byte, confidence 2 from bit 8 and quality 2 from bit 19.
  const uint32_t word = 72 | 2 << 8 | 2 << 19;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Zvapps_Lib_HeartRateEvent(app, 128, &word));
  }
  Zv_Gui_App_Destroy(app);
  Zv_Gui_App_Release(app);
}
BENCHMARK(BM_HeartRateEventTo8Clients);

// The bare work: decode the word and call 8 function pointers the compiler cannot see through.
void BM_Plain8FunctionPointers(benchmark::State& state) {
  std::array<Sink, 8> sinks{};
  std::array<tHeartRateCallback, 8> callbacks{};
  callbacks.fill(&consume);
  // Once the array's address has escaped, the compiler can't assume the pointers still equal
  // consume and inline the calls.
  benchmark::DoNotOptimize(callbacks.data());
  ZvHeartRateReading reading{};
  uint32_t word = 72 | 2 << 8 | 2 << 19;
  for (auto _ : state) {
    // Without this the word would be a known constant and the decoding below could be folded away.
    benchmark::DoNotOptimize(word);
    reading.bpm = static_cast<uint8_t>(word & 0xFF);
    // The cast keeps the low 8 bits: 0x100248 >> 8 is 0x1002, which leaves 2 and drops the quality
    // bits above.
    reading.confidence = static_cast<uint8_t>(word >> 8);
    reading.valid = reading.confidence != 0;
    reading.quality = (word >> 19) & 3;
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i](&reading, &sinks[i]);
  }
}
BENCHMARK(BM_Plain8FunctionPointers);

}  // namespace
