// Input and animation costs on the host's GL context (SDL's offscreen driver, Mesa llvmpipe
// when there is no GPU): a tap (press and release through the hit test to a button) in a
// 200-element view against a repaint of that view, and the step of 100 running animations
// against the loop's 10 ms frame grid. Run by hand: build/bench/plix_input_bench; the figures
// are in bench/plix/README.md.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_scene.h"
#include "plix/anim/animation_engine.h"
#include "plix/input/loop_input.h"

namespace {

using namespace zv::plix;
using zv::plix::bench::Scene;

// 200 elements: a grid of 198 small rectangles under the root and a button on top.
std::string grid_view() {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black'>";
  for (int i = 0; i < 198; ++i) {
    v += "<rect x='" + std::to_string((i % 18) * 19) + "' y='" + std::to_string((i / 18) * 22) +
         "' width='16' height='18' fill='#3050a0'/>";
  }
  return v + "<rect id='button' type='default-widget' x='150' y='100' width='60' height='40' "
             "fill='#a05030'/></svg>";
}

// 100 rectangles, each moved by its own animation that runs for the whole run.
std::string animated_view() {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black'>";
  for (int i = 0; i < 100; ++i) {
    v += "<rect x='0' y='" + std::to_string(i * 2) + "' width='10' height='2' fill='white'>"
         "<animate attributeName='x' from='0' to='300' dur='100000s'/></rect>";
  }
  return v + "</svg>";
}

Scene scene_of(const std::string& markup) {
  return Scene(zv::plix::bench::temporary_root("zv_ibench"), markup);
}

// A press and a release on the button, through the loop's callbacks.
void tap(Scene& scene, int64_t time) {
  zv::sdl::GlContextGuard gl(scene.display());
  static_cast<void>(loop_on_touch(scene.context(), time, 0, 0, 180, 120));
  static_cast<void>(loop_on_touch(scene.context(), time + 50, 0, 1, 180, 120));
}

void BM_TapOnAButton(benchmark::State& state) {
  Scene scene = scene_of(grid_view());
  scene.paint();
  int64_t time = 10000;
  for (auto _ : state) {
    tap(scene, time);
    time += 100;
  }
}
BENCHMARK(BM_TapOnAButton)->Unit(benchmark::kMicrosecond);

void BM_RepaintOfTheTappedView(benchmark::State& state) {
  Scene scene = scene_of(grid_view());
  scene.paint();
  for (auto _ : state) scene.paint();
}
BENCHMARK(BM_RepaintOfTheTappedView)->Unit(benchmark::kMicrosecond);

void BM_AdvanceHundredAnimations(benchmark::State& state) {
  Scene scene = scene_of(animated_view());
  svgml* view = scene.view();
  const int64_t start = glue_get_time(scene.context());
  int64_t time = start + 10;
  int64_t next = 0;
  for (auto _ : state) {
    view->mem->next_animation_time = 0;
    next = advance_view(view, time, view->first, view->end);
    benchmark::DoNotOptimize(next);
    time += 10;
  }
  // The animations still run: each step asks for the next frame.
  if (next != time - 10 + 1) state.SkipWithError("the animations are not running");
  state.SetLabel("against a 10 ms frame");
}
BENCHMARK(BM_AdvanceHundredAnimations)->Unit(benchmark::kMicrosecond);

}  // namespace
