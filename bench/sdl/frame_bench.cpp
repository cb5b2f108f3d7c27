// Presentation costs: reading back a composed 1392 × 1000 frame and reducing it 4 × 4,
// against a plain memcpy of the same 5.5 MB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "host/sdl/frame_reduce.h"
#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_window.h"

namespace {

using zv::sdl::SdlWindow;

constexpr uint32_t display_width = 348;
constexpr uint32_t display_height = 250;
// The first two fours are the scale across and down, the last is bytes per pixel: 1392 * 1000 * 4
// = 5,568,000.
constexpr size_t frame_bytes = size_t{display_width} * 4 * display_height * 4 * 4;

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> source(frame_bytes, 0x5A);
  // Filling both vectors here touches their pages, so the first pass does not pay for page faults.
  std::vector<uint8_t> destination(frame_bytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), frame_bytes);
    benchmark::DoNotOptimize(destination.data());
    // Makes the compiler assume that the copied bytes are read, so it cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_ReduceOnly(benchmark::State& state) {
  std::vector<uint8_t> source(frame_bytes, 0x5A);
  std::vector<uint8_t> destination(size_t{display_width} * display_height * 4);
  for (auto _ : state) {
    // Both pitches are in bytes: a source row is 348 * 16 = 5568, a destination row 348 * 4 =
    // 1392.
    zv::sdl::reduce_frame_4x4(source.data(), display_width * 16, destination.data(),
                              display_width * 4, display_width, display_height);
    benchmark::DoNotOptimize(destination.data());
  }
  // Counts source bytes, not the 348,000 written, so the rate can be set beside that of BM_Memcpy.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_ReduceOnly)->Unit(benchmark::kMicrosecond);

// Each kernel alone over one band of 8 destination rows (178 KB, in the cache as after a
// read-back): 0 portable, 1 SSE2, 2 AVX2.
void BM_ReduceKernel(benchmark::State& state) {
  const auto kernel = static_cast<zv::sdl::ReduceKernel>(state.range(0));
  // Asked before anything is run, so a kernel reported as unavailable is never called.
  if (!zv::sdl::reduce_kernel_available(kernel)) {
    state.SkipWithError("kernel not available");
    return;
  }
  constexpr uint32_t band_rows = 8;
  constexpr size_t source_pitch = size_t{display_width} * 16;
  std::vector<uint8_t> source(source_pitch * band_rows * 4, 0x5A);
  std::vector<uint8_t> destination(size_t{display_width} * band_rows * 4);
  for (auto _ : state) {
    for (uint32_t y = 0; y < band_rows; ++y) {
      // Destination row y is made from source rows 4y to 4y + 3. For y = 2 the source starts at
      // byte 2 * 4 * 5568 = 44,544 and the output at 2 * 1392 = 2784.
      const uint8_t* top = source.data() + y * 4 * source_pitch;
      zv::sdl::reduce_row_4x4_with(kernel, top, top + source_pitch, top + 2 * source_pitch,
                                   top + 3 * source_pitch,
                                   destination.data() + y * display_width * 4, display_width);
    }
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_ReduceKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ReadBackAndReduce(benchmark::State& state) {
  auto window = SdlWindow::create({"bench", display_width, display_height, true});
  if (!window.ok()) {
    state.SkipWithError("no window");
    return;
  }
  SdlWindow& w = **window;
  // OpenGL calls act on the context current in this thread, so this must come before the clear and
  // the read-backs. It is released again before the window goes out of scope.
  w.make_current();
  const ZvGlFunctionTable& g = zv::sdl::gl();
  g.glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  g.glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> destination(size_t{display_width} * display_height * 4);
  w.read_back_reduced(destination.data(), display_width * 4);  // the frame is drawn by now
  for (auto _ : state) {
    w.read_back_reduced(destination.data(), display_width * 4);
    benchmark::DoNotOptimize(destination.data());
  }
  // The rate is in bytes of the full-size frame, although only the reduced picture reaches the
  // destination.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
  w.release_current();
}
BENCHMARK(BM_ReadBackAndReduce)->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating, so that the machine's load falls on both alike; the time
// shown is the read-back's, "memcpy_us" the copy's and "ratio" their quotient.
void BM_ReadBackVersusMemcpy(benchmark::State& state) {
  auto window = SdlWindow::create({"bench", display_width, display_height, true});
  if (!window.ok()) {
    state.SkipWithError("no window");
    return;
  }
  SdlWindow& w = **window;
  w.make_current();
  const ZvGlFunctionTable& g = zv::sdl::gl();
  g.glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  g.glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> destination(size_t{display_width} * display_height * 4);
  std::vector<uint8_t> copy_source(frame_bytes, 0x5A);
  std::vector<uint8_t> copy_destination(frame_bytes);
  // An untimed first read, so that drawing the cleared frame does not fall on the first measured
  // pass.
  w.read_back_reduced(destination.data(), display_width * 4);
  double read_back_seconds = 0;
  double copy_seconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    w.read_back_reduced(destination.data(), display_width * 4);
    benchmark::DoNotOptimize(destination.data());
    // This one reading ends the read-back's span and starts the copy's, so no time between the two
    // is lost or counted twice.
    const auto middle = Clock::now();
    std::memcpy(copy_destination.data(), copy_source.data(), frame_bytes);
    benchmark::DoNotOptimize(copy_destination.data());
    // Stands before the last clock reading so that the compiler must have made the copy's writes
    // by then.
    benchmark::ClobberMemory();
    const auto end = Clock::now();
    const double read_back = std::chrono::duration<double>(middle - start).count();
    read_back_seconds += read_back;
    copy_seconds += std::chrono::duration<double>(end - middle).count();
    // Only the read-back is handed over as the pass's time. UseManualTime in the registration
    // makes the library report this value, and the copy shows up only in the counters.
    state.SetIterationTime(read_back);
  }
  // Mean per pass: 0.05 s of copying over 100 passes gives 500.
  state.counters["memcpy_us"] =
      benchmark::Counter(copy_seconds * 1e6 / static_cast<double>(state.iterations()));
  // A quotient of the two totals over the same passes, so longer passes weigh more than in a mean
  // of single ratios; 2 means that reading back took twice as long as copying.
  state.counters["ratio"] = benchmark::Counter(read_back_seconds / copy_seconds);
  w.release_current();
}
BENCHMARK(BM_ReadBackVersusMemcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
