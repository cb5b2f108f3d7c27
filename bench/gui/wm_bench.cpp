// The window manager against the bare work it organises, in one run:
// - a frame of three windows whose owners answer at once (each clears its rectangle on the
//   GL context), from the tick to the flip, against a loop doing the same clears and flips;
// - a synchronous request's round trip against two plain queue sends (there and back);
// - the GUI loop idle with nothing dirty: frames drawn and the share of a core it uses.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "support/host/gl_pattern.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/sdl_display.h"
#include "support/gui/wm_test_support.h"

namespace {

using zv::gui::test::FakeOwner;
using zv::gui::test::WmWorld;

constexpr ZvProcessId sys = kzv_app_id_system;
constexpr ZvWmRect rects[3] = {{0, 0, 200, 150}, {100, 80, 200, 150}, {40, 120, 300, 100}};

bool display_up() {
  static const bool up = Zv_ServiceSdl_Init("Velqor Simulator", 348, 250, 1) == kzv_ok;
  return up;
}

void clear_on_gl(const ZvWmRect& rect, uint8_t shade) {
  Zv_ServiceSdl_GlAcquire();
  zv::sdl::test::clear_rect(rect.x * 4u, rect.y * 4u, rect.w * 4u, rect.h * 4u, shade, shade,
                            shade, 1000);
  Zv_ServiceSdl_GlRelease();
}

FakeOwner::DrawHandler painter(uint8_t shade) {
  return [shade](FakeOwner&, const ZvWmMsg& message) {
    ZvWmRect rect{};
    std::memcpy(&rect, message.data, sizeof rect);
    clear_on_gl(rect, shade);
    (void)Zv_WM_AckMessage(&message);
  };
}

void BM_FrameOfThreeWindows(benchmark::State& state) {
  if (!display_up()) {
    state.SkipWithError("no display");
    return;
  }
  WmWorld world;
  // The frame clear and the flip on the real display, as the bare loop below does them.
  world.host.real_display = true;
  world.host.read_back = false;
  world.start();
  FakeOwner a(sys, "bq_a", painter(60));
  FakeOwner b(sys, "bq_b", painter(120));
  FakeOwner c(sys, "bq_c", painter(180));
  FakeOwner* owners[3] = {&a, &b, &c};
  int32_t windows[3] = {};
  for (int i = 0; i < 3; ++i) {
    windows[i] = owners[i]->create("w", rects[i], world.wm.desktop());
    (void)owners[i]->call([w = windows[i]] { return Zv_WM_SetVisible(w, true); });
  }
  for (auto _ : state) {
    state.PauseTiming();
    (void)world.wm.invalidate_window(windows[0], nullptr, 0, sys);
    const int flips = world.host.flips.load();
    state.ResumeTiming();
    (void)world.wm.frame_tick(1);
    while (world.host.flips.load() == flips) {
    }
  }
  world.stop();
}
BENCHMARK(BM_FrameOfThreeWindows)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same pixels without a window manager: clear, three rectangles, flip.
void BM_BareClearsAndFlip(benchmark::State& state) {
  if (!display_up()) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    Zv_DisplayDriver_ClearFrame();
    for (int i = 0; i < 3; ++i) clear_on_gl(rects[i], static_cast<uint8_t>(60 * (i + 1)));
    Zv_ServiceSdl_Flip();
  }
}
BENCHMARK(BM_BareClearsAndFlip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SyncRequestRoundTrip(benchmark::State& state) {
  WmWorld world;
  world.open_here();
  world.wm.set_receiver(&world.thread);
  // An owner that only answers, as lean as the echo of the plain sends below.
  const int32_t queue = Zv_Vos_MsgQueueCreate("bq_sync", 20, sizeof(ZvWmMsg));
  zv::test::VosThread owner(sys, [queue] {
    for (;;) {
      ZvVosQueueMsg in{};
      if (zv::vos::receive(queue, kzv_wait_forever, in) != kzv_ok || in.type == 2) return;
      ZvWmMsg message{};
      std::memcpy(&message, in.payload, sizeof message);
      (void)Zv_WM_AckMessage(&message);
    }
  });
  const ZvWmRect rect{0, 0, 10, 10};
  const int32_t window = world.wm.create_window("sync", &rect, world.wm.desktop(), queue, false, sys);
  for (auto _ : state) {
    ZvWmMsg request{kzv_wm_msg_prepaint, static_cast<uint32_t>(window), 0, {}, 0};
    ZvWmMsg reply{};
    if (world.wm.send_message_wait_reply(request, kzv_wm_msg_prepaint_done, &reply, 10'000,
                                         nullptr, sys) != kzv_ok) {
      state.SkipWithError("request failed");
      break;
    }
  }
  (void)Zv_Vos_MsgQueueSend(queue, 2, 0, 0, nullptr, 0);
  (void)owner.join();
  (void)Zv_Vos_MsgQueueDelete(queue);
}
BENCHMARK(BM_SyncRequestRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Two plain sends: to a thread that answers on a queue of ours.
void BM_TwoPlainQueueSends(benchmark::State& state) {
  const int32_t there = Zv_Vos_MsgQueueCreate("bq_there", 20, 28);
  const int32_t back = Zv_Vos_MsgQueueCreate("bq_back", 20, 28);
  zv::test::VosThread echo(sys, [there, back] {
    for (;;) {
      ZvVosQueueMsg in{};
      if (zv::vos::receive(there, kzv_wait_forever, in) != kzv_ok || in.type == 2) return;
      (void)Zv_Vos_MsgQueueSend(back, 1, 0, 0, in.payload, in.payload_length);
    }
  });
  const ZvWmMsg message{};
  for (auto _ : state) {
    (void)Zv_Vos_MsgQueueSend(there, 1, 0, 0, &message, sizeof message);
    ZvVosQueueMsg in{};
    (void)zv::vos::receive(back, kzv_wait_forever, in);
  }
  (void)Zv_Vos_MsgQueueSend(there, 2, 0, 0, nullptr, 0);
  (void)echo.join();
  (void)Zv_Vos_MsgQueueDelete(there);
  (void)Zv_Vos_MsgQueueDelete(back);
}
BENCHMARK(BM_TwoPlainQueueSends)->Unit(benchmark::kMicrosecond)->UseRealTime();

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The loop idle for a second with nothing dirty, while the display ticks every 33 ms as the
// SDL loop does when ticks are asked for (they are not: the count shows it).
void BM_IdleLoop(benchmark::State& state) {
  WmWorld world;
  world.start();
  // The first frame (the desktop) is drawn, then nothing is dirty.
  (void)world.wm.frame_tick(1);
  while (world.host.flips.load() == 0) {
  }
  for (auto _ : state) {
    const int flips = world.host.flips.load();
    const double cpu = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    int ticks_sent = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
      (void)Zv_Vos_ThreadSleep(33);
      if (world.host.ticks.load()) {
        (void)world.wm.frame_tick(1);
        ++ticks_sent;
      }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames"] = world.host.flips.load() - flips;
    state.counters["ticks"] = ticks_sent;
    state.counters["core_percent"] = 100.0 * (cpu_seconds() - cpu) / wall;
  }
  world.stop();
}
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
