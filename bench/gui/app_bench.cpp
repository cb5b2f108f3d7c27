// GUI apps as the system runs them (see README.md), in one run:
// - launch to the first presented frame of a native test app with a 20-element view, through
//   the launcher, a process thread, the app framework and the window manager's frame, with
//   where the time goes;
// - an injected touch-down to the app's view handler, through the input router's recording,
//   the GUI thread's routing and the app's queue, with frame ticks given as soon as the window
//   manager asks for one (the simulator's display loop gives one within 33 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gui/launcher/launcher.h"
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
  return wait_for([&] { return app.ended.load(); }) && wait_for([&] {
           world.settle();
           return state_of(world) == kzv_app_state_terminated;
         });
}

void BM_LaunchToFirstPresentedFrame(benchmark::State& state) {
  AppWorld world;
  world.wm().host.read_back.store(false);  // flips only, as the simulator's display does
  zv::gui::test::write_test_views(world);
  std::vector<std::unique_ptr<TestApp>> apps;
  TestApp* current = nullptr;
  world.set_entry(app_id, [&current](uint32_t) { current->run(); });
  // Where the time goes: launch to the app's creation callback, from there to its view's
  // first event (loaded), from that to its first pre-paint request, and from that to the flip.
  double to_create_ms = 0, to_view_ms = 0, to_pre_paint_ms = 0, to_flip_ms = 0;
  for (auto _ : state) {
    apps.push_back(std::make_unique<TestApp>(TestAppKind::good));
    current = apps.back().get();
    const auto start = Clock::now();
    if (world.launcher().launch(app_id, 0, kzv_launch_control_server, 0, nullptr) != kzv_ok) {
      state.SkipWithError("launch refused");
      return;
    }
    // The first frame presented after the app answered its first pre-paint request.
    Clock::time_point presented{};
    const bool shown = wait_for([&] {
      const int64_t pre_paint = current->first_pre_paint_ns.load();
      if (pre_paint == 0) return false;
      for (const Clock::time_point flip : world.wm().host.flip_time_list()) {
        if (ns_of(flip) > pre_paint) {
          presented = flip;
          return true;
        }
      }
      return false;
    });
    if (!shown) {
      state.SkipWithError("no frame of the app was presented");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(presented - start).count());
    to_create_ms += static_cast<double>(current->create_ns.load() - ns_of(start)) * 1e-6;
    to_view_ms += static_cast<double>(current->first_event_ns.load() - current->create_ns.load()) * 1e-6;
    to_pre_paint_ms +=
        static_cast<double>(current->first_pre_paint_ns.load() - current->first_event_ns.load()) * 1e-6;
    to_flip_ms += static_cast<double>(ns_of(presented) - current->first_pre_paint_ns.load()) * 1e-6;
    if (!close_app(world, *current)) {
      state.SkipWithError("the app did not end");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["to_create_ms"] = to_create_ms / n;
  state.counters["to_view_ms"] = to_view_ms / n;
  state.counters["to_pre_paint_ms"] = to_pre_paint_ms / n;
  state.counters["to_flip_ms"] = to_flip_ms / n;
}
BENCHMARK(BM_LaunchToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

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
