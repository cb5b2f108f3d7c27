// A clock face left running: a clock widget with hour, minute and second hands and digit
// texts, and a live date text, on the host's GL context (SDL's offscreen driver, Mesa llvmpipe
// when there is no GPU), for a minute of real time. The benchmark stands in for the window
// manager: a repaint the app asks for with a delay (how glue timers come back) wakes the app
// at that time for the pre-paint that runs the glue timers; a repaint asked for at once (the
// clock changed) is a paint of the view. It counts the wake-ups and the paints, and the
// process's CPU time (the rasteriser's threads included) as a share of one core. The second
// argument chooses the paint: 1 draws only the changed boxes over what the last paint left in
// the window's buffer (the loop's paint), 0 draws every frame whole (as before).
// Run by hand: build/bench/plix_clock_bench; the figures are in bench/plix/README.md.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "base/vos/time.h"
#include "bench_scene.h"
#include "plix/gfx/frame_damage.h"
#include "plix/gfx/graphics.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/plix_hooks.h"
#include "support/runtime_tree.h"

namespace {

using zv::plix::bench::Scene;
using zv::plix::bench::SceneOptions;

const char* const face =
    "<svg id='root' width='348' height='250' viewport-fill='black' "
    "font-family='OpenSans-Regular' font-size='24' fill='white'>"
    "<svg id='clock' type='clock-widget' data-size='16' system-events='all' mode='10'>"
    "<circle cx='125' cy='125' r='110' fill='#203040'/>"
    "<g id='hour-hand' transform='translate(125,125) rotate(0,0,0,1)'>"
    "<rect x='-5' y='-60' width='10' height='66' fill='white'/></g>"
    "<g id='minute-hand' transform='translate(125,125) rotate(0,0,0,1)'>"
    "<rect x='-3' y='-95' width='6' height='100' fill='#80C0FF'/></g>"
    "<g id='second-hand' transform='translate(125,125) rotate(0,0,0,1)'>"
    "<rect x='-1' y='-100' width='2' height='110' fill='red'/></g>"
    "<svg id='hour-text' x='260' y='20' width='80' height='40'><text id='text'>..</text></svg>"
    "<svg id='minute-text' x='260' y='70' width='80' height='40'><text id='text'>..</text></svg>"
    "<svg id='second-text' x='260' y='120' width='80' height='40'><text id='text'>..</text></svg>"
    "</svg>"
    "<svg id='date' type='date-text' system-events='all' x='240' y='200' width='108' "
    "height='40' font-size='18'><text id='format'>%a %d %b</text>"
    "<text id='text'>................</text></svg>"
    "</svg>";

// The window manager's side: the earliest delayed repaint and whether a repaint is due now.
struct WindowManager {
  int64_t deadline = std::numeric_limits<int64_t>::max();  // ms of the system clock
  bool dirty = false;
};
WindowManager* s_wm = nullptr;

int64_t now_ms() { return static_cast<int64_t>(Zv_Vos_TimeGetMs()); }

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ClockFaceRunningOneMinute(benchmark::State& state) {
  SceneOptions options;
  options.ui_heap_size = 256 * 1024;
  options.glyph_cache = 0;
  options.kern_cache = 0;
  options.fonts = true;
  Scene scene(zv::test::copy_runtime_tree("zv_clock_bench"), face, options);
  WindowManager wm;
  s_wm = &wm;
  zv::plix::Hooks h = zv::plix::hooks();
  h.window_invalidate = [](uint32_t, const zv::plix::WindowRect*, uint32_t delay_ms) -> int32_t {
    if (delay_ms == 0) {
      s_wm->dirty = true;
    } else {
      s_wm->deadline = std::min(s_wm->deadline, now_ms() + delay_ms);
    }
    return 0;
  };
  zv::plix::set_hooks(h);
  auto* graphics = static_cast<PlixGraphics*>(context_get_graphics(scene.context()));
  graphics_set_partial_paint(graphics, state.range(1) != 0);
  scene.paint();
  // The timers armed while the view loaded ask again for their repaint.
  static_cast<void>(glue_run_timers(scene.context()));
  wm.dirty = false;
  const auto run = std::chrono::seconds(state.range(0));
  int64_t wakeups = 0;
  int64_t paints = 0;
  double cpu = 0;
  double wall = 0;
  double cpu_timers = 0;
  double cpu_paints = 0;
  double drawn_share = 0;  // of the window, summed over the paints
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + run;
    const double cpu_start = cpu_seconds();
    while (std::chrono::steady_clock::now() < end) {
      const int64_t wait = wm.deadline - now_ms();
      const auto until = std::min(end, std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(std::max<int64_t>(wait, 0)));
      std::this_thread::sleep_until(until);
      if (until == end) break;
      ++wakeups;
      wm.deadline = std::numeric_limits<int64_t>::max();
      const double before_timers = cpu_seconds();
      {
        zv::sdl::GlContextGuard gl(scene.display());
        static_cast<void>(glue_run_timers(scene.context()));
      }
      const double before_paint = cpu_seconds();
      cpu_timers += before_paint - before_timers;
      if (wm.dirty) {
        wm.dirty = false;
        scene.paint();
        ++paints;
        cpu_paints += cpu_seconds() - before_paint;
        const zv::plix::FrameDamage* damage = graphics_damage(graphics);
        if (damage == nullptr || !damage->last_planned) {
          drawn_share += 1;
        } else {
          for (uint32_t b = 0; b < damage->last_plan.count; ++b) {
            const zv::plix::DamageBox& box = damage->last_plan.boxes[b];
            drawn_share += static_cast<double>(box.x1 - box.x0) * (box.y1 - box.y0) /
                           (16.0 * zv::plix::bench::scene_width * zv::plix::bench::scene_height);
          }
        }
      }
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = cpu_seconds() - cpu_start;
  }
  const double minutes = wall / 60;
  state.counters["wakeups_per_minute"] = static_cast<double>(wakeups) / minutes;
  state.counters["paints_per_minute"] = static_cast<double>(paints) / minutes;
  state.counters["cpu_share_percent"] = 100 * cpu / wall;
  // The process's CPU time spent in the timers' updates and in the paints, per wake-up and per
  // paint (the rest is sleeping and the benchmark's own loop).
  state.counters["cpu_ms_per_update"] = wakeups > 0 ? 1000 * cpu_timers / static_cast<double>(wakeups) : 0;
  state.counters["cpu_ms_per_paint"] = paints > 0 ? 1000 * cpu_paints / static_cast<double>(paints) : 0;
  // The share of the window a paint drew, on average.
  state.counters["drawn_share_percent"] = paints > 0 ? 100 * drawn_share / static_cast<double>(paints) : 0;
  s_wm = nullptr;
}
BENCHMARK(BM_ClockFaceRunningOneMinute)
    ->ArgNames({"seconds", "partial"})
    ->Args({60, 1})
    ->Args({60, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
