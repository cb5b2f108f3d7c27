// Repaint and hit test of a typical watch view (348 × 250: 30 shapes with gradients, a cached
// group and a masked group) through the library's loop paint on the host's GL context (SDL's
// offscreen driver, Mesa llvmpipe when there is no GPU), and the same view without the surface
// and the mask. Each paint ends with a one-pixel read, so the time includes the GL's work.
// Run by hand: build/bench/plix_render_bench; the figures are in bench/plix/README.md.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_scene.h"
#include "plix/draw/display.h"
#include "plix/render/view_renderer.h"

namespace {

using namespace zv::plix;
using zv::plix::bench::Scene;

// 30 shapes: rectangles, rounded rectangles, circles, lines, arcs and gradients.
std::string shapes() {
  std::string s;
  for (int i = 0; i < 5; ++i) {
    const std::string x = std::to_string(10 + i * 66);
    s += "<rect x='" + x + "' y='10' width='56' height='30' fill='#3050a0'/>";
    s += "<rect x='" + x + "' y='50' width='56' height='30' rx='8' ry='8' fill='#a05030'/>";
    s += "<circle cx='" + std::to_string(38 + i * 66) + "' cy='110' r='18' fill='#30a050'/>";
    s += "<line x1='" + x + "' y1='140' x2='" + std::to_string(60 + i * 66) +
         "' y2='160' stroke-width='4' stroke-linecap='round' fill='white'/>";
    s += "<gradientRect x='" + x + "' y='170' width='56' height='30' gradient-type='linear' "
         "gradient-color1='#102040' gradient-color2='#80c0ff'/>";
    s += "<gradientArc x='" + x + "' y='205' width='40' height='40' arc-width='6' "
         "sweep-angle='270' gradient-color1='yellow' gradient-color2='red'/>";
  }
  return s;
}

// Variant 1: the shapes, a cached group and a masked group; 0: no surface and no mask;
// 2: nothing but the clear.
std::string view(int variant) {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black'>";
  if (variant == 2) return v + "</svg>";
  const bool surfaces = variant == 1;
  v += "<mask id='m'><circle cx='60' cy='60' r='60' fill='white'/></mask>";
  v += shapes();
  v += std::string("<svg id='cached' x='220' y='120' width='120' height='120'") +
       (surfaces ? " rendering-hint='texture'" : "") +
       "><arc x='0' y='0' width='120' height='120' arc-width='12' fill='#ff8000'/>"
       "<rect x='40' y='40' width='40' height='40' rx='10' fill='#0080ff'/></svg>";
  v += std::string("<svg id='masked' x='10' y='120' width='120' height='120'") +
       (surfaces ? " mask='m'" : "") +
       "><gradientRect x='0' y='0' width='120' height='120' gradient-type='radial' "
       "gradient-x1='60' gradient-y1='60' gradient-color1='white' gradient-color2='#203040'/>"
       "</svg>";
  return v + "</svg>";
}

// A hit test of the view's top, in the renderer's hit-test mode.
ElementOffset hit(Scene& scene, int x, int y) {
  auto* display = static_cast<PlixDisplay*>(scene.context()->display);
  svgml* top = scene.view();
  static_cast<void>(display_begin_hit_test(display, x, y));
  static_cast<void>(render_view_if_shown(top));
  static_cast<void>(display_end_hit_test(display));
  return display_get_hit(display, 0, no_element);
}

void BM_RepaintTypicalView(benchmark::State& state) {
  Scene scene(zv::plix::bench::temporary_root("zv_rbench"), view(static_cast<int>(state.range(0))));
  scene.paint();  // textures and surfaces made
  for (auto _ : state) scene.paint();
  const char* labels[] = {"no surface, no mask", "cached group and mask", "the clear alone"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_RepaintTypicalView)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HitTestTypicalView(benchmark::State& state) {
  Scene scene(zv::plix::bench::temporary_root("zv_rbench"), view(1));
  scene.paint();
  for (auto _ : state) benchmark::DoNotOptimize(hit(scene, 240, 200));
}
BENCHMARK(BM_HitTestTypicalView)->Unit(benchmark::kMicrosecond);

}  // namespace
