// GUI apps as the system runs them (see README.md), in one run:
// - launch to the first presented frame of a native test app with a 20-element view, through
//   the launcher, a process thread, the app framework and the window manager's frame, with
//   where the time goes;
// - an injected touch-down to the app's view handler, through the input router's recording,
//   the GUI thread's routing and the app's queue, with frame ticks given as soon as the window
//   manager asks for one (the simulator's display loop gives one within 33 ms).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "gui/launcher/launcher.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/frame_reduce.h"
#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"
#include "plix/font/glyph_cache.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/startup/plix_library.h"
#include "plix/viewload/view_list.h"
#include "bare_view.h"
#include "support/gui/app_world.h"
#include "support/gui/test_apps.h"

namespace {

using zv::gui::test::AppWorld;
using zv::gui::test::TestApp;
using zv::gui::test::TestAppKind;
using Clock = std::chrono::steady_clock;

constexpr uint32_t app_id = 5;

int64_t ns_of(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Busy-waits (yielding) for the condition, up to 10 s: false on time-out.
template <typename Condition>
bool wait_for(Condition condition) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

uint32_t state_of(AppWorld& world) { return world.launcher().record().state; }

// Ends the running test app through the launcher, as a close request and the next tick do.
bool close_app(AppWorld& world, TestApp& app) {
  if (world.launcher().close(app_id, 0) != kzv_ok) return false;
  world.settle();
  world.tick();
  const bool ended = wait_for([&] { return app.ended.load(); }) && wait_for([&] {
                       world.settle();
                       return state_of(world) == kzv_app_state_terminated;
                     });
  // The launcher's notices to the switcher, read as the switcher reads them (left on its
  // queue they fill it, and each later notice is logged as lost).
  static_cast<void>(world.switcher_states());
  return ended;
}

// Launches the app and waits for the first frame presented after it answered its first
// pre-paint request: when that frame was flipped, or nothing when the launch was refused or
// nothing was presented within 10 s.
std::optional<Clock::time_point> launch_and_present(AppWorld& world, TestApp& app) {
  if (world.launcher().launch(app_id, 0, kzv_launch_control_server, 0, nullptr) != kzv_ok) {
    return std::nullopt;
  }
  Clock::time_point presented{};
  const bool shown = wait_for([&] {
    const int64_t pre_paint = app.first_pre_paint_ns.load();
    if (pre_paint == 0) return false;
    for (const Clock::time_point flip : world.wm().host.flip_time_list()) {
      if (ns_of(flip) > pre_paint) {
        presented = flip;
        return true;
      }
    }
    return false;
  });
  if (!shown) return std::nullopt;
  return presented;
}

void BM_LaunchToFirstPresentedFrame(benchmark::State& state) {
  AppWorld world;
  world.wm().host.read_back.store(false);  // flips only, as the simulator's display does
  zv::gui::test::write_test_views(world);
  std::vector<std::unique_ptr<TestApp>> apps;
  TestApp* current = nullptr;
  world.set_entry(app_id, [&current](uint32_t) { current->run(); });
  // The process's first launch, not timed: it pays what a process pays once (the GL driver's
  // compiler and shader cache, the library's first use), which the simulator pays at start-up
  // when the system app loads its home view, and which the bare context below never pays, as
  // it runs after this. Reported on its own as `cold_launch_ms`.
  apps.push_back(std::make_unique<TestApp>(TestAppKind::good));
  current = apps.back().get();
  const auto cold_start = Clock::now();
  const std::optional<Clock::time_point> cold = launch_and_present(world, *current);
  if (!cold || !close_app(world, *current)) {
    state.SkipWithError("the first launch did not present the app");
    return;
  }
  state.counters["cold_launch_ms"] =
      std::chrono::duration<double, std::milli>(*cold - cold_start).count();
  // Where the time goes: launch to the app's creation callback, from there to its view's
  // first event (loaded), from that to its first pre-paint request, and from that to the flip.
  double to_create_ms = 0, to_view_ms = 0, to_pre_paint_ms = 0, to_flip_ms = 0;
  // Of that, the app's waits for the display's GL context (the window manager's frames hold
  // it while they clear and flip).
  double gl_wait_ms = 0;
  for (auto _ : state) {
    const int64_t gl_waited = world.services().gl_wait_ns.load();
    apps.push_back(std::make_unique<TestApp>(TestAppKind::good));
    current = apps.back().get();
    const auto start = Clock::now();
    const std::optional<Clock::time_point> shown = launch_and_present(world, *current);
    if (!shown) {
      state.SkipWithError("the launch was refused or no frame of the app was presented");
      return;
    }
    const Clock::time_point presented = *shown;
    state.SetIterationTime(std::chrono::duration<double>(presented - start).count());
    to_create_ms += static_cast<double>(current->create_ns.load() - ns_of(start)) * 1e-6;
    to_view_ms += static_cast<double>(current->first_event_ns.load() - current->create_ns.load()) * 1e-6;
    to_pre_paint_ms +=
        static_cast<double>(current->first_pre_paint_ns.load() - current->first_event_ns.load()) * 1e-6;
    to_flip_ms += static_cast<double>(ns_of(presented) - current->first_pre_paint_ns.load()) * 1e-6;
    gl_wait_ms += static_cast<double>(world.services().gl_wait_ns.load() - gl_waited) * 1e-6;
    if (!close_app(world, *current)) {
      state.SkipWithError("the app did not end");
      return;
    }
    // Untimed, as the bare context's check after each of its runs: the frame is read back,
    // so the rasteriser has finished this run's frames before the next launch starts. Without
    // it the closing app's frames pile up behind the next launch's paint, as no launch one
    // after another a user could make would have them.
    static_cast<void>(zv::bench::pad_pixel());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["to_create_ms"] = to_create_ms / n;
  state.counters["to_view_ms"] = to_view_ms / n;
  state.counters["to_pre_paint_ms"] = to_pre_paint_ms / n;
  state.counters["to_flip_ms"] = to_flip_ms / n;
  state.counters["gl_wait_ms"] = gl_wait_ms / n;
}
BENCHMARK(BM_LaunchToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);


// The same view without the system around it (bare_view.h), on the same display in the same
// run.
void BM_BareLoadPaintFlip(benchmark::State& state) {
  zv::bench::BareView bare;
  if (!bare.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  int shown = 0;
  int64_t runs = 0;
  // Where the time goes, as for the launch: to the view's first event, and from there to the
  // flip.
  double to_view_ms = 0, to_flip_ms = 0;
  for (auto _ : state) {
    const std::optional<zv::bench::BareView::Run> run = bare.load_paint_flip();
    if (!run) {
      state.SkipWithError("the view did not load");
      break;
    }
    state.SetIterationTime(run->total_ms / 1000.0);
    ++runs;
    to_view_ms += run->to_view_ms;
    to_flip_ms += run->to_flip_ms;
    if (run->shown) ++shown;
  }
  // Runs whose frame showed the view after the flip, of all runs.
  state.counters["shown"] = static_cast<double>(shown);
  state.counters["runs"] = static_cast<double>(runs);
  if (runs > 0) {
    state.counters["to_view_ms"] = to_view_ms / static_cast<double>(runs);
    state.counters["to_flip_ms"] = to_flip_ms / static_cast<double>(runs);
  }
  if (shown != runs) state.SkipWithError("a run's frame did not show the view");
}
BENCHMARK(BM_BareLoadPaintFlip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_TouchToHandler(benchmark::State& state) {
  AppWorld world;
  world.wm().host.read_back.store(false);
  zv::gui::test::write_test_views(world);
  TestApp app(TestAppKind::good);
  world.set_entry(app_id, [&app](uint32_t) { app.run(); });
  if (world.launcher().launch(app_id, 0, kzv_launch_control_server, 0, nullptr) != kzv_ok ||
      !wait_for([&] {
        world.settle();
        return state_of(world) == kzv_app_state_foreground;
      })) {
    state.SkipWithError("the app did not start");
    return;
  }
  world.frame();
  const int x = zv::gui::test::pad_x + 10;
  const int y = zv::gui::test::pad_y + 10;
  for (auto _ : state) {
    const int64_t before = app.last_touch_ns.load();
    const auto start = Clock::now();
    world.touch(1, x, y);
    if (!wait_for([&] { return app.last_touch_ns.load() != before; })) {
      state.SkipWithError("the touch did not reach the app");
      return;
    }
    state.SetIterationTime(static_cast<double>(app.last_touch_ns.load() - ns_of(start)) * 1e-9);
    world.touch(2, x, y);
    world.frame();
  }
  (void)close_app(world, app);
}
BENCHMARK(BM_TouchToHandler)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

}  // namespace
